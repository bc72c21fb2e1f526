// Exam changes of other workstations told on this desktop: on a practice on a database server, every exam
// another workstation saves or deletes is announced again on the desktop's message bus, marked as coming
// from another workstation, so that the suite's programs here hear it as they hear this host's own saves.
#pragma once

#include "desktop_bus.h"

#include <memory>
#include <optional>

namespace pdb {
class ExamChangeListener;
struct ExamChange;
} // namespace pdb

// Starts listening on the server of the practice's data path (the settings' GENERAL/DataPath) and relays
// every change that another process committed; changes this process wrote are not told twice (the exam
// form has told them). Null for a practice in a data folder, or a data path that carries a password (the
// database start refuses it). The relay runs until the object goes; it never shows anything.
std::unique_ptr<pdb::ExamChangeListener> DbRelayExamChanges();

// The desktop notice a change heard from the server is relayed as, or nothing when it is not relayed: a
// change this process wrote, or one no exam can have (a patient id of 0 or beyond the signal's signed
// 32 bits, a day outside 1 March 1700 to 31 December 9999). Any role that may connect to the practice's
// database can send a notification on the channel with any payload, so the numbers are checked before
// they reach the desktop's programs.
std::optional<platform::ExamChangedNotice> relayedExamChange(const pdb::ExamChange& change);
