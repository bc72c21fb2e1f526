// Record and file locks of a session: OFD byte-range locks on the lock file.
#include "record_locks.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace pdb::engine {

SessionLocks::~SessionLocks()
{
    if (m_fd >= 0)
        ::close(m_fd); // frees every lock of this open file description
}

bool SessionLocks::open(const std::string& lockFilePath, std::string& error)
{
    m_fd = ::open(lockFilePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
    if (m_fd < 0) {
        error = "cannot open the lock file " + lockFilePath + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

LockResult SessionLocks::setLock(uint64_t byte, short type)
{
    struct flock fl
    {
    };
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(byte);
    fl.l_len = 1;
    fl.l_pid = 0; // required for OFD locks
    for (;;) {
        if (::fcntl(m_fd, F_OFD_SETLK, &fl) == 0)
            return LockResult::Taken;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EACCES ? LockResult::Busy : LockResult::Failed;
    }
}

LockResult SessionLocks::lockRecord(int16_t fileNumber, uint32_t position)
{
    const uint64_t byte = recordByte(fileNumber, position);
    if (m_records.count(byte))
        return LockResult::Taken;
    const LockResult r = setLock(byte, F_WRLCK);
    if (r == LockResult::Taken)
        m_records.insert(byte);
    return r;
}

void SessionLocks::unlockRecord(int16_t fileNumber, uint32_t position)
{
    const uint64_t byte = recordByte(fileNumber, position);
    if (m_records.erase(byte))
        setLock(byte, F_UNLCK);
}

void SessionLocks::unlockAllRecords()
{
    for (uint64_t byte : m_records)
        setLock(byte, F_UNLCK);
    m_records.clear();
}

LockResult SessionLocks::setFileUse(int16_t fileNumber, FileUse use)
{
    const short type = use == FileUse::Exclusive ? F_WRLCK : use == FileUse::Shared ? F_RDLCK : F_UNLCK;
    return setLock(fileByte(fileNumber), type);
}

} // namespace pdb::engine
