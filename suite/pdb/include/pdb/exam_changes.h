// Exam changes across workstations: on a practice on a database server, every committed add, rewrite or
// delete of a saved exam (file 113) sends a notification on one channel, and a listener hears those of
// every workstation. A data folder has no such notifications.
#pragma once

#include "pdb/pdb_export.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace pdb {

// The server's channel. Its payload is the exam's patient id and day number in decimal, separated by one
// blank ("1001 118000"); a rewrite that moved an exam to another patient or day tells both. A reserved
// exam that was never saved (exam flag 16) is not told: neither its reservation nor its release.
inline constexpr char kExamChangedChannel[] = "pellara_exam_changed";

struct ExamChange
{
    uint32_t patient = 0;
    uint32_t day = 0;
    // The change was written by a connection of this process (its own save, already told here).
    bool ownProcess = false;
};

// Reads a payload of the channel; false (and `out` unchanged) when it is not two decimal numbers.
PDB_EXPORT bool parseExamChangePayload(const char* payload, ExamChange& out);

// Listens on the channel of the practice's server, on a connection of its own, in a thread of its own,
// which calls `handler` for each change committed while it listens, in commit order. A lost connection
// is made again quietly (after 1 s, then waiting twice as long each time up to 30 s); changes committed
// meanwhile are not told. A data path that is not a server listens to nothing. The handler runs on the
// listener's thread and must not block for long; it is never called after the destructor returned.
class PDB_EXPORT ExamChangeListener
{
public:
    using Handler = std::function<void(const ExamChange&)>;
    ExamChangeListener(const std::string& dataPath, Handler handler);
    // Stops listening. Waits for a connection attempt under way (at most the connection timeout).
    ~ExamChangeListener();
    ExamChangeListener(const ExamChangeListener&) = delete;
    ExamChangeListener& operator=(const ExamChangeListener&) = delete;

    // For tests: waits until the connection listens; false when it does not within `timeoutMs`.
    bool waitUntilListening(int timeoutMs);

    struct State;

private:
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

} // namespace pdb
