// The practice database engine's test seams and benchmark switches. Only test and benchmark programs
// include this header (they link the plrdb32_testing target); a program of the suite never calls them.
// Every setting here is process-wide and lasts until it is set again.
#pragma once

#include "pdb/pdb_export.h"
#include "pdb/schema.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>

namespace pdb {

// ---- Tests ----

// The engine (PDB_InitDataBase, PDB_OpenFile) and createPracticeDatabase() use `files` instead of
// practiceFiles() from now on; an empty span restores practiceFiles(). The table is not copied and must
// outlive its use; a database already initialised keeps the table it was opened with.
PDB_EXPORT void useFilesForTesting(std::span<const FileDef> files);

// `hook` runs inside every find of this process between its read and the lock it takes in a locking mode;
// an empty function removes it. It must not call the engine.
PDB_EXPORT void setFindHookForTesting(std::function<void()> hook);

// False makes sha256 (audit.h) compute without the processor's SHA instructions, true (the default) with
// them where the processor has them.
PDB_EXPORT void allowShaInstructionsForTesting(bool allowed);

// A data folder's writes in this process: `hook` runs inside every write transaction right after it
// began, its turn among the folder's writers held (it must not call the engine; empty removes it); and
// the time a writer waits for its turn and for the database before it answers 22 (milliseconds; 0
// restores the 30 s).
PDB_EXPORT void setWriteBegunHookForTesting(std::function<void()> hook);
PDB_EXPORT void setBusyWaitForTesting(int milliseconds);
// How many programs hold or wait for a turn to write the database of the data folder (its writers'
// queue); false when the folder's lock file cannot be read.
PDB_EXPORT bool writersQueued(const std::string& folder, uint32_t& count);

// How long the engine waits on a server (doc/practice-database.md, "A server that fails"):
// - answer: for the answer to one request. A request waits without blocking inside libpq (the engine's
//   PQexec, PQexecPrepared, PQprepare and PQgetResult send, then poll the socket); when the server sends
//   nothing for that long, the connection is shut and reads as lost. Longer than the server's own
//   lock_timeout (30 s), so that a write waiting for a lock is ended by the server first.
// - reconnect: for a lost connection to be made again (attempts every 100 ms, each bounded by
//   connect_timeout per host); past it the call answers that no server can be reached.
// - settle: for the server to finish with a connection lost while its commit was under way.
// A default-made value holds the engine's own waits.
struct ServerWaits
{
    std::chrono::milliseconds answer{40000};
    std::chrono::milliseconds reconnect{10000};
    std::chrono::milliseconds settle{10000};
};
// Shorter waits, so that a test of a server that does not answer ends soon; ServerWaits{} restores them.
PDB_EXPORT void setServerWaitsForTesting(const ServerWaits& waits);

// The options a connection to `uri` is made with, as libpq took them (keyword, value; only those with a
// value). Empty with `error` set when no connection can be had.
PDB_EXPORT std::map<std::string, std::string> connectionOptionsForTesting(const std::string& uri,
                                                                          std::string& error);

// How the next commit of a storage connection in this process loses its connection (once). The commit is
// the request that commits a write: COMMIT, or a rewrite or delete sent as one statement that commits on
// its own. The loss is made in the connection itself (its socket shut down), so the server sees a client
// gone.
enum class CommitFault {
    None,
    LoseBeforeCommit,             // the connection is lost before the commit is sent
    LoseAfterCommitSent,          // the commit is sent, then the connection is lost before its answer is read
    LoseAfterCommitSentAndServer, // as above, and the server cannot be reached again afterwards
};
PDB_EXPORT void injectCommitFaultForTesting(CommitFault fault);

// ---- Benchmarks ----

// False stops the engine from appending audit entries (a trail with gaps fails verification) and from
// putting back the trail's guards at an open. True again restores it. Where a server writes the trail,
// its triggers go on appending entries: a benchmark drops them to measure without.
PDB_EXPORT void setAuditEnabledForBenchmark(bool enabled);

// False lets every writer of a data folder in this process go straight to SQLite's busy wait instead of
// taking its turn in the folder's writers' queue, as the engine wrote before the queue; true restores the
// queue.
PDB_EXPORT void setWriteQueueEnabledForBenchmark(bool enabled);

} // namespace pdb
