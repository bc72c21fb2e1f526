// The five entries of the wellness index module (Vitascore.DLL) as the exam library binds them by name.
// The module declares its exports with exactly these types; both sides use the platform's C calling
// convention.
#pragma once

#include <cstdint>

class QWidget;
struct ExamRecord;
struct HostServices;

// "WelUseDll": 0 when the module is ready for the display or about call that follows; any other value
// is handed back to the caller instead of making that call.
using WelUseDllFn = int32_t (*)();

// "WellnessIndexDisplay": shows the exam's index, owned by `owner` (the library passes null). With
// `calculate` 1 the module first calculates the index from the exam in `record` and stores it in the
// record's ScoreRecord (score status 1); with 0 it shows the index as stored. The module may change the
// index complete bit of the exam flags, and may call the host through `services` (the table exactly as
// the host passed it to ClMain) during the call. 0 on success; any other value is a failure after which
// the caller changes none of its own state.
using WellnessIndexDisplayFn = int32_t (*)(QWidget* owner, ExamRecord* record, uint8_t calculate,
                                           const HostServices* services);

// "WellnessIndexAbout": describes the module to the user. The result is ignored.
using WellnessIndexAboutFn = int32_t (*)(QWidget* owner);

// "WelExitDLL": the exam run is over (called once after every ClMain run that passed its start checks).
using WelExitDLLFn = void (*)();

// "WelSetFocus": brings the module's window to the front; nonzero when it did.
using WelSetFocusFn = uint8_t (*)();
