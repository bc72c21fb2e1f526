// Clinical note templates: the chooser "TP_CLINICALNOTES" and the template dialogs that append
// formatted lines to the stored clinical note of a patient's day.
#pragma once

#include "dbsession.h"

#include <cstdint>
#include <functional>

class QString;
class QWidget;

// Template buttons of the chooser (also the values RunNoteTemplate takes). 2 is Cancel.
constexpr int kTemplateFunctional = 1101;
constexpr int kTemplateOralHygiene = 1102;
constexpr int kTemplateOrthodontic = 1103;
constexpr int kTemplatePeriodontium = 1104;
constexpr int kTemplateCustomNotes = 1105;
constexpr int kTemplateSoftTissue = 1106;

// Shows the chooser "TP_CLINICALNOTES" modally (platform::runModal) over `editor`, then runs the
// template picked, owned by `editor`. The templates append to the stored clinical note (type 6 of the
// notes file `notesFile`) of `patient` on day `date`, piece by piece, creating the note when the day
// has none; the caller shows the stored note again afterwards. Each append runs with the session's
// lock mode 2 and leaves it at 0. Failures of the notes file are reported to the user by the notes
// accessors. Returns the button that ended the chooser (one of the kTemplate numbers, or 2 for
// Cancel).
int RunNoteTemplates(QWidget* editor, const DbFileDesc& notesFile, uint32_t patient, int32_t date);

// Runs one template (a kTemplate number) as the chooser does after its button. Returns 1 when the
// template was accepted (its pieces appended; a failed append ends the template early), 0 when it
// was cancelled, failed, or the number names no template.
int RunNoteTemplate(int templateId, QWidget* editor, const DbFileDesc& notesFile, uint32_t patient,
                    int32_t date);

// A dialog of the templates (the chooser or a template dialog) that cannot be created shows message
// 3040 of category 0 and appends nothing.
// Test seam: called with the dialog's name ("TP_CLINICALNOTES", "TP_CN_ORAL", ...) before each dialog
// of the templates is made; a hook that throws std::bad_alloc stands for a dialog that cannot be made.
// An empty function removes the hook.
void setTemplateDialogHookForTesting(std::function<void(const QString&)> hook);
