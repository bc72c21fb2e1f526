// The signature-pad module (libinkpad.so, loaded by the Windows name "Inkpad.dll"): the provider signs a
// clinical note with mouse, pen or touch, and the module stores the signature note.
#pragma once

#include "inkpad_export.h"

#include <cstdint>

class QWidget;

extern "C" {

// Shows the signature dialog modally (platform::runModal) over `window` for the clinical note of
// `patient` on `day` (a day number).
//
// Not signed (`isSigned` 0): the provider signs on the pad; OK stores the signature note (type 53 of the
// notes file, same patient and day) holding the signer (the logged-in practice user), the date and time
// and the strokes, and returns 1. Cancel, closing the window, a note signed meanwhile by someone else, or
// a store that fails (the user is told) return 0 and store nothing.
// Signed (`isSigned` nonzero): shows who signed and when, the patient's name (`patientName`, at most 40
// characters, may be empty or null) and the strokes; nothing is stored and the result is 0.
//
// The module works in a database session of its own, which it ends before returning. It needs the
// practice database to be initialised in the process (the host has done so). `patientName` is only read.
INKPAD_EXPORT int32_t TabletSignatureDialog(QWidget* window, int32_t isSigned, uint32_t patient,
                                            const char* patientName, int32_t day);

} // extern "C"
