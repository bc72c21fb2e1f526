// examhost's start-up: the command line, the single-instance check, the hand-off to a running host, and
// the first instance's run from database start-up to the end of the exam.
#pragma once

#include "host_window.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace examhost {

// The named mutex that tells a later start from the first instance.
inline constexpr char kInstanceMutexName[] = "PLR_EXAMHOST_MUTEX";

// The host's own copy of its command line: at most 39 characters and a terminating zero. A longer
// line is cut to its first 39 characters and then read like any other.
using CommandLineBuffer = std::array<char, 40>;
// The suite passes one command line; on this platform the program's arguments (argv[1] on), joined by
// single blanks, stand for it.
std::string CommandLineOf(int argc, const char* const* argv);
CommandLineBuffer CopyCommandLine(std::string_view commandLine);

struct PatientAndDay
{
    int32_t patient = 0;
    int32_t day = 0;
    // The day number as written, whatever its size, and its text: what start-up checks against the date
    // range and shows when it refuses it.
    int64_t dayAsWritten = 0;
    std::string dayText;
};

// Reads "%ld %ld": the patient id, then the day number, each a signed decimal after optional white
// space. Reading stops at the first number that cannot be read; a number not read stays 0. Each value
// keeps the low 32 bits of what was read (out of range for long: clamped as strtol clamps), so the
// "%lu" numbers that SignalOrLaunchHost writes read back as the values it was given; the day is also
// kept as written.
PatientAndDay ParseCommandLine(const char* buffer);

// Hands the patient and day number to the running host, or starts a new one. With a window of class
// "ExamHost" listening: writes both into the hand-off block and posts WM_EXAM_SWITCH (wParam 1 when
// `bringToFront` is nonzero, else 0); 0 when the block cannot be opened or mapped, else 1 (whether the
// post arrives is not checked). Without one: starts "examhost.exe <patient> <day>" (both unsigned);
// when that fails, shows the host library's message 3196 with the failure code, owned by `owner`, and
// returns 0; else 1.
int32_t SignalOrLaunchHost(QWidget* owner, int32_t patient, int32_t day, int32_t bringToFront);

// What start-up takes from outside, replaceable for tests.
struct StartupOptions
{
    // The update check; 1 stops the start. Unset: _SmartCheckForUpdates(0) of the network wrapper.
    std::function<int32_t()> updateCheck;
    // The exam library's entries to run with. Unset: EXAMFORM.DLL is loaded and its entries bound by
    // name (a missing library or entry is not reported).
    std::optional<ExamLibraryEntries> examLibrary;
};

// Exit codes. Every normal end is 0: the exam ran, the user's rights refused the start, the update
// check stopped it, a later start handed off (or found no window to hand off to). A start that failed
// has shown one message saying why and ends with one of these; so does a run in which the database was
// found damaged (its one box said so), however the exam then ended.
inline constexpr int kExitOk = 0;
inline constexpr int kExitUnusableDay = 2;         // the command line's day is outside the date range
inline constexpr int kExitInstanceUnavailable = 3; // the single-instance mutex cannot be had at all
inline constexpr int kExitNoDatabase = 4;          // the practice database cannot be opened, or is damaged

// The program's run from its command line to its exit code (above). A day number outside the date
// range (IsUsableDay) is refused before anything else happens. A later start (another instance holds
// the mutex) hands its patient and day to the running window and returns at once; it never touches the
// database. The first instance opens the database session (DbInitDatabase; when that fails it returns
// without a window), loads the exam library, creates the hidden window and runs an event loop until
// the window is destroyed after ID_START. Needs a QApplication; call it on its thread.
int RunExamHost(std::string_view commandLine, const StartupOptions& options = {});

} // namespace examhost
