// The writers' queue of a data folder: tickets in the lock file's shared page, a byte-range lock per
// ticket held, and a futex word per ticket slot to sleep on.
#include "write_queue.h"

#include "pdb/pdb_testing.h"
#include "record_locks.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

#ifdef __linux__
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#endif

namespace pdb::engine {

namespace {
// The queue's words in the lock file's page (record_locks.h): the next ticket to give, the ticket whose
// turn it is, and the words that the owners of tickets sleep on (ticket mod kWakeSlots).
constexpr size_t kNextTicketAt = 64;
constexpr size_t kServingAt = 68;
// A turn on lease: its ticket + 1 (0 none), and when the lease ends (steady clock, nanoseconds).
constexpr size_t kLeaseAt = 72;
constexpr size_t kLeaseEndAt = 80;
constexpr size_t kWakeAt = 128;
constexpr uint32_t kWakeSlots = 64;
static_assert(kWakeAt + kWakeSlots * 4 <= 384 && 384 <= kLockFilePage);

std::atomic<bool> g_enabled{true};

uint32_t* wordAt(void* page, size_t at)
{
    return reinterpret_cast<uint32_t*>(static_cast<char*>(page) + at);
}

std::atomic_ref<uint32_t> word(void* page, size_t at)
{
    return std::atomic_ref<uint32_t>(*wordAt(page, at));
}

// The word the owner of `ticket` sleeps on.
uint32_t* wakeWordOf(void* page, uint32_t ticket)
{
    return wordAt(page, kWakeAt + 4 * (ticket % kWakeSlots));
}

// The lock file's byte that stands for `ticket`, as a lock of `type` (OFD locks want l_pid 0).
struct flock ticketByte(uint32_t ticket, short type)
{
    struct flock fl
    {
    };
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(WriteQueue::kTicketBase + ticket % WriteQueue::kTicketSlots);
    fl.l_len = 1;
    fl.l_pid = 0;
    return fl;
}

// Sleeps while the word holds `expected`, at most `timeout`; wakes early when another program wakes it.
// The page is a shared file mapping, so the word is the same futex in every program that maps it.
void sleepOn(uint32_t* w, uint32_t expected, std::chrono::nanoseconds timeout)
{
#ifdef __linux__
    struct timespec ts
    {
    };
    ts.tv_sec = time_t(timeout.count() / 1000000000);
    ts.tv_nsec = long(timeout.count() % 1000000000);
    ::syscall(SYS_futex, w, FUTEX_WAIT, expected, &ts, nullptr, 0);
#else
    if (std::atomic_ref<uint32_t>(*w).load() == expected)
        std::this_thread::sleep_for(
            std::min<std::chrono::nanoseconds>(timeout, std::chrono::microseconds(200)));
#endif
}

void wakeAll(uint32_t* w)
{
#ifdef __linux__
    ::syscall(SYS_futex, w, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
#else
    (void)w;
#endif
}

// Ticket numbers wrap; a ticket is before another when the difference, read signed, is negative.
bool before(uint32_t a, uint32_t b)
{
    return int32_t(a - b) < 0;
}

} // namespace

bool writeQueueEnabled()
{
    return g_enabled.load(std::memory_order_relaxed);
}

std::unique_ptr<WriteQueue> WriteQueue::open(const std::string& lockFilePath, std::string& error)
{
    int fd = -1;
    void* page = nullptr;
    if (!mapLockFilePage(lockFilePath, fd, page, error))
        return nullptr;
    return std::unique_ptr<WriteQueue>(new WriteQueue(fd, page));
}

bool WriteQueue::readCounters(const std::string& lockFilePath, uint32_t& nextTicket, uint32_t& turn)
{
    std::string ignored;
    const std::unique_ptr<WriteQueue> queue = open(lockFilePath, ignored);
    if (!queue)
        return false;
    nextTicket = word(queue->m_page, kNextTicketAt).load();
    turn = word(queue->m_page, kServingAt).load();
    return true;
}

WriteQueue::~WriteQueue()
{
    leave();
    if (m_ticketLocked)
        lockTicket(m_ticket, F_UNLCK);
    ::munmap(m_page, kLockFilePage);
    ::close(m_fd); // also frees the ticket's lock, whatever state it was left in
}

bool WriteQueue::lockTicket(uint32_t ticket, short type)
{
    struct flock fl = ticketByte(ticket, type);
    while (::fcntl(m_fd, F_OFD_SETLK, &fl) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

bool WriteQueue::ticketHeld(uint32_t ticket) const
{
    struct flock fl = ticketByte(ticket, F_WRLCK);
    // When the lock cannot be asked about, the owner is taken to be there: a turn is never passed over
    // on a guess, at worst a waiter waits out its deadline.
    if (::fcntl(m_fd, F_OFD_GETLK, &fl) != 0)
        return true;
    return fl.l_type != F_UNLCK;
}

void WriteQueue::wakeTicket(uint32_t ticket)
{
    uint32_t* w = wakeWordOf(m_page, ticket);
    std::atomic_ref<uint32_t>(*w).fetch_add(1);
    wakeAll(w);
}

bool WriteQueue::passGoneTurns(uint32_t serving, uint32_t own)
{
    bool passed = false;
    // Every ticket before our own was taken before it, at least kCheckInterval ago, so its owner has had
    // that long to lock it; one that holds no lock is gone (dead, or gave up waiting).
    while (before(serving, own) && !ticketHeld(serving)) {
        uint32_t expected = serving;
        if (!word(m_page, kServingAt).compare_exchange_strong(expected, serving + 1))
            return passed; // the turn moved on meanwhile: its owner ended it, or another waiter passed it
        passed = true;
        ++serving;
        if (serving != own)
            wakeTicket(serving);
    }
    return passed;
}

bool WriteQueue::resumeTurn()
{
    if (!m_onLease)
        return false;
    m_onLease = false;
    uint32_t expected = m_ticket + 1;
    if (word(m_page, kLeaseAt).compare_exchange_strong(expected, 0)) {
        m_holding = true;
        return true;
    }
    // The next writer took the turn over: the ticket is spent.
    m_writesThisTurn = 0;
    if (m_ticketLocked)
        lockTicket(m_ticket, F_UNLCK);
    m_ticketLocked = false;
    return false;
}

bool WriteQueue::takeOverLease(uint32_t turn)
{
    uint32_t expected = turn + 1;
    if (!word(m_page, kLeaseAt).compare_exchange_strong(expected, 0))
        return false;
    expected = turn;
    word(m_page, kServingAt).compare_exchange_strong(expected, turn + 1);
    return true;
}

bool WriteQueue::waitForTurn(Clock::time_point deadline)
{
    if (resumeTurn())
        return true;
    std::atomic_ref<uint32_t> serving = word(m_page, kServingAt);
    std::atomic_ref<uint32_t> lease = word(m_page, kLeaseAt);
    std::atomic_ref<uint64_t> leaseEnd(*reinterpret_cast<uint64_t*>(wordAt(m_page, kLeaseEndAt)));
    m_ticket = word(m_page, kNextTicketAt).fetch_add(1);
    m_ticketLocked = lockTicket(m_ticket, F_WRLCK);
    m_writesThisTurn = 0;
    uint32_t* wakeWord = wakeWordOf(m_page, m_ticket);
    std::atomic_ref<uint32_t> wake(*wakeWord);
    uint32_t lastTurn = serving.load();
    Clock::time_point lastMove = Clock::now(); // when the turn was last seen to move
    for (;;) {
        const uint32_t turn = serving.load();
        // Our turn, or passed over (taken for gone): go on; SQLite's lock still keeps writers apart.
        if (!before(turn, m_ticket)) {
            m_holding = true;
            return true;
        }
        const uint32_t seen = wake.load();
        if (serving.load() != turn)
            continue;
        const Clock::time_point now = Clock::now();
        if (turn != lastTurn) {
            lastTurn = turn;
            lastMove = now;
        }
        if (now >= deadline)
            break;
        Clock::time_point wakeAt = std::min(deadline, Clock::time_point(lastMove + kCheckInterval));
        if (turn + 1 == m_ticket) {
            // Next in line behind a turn on lease: once the lease is over, the turn is ours.
            if (lease.load() == turn + 1) {
                const Clock::time_point end{Clock::duration(int64_t(leaseEnd.load()))};
                if (now >= end && takeOverLease(turn))
                    continue;
                wakeAt = std::min(wakeAt, std::max(end, now + std::chrono::microseconds(10)));
            }
            // A writer going on lease wakes nobody: the next in line looks again soon.
            wakeAt = std::min(wakeAt, now + 2 * kLease);
        }
        // The turn has stood still for the check's interval: its owner may be gone.
        if (now - lastMove >= kCheckInterval) {
            if (passGoneTurns(turn, m_ticket))
                continue;
            lastMove = now;
            wakeAt = std::min(deadline, Clock::time_point(lastMove + kCheckInterval));
        }
        sleepOn(wakeWord, seen, wakeAt - now);
    }
    // Given up: the ticket is left, and the others pass over it.
    if (m_ticketLocked)
        lockTicket(m_ticket, F_UNLCK);
    m_ticketLocked = false;
    return false;
}

void WriteQueue::passTurn()
{
    m_writesThisTurn = 0;
    uint32_t expected = m_ticket;
    if (word(m_page, kServingAt).compare_exchange_strong(expected, m_ticket + 1) &&
        word(m_page, kNextTicketAt).load() != m_ticket + 1)
        wakeTicket(m_ticket + 1);
    if (m_ticketLocked)
        lockTicket(m_ticket, F_UNLCK);
    m_ticketLocked = false;
}

void WriteQueue::endTurn()
{
    if (!m_holding)
        return;
    m_holding = false;
    // Others wait: the turn stays ours for a moment, for the next write of a run of them.
    if (++m_writesThisTurn < kWritesPerTurn && word(m_page, kNextTicketAt).load() != m_ticket + 1) {
        const auto end = Clock::now() + kLease;
        std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(wordAt(m_page, kLeaseEndAt)))
            .store(uint64_t(end.time_since_epoch().count()));
        word(m_page, kLeaseAt).store(m_ticket + 1);
        m_onLease = true;
        return;
    }
    passTurn();
}

void WriteQueue::leave()
{
    endTurn();
    if (m_onLease) {
        m_onLease = false;
        uint32_t expected = m_ticket + 1;
        if (word(m_page, kLeaseAt).compare_exchange_strong(expected, 0))
            passTurn();
    }
}

} // namespace pdb::engine

namespace pdb {

void setWriteQueueEnabledForBenchmark(bool enabled)
{
    engine::g_enabled.store(enabled);
}

} // namespace pdb
