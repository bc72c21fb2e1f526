// The storage under the practice database engine: per-file tables of records kept in position order and
// in the order of each key, behind an interface with two backends (SQLite in a data folder, PostgreSQL on
// a server) so that the PDB_* layer is the same on both.
#pragma once

#include "key_codec.h"
#include "pdb/schema.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace pdb::engine {

enum class StorageStatus {
    Ok,
    NotFound,       // no record at that position
    Duplicate,      // a unique key already holds the value; nothing was written
    Busy,           // another writer held the database past the wait
    Corrupt,        // the database file is damaged
    NotDatabase,    // the file is not a practice database
    NewerLayout,    // a practice database of a layout this engine does not know
    Full,           // no more positions, or the disk is full
    Failed,         // any other failure; lastError() tells
    OutcomeUnknown, // the connection was lost while a commit was under way and whether it committed cannot
                    // be learned (server backend only)
    Locked,         // another session holds the record lock a write transaction asked for; nothing written
    Lost,           // the server connection was lost before the write committed (or before the read was
                    // answered twice): nothing was written. The storage connects again at its next call,
                    // so the caller may run the write again (server backend only)
    Unreachable,    // the server connection was lost and no server could be reached within the reconnect
                    // wait (pg_connection.h); nothing was read or written (server backend only)
};

struct StoredRecord
{
    uint32_t position = 0;
    Bytes record;
};

// Where a scan starts and where it stops. Keys are encoded keys (key_codec.h); key index 0 is the position
// order, in which a record's encoded key is its big-endian position. Records come in (key, position) order,
// forward or backward, strictly after (or, inclusive, at) the start.
struct ScanRequest
{
    int keyIndex = 0; // 0 the position order; n the file's keys[n - 1]
    bool forward = true;
    Bytes fromKey;
    uint32_t fromPosition = 0;
    bool inclusive = true;
    // Forward: only keys below `bound`; backward: only keys at or above it. None: to the end.
    std::optional<Bytes> bound;
    int limit = 1;
};

class Storage
{
public:
    virtual ~Storage() = default;

    // The text of the last failure, taken when it happened.
    virtual const std::string& lastError() const = 0;

    // Where the storage's server connection is ("host:port", pg_connection.h's placeOf), connecting again
    // first when it was lost or its server has closed it: a session's locks must be held on that server.
    // Ok, or Unreachable. A data folder: Ok with `place` empty.
    virtual StorageStatus checkConnection(std::string& place)
    {
        place.clear();
        return StorageStatus::Ok;
    }

    // Creates the tables and indexes of `files` that are missing.
    virtual StorageStatus prepareFiles(std::span<const FileDef> files) = 0;
    virtual bool hasFile(const FileDef& file) = 0;

    virtual StorageStatus readAt(const FileDef& file, uint32_t position, StoredRecord& out) = 0;
    // Fills `out` with up to request.limit records, reusing the buffers of the records already in it.
    virtual StorageStatus scan(const FileDef& file, const ScanRequest& request,
                               std::vector<StoredRecord>& out) = 0;

    // Writes run inside a write transaction (WriteTransaction below). `keys` holds the encoded keys in the
    // order of file.keys.
    virtual StorageStatus begin() = 0;
    virtual StorageStatus commit() = 0;
    virtual void rollback() = 0;
    virtual StorageStatus insert(const FileDef& file, std::span<const uint8_t> record,
                                 std::span<const Bytes> keys, uint32_t& position) = 0;
    virtual StorageStatus update(const FileDef& file, uint32_t position, std::span<const uint8_t> record,
                                 std::span<const Bytes> keys) = 0;
    virtual StorageStatus remove(const FileDef& file, uint32_t position) = 0;

    // Whether a write transaction can hold a record lock of its own (a server's transaction-level lock on
    // the record's key, record_locks.h), given back when the transaction ends. Such a lock conflicts with
    // every other session's lock of the record, the calling session's own included, so it is only asked
    // for a record the session does not hold.
    virtual bool locksInTransactions() const { return false; }
    // begin() that first takes the lock of `recordKey`; Locked (and no transaction open) when another
    // session holds it. Only where locksInTransactions().
    virtual StorageStatus beginLocked(uint64_t /*recordKey*/) { return StorageStatus::Failed; }
    // One write in a transaction of its own, committed before it returns, with no audit entry: the record
    // at `position` rewritten (`record` given) or deleted (null). With `recordKey` (only where
    // locksInTransactions()), the transaction takes that lock first as beginLocked does. Ok, NotFound (no
    // record there; nothing written), Locked, or what a failed write or commit answers.
    virtual StorageStatus writeAlone(const FileDef& file, uint32_t position, const Bytes* record,
                                     std::span<const Bytes> keys, std::optional<uint64_t> recordKey)
    {
        if (recordKey)
            return StorageStatus::Failed;
        StorageStatus s = begin();
        if (s != StorageStatus::Ok)
            return s;
        s = record ? update(file, position, *record, keys) : remove(file, position);
        if (s == StorageStatus::Ok)
            s = commit();
        if (s != StorageStatus::Ok)
            rollback();
        return s;
    }
    // Inside a write transaction: waits until no other transaction is appending to the audit trail and
    // keeps others waiting until this one ends, so that entries chain in the order they commit. A
    // backend whose write transactions exclude each other has nothing to do. Only for a trail the engine
    // appends itself (not serverWritesTrail()).
    virtual StorageStatus lockAuditChain() { return StorageStatus::Ok; }

    // The audit trail's head where the engine appends the trail: its highest sequence and the hash the
    // next entry chains with.
    struct TrailHead
    {
        uint32_t highestSequence = 0;
        std::array<uint8_t, 32> lastHash{};
    };
    // The head as this storage's own last commit left it, when no other connection has committed since
    // (so that an append need not read it); none otherwise, and none where a backend cannot tell.
    virtual std::optional<TrailHead> cachedTrailHead() { return std::nullopt; }
    // The head after an entry appended in the write transaction under way; kept when it commits.
    virtual void noteTrailHead(const TrailHead& /*head*/) {}

    // ---- The audit trail's guards and, on a server, the trail the server writes (audit_trail.cpp) ----

    // The names of the trail's guards that are missing: the triggers that keep its table append-only and,
    // where the server writes the trail, the triggers and functions that write its entries. Empty when all
    // are there, and when the trail has no table.
    virtual std::vector<std::string> missingTrailGuards() { return {}; }
    // Puts back the guards missingTrailGuards() names and makes the trail's keys not unique, as far as this
    // connection may (on a server only the owner of the tables may, and it also sets up there the trail
    // the server writes when it is not, with a baseline of the records there when the trail is empty,
    // under the claims of `context`, audit_internal.h). `putBack` names what was put back (not what was
    // set up the first time). Runs its own write transaction; Ok also when nothing needed doing or nothing
    // could be done.
    virtual StorageStatus repairTrail(const Bytes& /*context*/, std::vector<std::string>& putBack)
    {
        putBack.clear();
        return StorageStatus::Ok;
    }
    // Whether the server writes the trail's entries itself: a trigger on each audited table appends the
    // entry of every write (the engine's, with the context it hands over, and any other, as "outside the
    // program"), taking the sequence, the time, the role and client address itself, with a MAC under a
    // key only the owner role reads. The engine then never appends an entry itself.
    virtual bool serverWritesTrail() { return false; }
    // Where the server writes the trail and it holds no entry: a baseline entry of every note, exam and
    // score there (only the owner role may), under the claims of `context`.
    virtual StorageStatus serverBaseline(const Bytes& /*context*/) { return StorageStatus::Failed; }
    // Where the server writes the trail: links every entry committed and not yet linked with a seal entry.
    virtual StorageStatus sealTrail() { return StorageStatus::Ok; }
    // Where the server writes the trail: its MAC keys by id. `readable` false (and Ok) when this role may
    // not read them, which only the owner role may.
    virtual StorageStatus auditKeys(std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& keys,
                                    bool& readable)
    {
        keys.clear();
        readable = false;
        return StorageStatus::Ok;
    }
    // Where the server writes the trail: one audited write in a statement of its own, committed before it
    // returns, as writeAlone (a rewrite, or a delete with `record` null), handing the server `context`
    // (audit_internal.h, auditContext) for the entry its trigger appends.
    virtual StorageStatus writeAudited(const FileDef& /*file*/, uint32_t /*position*/,
                                       const Bytes* /*record*/, std::span<const Bytes> /*keys*/,
                                       std::optional<uint64_t> /*recordKey*/, const Bytes& /*context*/)
    {
        return StorageStatus::Failed;
    }
    // The same for an add: `position` is the new record's.
    virtual StorageStatus insertAudited(const FileDef& /*file*/, std::span<const uint8_t> /*record*/,
                                        std::span<const Bytes> /*keys*/, const Bytes& /*context*/,
                                        uint32_t& /*position*/)
    {
        return StorageStatus::Failed;
    }
    // Inside a write transaction where the server writes the trail: the context of every audited write
    // that follows in it.
    virtual StorageStatus setAuditContext(const Bytes& /*context*/) { return StorageStatus::Failed; }
    // Where the server writes the trail: appends an event (an encoded entry of file 0, whose claimed
    // fields the server takes) in a transaction of its own.
    virtual StorageStatus appendServerEvent(const Bytes& /*entry*/) { return StorageStatus::Failed; }

    // For moving a practice between backends: a record written at the position it had (Duplicate when the
    // position is taken), and the file's position mark, the highest position ever given (0 none), below
    // which no add gives a position again. Setting the mark never lowers it below a stored record.
    virtual StorageStatus insertAt(const FileDef& file, uint32_t position, std::span<const uint8_t> record,
                                   std::span<const Bytes> keys) = 0;
    virtual StorageStatus positionMark(const FileDef& file, uint32_t& mark) = 0;
    virtual StorageStatus setPositionMark(const FileDef& file, uint32_t mark) = 0;

    // For the integrity check: the backend's own check of its files (an empty list when sound), and every
    // stored record of a file with its stored keys (in file.keys order). The visitor returns false to stop.
    virtual std::vector<std::string> checkStore() = 0;

    // For backups: a read snapshot. Until endSnapshot every read of this storage sees the database as it
    // was when the snapshot began, whatever other sessions write meanwhile; no write may run inside it.
    virtual StorageStatus beginSnapshot() = 0;
    virtual void endSnapshot() = 0;
    // Writes the database as this storage sees it (its snapshot, when one is open) into a new SQLite
    // database file at `filePath`, made with `mode`: SQLite's online backup. Failed on a backend without it.
    virtual StorageStatus backupTo(const std::string& filePath, unsigned mode) = 0;
    using RecordVisitor = std::function<bool(const StoredRecord&, std::span<const Bytes> keys)>;
    virtual StorageStatus forEachRecord(const FileDef& file, const RecordVisitor& visit) = 0;
};

// One write transaction; rolled back unless committed.
class WriteTransaction
{
public:
    // With `recordKey`, the transaction holds that record's lock (Storage::beginLocked).
    explicit WriteTransaction(Storage& storage, std::optional<uint64_t> recordKey = std::nullopt)
        : m_storage(storage), m_status(recordKey ? storage.beginLocked(*recordKey) : storage.begin())
    {}
    ~WriteTransaction()
    {
        if (m_status == StorageStatus::Ok && !m_done)
            m_storage.rollback();
    }
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    StorageStatus status() const { return m_status; }
    StorageStatus commit()
    {
        m_done = true;
        const StorageStatus s = m_storage.commit();
        if (s != StorageStatus::Ok)
            m_storage.rollback();
        return s;
    }

private:
    Storage& m_storage;
    StorageStatus m_status;
    bool m_done = false;
};

// The SQLite backend: the practice database file `practice.db` in the data folder.
constexpr const char* kDatabaseFileName = "practice.db";
constexpr const char* kLockFileName = "practice.lck";

enum class OpenMode { Existing, CreateNew };
// Opens (or creates, refusing an existing file) the database at `filePath`. On failure returns null and
// sets `status` and `error`.
std::unique_ptr<Storage> openSqliteStorage(const std::string& filePath, OpenMode mode, StorageStatus& status,
                                           std::string& error);

// The server backend: the practice database is the PostgreSQL database that `uri` names
// ("postgresql://user@host:port/database?sslmode=..."), with a table pdb_meta beside the data tables.
// The database itself must exist; CreateNew makes the tables in it and refuses a database that already
// holds a practice (Failed). Existing answers NotFound when the database holds no practice, NotDatabase
// when pdb_meta is not ours, NewerLayout, or Failed (no connection; a password in the URI).
std::unique_ptr<Storage> openServerStorage(const std::string& uri, OpenMode mode, StorageStatus& status,
                                           std::string& error);

// The storage of a data path: a server URI (pg_connection.h) or a data folder holding practice.db.
std::unique_ptr<Storage> openPracticeStorage(const std::string& dataPath, OpenMode mode,
                                             StorageStatus& status, std::string& error);

} // namespace pdb::engine
