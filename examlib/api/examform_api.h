// The exam library's four exports, as the host binds them by name from "EXAMFORM.DLL".
//
// Every export is extern "C" under exactly the name given here. The host looks them up with
// platform::Library and calls them on its user-interface thread; a missing export is simply absent.
#pragma once

#include <cstdint>

struct HostServices;

// Runs the exam module once: checks, copies the table, creates the exam form for the patient and exam
// library date (0 = today), shows it modally and frees it. Result codes:
//   0 shown and closed; -1 another error (its message shown); -2 already ran in this load;
//   -3 called from a process other than the loading one; -4 patient id 0; -5 out of memory;
//   -6 out of window resources; -7 the form could not start (load failed, reservation refused or the
//   user cancelled the load).
// `window` is the host window (not used); `table` stays owned by the host and must stay valid for the
// whole call (the wellness module receives this address).
using ClMainFn = int32_t (*)(void* window, int32_t patient, int32_t examDate, HostServices* table);

// Switches the running form to another patient and/or exam library date (0 = keep). 255 when the form
// took the switch or there was nothing to switch, 0 when it refused or no form runs. Only the low
// eight bits are defined.
using ClUpdateFn = uint8_t (*)(void* window, int32_t bringToFront, int32_t patient, int32_t examDate);

// Asks the running form to close as if the user had closed it (the close query may keep it open).
// Always 0 at once.
using ClDestroyFn = int32_t (*)(void* window);

// The low 16 bits of the library's module handle. Nothing in this system calls it.
using ClHInstFn = uint16_t (*)();

inline constexpr const char* kExamFormLibrary = "EXAMFORM.DLL";
inline constexpr const char* kClMainName = "ClMain";
inline constexpr const char* kClUpdateName = "ClUpdate";
inline constexpr const char* kClDestroyName = "ClDestroy";
inline constexpr const char* kClHInstName = "ClHInst";
