// Record and file locks between sessions, in one process and across processes: byte-range locks of open
// file descriptions (F_OFD_SETLK) on the lock file beside the database.
//
// Each session opens the lock file once, so it owns one open file description. Locks of one description
// never conflict with each other; those of different descriptions conflict whether they belong to one
// process or to two. The kernel drops a description's locks when its last descriptor closes, so a session
// that ends, or a process that dies, frees its locks at once.
//
// Byte (file number << 40) | position stands for a record (positions start at 1); byte (file number << 40)
// stands for the data file itself: a shared open read-locks it, an exclusive open write-locks it.
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace pdb::engine {

enum class LockResult { Taken, Busy, Failed };

class SessionLocks
{
public:
    SessionLocks() = default;
    ~SessionLocks();
    SessionLocks(const SessionLocks&) = delete;
    SessionLocks& operator=(const SessionLocks&) = delete;

    // Opens (creating when missing) the lock file. False with `error` set when it cannot.
    bool open(const std::string& lockFilePath, std::string& error);

    static uint64_t recordByte(int16_t fileNumber, uint32_t position)
    {
        return (uint64_t(uint16_t(fileNumber)) << 40) | position;
    }
    static uint64_t fileByte(int16_t fileNumber) { return uint64_t(uint16_t(fileNumber)) << 40; }

    // Record locks (exclusive). Taking a lock this session holds already succeeds.
    LockResult lockRecord(int16_t fileNumber, uint32_t position);
    void unlockRecord(int16_t fileNumber, uint32_t position);
    bool holdsRecord(int16_t fileNumber, uint32_t position) const
    {
        return m_records.count(recordByte(fileNumber, position)) > 0;
    }
    void unlockAllRecords();

    // The data file's byte: shared (read lock), exclusive (write lock) or none.
    enum class FileUse { None, Shared, Exclusive };
    LockResult setFileUse(int16_t fileNumber, FileUse use);

private:
    LockResult setLock(uint64_t byte, short type);

    int m_fd = -1;
    std::set<uint64_t> m_records;
};

} // namespace pdb::engine
