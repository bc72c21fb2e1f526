// The wellness index module (libvitascore.so, loaded by the Windows name "Vitascore.DLL"): calculates,
// stores and shows the wellness index of an exam (doc/wellness-index.md).
#pragma once

#include "vitascore_export.h"

#include <cstdint>

class QWidget;
struct ExamRecord;
struct HostServices;

extern "C" {

// 0 when the module can run (a QApplication exists); 1 otherwise.
VITASCORE_EXPORT int32_t WelUseDll();

// Shows the index window for `record` modally (platform::runModal), owned by `owner` (may be null).
// With `calculate` nonzero the exam is scored first: the ScoreRecord of `record` receives the keys and
// provider of the exam, the index data and score status 1, and "RIRCalcComplete" is broadcast to every
// top-level window once the calculation is over (also when it failed). The window's check box sets or
// clears the index complete bit (exam flag 2) in `record` at once. `services` (may be null) is used
// for the patient's previous index (slot 10).
// Results: 0 shown; 1 the exam cannot be scored (the window says why; the ScoreRecord is untouched);
// 2 nothing to show (no index calculated, view mode); 3 no record.
VITASCORE_EXPORT int32_t WellnessIndexDisplay(QWidget* owner, ExamRecord* record, uint8_t calculate,
                                              const HostServices* services);

// Shows what the index is, in an information box owned by `owner`. Returns 0.
VITASCORE_EXPORT int32_t WellnessIndexAbout(QWidget* owner);

// The exam run is over: closes the index window if one is still open.
VITASCORE_EXPORT void WelExitDLL();

// Brings the index window to the front: 1 when one is open, 0 otherwise.
VITASCORE_EXPORT uint8_t WelSetFocus();

} // extern "C"
