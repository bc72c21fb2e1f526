// Record locks of a session, and the lock file's mechanism: OFD byte-range locks on practice.lck.
#include "record_locks.h"

#include "file_modes.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pdb::engine {

LockResult SessionLocks::lockRecord(int16_t fileNumber, uint32_t position)
{
    const uint64_t key = recordKey(fileNumber, position);
    if (m_records.count(key))
        return LockResult::Taken;
    if (m_lost.erase(key))
        return LockResult::Lost;
    const LockResult r = takeRecordKey(key);
    if (r == LockResult::Taken)
        m_records.emplace(key, 0);
    return r;
}

void SessionLocks::unlockRecord(int16_t fileNumber, uint32_t position)
{
    const uint64_t key = recordKey(fileNumber, position);
    m_lost.erase(key);
    if (m_records.erase(key))
        releaseRecordKey(key);
}

void SessionLocks::unlockAllRecords()
{
    for (const auto& [key, contents] : m_records)
        releaseRecordKey(key);
    m_records.clear();
    m_lost.clear();
}

uint64_t SessionLocks::fingerprint(std::span<const uint8_t> record)
{
    // FNV-1a, 64 bits, with the length mixed in: it tells a changed record from an unchanged one.
    uint64_t h = 0xcbf29ce484222325ull ^ record.size();
    for (const uint8_t b : record) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    return h | 1; // never 0, which means unknown
}

void SessionLocks::noteContents(int16_t fileNumber, uint32_t position, std::span<const uint8_t> record)
{
    if (!keepsContents())
        return;
    const auto it = m_records.find(recordKey(fileNumber, position));
    if (it != m_records.end())
        it->second = fingerprint(record);
}

void SessionLocks::dropChanged(uint64_t key)
{
    if (m_records.count(key)) {
        releaseRecordKey(key);
        noteLost(key);
    }
}

namespace {

class FileLocks final : public SessionLocks
{
public:
    explicit FileLocks(int fd) : m_fd(fd) {}
    ~FileLocks() override { ::close(m_fd); } // frees every lock of this open file description

    LockResult setFileUse(int16_t fileNumber, FileUse use) override
    {
        const short type = use == FileUse::Exclusive ? F_WRLCK : use == FileUse::Shared ? F_RDLCK : F_UNLCK;
        return setLock(fileKey(fileNumber), type);
    }

protected:
    LockResult takeRecordKey(uint64_t key) override { return setLock(key, F_WRLCK); }
    void releaseRecordKey(uint64_t key) override { setLock(key, F_UNLCK); }

private:
    LockResult setLock(uint64_t byte, short type)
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

    int m_fd;
};

} // namespace

namespace {

// The lock file is private to the owner, or to the owner and group of a folder shared with a group (whose
// members must open it for writing to take locks).
int openLockFile(const std::string& lockFilePath, std::string& error)
{
    const std::string folder = lockFilePath.substr(0, lockFilePath.find_last_of('/'));
    std::string why;
    const int fd = openOrCreateWithMode(lockFilePath, fileModeIn(folder), why);
    if (fd < 0)
        error = "cannot open the lock file " + lockFilePath + ": " + why;
    return fd;
}

} // namespace

bool mapLockFilePage(const std::string& lockFilePath, int& fd, void*& page, std::string& error)
{
    fd = openLockFile(lockFilePath, error);
    if (fd < 0)
        return false;
    struct stat info
    {
    };
    // Growing the file to the page is the same for every program that does it; it never shrinks.
    if (::fstat(fd, &info) != 0 ||
        (info.st_size < off_t(kLockFilePage) && ::ftruncate(fd, off_t(kLockFilePage)) != 0)) {
        error = "cannot prepare the lock file " + lockFilePath + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    page = ::mmap(nullptr, kLockFilePage, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (page == MAP_FAILED) {
        error = "cannot map the lock file " + lockFilePath + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    return true;
}

ChangeCounter::~ChangeCounter()
{
    ::munmap(m_map, kLockFilePage);
    ::close(m_fd);
}

uint64_t ChangeCounter::value() const
{
    return std::atomic_ref<uint64_t>(*static_cast<uint64_t*>(m_map)).load();
}

void ChangeCounter::raise()
{
    std::atomic_ref<uint64_t>(*static_cast<uint64_t*>(m_map)).fetch_add(1);
}

std::unique_ptr<ChangeCounter> openChangeCounter(const std::string& lockFilePath, std::string& error)
{
    int fd = -1;
    void* page = nullptr;
    if (!mapLockFilePage(lockFilePath, fd, page, error))
        return nullptr;
    return std::make_unique<ChangeCounter>(fd, page);
}

std::unique_ptr<SessionLocks> openFileLocks(const std::string& lockFilePath, std::string& error)
{
    const int fd = openLockFile(lockFilePath, error);
    if (fd < 0)
        return nullptr;
    return std::make_unique<FileLocks>(fd);
}

} // namespace pdb::engine
