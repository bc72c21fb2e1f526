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
//
// A server connection can also be lost while the session goes on (the server restarted, or failed over to
// a standby): its locks go with it. The session then connects again and takes every lock back
// (reconnect); a lock another session took meanwhile, or a record that changed meanwhile, is lost, and the
// next call that needs that lock is told so (LockResult::Lost) instead of carrying on as if it held it.
#pragma once

#include "storage.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace pdb::engine {

// Lost: the session held the record, but lost its lock with a server connection and could not take it back
// unchanged (another session took it, or changed the record meanwhile); the session does not hold it now.
// Told once: the next lockRecord of the record tries afresh.
enum class LockResult { Taken, Busy, Failed, Lost };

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

    // Record locks (exclusive). Taking a lock this session holds already succeeds; taking one it lost
    // answers Lost (once). Unlocking forgets a loss too.
    LockResult lockRecord(int16_t fileNumber, uint32_t position);
    void unlockRecord(int16_t fileNumber, uint32_t position);
    bool holdsRecord(int16_t fileNumber, uint32_t position) const
    {
        return m_records.count(recordKey(fileNumber, position)) > 0;
    }
    void unlockAllRecords();
    // True (once, forgetting it) when the session lost the record's lock with a server connection.
    bool takeLoss(int16_t fileNumber, uint32_t position)
    {
        return m_lost.erase(recordKey(fileNumber, position)) > 0;
    }
    // The contents of a record the session holds, as it read or wrote them under its lock, kept as a
    // fingerprint where locks can be lost (a server): a lock taken back is only as good as the record it
    // protects, which must not have changed in between.
    void noteContents(int16_t fileNumber, uint32_t position, std::span<const uint8_t> record);
    static uint64_t fingerprint(std::span<const uint8_t> record);

    // The data file's key: shared, exclusive or none; a change of use replaces the earlier one.
    enum class FileUse { None, Shared, Exclusive };
    virtual LockResult setFileUse(int16_t fileNumber, FileUse use) = 0;

    // False when the locks can no longer be taken because what holds them is gone (a server connection
    // that its server closed while it waited unused); checked without asking the server.
    virtual bool stillConnected() const { return true; }
    // Where the locks are held: "host:port" of the server (pg_connection.h's placeOf); empty for a lock
    // file.
    virtual std::string place() const { return {}; }

    // After the connection that held the locks was lost, or went to another server than the storage's: a
    // new connection to `place`, tried until `deadline`, on which every file use and record lock the
    // session held is taken again. False (nothing held any more) when no connection can be had. A record
    // lock or file use another session took meanwhile is not held any more: its record is lost (lockRecord
    // answers Lost once), its file in `lostFiles`. Records taken back are in `regained` with the
    // fingerprint of their contents (0 unknown), for the caller to check that they did not change.
    struct Regained
    {
        std::vector<std::pair<uint64_t, uint64_t>> records; // key, fingerprint
        std::vector<int16_t> lostFiles;
    };
    virtual bool reconnect(const std::string& /*place*/, std::chrono::steady_clock::time_point /*deadline*/,
                           Regained& /*out*/, std::string& /*error*/)
    {
        return true;
    }
    // The lock of a record taken back whose contents changed meanwhile: given back, and the record lost.
    void dropChanged(uint64_t key);

    // A find (`request`, limit 1) that locks the record it finds, where the locks can read records
    // themselves (a server: one exchange on the session's connection). Found: `out` is the record as read
    // after its lock was taken, and the session holds it. Busy: another session holds the record found
    // (`out.position`).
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
    // Whether noteContents keeps fingerprints (locks that can be lost and taken back).
    virtual bool keepsContents() const { return false; }
    // For findLocked: the record keys held (with their fingerprints), and a key the find took. For
    // reconnect: a record lock that could not be taken back.
    const std::map<uint64_t, uint64_t>& heldKeys() const { return m_records; }
    void noteTaken(uint64_t key) { m_records.emplace(key, 0); }
    void noteLost(uint64_t key)
    {
        m_records.erase(key);
        m_lost.insert(key);
    }

private:
    std::map<uint64_t, uint64_t> m_records; // held record keys, each with its contents' fingerprint
    std::set<uint64_t> m_lost;              // records whose locks were lost, until told or unlocked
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
// object), at `place` when given (the host of the URI where the storage is); null with `error` set when no
// connection can be had.
std::unique_ptr<SessionLocks> openServerLocks(const std::string& uri, std::string& error,
                                              const std::string& place = {});

} // namespace pdb::engine
