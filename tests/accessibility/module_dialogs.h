// The dialogs of the module, each opened through its own entry, for the walks over every dialog.
#pragma once

#include "host_services.h"
#include "services_fixture.h"

#include <QWidget>

#include <functional>
#include <vector>

namespace accesstest {

struct ModuleDialog
{
    const char* what;
    std::function<void()> open; // shows the dialog (through the modal runner) and returns when it ends
    int minimumInputs;          // input controls a walk must find in it (the template chooser is all buttons)
};

// Every modal dialog of the module for patient 7: the library's date entry, condition codes and
// consideration warning, the host's provider picker, exam list and notes editor, the note templates, and
// the wellness module's index window. `services` is filled (FillHostServices); dialogs belong to
// `owner`, the templates to `editor`; all three outlive the calls.
std::vector<ModuleDialog> moduleDialogs(HostServices& services, QWidget* owner, QWidget* editor);

// A practice for the dialogs: a logged-in user, two providers (one with a long name), two exams of patient
// 7 (one scored), the host services table, and a shown owner window.
class ModuleDialogsFixture : public ServicesFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    HostServices services{};
    QWidget owner;
    QWidget editor;
};

} // namespace accesstest
