// RunClinicalNotesEditor: the lock mode around the editor dialog and its modal run.
#include "notes_editor.h"

#include "modal.h"
#include "notes_editor_dialog.h"
#include "plr.h"

#include <memory>
#include <new>

namespace {

// Mode 6 when the session was in 5, else 2, for the life of the dialog; the mode found is set again.
class EditorLockMode
{
public:
    EditorLockMode() : m_previous(DbReadLockState()) { DbLockISAM(m_previous == 5 ? 6 : 2); }
    ~EditorLockMode() { DbLockISAM(m_previous); }
    EditorLockMode(const EditorLockMode&) = delete;
    EditorLockMode& operator=(const EditorLockMode&) = delete;

private:
    int m_previous;
};

} // namespace

uint32_t RunClinicalNotesEditor(QWidget* owner, void* moduleInstance, const DbFileDesc& notesFile,
                                uint32_t patient, int32_t day, int noteType)
{
    if (noteType != kNoteClinical)
        return 0;
    EditorLockMode lockMode;
    std::unique_ptr<ClinNoteEditDialog> dialog;
    try {
        dialog =
            std::make_unique<ClinNoteEditDialog>(owner, moduleInstance, notesFile, patient, day, noteType);
    } catch (const std::bad_alloc&) {
        PLR_ShowMessage(owner, 6, 3040, 0, 0, PLR_MB_SYSTEMMODAL);
        return 0;
    }
    if (!dialog->initialise())
        return 0;
    const int result = platform::runModal(*dialog);
    return result == 1 ? dialog->patient() : 0;
}
