// Modal runner on QDialog::exec, with the driver seam used by tests.
#include "modal.h"

#include "accessible_names.h"
#include "zoom.h"

#include <QDialog>

namespace platform {
namespace {

ModalDriver& driver()
{
    static ModalDriver d;
    return d;
}

} // namespace

int runModal(QDialog& dialog)
{
    // Every dialog's inputs get names a screen reader speaks before the user sees them, and the dialog
    // takes the module's zoom.
    nameInputControls(&dialog);
    zoomWindow(&dialog);
    if (!driver())
        return dialog.exec();

    // Copy: a driver may replace itself while it runs.
    ModalDriver current = driver();
    dialog.setResult(0);
    dialog.setModal(true);
    dialog.show();
    const int answer = current(dialog);
    if (dialog.isVisible())
        dialog.done(answer);
    return dialog.result();
}

void setModalDriver(ModalDriver d)
{
    driver() = std::move(d);
}

bool hasModalDriver()
{
    return static_cast<bool>(driver());
}

} // namespace platform
