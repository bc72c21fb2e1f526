// The writers' queue of a data folder: every program that writes the folder's database takes a numbered
// ticket and begins its write transaction when its number comes up, so that writers take turns in the
// order they asked instead of whoever happens to retry first winning.
//
// The queue lives in the lock file (practice.lck): two counters in its first page, mapped shared by every
// program of the folder (the next ticket, the ticket whose turn it is), beside the change counter
// (record_locks.h), and one byte-range lock per ticket held (an OFD lock on byte kTicketBase + ticket mod
// kTicketSlots) for as long as the ticket's owner waits or writes. A waiter sleeps on a word of the page
// (a futex) that the writer before it bumps when it ends its turn.
//
// The queue only orders the writers; SQLite's own write lock still keeps them apart. So nothing the queue
// does wrong can let two writers write at once, and everything that can go wrong with it is bounded:
// - a program that dies (even by SIGKILL) while it waits or writes loses its ticket's lock with its open
//   file description; a waiter that sees no turn pass for kCheckInterval finds the ticket whose turn it is
//   unlocked and passes that turn on (the dead program's SQLite transaction is rolled back by SQLite);
// - a waiter gives up at its deadline (the caller then answers busy, as a writer that waited out SQLite's
//   busy time did) and leaves its ticket, which the others pass over the same way;
// - a writer whose turn was passed over (it was taken for gone) goes on at once and SQLite's lock decides;
// - programs that do not queue (an older engine, the sqlite3 shell) are met by SQLite's busy wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace pdb::engine {

class WriteQueue
{
public:
    using Clock = std::chrono::steady_clock;

    // Locks of the tickets: bytes of the lock file well below the record locks (2^40 on) and past its
    // counter page.
    static constexpr uint64_t kTicketBase = uint64_t(1) << 32;
    static constexpr uint32_t kTicketSlots = 1u << 16;
    // How long a waiter lets a turn stand before it checks that the turn's owner still holds its ticket.
    static constexpr std::chrono::milliseconds kCheckInterval{10};
    // A turn may run to this many writes in a row: when a writer ends its turn while others wait, the turn
    // stays its own for kLease, and a write it begins by then goes on at once. A writer that alternates
    // with others starts on a page cache that SQLite has dropped (another connection changed the
    // database), so two writes per turn cost the others less than two turns; more would make every
    // waiter wait longer. The next writer takes the turn over when the lease ends.
    static constexpr int kWritesPerTurn = 2;
    static constexpr std::chrono::microseconds kLease{200};

    // The queue of the lock file at `lockFilePath` (created when missing); null with `error` set when the
    // file cannot be opened or mapped. One object per connection that writes: its tickets' locks are its
    // own open file description's.
    static std::unique_ptr<WriteQueue> open(const std::string& lockFilePath, std::string& error);
    ~WriteQueue();
    WriteQueue(const WriteQueue&) = delete;
    WriteQueue& operator=(const WriteQueue&) = delete;

    // Takes a ticket and waits for its turn until `deadline`. True when it is this writer's turn (also when
    // the turn was passed over meanwhile); false when the deadline came first, and then the ticket is left.
    // Must not be called while this object holds a turn.
    bool waitForTurn(Clock::time_point deadline);
    // Ends the turn: the next ticket's owner goes on. Nothing when no turn is held.
    void endTurn();
    bool holdsTurn() const { return m_holding; }

    // For tests and diagnostics: the counters of the queue of `lockFilePath` as they stand, the next ticket
    // to give and the ticket whose turn it is (their difference is how many writers wait or write); false
    // when the lock file cannot be mapped.
    static bool readCounters(const std::string& lockFilePath, uint32_t& nextTicket, uint32_t& turn);

private:
    WriteQueue(int fd, void* page) : m_fd(fd), m_page(page) {}
    // Passes on the turn of `serving` and of the tickets after it, up to (not including) `own`, whose owners
    // hold no ticket lock. True when it passed any.
    bool passGoneTurns(uint32_t serving, uint32_t own);
    bool resumeTurn();
    bool takeOverLease(uint32_t turn);
    void passTurn();
    void leave();
    bool ticketHeld(uint32_t ticket) const;
    bool lockTicket(uint32_t ticket, short type);
    void wakeTicket(uint32_t ticket);

    int m_fd;
    void* m_page;
    uint32_t m_ticket = 0;
    bool m_holding = false;
    bool m_ticketLocked = false;
    bool m_onLease = false;
    int m_writesThisTurn = 0;
};

// False while a benchmark has switched the queue off (pdb::setWriteQueueEnabledForBenchmark).
bool writeQueueEnabled();

} // namespace pdb::engine
