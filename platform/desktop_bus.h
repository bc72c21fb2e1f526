// The exam-changed message on the desktop's message bus: a D-Bus signal on the user's session bus, so that
// programs outside this process (the suite's chart, a script) learn that an exam was saved or deleted.
#pragma once

#include "platform_export.h"

#include <cstdint>

namespace platform {

// Where the signal is sent from and what it is called (doc/platform.md; the interface's introspection
// XML, org.pellara.ClinicalRecord.xml, is installed with the program).
inline constexpr char kDesktopBusPath[] = "/org/pellara/ClinicalRecord";
inline constexpr char kDesktopBusInterface[] = "org.pellara.ClinicalRecord";
inline constexpr char kExamChangedMember[] = "ExamChanged";
// The signal's arguments, in order: wParam (u) and lParam (i) of the window message (both 0), the
// patient id (i), the exam's day number (i: the suite's date, day 1 = 1 March 1700) and whether the
// change was made on another workstation (b).
inline constexpr char kExamChangedSignature[] = "uiiib";

struct ExamChangedNotice
{
    uint32_t wParam = 0;
    int32_t lParam = 0;
    int32_t patientId = 0;
    int32_t examDay = 0;
    bool fromOtherWorkstation = false;
};

// Sends ExamChanged on the user's session bus and returns at once, from any thread: a thread of its own
// connects to the bus (on first use, after the bus address changed and after a lost connection) and sends
// the notices in the order they were announced. The bus is the one DBUS_SESSION_BUS_ADDRESS names; when
// that is unset, the user's bus socket $XDG_RUNTIME_DIR/bus; when it is set but empty, there is none.
// No bus is ever started. Without a bus, or with one that refuses the connection or does not answer
// within a few seconds, the notice is dropped, and with it every notice still waiting for that bus: nothing
// is shown, logged or retried. At most 10000 notices wait to be sent (more are dropped), and every 100
// signals the thread checks that the bus still reads them (a round trip): one that stopped is left and
// what waits for it dropped, so no flood of notices and no stalled bus grows the process without end.
// Without a QCoreApplication nothing is sent; the sending thread ends with the application (waiting at
// most a few seconds for a bus that stopped answering).
PLATFORM_EXPORT void announceExamChanged(const ExamChangedNotice& notice);

// For tests: waits until every notice announced before the call has been sent or dropped. False when
// that did not happen within `timeoutMs`.
PLATFORM_EXPORT bool waitForDesktopBusForTesting(int timeoutMs);

} // namespace platform
