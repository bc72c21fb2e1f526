// Record and file locks between sessions, in one process and across processes or workstations. Two
// mechanisms, chosen with the storage backend:
//
// - a data folder: byte-range locks of open file descriptions (F_OFD_SETLK) on the lock file beside the
//   database. Each session opens the lock file once, so it owns one open file description; locks of
//   different descriptions conflict whether they belong to one process or to two, and the kernel drops a
//   description's locks when its last descriptor closes.
// - a database server: session-level advisory locks of PostgreSQL on a connection of the session's own.
//   Locks of different connections conflict; the server drops a connection's locks when it ends, also
//   when the client dies.
//
// Either way, key (file number << 40) | position stands for a record (positions start at 1) and key
// (file number << 40) for the data file itself: a shared open takes it shared, an exclusive open
// exclusively. So a session that ends, or a process that dies, frees its locks at once.
#pragma once

#include "storage.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace pdb::engine {

enum class LockResult { Taken, Busy, Failed };

// The locks of one session. Never waits: a lock another session holds answers Busy.
class SessionLocks
{
public:
    virtual ~SessionLocks() = default;
    SessionLocks(const SessionLocks&) = delete;
    SessionLocks& operator=(const SessionLocks&) = delete;

    static uint64_t recordKey(int16_t fileNumber, uint32_t position)
    {
        return (uint64_t(uint16_t(fileNumber)) << 40) | position;
    }
    static uint64_t fileKey(int16_t fileNumber) { return uint64_t(uint16_t(fileNumber)) << 40; }

    // Record locks (exclusive). Taking a lock this session holds already succeeds.
    LockResult lockRecord(int16_t fileNumber, uint32_t position);
    void unlockRecord(int16_t fileNumber, uint32_t position);
    bool holdsRecord(int16_t fileNumber, uint32_t position) const
    {
        return m_records.count(recordKey(fileNumber, position)) > 0;
    }
    void unlockAllRecords();

    // The data file's key: shared, exclusive or none; a change of use replaces the earlier one.
    enum class FileUse { None, Shared, Exclusive };
    virtual LockResult setFileUse(int16_t fileNumber, FileUse use) = 0;

    // False when the locks can no longer be taken because what holds them is gone (a server connection
    // that its server closed while it waited unused); checked without asking the server.
    virtual bool stillConnected() const { return true; }

    // A find (`request`, limit 1) that locks the record it finds, where the locks can read records
    // themselves (a server: one exchange on the session's connection). Found: `out` is the record as read
    // after its lock was taken, and the session holds it. Busy: another session holds the record found.
    // Moved: the record found was no longer the find's answer once locked (nothing more is held; find
    // again). Unsupported: the caller finds and locks by itself.
    enum class LockedFind { Unsupported, Found, NotFound, Busy, Moved, Failed };
    virtual LockedFind findLocked(const FileDef& /*file*/, const ScanRequest& /*request*/,
                                  StoredRecord& /*out*/)
    {
        return LockedFind::Unsupported;
    }

protected:
    SessionLocks() = default;
    virtual LockResult takeRecordKey(uint64_t key) = 0;
    virtual void releaseRecordKey(uint64_t key) = 0;
    // For findLocked: the record keys held, and a key the find took.
    const std::set<uint64_t>& heldKeys() const { return m_records; }
    void noteTaken(uint64_t key) { m_records.insert(key); }

private:
    std::set<uint64_t> m_records;
};

// The lock file's first page, mapped shared by every program of the data folder: the change counter
// (bytes 0-7) and the writers' queue (write_queue.h, bytes 64-383). Lock keys are offsets of 2^32 and
// more, so no lock falls on it.
constexpr size_t kLockFilePage = 4096;
// Opens the lock file at `lockFilePath` (created when missing) with a descriptor of its own, grows it to its
// first page and maps that page; false with `error` set (and nothing left open) on failure.
bool mapLockFilePage(const std::string& lockFilePath, int& fd, void*& page, std::string& error);

// A counter kept in the first bytes of the lock file, shared by every program of the data folder. Every
// rewrite and delete raises it after its commit and before it gives its record lock back. A locking read
// that sees the same value before its read and after it took the lock therefore knows that no record was
// rewritten or deleted in between, and need not read the record again.
class ChangeCounter
{
public:
    ChangeCounter(int fd, void* map) : m_fd(fd), m_map(map) {}
    ~ChangeCounter();
    ChangeCounter(const ChangeCounter&) = delete;
    ChangeCounter& operator=(const ChangeCounter&) = delete;

    uint64_t value() const;
    void raise();

private:
    int m_fd;
    void* m_map;
};
// The counter of the lock file at `lockFilePath`, or null with `error` set.
std::unique_ptr<ChangeCounter> openChangeCounter(const std::string& lockFilePath, std::string& error);

// The locks of a new session on the lock file at `lockFilePath` (created when missing); null with `error`
// set when it cannot be opened.
std::unique_ptr<SessionLocks> openFileLocks(const std::string& lockFilePath, std::string& error);

// The locks of a new session on the server of `uri` (a connection of the session's own, closed with the
// object); null with `error` set when no connection can be had.
std::unique_ptr<SessionLocks> openServerLocks(const std::string& uri, std::string& error);

} // namespace pdb::engine
