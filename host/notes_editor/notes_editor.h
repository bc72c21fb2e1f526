// The clinical notes editor: the dialog "LB_DLG_CLINNOTEEDIT" in which a clinician reads, writes,
// browses, signs and appends to a patient's clinical notes.
#pragma once

#include "dbsession.h"

#include <cstdint>

class QWidget;

// Runs the editor modally (platform::runModal) on the clinical note of `patient` and `day` in the current
// database session of the host's layer (dbsession.h); `notesFile` is the descriptor of the notes file (42).
// Returns `patient` when the dialog ended with OK (the note on screen stored), 0 otherwise: Cancel, a note
// type other than 6, patient 0, a user without right 49 (message 3001 when the check refused, silence when
// it was cancelled), a note that cannot be read, or a dialog that cannot be created (message 3040). Stores
// made before the dialog ended (moving to another note, Copy, Templates, an addendum, a signed note on
// Cancel, the note Clear removed coming back on Cancel) stay stored whatever the result.
//
// Around the dialog the session's lock mode is 6 when it was 5, else 2; the mode found is set again
// before the call returns. The user's override rights are dropped (PLR_SetOverrideToLoggedIn) on every
// exit. `moduleInstance` is handed to the calendar and not owned. The editor loads the signature module
// "Inkpad.dll" only while a signature is taken.
uint32_t RunClinicalNotesEditor(QWidget* owner, void* moduleInstance, const DbFileDesc& notesFile,
                                uint32_t patient, int32_t day, int noteType);
