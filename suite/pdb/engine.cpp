// The PDB_* calls: sessions, file and set handles, current records, finds, sets, writes and lock modes,
// over the storage interface and the sessions' locks.
#include "pdb/pdb.h"
#include "pdb/pdb_testing.h"
#include "pdb/practice_db.h"
#include "pdb/schema.h"

#include "audit_internal.h"
#include "engine_internal.h"
#include "pg_connection.h"
#include "record_locks.h"
#include "server_uri.h"
#include "storage.h"

#include <algorithm>
#include <chrono>
#include <compare>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace pdb::engine {

namespace {

// A set reads ahead this many records at first, doubling while it walks on up to kSetBatchMax records or
// about kSetBatchBytes of them. Every batch is a statement, and each statement takes and gives back the
// database's read locks.
constexpr int kSetBatchFirst = 8;
constexpr int kSetBatchMax = 1024;
constexpr size_t kSetBatchBytes = 256 * 1024;
// A find whose record moves or vanishes between its read and its lock starts again, this many times.
constexpr int kFindAttempts = 4;
// A write whose server connection is lost before it commits (nothing written; the storage connects again)
// is made again once on the new connection: a server that restarted or failed over to its standby takes
// it there. Lost a second time, it answers 28.
constexpr int kWriteAttempts = 2;

// Record positions (never 0): an open-addressing set, since a walk adds one per record it gives.
class PositionSet
{
public:
    void clear()
    {
        if (m_count > 0)
            std::fill(m_slots.begin(), m_slots.end(), 0u);
        m_count = 0;
    }
    size_t capacity() const { return m_slots.size(); }
    bool contains(uint32_t position) const
    {
        if (m_slots.empty())
            return false;
        for (size_t i = slotOf(position);; i = (i + 1) & (m_slots.size() - 1)) {
            if (m_slots[i] == position)
                return true;
            if (m_slots[i] == 0)
                return false;
        }
    }
    void insert(uint32_t position)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        for (size_t i = slotOf(position);; i = (i + 1) & (m_slots.size() - 1)) {
            if (m_slots[i] == position)
                return;
            if (m_slots[i] == 0) {
                m_slots[i] = position;
                ++m_count;
                return;
            }
        }
    }

private:
    size_t slotOf(uint32_t position) const { return (position * 2654435761u) & (m_slots.size() - 1); }
    void grow()
    {
        std::vector<uint32_t> old(std::max<size_t>(m_slots.size() * 2, 64), 0u);
        old.swap(m_slots);
        m_count = 0;
        for (uint32_t p : old) {
            if (p != 0)
                insert(p);
        }
    }
    std::vector<uint32_t> m_slots; // a power of two long; 0 an empty slot
    size_t m_count = 0;
};

struct Database
{
    std::string dataPath;
    // The lock file of a data folder, or the server's URI: where each session takes its locks.
    std::string lockPath;
    bool server = false;
    std::span<const FileDef> files;
    std::unique_ptr<Storage> storage;
    // A data folder's change counter (record_locks.h); none on a server, whose locking reads always read
    // the record again once it is locked.
    std::unique_ptr<ChangeCounter> changes;
    // On a server: the lock connection made while the storage's connection was made, which the first
    // session of the process that made it takes as its own (a forked child shares its socket, and would
    // share its locks); closed with the database when no session took it.
    std::unique_ptr<SessionLocks> spareLocks;
    pid_t spareOwner = 0;
};

struct FileState
{
    const FileDef* def = nullptr;
    bool exclusive = false;
    // The current record, or after a delete the place it had (steps go on from there).
    Bytes current;
    uint32_t currentPosition = 0;
    bool hasPlace = false;
    bool currentValid = false;
};

struct SetState
{
    uint16_t fileIndex = 0;
    int keyIndex = 0;
    KeyLayout layout;
    KeyLayout::PrefixRange range;
    // The last record the set gave (or skipped); none before the first. Its key is encoded when a scan
    // needs it: until then (cursorInBatch) it is the key of batch[cursorRow], which stays in the batch.
    bool hasCursor = false;
    Bytes cursorKey;
    Bytes nextKey; // the key of the record looked at, before it becomes the cursor
    uint32_t cursorPosition = 0;
    bool cursorInBatch = false;
    size_t cursorRow = 0;
    // Records read ahead from the cursor in one direction.
    std::vector<StoredRecord> batch;
    size_t batchNext = 0;
    bool batchForward = true;
    uint64_t batchGeneration = 0;
    int batchSize = kSetBatchFirst;
    // Positions given since the set last turned: a record whose key another session moved ahead of the
    // walk is not given twice.
    PositionSet given;
    // Where the last scan in the walk's direction started. Each scan starts strictly beyond the one before
    // it, so a walk ends after finitely many scans; a damaged table whose rows come back out of order would
    // otherwise have the walk read the same rows again and again.
    bool hasScanStart = false;
    Bytes scanStartKey;
    uint32_t scanStartPosition = 0;
};

struct Session
{
    uint16_t id = 0;
    std::shared_ptr<Database> db;
    std::unique_ptr<SessionLocks> locks;
    int16_t mode = 0;
    uint16_t result = 0;
    uint16_t error = 0;
    uint16_t file = 0;
    std::string storageError;
    // The action the session's next write names in its audit entry (setNextAuditAction); empty: its own.
    std::string auditAction;
    std::map<uint16_t, FileState> files;
    std::map<uint16_t, SetState> sets;
    // The table of positions given of the last set that ended, for the next set: a long walk's table is
    // large, and allocating and freeing it walk after walk made the heap grow and shrink each time.
    PositionSet spareGiven;
    uint16_t nextFile = 1;
    uint16_t nextSet = 1;
    std::map<int16_t, std::pair<int, int>> fileUse; // per data file: shared and exclusive handles open
    // Data files whose use the session lost with its server connection: their handles answer 43 until the
    // session has closed them all.
    std::set<int16_t> lostFiles;
};

struct Engine
{
    std::mutex mutex;
    std::shared_ptr<Database> database;
    std::map<uint16_t, std::unique_ptr<Session>> sessions;
    uint16_t nextSession = 1;
    // Bumped by every write of this process: read-ahead batches older than it are read again.
    uint64_t generation = 1;
    std::string initError;
};

Engine& state()
{
    static Engine e;
    return e;
}

Session* sessionOf(uint16_t id)
{
    auto& sessions = state().sessions;
    const auto it = sessions.find(id);
    return it == sessions.end() ? nullptr : it->second.get();
}

void finish(Session& s, uint16_t error, int16_t fileNumber)
{
    s.result = error;
    s.error = error;
    s.file = uint16_t(fileNumber);
}

uint16_t storageError(Session& s, StorageStatus status)
{
    s.storageError = s.db->storage->lastError();
    switch (status) {
    case StorageStatus::Duplicate:
        return PDB_ERR_DUPLICATE_KEY;
    case StorageStatus::Busy:
        return PDB_ERR_BUSY;
    case StorageStatus::Full:
        return PDB_ERR_FULL;
    case StorageStatus::NotFound:
        return PDB_ERR_NO_RECORD;
    case StorageStatus::OutcomeUnknown:
        return PDB_ERR_OUTCOME_UNKNOWN;
    case StorageStatus::Locked:
        return PDB_ERR_LOCKED;
    case StorageStatus::Lost:
    case StorageStatus::Unreachable:
        return PDB_ERR_NO_SERVER;
    default:
        return PDB_ERR_STORAGE;
    }
}

// True when (key, position) lies strictly beyond (fromKey, fromPosition) in the walk's direction.
bool beyond(const Bytes& key, uint32_t position, const Bytes& fromKey, uint32_t fromPosition, bool forward)
{
    const auto order =
        std::lexicographical_compare_three_way(key.begin(), key.end(), fromKey.begin(), fromKey.end());
    if (order != 0)
        return forward ? order > 0 : order < 0;
    return forward ? position > fromPosition : position < fromPosition;
}

// The failure of a walk that the storage sent back to where it had been: the table or its index is
// damaged. Named by file, key and the position the walk could not get past.
uint16_t walkStalled(Session& s, const FileDef& file, int keyIndex, uint32_t position)
{
    const int16_t keyNumber = keyIndex == 0 ? file.number : file.keys[size_t(keyIndex) - 1].number;
    s.storageError = "file " + std::to_string(file.number) + " (" + std::string(file.name) +
                     "): the walk in the order of key " + std::to_string(keyNumber) +
                     " cannot get past the record at position " + std::to_string(position) +
                     ": the database gives its records out of order, so the file is damaged (pdbtool check "
                     "names the damage)";
    finish(s, PDB_ERR_STORAGE, file.number);
    return PDB_ERR_STORAGE;
}

bool locksReads(const Session& s)
{
    return s.mode == 2 || s.mode == 3 || s.mode == 4 || s.mode == 11;
}

uint16_t nextIndex(uint16_t& counter, auto& used)
{
    for (int tries = 0; tries < 0xFFFF; ++tries) {
        const uint16_t i = counter;
        counter = uint16_t(counter == 0xFFFF ? 1 : counter + 1);
        if (i != 0 && !used.count(i))
            return i;
    }
    return 0;
}

// A key number of the file: 0 for the file's own number (position order), n for keys[n - 1], -1 unknown.
int keyIndexOf(const FileDef& file, int16_t keyNumber)
{
    if (keyNumber == file.number)
        return 0;
    for (size_t i = 0; i < file.keys.size(); ++i) {
        if (file.keys[i].number == keyNumber)
            return int(i + 1);
    }
    return -1;
}

KeyLayout layoutOf(const FileDef& file, int keyIndex)
{
    return keyIndex == 0 ? KeyLayout::forPosition() : KeyLayout::forKey(file.keys[size_t(keyIndex) - 1]);
}

std::vector<Bytes> encodeKeys(const FileDef& file, std::span<const uint8_t> record)
{
    std::vector<Bytes> keys;
    keys.reserve(file.keys.size());
    for (const KeyDef& key : file.keys)
        keys.push_back(KeyLayout::forKey(key).encodeRecord(record, 0));
    return keys;
}

void copyFixed(const FileDef& file, const Bytes& record, void* out)
{
    if (!out)
        return;
    // An empty record (a damaged file) has no bytes to copy, and may have no address either.
    const size_t n = std::min<size_t>(record.size(), file.recordLength);
    if (n > 0)
        std::memcpy(out, record.data(), n);
    if (n < file.recordLength)
        std::memset(static_cast<uint8_t*>(out) + n, 0, file.recordLength - n);
}

void makeCurrent(FileState& f, StoredRecord& row)
{
    f.current.swap(row.record);
    f.currentPosition = row.position;
    f.hasPlace = true;
    f.currentValid = true;
}

// A file handle's call: its session (null when that does not exist) and file (null, with error 26 set,
// when the handle is not open in it).
struct FileCall
{
    Session* session = nullptr;
    FileState* file = nullptr;
    uint16_t index = 0;
};

// A handle of a file whose use the session lost answers 43 (`usable`), except to be closed.
FileCall resolveFile(uint32_t handle, bool usable = true)
{
    FileCall call;
    call.session = sessionOf(uint16_t(handle >> 16));
    if (!call.session)
        return call;
    call.index = uint16_t(handle & 0xFFFF);
    const auto it = call.session->files.find(call.index);
    if (it == call.session->files.end()) {
        finish(*call.session, PDB_ERR_NOT_OPEN, 0);
        return call;
    }
    if (usable && !call.session->lostFiles.empty() && call.session->lostFiles.count(it->second.def->number)) {
        finish(*call.session, PDB_ERR_LOCK_LOST, it->second.def->number);
        return call;
    }
    call.file = &it->second;
    return call;
}

const FileDef* fileDefOf(const Session& s, int16_t fileNumber)
{
    for (const FileDef& f : s.db->files) {
        if (f.number == fileNumber)
            return &f;
    }
    return nullptr;
}

// A server session's locks are held on the server its database's storage is connected to. When their
// connection was lost, or is on another server than the storage's (the storage went over to a promoted
// standby), they are taken back on a new connection there. A record another session took meanwhile, or
// changed, is lost (the next call that needs its lock answers 43); a file whose use was taken answers 43
// until its handles are closed. False, with error 28 set, when no server can be reached.
bool ensureLocks(Session& s, int16_t fileNumber)
{
    if (!s.db->server)
        return true;
    Storage& storage = *s.db->storage;
    std::string place;
    if (const StorageStatus st = storage.checkConnection(place); st != StorageStatus::Ok) {
        finish(s, storageError(s, st), fileNumber);
        return false;
    }
    if (s.locks->stillConnected() && s.locks->place() == place)
        return true;
    SessionLocks::Regained regained;
    std::string why;
    if (!s.locks->reconnect(place, std::chrono::steady_clock::now() + serverWaits().reconnect, regained,
                            why)) {
        s.storageError =
            "the connection holding the session's locks was lost, and none could be made again: " + why;
        finish(s, PDB_ERR_NO_SERVER, fileNumber);
        return false;
    }
    // A record taken back is the session's again only as the session left it.
    for (const auto& [key, contents] : regained.records) {
        if (contents == 0)
            continue;
        const FileDef* def = fileDefOf(s, int16_t(uint16_t(key >> 40)));
        StoredRecord now;
        const StorageStatus st =
            def ? storage.readAt(*def, uint32_t(key & 0xFFFFFFFFu), now) : StorageStatus::NotFound;
        if (st == StorageStatus::Ok && SessionLocks::fingerprint(now.record) == contents)
            continue;
        if (st != StorageStatus::Ok && st != StorageStatus::NotFound) {
            finish(s, storageError(s, st), fileNumber);
            return false;
        }
        s.locks->dropChanged(key);
    }
    s.lostFiles.insert(regained.lostFiles.begin(), regained.lostFiles.end());
    return true;
}

// The session's lock of a record; when the lock's connection turns out lost, the locks are taken back
// (ensureLocks) and the lock asked for again.
LockResult lockRecordOf(Session& s, const FileDef& file, uint32_t position)
{
    LockResult r = s.locks->lockRecord(file.number, position);
    if (r == LockResult::Failed && s.db->server && !s.locks->stillConnected() && ensureLocks(s, file.number))
        r = s.locks->lockRecord(file.number, position);
    return r;
}

// The error of a lock that could not be taken: lost with the server connection (28) or another failure.
uint16_t lockFailure(const Session& s)
{
    return s.db->server && !s.locks->stillConnected() ? PDB_ERR_NO_SERVER : PDB_ERR_LOCK_FILE;
}

// As resolveFile, for the calls that work on the current record: `file` is also null (with the error
// set) when the handle has no current record.
FileCall resolveCurrent(uint32_t handle)
{
    FileCall call = resolveFile(handle);
    if (call.file && !call.file->currentValid) {
        finish(*call.session, PDB_ERR_NO_CURRENT, call.file->def->number);
        call.file = nullptr;
    }
    return call;
}

enum class Take { Ok, Locked, Gone, Failed };

// In a locking mode, locks the record just read for the session and, when the lock is new, reads the
// record again: it may have changed between the read and the lock. `expectedKey` (when given) is the key
// the record was found under; a record whose key moved counts as gone. On failure the error is set.
// Test seam: runs inside a find between its read and its lock.
std::function<void()>& findHook()
{
    static std::function<void()> hook;
    return hook;
}

// The change counter's value before a read, when the database has one.
std::optional<uint64_t> changeMark(const Session& s)
{
    if (!s.db->changes)
        return std::nullopt;
    return s.db->changes->value();
}

// After a commit that rewrote or deleted a record, before its lock is given back.
void noteChange(const Session& s)
{
    if (s.db->changes)
        s.db->changes->raise();
}

Take takeRecord(Session& s, const FileDef& file, StoredRecord& row, const KeyLayout* layout,
                const Bytes* expectedKey, std::optional<uint64_t> readMark = std::nullopt)
{
    if (!locksReads(s))
        return Take::Ok;
    const bool held = s.locks->holdsRecord(file.number, row.position);
    switch (lockRecordOf(s, file, row.position)) {
    case LockResult::Taken:
        break;
    case LockResult::Busy:
        finish(s, PDB_ERR_LOCKED, file.number);
        return Take::Locked;
    case LockResult::Lost:
        finish(s, PDB_ERR_LOCK_LOST, file.number);
        return Take::Locked;
    case LockResult::Failed:
        finish(s, lockFailure(s), file.number);
        return Take::Failed;
    }
    if (held) {
        s.locks->noteContents(file.number, row.position, row.record);
        return Take::Ok;
    }
    // The lock is new. Unless no rewrite or delete has committed since the read, the record may have
    // changed in between, so it is read again.
    if (readMark && *readMark == s.db->changes->value())
        return Take::Ok;
    StoredRecord fresh;
    const StorageStatus st = s.db->storage->readAt(file, row.position, fresh);
    if (st != StorageStatus::Ok) {
        s.locks->unlockRecord(file.number, row.position);
        if (st == StorageStatus::NotFound)
            return Take::Gone;
        finish(s, storageError(s, st), file.number);
        return Take::Failed;
    }
    if (layout && expectedKey && layout->encodeRecord(fresh.record, fresh.position) != *expectedKey) {
        s.locks->unlockRecord(file.number, row.position);
        return Take::Gone;
    }
    row = std::move(fresh);
    s.locks->noteContents(file.number, row.position, row.record);
    return Take::Ok;
}

enum class FindKind { Equal, GreaterOrEqual, LessOrEqual };

// A locking find left to the session's locks (SessionLocks::findLocked). Answered: `answer` is the find's
// (the error set). Moved: the record moved once locked; find again. NotHere: the locks cannot find, the
// caller finds and locks. `exactValue` is the key value of a find of one value.
enum class LockingFind { Answered, Moved, NotHere };

LockingFind findLocked(Session& s, FileState& f, const ScanRequest& request, const KeyLayout& layout,
                       const void* exactValue, void* record, int16_t& answer)
{
    const FileDef& file = *f.def;
    ScanRequest exact = request;
    if (exactValue) // only that value: a record with another key is neither locked nor read
        exact.bound = layout.prefixRange(static_cast<const uint8_t*>(exactValue), layout.length()).high;
    // On a server the read and its lock are one statement: the test seam runs before both.
    if (s.db->server && findHook())
        findHook()();
    StoredRecord row;
    answer = 0;
    SessionLocks::LockedFind found = s.locks->findLocked(file, exact, row);
    if (found == SessionLocks::LockedFind::Failed && s.db->server && !s.locks->stillConnected()) {
        if (!ensureLocks(s, file.number))
            return LockingFind::Answered;
        found = s.locks->findLocked(file, exact, row);
    }
    switch (found) {
    case SessionLocks::LockedFind::Unsupported:
        return LockingFind::NotHere;
    case SessionLocks::LockedFind::Moved:
        return LockingFind::Moved;
    case SessionLocks::LockedFind::Found:
        // A record whose lock the session lost is told as lost, even when nobody holds it now.
        if (s.locks->takeLoss(file.number, row.position)) {
            s.locks->unlockRecord(file.number, row.position);
            finish(s, PDB_ERR_LOCK_LOST, file.number);
            break;
        }
        s.locks->noteContents(file.number, row.position, row.record);
        copyFixed(file, row.record, record);
        makeCurrent(f, row);
        finish(s, PDB_ERR_NONE, file.number);
        answer = 1;
        break;
    case SessionLocks::LockedFind::NotFound:
        finish(s, PDB_ERR_NO_RECORD, file.number);
        break;
    case SessionLocks::LockedFind::Busy:
        finish(s, s.locks->takeLoss(file.number, row.position) ? PDB_ERR_LOCK_LOST : PDB_ERR_LOCKED,
               file.number);
        break;
    case SessionLocks::LockedFind::Failed:
        finish(s, lockFailure(s), file.number);
        break;
    }
    return LockingFind::Answered;
}

int16_t find(uint32_t handle, int16_t keyNumber, const void* keyValue, void* record, FindKind kind)
{
    std::lock_guard guard(state().mutex);
    FileCall call = resolveFile(handle);
    if (!call.file)
        return 0;
    Session& s = *call.session;
    const FileDef& file = *call.file->def;
    if (!keyValue || !record) {
        finish(s, PDB_ERR_BAD_ARGUMENT, file.number);
        return 0;
    }
    const int keyIndex = keyIndexOf(file, keyNumber);
    if (keyIndex < 0) {
        finish(s, PDB_ERR_UNKNOWN_KEY, file.number);
        return 0;
    }
    const KeyLayout layout = layoutOf(file, keyIndex);
    const Bytes wanted = layout.encodeValue(static_cast<const uint8_t*>(keyValue));
    ScanRequest request;
    request.keyIndex = keyIndex;
    request.forward = kind != FindKind::LessOrEqual;
    request.fromKey = wanted;
    request.fromPosition = kind == FindKind::LessOrEqual ? std::numeric_limits<uint32_t>::max() : 0;
    request.inclusive = true;
    request.limit = 1;
    if (locksReads(s) && !ensureLocks(s, file.number))
        return 0;
    for (int attempt = 0; attempt < kFindAttempts; ++attempt) {
        if (locksReads(s)) {
            int16_t answer = 0;
            const LockingFind r = findLocked(s, *call.file, request, layout,
                                             kind == FindKind::Equal ? keyValue : nullptr, record, answer);
            if (r == LockingFind::Answered)
                return answer;
            if (r == LockingFind::Moved)
                continue;
        }
        std::vector<StoredRecord> rows;
        const std::optional<uint64_t> mark = locksReads(s) ? changeMark(s) : std::nullopt;
        if (const StorageStatus st = s.db->storage->scan(file, request, rows); st != StorageStatus::Ok) {
            finish(s, storageError(s, st), file.number);
            return 0;
        }
        if (rows.empty()) {
            finish(s, PDB_ERR_NO_RECORD, file.number);
            return 0;
        }
        StoredRecord& row = rows.front();
        const Bytes key = layout.encodeRecord(row.record, row.position);
        if (kind == FindKind::Equal && key != wanted) {
            finish(s, PDB_ERR_NO_RECORD, file.number);
            return 0;
        }
        if (findHook())
            findHook()();
        switch (takeRecord(s, file, row, &layout, &key, mark)) {
        case Take::Ok:
            copyFixed(file, row.record, record);
            makeCurrent(*call.file, row);
            finish(s, PDB_ERR_NONE, file.number);
            return 1;
        case Take::Gone:
            continue;
        case Take::Locked:
        case Take::Failed:
            return 0;
        }
    }
    finish(s, PDB_ERR_NO_RECORD, file.number);
    return 0;
}

int16_t step(uint32_t handle, int16_t keyNumber, void* record, bool forward)
{
    std::lock_guard guard(state().mutex);
    FileCall call = resolveFile(handle);
    if (!call.file)
        return 0;
    Session& s = *call.session;
    FileState& f = *call.file;
    const FileDef& file = *f.def;
    if (!record) {
        finish(s, PDB_ERR_BAD_ARGUMENT, file.number);
        return 0;
    }
    const int keyIndex = keyIndexOf(file, keyNumber);
    if (keyIndex < 0) {
        finish(s, PDB_ERR_UNKNOWN_KEY, file.number);
        return 0;
    }
    if (!f.hasPlace) {
        finish(s, PDB_ERR_NO_CURRENT, file.number);
        return 0;
    }
    const KeyLayout layout = layoutOf(file, keyIndex);
    ScanRequest request;
    request.keyIndex = keyIndex;
    request.forward = forward;
    request.fromKey = layout.encodeRecord(f.current, f.currentPosition);
    request.fromPosition = f.currentPosition;
    request.inclusive = false;
    request.limit = 1;
    if (locksReads(s) && !ensureLocks(s, file.number))
        return 0;
    for (;;) {
        std::vector<StoredRecord> rows;
        if (const StorageStatus st = s.db->storage->scan(file, request, rows); st != StorageStatus::Ok) {
            finish(s, storageError(s, st), file.number);
            return 0;
        }
        if (rows.empty()) {
            finish(s, PDB_ERR_NO_RECORD, file.number);
            return 0;
        }
        StoredRecord& row = rows.front();
        Bytes key = layout.encodeRecord(row.record, row.position);
        switch (takeRecord(s, file, row, &layout, &key)) {
        case Take::Ok:
            copyFixed(file, row.record, record);
            makeCurrent(f, row);
            finish(s, PDB_ERR_NONE, file.number);
            return 1;
        case Take::Gone:
            // The step goes on past the record that went; a storage that sends it back (damage) ends it.
            if (!beyond(key, row.position, request.fromKey, request.fromPosition, forward)) {
                walkStalled(s, file, keyIndex, row.position);
                return 0;
            }
            request.fromKey = std::move(key);
            request.fromPosition = row.position;
            continue;
        case Take::Locked:
        case Take::Failed:
            return 0;
        }
    }
}

// True when a set's step must read a new batch: the set turned, this process wrote since the batch was
// read, or the batch is used up.
bool needsBatch(const SetState& set, bool forward, uint64_t generation)
{
    return set.batchForward != forward || set.batchGeneration != generation ||
           set.batchNext >= set.batch.size();
}

// The scan of a set's next batch: beyond the cursor, or from the end of the range where a walk in this
// direction starts. A walk that goes on reads twice as many records as the batch before, up to the largest.
ScanRequest batchRequest(SetState& set, const FileDef& file, bool forward)
{
    const bool continuing =
        set.batchForward == forward && set.batchNext >= set.batch.size() && !set.batch.empty();
    const int largest = int(std::clamp<size_t>(kSetBatchBytes / std::max<size_t>(file.recordLength, 1),
                                               kSetBatchFirst, kSetBatchMax));
    set.batchSize = continuing ? std::min(set.batchSize * 2, largest) : kSetBatchFirst;
    ScanRequest request;
    request.keyIndex = set.keyIndex;
    request.forward = forward;
    request.limit = set.batchSize;
    if (set.hasCursor) {
        request.fromKey = set.cursorKey;
        request.fromPosition = set.cursorPosition;
        request.inclusive = false;
    } else if (forward) {
        request.fromKey = set.range.low;
        request.inclusive = true;
    } else {
        request.fromKey = set.range.high ? *set.range.high : set.layout.pastEnd();
        request.inclusive = false;
    }
    if (forward)
        request.bound = set.range.high;
    else
        request.bound = set.range.low;
    return request;
}

// Reads a set's next batch from its cursor in the step's direction. PDB_ERR_NONE when the batch holds a
// record; otherwise the error, which is set.
uint16_t readSetBatch(Session& s, SetState& set, const FileDef& file, bool forward, uint64_t generation)
{
    if (set.cursorInBatch) {
        set.layout.encodeRecordInto(set.batch[set.cursorRow].record, set.cursorPosition, set.cursorKey);
        set.cursorInBatch = false;
    }
    if (set.hasCursor && set.hasScanStart &&
        !beyond(set.cursorKey, set.cursorPosition, set.scanStartKey, set.scanStartPosition, forward)) {
        set.batch.clear();
        set.batchNext = 0;
        return walkStalled(s, file, set.keyIndex, set.cursorPosition);
    }
    const ScanRequest request = batchRequest(set, file, forward);
    set.hasScanStart = true;
    set.scanStartKey = request.fromKey;
    set.scanStartPosition = request.fromPosition;
    set.batchNext = 0;
    set.batchForward = forward;
    set.batchGeneration = generation;
    if (const StorageStatus st = s.db->storage->scan(file, request, set.batch); st != StorageStatus::Ok) {
        set.batch.clear();
        const uint16_t e = storageError(s, st);
        finish(s, e, file.number);
        return e;
    }
    if (set.batch.empty()) {
        finish(s, PDB_ERR_NO_RECORD, file.number);
        return PDB_ERR_NO_RECORD;
    }
    return PDB_ERR_NONE;
}

// Takes the next record of a set's batch and moves the set's cursor onto it. Gone for a record the set
// passes over (outside the range, given before, or gone since the batch was read); Locked and Failed
// (error set) leave the cursor where it was.
Take takeSetRow(Session& s, SetState& set, const FileDef& file, StoredRecord& row)
{
    // The scan keeps to the range's bounds, so a record's key is only needed here when the range
    // checks bytes record by record, or when a locking read must tell whether the record moved.
    const bool needKey = !set.range.checks.empty() || locksReads(s);
    if (needKey)
        set.layout.encodeRecordInto(row.record, row.position, set.nextKey);
    Take taken = Take::Gone;
    if ((!needKey || set.range.matches(set.nextKey)) && !set.given.contains(row.position))
        taken = takeRecord(s, file, row, &set.layout, &set.nextKey);
    if (taken == Take::Locked || taken == Take::Failed)
        return taken;
    set.hasCursor = true;
    set.cursorPosition = row.position;
    set.cursorInBatch = !needKey;
    if (needKey)
        set.cursorKey.swap(set.nextKey);
    else
        set.cursorRow = set.batchNext;
    ++set.batchNext;
    return taken;
}

// Gives the record a set took: copied out, and the file's current record.
void giveSetRecord(FileState& f, SetState& set, StoredRecord& row, void* record)
{
    set.given.insert(row.position);
    copyFixed(*f.def, row.record, record);
    if (set.cursorInBatch) {
        // The row stays in the batch as the cursor's record until the next scan.
        f.current.assign(row.record.begin(), row.record.end());
        f.currentPosition = row.position;
        f.hasPlace = true;
        f.currentValid = true;
    } else {
        // Records behind batchNext are never read again (a turn reads afresh), so the row can be
        // handed on.
        makeCurrent(f, row);
    }
}

// One step of a set; the error is set in every case. 0 when a record was read.
uint16_t setStep(Session& s, SetState& set, bool forward, void* record)
{
    const auto fit = s.files.find(set.fileIndex);
    if (fit == s.files.end()) {
        finish(s, PDB_ERR_NOT_OPEN, 0);
        return PDB_ERR_NOT_OPEN;
    }
    FileState& f = fit->second;
    const FileDef& file = *f.def;
    if (!s.lostFiles.empty() && s.lostFiles.count(file.number)) {
        finish(s, PDB_ERR_LOCK_LOST, file.number);
        return PDB_ERR_LOCK_LOST;
    }
    if (locksReads(s) && !ensureLocks(s, file.number))
        return s.error;
    const uint64_t generation = state().generation;
    for (;;) {
        if (set.batchForward != forward) {
            set.given.clear();
            set.hasScanStart = false;
        }
        if (needsBatch(set, forward, generation)) {
            if (const uint16_t e = readSetBatch(s, set, file, forward, generation); e != PDB_ERR_NONE)
                return e;
        }
        StoredRecord& row = set.batch[set.batchNext];
        const Take taken = takeSetRow(s, set, file, row);
        if (taken == Take::Locked || taken == Take::Failed)
            return s.error;
        if (taken == Take::Gone)
            continue;
        giveSetRecord(f, set, row, record);
        finish(s, PDB_ERR_NONE, file.number);
        return PDB_ERR_NONE;
    }
}

struct SetCall
{
    Session* session = nullptr;
    SetState* set = nullptr;
};

SetCall resolveSet(uint32_t handle)
{
    SetCall call;
    call.session = sessionOf(uint16_t(handle >> 16));
    if (!call.session)
        return call;
    const auto it = call.session->sets.find(uint16_t(handle & 0xFFFF));
    if (it == call.session->sets.end()) {
        finish(*call.session, PDB_ERR_NOT_OPEN, 0);
        return call;
    }
    call.set = &it->second;
    return call;
}

// Ends a set, keeping its table of positions given for the session's next set; the set after it.
std::map<uint16_t, SetState>::iterator endSet(Session& s, std::map<uint16_t, SetState>::iterator set)
{
    if (set->second.given.capacity() > s.spareGiven.capacity()) {
        set->second.given.clear();
        s.spareGiven = std::move(set->second.given);
    }
    return s.sets.erase(set);
}

uint32_t openFile(uint16_t sessionId, int16_t fileNumber, bool exclusive)
{
    std::lock_guard guard(state().mutex);
    Session* s = sessionOf(sessionId);
    if (!s)
        return 0;
    const FileDef* def = fileDefOf(*s, fileNumber);
    if (!def || fileNumber <= 0) {
        finish(*s, PDB_ERR_UNKNOWN_FILE, fileNumber);
        return 0;
    }
    if (!s->db->storage->hasFile(*def)) {
        if (const StorageStatus st = s->db->storage->prepareFiles({def, 1}); st != StorageStatus::Ok) {
            finish(*s, storageError(*s, st), fileNumber);
            return 0;
        }
    }
    if (!ensureLocks(*s, fileNumber))
        return 0;
    auto& use = s->fileUse[fileNumber];
    const bool wasExclusive = use.second > 0;
    const bool nowExclusive = wasExclusive || exclusive;
    if (use.first + use.second == 0 || nowExclusive != wasExclusive) {
        const auto wanted = nowExclusive ? SessionLocks::FileUse::Exclusive : SessionLocks::FileUse::Shared;
        const LockResult r = s->locks->setFileUse(fileNumber, wanted);
        if (r != LockResult::Taken) {
            if (use.first + use.second == 0)
                s->fileUse.erase(fileNumber);
            finish(*s, r == LockResult::Busy ? uint16_t(PDB_ERR_OPEN_SHARED) : lockFailure(*s), fileNumber);
            return 0;
        }
    }
    const uint16_t index = nextIndex(s->nextFile, s->files);
    if (index == 0) {
        finish(*s, PDB_ERR_NOT_OPEN, fileNumber);
        return 0;
    }
    (exclusive ? use.second : use.first) += 1;
    FileState& f = s->files[index];
    f.def = def;
    f.exclusive = exclusive;
    finish(*s, PDB_ERR_NONE, fileNumber);
    return (uint32_t(s->id) << 16) | index;
}

void closeFile(Session& s, uint16_t index)
{
    const auto it = s.files.find(index);
    if (it == s.files.end())
        return;
    const int16_t number = it->second.def->number;
    for (auto set = s.sets.begin(); set != s.sets.end();) {
        if (set->second.fileIndex == index)
            set = endSet(s, set);
        else
            ++set;
    }
    auto& use = s.fileUse[number];
    (it->second.exclusive ? use.second : use.first) -= 1;
    s.files.erase(it);
    if (use.first + use.second == 0) {
        s.locks->setFileUse(number, SessionLocks::FileUse::None);
        s.fileUse.erase(number);
        s.lostFiles.erase(number);
    } else if (use.second == 0) {
        s.locks->setFileUse(number, SessionLocks::FileUse::Shared);
    }
}

// Takes the lock a locking read at a position needs. `temporary` tells whether the lock is new. False with
// the error set when another session holds it.
bool lockRecordAt(Session& s, const FileDef& file, uint32_t position, bool& temporary)
{
    temporary = !s.locks->holdsRecord(file.number, position);
    switch (lockRecordOf(s, file, position)) {
    case LockResult::Taken:
        return true;
    case LockResult::Busy:
        finish(s, PDB_ERR_LOCKED, file.number);
        return false;
    case LockResult::Lost:
        finish(s, PDB_ERR_LOCK_LOST, file.number);
        return false;
    case LockResult::Failed:
        break;
    }
    finish(s, lockFailure(s), file.number);
    return false;
}

// The lock a rewrite or delete of a record holds for the write alone, when the session does not hold the
// record already: taken by the write's own transaction where the storage can (`inTransaction`, given back
// with the transaction), else taken here (`temporary`, given back after the write).
struct WriteLock
{
    std::optional<uint64_t> inTransaction;
    bool temporary = false;
};

// Arranges the lock of a rewrite or delete of the record at `position`; false with the error set when
// another session holds it (known here only when the lock is not left to the transaction).
bool lockForWrite(Session& s, const FileDef& file, uint32_t position, WriteLock& lock)
{
    if (s.locks->takeLoss(file.number, position)) {
        finish(s, PDB_ERR_LOCK_LOST, file.number);
        return false;
    }
    if (!s.locks->holdsRecord(file.number, position) && s.db->storage->locksInTransactions()) {
        lock.inTransaction = SessionLocks::recordKey(file.number, position);
        return true;
    }
    return lockRecordAt(s, file, position, lock.temporary);
}

// The bytes a write stores for the caller's record; false (nothing taken) when the file cannot take a
// record that long: a variable-length record is never cut.
bool recordBytes(const FileDef& file, const void* record, Bytes& out)
{
    const uint32_t length = recordLengthWithin(file, record, kMaxRecordLength);
    if (length == 0)
        return false;
    const auto* p = static_cast<const uint8_t*>(record);
    out.assign(p, p + length);
    return true;
}

// The trail a write of `file` is audited in, or null when the file is not audited (or the table of files
// has no trail, or a benchmark turned it off).
const FileDef* trailFor(const Session& s, const FileDef& file)
{
    if (!isAuditedFile(file) || !auditEnabled())
        return nullptr;
    return auditTrailIn(s.db->files);
}

// One write of a record: an add, or a rewrite (`record` given) or delete (`record` null) of the record at
// `position`.
struct RecordWrite
{
    const FileDef& file;
    bool add = false;
    uint32_t position = 0; // an add sets it to the new record's
    const Bytes* record = nullptr;
    std::span<const Bytes> keys; // the record's encoded keys (none for a delete)
    const std::string& action;   // the audit entry's; empty: the write's own
    // A rewrite's or delete's record lock taken inside its transaction (lockForWrite).
    std::optional<uint64_t> recordKey;
};

// Makes the write and its audit entry, committed together before it returns, or nothing of them:
// - a file that is not audited (or a benchmark turned the trail off): the write alone;
// - where the server writes the trail: the write in one statement, which hands the server the write's
//   claims for the entry its trigger appends with the version replaced;
// - where the engine appends the trail: one transaction that reads the version a rewrite or delete
//   replaces (the entry keeps it), writes, and appends the entry.
StorageStatus commitWrite(Session& s, RecordWrite& write)
{
    Storage& storage = *s.db->storage;
    const FileDef& file = write.file;
    const FileDef* trail = trailFor(s, file);
    if (trail && storage.serverWritesTrail()) {
        const Bytes context = auditContext(write.action);
        return write.add ? storage.insertAudited(file, *write.record, write.keys, context, write.position)
                         : storage.writeAudited(file, write.position, write.record, write.keys,
                                                write.recordKey, context);
    }
    if (!trail && !write.add)
        return storage.writeAlone(file, write.position, write.record, write.keys, write.recordKey);
    WriteTransaction transaction(storage, write.recordKey);
    StorageStatus st = transaction.status();
    StoredRecord before;
    if (st == StorageStatus::Ok && trail && !write.add)
        st = storage.readAt(file, write.position, before);
    if (st == StorageStatus::Ok) {
        if (write.add)
            st = storage.insert(file, *write.record, write.keys, write.position);
        else
            st = write.record ? storage.update(file, write.position, *write.record, write.keys)
                              : storage.remove(file, write.position);
    }
    if (st == StorageStatus::Ok && trail)
        st = appendWriteEntry(storage, *trail, file, write.position, write.add ? nullptr : &before.record,
                              write.record, write.action);
    if (st == StorageStatus::Ok)
        st = transaction.commit();
    return st;
}

// The trail is appended by the engine only: no caller adds, rewrites or deletes an entry.
bool refuseTrailWrite(Session& s, const FileDef& file)
{
    if (!isAuditTrail(file))
        return false;
    finish(s, PDB_ERR_APPEND_ONLY, file.number);
    return true;
}

// Rewrites (`record` given) or deletes the handle's current record, with its audit entry, committed before
// it returns; NotFound when the record is gone. A write whose server connection is lost before it commits
// (nothing written) is made once more on a new connection. `refused`: the locks the write needs could not
// be had (the error is set).
StorageStatus changeCurrent(Session& s, FileState& f, const Bytes* record, std::span<const Bytes> keys,
                            const std::string& action, bool& refused)
{
    const FileDef& file = *f.def;
    const uint32_t position = f.currentPosition;
    StorageStatus st = StorageStatus::Lost;
    for (int attempt = 0; attempt < kWriteAttempts && st == StorageStatus::Lost; ++attempt) {
        WriteLock lock;
        if (!ensureLocks(s, file.number) || !lockForWrite(s, file, position, lock)) {
            refused = true;
            return StorageStatus::Failed;
        }
        RecordWrite write{.file = file,
                          .position = position,
                          .record = record,
                          .keys = keys,
                          .action = action,
                          .recordKey = lock.inTransaction};
        st = commitWrite(s, write);
        if (st == StorageStatus::Ok)
            noteChange(s);
        if (lock.temporary)
            s.locks->unlockRecord(file.number, position);
    }
    // The version replaced is the one the handle holds (what it found, or its own last write).
    if (st == StorageStatus::Ok)
        s.db->storage->tellCommittedWrite(file, &f.current, record);
    return st;
}

std::unique_ptr<SessionLocks> openLocks(const Database& db, std::string& error)
{
    return db.server ? openServerLocks(db.lockPath, error) : openFileLocks(db.lockPath, error);
}

// The answer of PDB_InitDataBase for a storage that could not be opened.
int16_t initAnswer(StorageStatus status)
{
    switch (status) {
    case StorageStatus::NotFound:
        return PDB_INIT_NOT_FOUND;
    case StorageStatus::NotDatabase:
        return PDB_INIT_NOT_PRACTICE;
    case StorageStatus::NewerLayout:
        return PDB_INIT_NEWER;
    default:
        return PDB_INIT_FAILED;
    }
}

// A data folder that holds a practice database: PDB_INIT_READY, or the answer for what is missing.
int16_t checkDataFolder(const std::string& path, std::string& error)
{
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0) {
        error = "no folder at " + path;
        return PDB_INIT_NOT_FOUND;
    }
    if (!S_ISDIR(info.st_mode)) {
        error = path + " is not a folder";
        return PDB_INIT_NOT_FOLDER;
    }
    const std::string dbPath = databaseFilePath(path);
    if (::stat(dbPath.c_str(), &info) != 0) {
        error = "no practice database in " + path;
        return PDB_INIT_NOT_FOUND;
    }
    if (!S_ISREG(info.st_mode)) {
        error = dbPath + " is not a practice database";
        return PDB_INIT_NOT_PRACTICE;
    }
    return PDB_INIT_READY;
}

// Opens the database's storage and brings its tables and audit trail up to the schema: PDB_INIT_READY, or
// the answer for the failure (its text in error).
int16_t openDatabaseStorage(Database& db, std::string& error)
{
    StorageStatus status = StorageStatus::Ok;
    db.storage = db.server
                     ? openServerStorage(db.dataPath, OpenMode::Existing, status, error)
                     : openSqliteStorage(databaseFilePath(db.dataPath), OpenMode::Existing, status, error);
    if (!db.storage)
        return initAnswer(status);
    const FileDef* trail = auditTrailIn(db.files);
    const bool hadTrail = trail && db.storage->hasFile(*trail);
    if (const StorageStatus st = db.storage->prepareFiles(db.files); st != StorageStatus::Ok) {
        error = db.storage->lastError();
        return st == StorageStatus::Corrupt || st == StorageStatus::NotDatabase ? PDB_INIT_NOT_PRACTICE
                                                                                : PDB_INIT_FAILED;
    }
    // A database that held records before it had a trail starts it with their versions of today.
    if (trail && !hadTrail && writeBaseline(*db.storage, db.files, error) != StorageStatus::Ok)
        return PDB_INIT_FAILED;
    // Guards of the trail that someone removed are put back, and the trail says so (not while a benchmark
    // has the trail off).
    if (auditEnabled())
        repairTrailGuards(*db.storage, db.files);
    return PDB_INIT_READY;
}

int16_t initDataBase(const char* dataPath)
{
    std::string& error = state().initError;
    error.clear();
    if (!dataPath || !*dataPath) {
        error = "no data path";
        return PDB_INIT_NOT_FOLDER;
    }
    const std::string path = dataPath;
    if (isConnectionString(path)) {
        error = kConnectionStringRefused;
        return PDB_INIT_NOT_FOLDER;
    }
    const bool server = isServerUri(path);
    if (!server) {
        if (const int16_t answer = checkDataFolder(path, error); answer != PDB_INIT_READY)
            return answer;
    }

    auto& current = state().database;
    const std::span<const FileDef> files = activeFiles();
    if (current && current->dataPath == path && current->files.data() == files.data() &&
        current->files.size() == files.size())
        return PDB_INIT_READY;

    auto db = std::make_shared<Database>();
    db->dataPath = path;
    db->server = server;
    db->lockPath = server ? path : path + "/" + kLockFileName;
    db->files = files;
    // A server connection spends most of its time in the server's start of a backend and the client's
    // half of the authentication; the first session's lock connection is made at the same time as the
    // storage's, on a thread that ends within this call (a failure there is left to the session, which
    // then connects as any later session does). Declared after `spare`, so it is joined before that goes.
    std::unique_ptr<SessionLocks> spare;
    std::jthread spareConnect;
    if (server) {
        spareConnect = std::jthread([&spare, path] {
            std::string ignored;
            spare = openServerLocks(path, ignored);
        });
    }
    if (const int16_t answer = openDatabaseStorage(*db, error); answer != PDB_INIT_READY)
        return answer;
    // A folder's lock file must be usable; a server's locks were proven by the storage's connection.
    if (!server && !openLocks(*db, error))
        return PDB_INIT_FAILED;
    if (!server && !(db->changes = openChangeCounter(db->lockPath, error)))
        return PDB_INIT_FAILED;
    if (spareConnect.joinable()) {
        spareConnect.join();
        db->spareLocks = std::move(spare);
        db->spareOwner = ::getpid();
    }
    current = std::move(db);
    return PDB_INIT_READY;
}

} // namespace

std::string lastInitErrorText()
{
    std::lock_guard guard(state().mutex);
    return state().initError;
}

std::string lastStorageErrorOf(uint16_t sessionId)
{
    std::lock_guard guard(state().mutex);
    const Session* s = sessionOf(sessionId);
    return s ? s->storageError : std::string();
}

} // namespace pdb::engine

using namespace pdb;
using namespace pdb::engine;

extern "C" {

int16_t PDB_InitDataBase(const char* dataPath)
{
    std::lock_guard guard(state().mutex);
    return initDataBase(dataPath);
}

uint16_t PDB_StartSession(int16_t /*mode*/)
{
    std::lock_guard guard(state().mutex);
    Engine& e = state();
    if (!e.database)
        return 0;
    const uint16_t id = nextIndex(e.nextSession, e.sessions);
    if (id == 0)
        return 0;
    auto s = std::make_unique<Session>();
    s->id = id;
    s->db = e.database;
    std::string error;
    // The locks go where the storage is (of several servers, the one it found accepting writes).
    std::string place;
    if (s->db->server && s->db->storage->checkConnection(place) != StorageStatus::Ok)
        return 0;
    // The connection made beside the storage's, while its server still holds it; else a new one.
    std::unique_ptr<SessionLocks> spare;
    if (s->db->spareOwner == ::getpid())
        spare = std::move(s->db->spareLocks);
    if (spare && spare->stillConnected() && spare->place() == place)
        s->locks = std::move(spare);
    else if (s->db->server)
        s->locks = openServerLocks(s->db->lockPath, error, place);
    else
        s->locks = openLocks(*s->db, error);
    if (!s->locks)
        return 0;
    e.sessions[id] = std::move(s);
    return id;
}

void PDB_EndSession(uint16_t session)
{
    std::lock_guard guard(state().mutex);
    // Closing the session's lock file (or its server connection) frees its record and file locks.
    state().sessions.erase(session);
}

uint32_t PDB_OpenFile(uint16_t session, int16_t fileNumber)
{
    return openFile(session, fileNumber, false);
}

uint32_t PDB_OpenFileExclusive(uint16_t session, int16_t fileNumber)
{
    return openFile(session, fileNumber, true);
}

void PDB_CloseFile(uint32_t fileHandle)
{
    std::lock_guard guard(state().mutex);
    FileCall call = resolveFile(fileHandle, false);
    if (!call.file)
        return;
    const int16_t number = call.file->def->number;
    closeFile(*call.session, call.index);
    finish(*call.session, PDB_ERR_NONE, number);
}

int16_t PDB_FindRec(uint32_t fileHandle, int16_t keyNumber, const void* keyValue, void* record)
{
    return find(fileHandle, keyNumber, keyValue, record, FindKind::Equal);
}

int16_t PDB_GreaterThanOrEqualRec(uint32_t fileHandle, int16_t keyNumber, const void* keyValue, void* record)
{
    return find(fileHandle, keyNumber, keyValue, record, FindKind::GreaterOrEqual);
}

int16_t PDB_LessThanOrEqualRec(uint32_t fileHandle, int16_t keyNumber, const void* keyValue, void* record)
{
    return find(fileHandle, keyNumber, keyValue, record, FindKind::LessOrEqual);
}

int16_t PDB_NextRec(uint32_t fileHandle, int16_t keyNumber, void* record)
{
    return step(fileHandle, keyNumber, record, true);
}

int16_t PDB_PrevRec(uint32_t fileHandle, int16_t keyNumber, void* record)
{
    return step(fileHandle, keyNumber, record, false);
}

uint32_t PDB_StartSet(uint32_t fileHandle, int16_t keyNumber, int16_t direction, const void* keyValue,
                      void* record, int16_t prefixLength)
{
    std::lock_guard guard(state().mutex);
    FileCall call = resolveFile(fileHandle);
    if (!call.file)
        return 0;
    Session& s = *call.session;
    const FileDef& file = *call.file->def;
    if (!keyValue || !record || (direction != 0 && direction != 1)) {
        finish(s, PDB_ERR_BAD_ARGUMENT, file.number);
        return 0;
    }
    const int keyIndex = keyIndexOf(file, keyNumber);
    if (keyIndex < 0) {
        finish(s, PDB_ERR_UNKNOWN_KEY, file.number);
        return 0;
    }
    const uint16_t index = nextIndex(s.nextSet, s.sets);
    if (index == 0) {
        finish(s, PDB_ERR_NOT_OPEN, file.number);
        return 0;
    }
    SetState& set = s.sets[index];
    set.fileIndex = call.index;
    set.keyIndex = keyIndex;
    set.layout = layoutOf(file, keyIndex);
    set.range = set.layout.prefixRange(static_cast<const uint8_t*>(keyValue), prefixLength);
    set.given = std::move(s.spareGiven);
    s.spareGiven = PositionSet();
    const uint16_t e = setStep(s, set, direction == 0, record);
    if (e != PDB_ERR_NONE && e != PDB_ERR_NO_RECORD) {
        endSet(s, s.sets.find(index));
        return 0;
    }
    return (uint32_t(s.id) << 16) | index;
}

namespace {

// One step of a set in either direction: 1 when a record was read.
int16_t stepSetCall(uint32_t setHandle, void* record, bool forward)
{
    std::lock_guard guard(state().mutex);
    SetCall call = resolveSet(setHandle);
    if (!call.set)
        return 0;
    if (!record) {
        finish(*call.session, PDB_ERR_BAD_ARGUMENT, 0);
        return 0;
    }
    return setStep(*call.session, *call.set, forward, record) == PDB_ERR_NONE ? 1 : 0;
}

} // namespace

int16_t PDB_NextRecInSet(uint32_t setHandle, void* record)
{
    return stepSetCall(setHandle, record, true);
}

int16_t PDB_PrevRecInSet(uint32_t setHandle, void* record)
{
    return stepSetCall(setHandle, record, false);
}

void PDB_EndSet(uint32_t setHandle)
{
    std::lock_guard guard(state().mutex);
    SetCall call = resolveSet(setHandle);
    if (!call.set)
        return;
    endSet(*call.session, call.session->sets.find(uint16_t(setHandle & 0xFFFF)));
    finish(*call.session, PDB_ERR_NONE, 0);
}

int16_t PDB_AddRec(uint32_t fileHandle, const void* record)
{
    std::lock_guard guard(state().mutex);
    FileCall call = resolveFile(fileHandle);
    if (!call.file) {
        if (call.session)
            call.session->auditAction.clear();
        return PDB_ERR_NOT_OPEN;
    }
    Session& s = *call.session;
    const FileDef& file = *call.file->def;
    std::string action;
    action.swap(s.auditAction);
    if (refuseTrailWrite(s, file))
        return int16_t(s.error);
    if (!record) {
        finish(s, PDB_ERR_BAD_ARGUMENT, file.number);
        return PDB_ERR_BAD_ARGUMENT;
    }
    StoredRecord row;
    if (!recordBytes(file, record, row.record)) {
        finish(s, PDB_ERR_TOO_LONG, file.number);
        return PDB_ERR_TOO_LONG;
    }
    const std::vector<Bytes> keys = encodeKeys(file, row.record);
    StorageStatus st = StorageStatus::Lost;
    for (int attempt = 0; attempt < kWriteAttempts && st == StorageStatus::Lost; ++attempt) {
        if (!ensureLocks(s, file.number))
            return int16_t(s.error);
        RecordWrite write{.file = file,
                          .add = true,
                          .record = &row.record,
                          .keys = keys,
                          .action = action,
                          .recordKey = std::nullopt};
        st = commitWrite(s, write);
        row.position = write.position;
    }
    if (st != StorageStatus::Ok) {
        finish(s, storageError(s, st), file.number);
        return int16_t(s.error);
    }
    ++state().generation;
    s.db->storage->tellCommittedWrite(file, nullptr, &row.record);
    // A new position: nobody else can hold it.
    if (locksReads(s) && lockRecordOf(s, file, row.position) == LockResult::Taken)
        s.locks->noteContents(file.number, row.position, row.record);
    makeCurrent(*call.file, row);
    finish(s, PDB_ERR_NONE, file.number);
    return 0;
}

int16_t PDB_WriteRec(uint32_t fileHandle, const void* record)
{
    std::lock_guard guard(state().mutex);
    FileCall call = resolveFile(fileHandle);
    if (!call.file) {
        if (call.session)
            call.session->auditAction.clear();
        return PDB_ERR_NOT_OPEN;
    }
    Session& s = *call.session;
    FileState& f = *call.file;
    const FileDef& file = *f.def;
    std::string action;
    action.swap(s.auditAction);
    if (refuseTrailWrite(s, file))
        return int16_t(s.error);
    if (!record) {
        finish(s, PDB_ERR_BAD_ARGUMENT, file.number);
        return PDB_ERR_BAD_ARGUMENT;
    }
    if (!f.currentValid) {
        finish(s, PDB_ERR_NO_CURRENT, file.number);
        return PDB_ERR_NO_CURRENT;
    }
    StoredRecord row;
    row.position = f.currentPosition;
    if (!recordBytes(file, record, row.record)) {
        finish(s, PDB_ERR_TOO_LONG, file.number);
        return PDB_ERR_TOO_LONG;
    }
    const std::vector<Bytes> keys = encodeKeys(file, row.record);
    bool refused = false;
    const StorageStatus st = changeCurrent(s, f, &row.record, keys, action, refused);
    if (refused)
        return int16_t(s.error);
    if (st == StorageStatus::Ok)
        s.locks->noteContents(file.number, row.position, row.record);
    if (st != StorageStatus::Ok) {
        if (st == StorageStatus::NotFound) {
            f.currentValid = false; // deleted by another session
            finish(s, PDB_ERR_NO_CURRENT, file.number);
        } else {
            finish(s, storageError(s, st), file.number);
        }
        return int16_t(s.error);
    }
    ++state().generation;
    makeCurrent(f, row);
    finish(s, PDB_ERR_NONE, file.number);
    return 0;
}

int16_t PDB_DeleteCurRec(uint32_t fileHandle)
{
    std::lock_guard guard(state().mutex);
    FileCall call = resolveCurrent(fileHandle);
    std::string action;
    if (call.session)
        action.swap(call.session->auditAction);
    if (!call.file)
        return call.session ? int16_t(call.session->error) : int16_t(PDB_ERR_NOT_OPEN);
    Session& s = *call.session;
    FileState& f = *call.file;
    const FileDef& file = *f.def;
    if (refuseTrailWrite(s, file))
        return int16_t(s.error);
    bool refused = false;
    const StorageStatus st = changeCurrent(s, f, nullptr, {}, action, refused);
    if (refused)
        return int16_t(s.error);
    if (st != StorageStatus::Ok && st != StorageStatus::NotFound) {
        finish(s, storageError(s, st), file.number);
        return int16_t(s.error);
    }
    // The record is gone: its lock goes with it; the handle keeps its place for steps.
    s.locks->unlockRecord(file.number, f.currentPosition);
    f.currentValid = false;
    ++state().generation;
    const uint16_t e = st == StorageStatus::NotFound ? PDB_ERR_NO_CURRENT : PDB_ERR_NONE;
    finish(s, e, file.number);
    return int16_t(e);
}

int16_t PDB_UnlockCurRecord(uint32_t fileHandle)
{
    std::lock_guard guard(state().mutex);
    FileCall call = resolveCurrent(fileHandle);
    if (!call.file)
        return call.session ? int16_t(call.session->error) : int16_t(PDB_ERR_NOT_OPEN);
    Session& s = *call.session;
    FileState& f = *call.file;
    s.locks->unlockRecord(f.def->number, f.currentPosition);
    finish(s, PDB_ERR_NONE, f.def->number);
    return 0;
}

int32_t PDB_GetVarRecLength(uint32_t fileHandle)
{
    std::lock_guard guard(state().mutex);
    FileCall call = resolveCurrent(fileHandle);
    if (!call.file)
        return 0;
    FileState& f = *call.file;
    finish(*call.session, PDB_ERR_NONE, f.def->number);
    return f.def->variable ? int32_t(f.current.size()) : int32_t(f.def->recordLength);
}

int16_t PDB_ReadEntireVarRec(uint32_t fileHandle, void* buffer)
{
    std::lock_guard guard(state().mutex);
    FileCall call = resolveFile(fileHandle);
    if (!call.file)
        return 0;
    FileState& f = *call.file;
    if (!buffer) {
        finish(*call.session, PDB_ERR_BAD_ARGUMENT, f.def->number);
        return 0;
    }
    if (!f.currentValid) {
        finish(*call.session, PDB_ERR_NO_CURRENT, f.def->number);
        return 0;
    }
    if (!f.def->variable)
        copyFixed(*f.def, f.current, buffer);
    else if (!f.current.empty()) // an empty record (a damaged file) has nothing to copy
        std::memcpy(buffer, f.current.data(), f.current.size());
    finish(*call.session, PDB_ERR_NONE, f.def->number);
    return 1;
}

int32_t PDB_GetFilePos(uint32_t fileHandle)
{
    std::lock_guard guard(state().mutex);
    FileCall call = resolveCurrent(fileHandle);
    if (!call.file)
        return 0;
    FileState& f = *call.file;
    finish(*call.session, PDB_ERR_NONE, f.def->number);
    return int32_t(f.currentPosition);
}

namespace {

int16_t readAtPosition(FileCall& call, int32_t position, void* record)
{
    Session& s = *call.session;
    const FileDef& file = *call.file->def;
    if (position <= 0) {
        finish(s, PDB_ERR_NO_RECORD, file.number);
        return 0;
    }
    // The position is known: in a locking mode the lock comes first, so one read after it gives the
    // record as it is now.
    bool lockFirst = false;
    if (locksReads(s)) {
        if (!ensureLocks(s, file.number) || !lockRecordAt(s, file, uint32_t(position), lockFirst))
            return 0;
    }
    StoredRecord row;
    const StorageStatus st = s.db->storage->readAt(file, uint32_t(position), row);
    if (st != StorageStatus::Ok) {
        if (lockFirst)
            s.locks->unlockRecord(file.number, uint32_t(position));
        finish(s, storageError(s, st), file.number);
        return 0;
    }
    switch (takeRecord(s, file, row, nullptr, nullptr)) {
    case Take::Ok:
        break;
    case Take::Gone:
        finish(s, PDB_ERR_NO_RECORD, file.number);
        return 0;
    case Take::Locked:
    case Take::Failed:
        return 0;
    }
    copyFixed(file, row.record, record);
    makeCurrent(*call.file, row);
    finish(s, PDB_ERR_NONE, file.number);
    return 1;
}

} // namespace

int16_t PDB_ReadRec(uint32_t fileHandle, int32_t position, void* record)
{
    std::lock_guard guard(state().mutex);
    FileCall call = resolveFile(fileHandle);
    if (!call.file)
        return 0;
    if (!record) {
        finish(*call.session, PDB_ERR_BAD_ARGUMENT, call.file->def->number);
        return 0;
    }
    return readAtPosition(call, position, record);
}

int16_t PDB_SETCURI(uint32_t fileHandle, int16_t keyNumber, int32_t position, void* record,
                    int16_t /*reserved*/)
{
    std::lock_guard guard(state().mutex);
    FileCall call = resolveFile(fileHandle);
    if (!call.file)
        return 0;
    if (keyIndexOf(*call.file->def, keyNumber) < 0) {
        finish(*call.session, PDB_ERR_UNKNOWN_KEY, call.file->def->number);
        return 0;
    }
    return readAtPosition(call, position, record);
}

int16_t PDB_LKISAM(uint16_t session, int16_t mode)
{
    std::lock_guard guard(state().mutex);
    Session* s = sessionOf(session);
    if (!s)
        return PDB_ERR_NO_SESSION;
    switch (mode) {
    case 0:
        s->locks->unlockAllRecords();
        s->mode = 0;
        break;
    case 2:
    case 3:
    case 4:
    case 5:
    case 11:
        s->mode = mode;
        break;
    case 6:
        s->mode = 2;
        break;
    case 7:
        s->mode = 4;
        break;
    case 8:
        s->mode = 3;
        break;
    case 14:
        s->mode = 11;
        break;
    default:
        finish(*s, PDB_ERR_BAD_ARGUMENT, 0);
        return PDB_ERR_BAD_ARGUMENT;
    }
    finish(*s, PDB_ERR_NONE, 0);
    return 0;
}

int16_t PDB_GetLockMode(uint16_t session)
{
    std::lock_guard guard(state().mutex);
    Session* s = sessionOf(session);
    if (!s)
        return 0;
    finish(*s, PDB_ERR_NONE, 0);
    return s->mode;
}

uint16_t PDB_GetLastResultNum(uint16_t session)
{
    std::lock_guard guard(state().mutex);
    const Session* s = sessionOf(session);
    return s ? s->result : uint16_t(PDB_ERR_NO_SESSION);
}

uint16_t PDB_GetLastErrorNum(uint16_t session)
{
    std::lock_guard guard(state().mutex);
    const Session* s = sessionOf(session);
    return s ? s->error : uint16_t(PDB_ERR_NO_SESSION);
}

uint16_t PDB_GetLastFileNum(uint16_t session)
{
    std::lock_guard guard(state().mutex);
    const Session* s = sessionOf(session);
    return s ? s->file : 0;
}

} // extern "C"

namespace pdb {

void setNextAuditAction(uint16_t session, const char* action)
{
    std::lock_guard guard(state().mutex);
    if (Session* s = sessionOf(session))
        s->auditAction = action ? std::string(action).substr(0, 15) : std::string();
}

} // namespace pdb

namespace pdb {

void setFindHookForTesting(std::function<void()> hook)
{
    std::lock_guard guard(state().mutex);
    findHook() = std::move(hook);
}

} // namespace pdb
