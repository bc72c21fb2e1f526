// Exam changes of other workstations told on this desktop: on a practice on a database server, every exam
// another workstation saves or deletes is announced again on the desktop's message bus, marked as coming
// from another workstation, so that the suite's programs here hear it as they hear this host's own saves.
#pragma once

#include <memory>

namespace pdb {
class ExamChangeListener;
}

// Starts listening on the server of the practice's data path (the settings' GENERAL/DataPath) and relays
// every change that another process committed; changes this process wrote are not told twice (the exam
// form has told them). Null for a practice in a data folder, or a data path that carries a password (the
// database start refuses it). The relay runs until the object goes; it never shows anything.
std::unique_ptr<pdb::ExamChangeListener> DbRelayExamChanges();
