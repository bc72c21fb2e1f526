// The audit trail: entries for the engine's writes, events from the programs, reading and verifying the
// chain.
#include "audit_internal.h"
#include "key_codec.h"
#include "practice_db.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

namespace pdb {

namespace {

// The places of the entry's own hash and the end of its fixed part (audit_record.cpp).
constexpr size_t kEntryHashAt = 360, kEntryFixedPart = 396;

// Settings shared by the whole process. The mutex guards the other three members, so take it for
// each read or write of them.
struct AuditConfig
{
    std::mutex mutex;
    std::function<AuditActor()> actorSource;
    std::string program;
    bool enabled = true;
};

AuditConfig& config()
{
    // Built on the first call, so a setter may run during static initialisation, before this
    // file's own globals would be ready.
    static AuditConfig c;
    return c;
}

std::string hostName()
{
    char name[256] = {};
    // One byte less than the buffer is offered, because a name that is cut need not be terminated;
    // the last byte stays zero.
    if (::gethostname(name, sizeof name - 1) != 0)
        return "unknown";
    return name;
}

std::string accountName()
{
    const uid_t uid = ::geteuid();
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(4096);
    // A return of 0 with a null result means that the account has no entry, as can happen in a
    // container. The name points into the local buffer, so it must be copied before returning.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return "uid " + std::to_string(uid);
}

// The workstation and account do not change while the program runs.
const std::string& workstation()
{
    static const std::string name = hostName();
    return name;
}

const std::string& account()
{
    static const std::string name = accountName();
    return name;
}

std::string utcNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm t{};
    ::gmtime_r(&now.tv_sec, &t);
    char text[80]; // room for any int the compiler imagines; the time itself is 24 characters
    // The fields have fixed widths, so the text fills the 24 bytes of the entry's time field and
    // sorts by time. Milliseconds are cut, not rounded: 7,999,999 ns gives 007.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, int(now.tv_nsec / 1000000));
    return text;
}

uint32_t field32(const engine::Bytes& record, size_t at)
{
    // A record too short for the field reads as 0 instead of past its end, so even a damaged
    // record can be labelled and audited.
    if (record.size() < at + 4)
        return 0;
    return uint32_t(record[at]) | (uint32_t(record[at + 1]) << 8) | (uint32_t(record[at + 2]) << 16) |
           (uint32_t(record[at + 3]) << 24);
}

// Where a record of an audited file names its patient and date (the same places in notes, exams and
// scores), and a note its type.
struct RecordKey
{
    int16_t noteType = 0;
    uint32_t patient = 0;
    uint32_t day = 0;
    // Compares all three members; entryForWrite() uses it to tell a "move" from a "rewrite".
    bool operator==(const RecordKey&) const = default;
};

RecordKey keyOf(const FileDef& file, const engine::Bytes& record)
{
    RecordKey k;
    // The first byte is a type only in notes. Exams and scores keep 0 here, so the type never
    // makes a difference between two of their versions.
    if (file.number == 42 && !record.empty())
        k.noteType = record[0];
    k.patient = field32(record, 2);
    k.day = field32(record, 6);
    return k;
}

// The sequence number and stored hash of the trail's last entry (by position: entries are appended in
// chain order); 0 and zeros for an empty trail. A damaged last entry chains with the hash of its bytes.
engine::StorageStatus lastEntry(engine::Storage& storage, const FileDef& trail, uint32_t& sequence,
                                AuditHash& hash)
{
    using namespace engine;
    std::vector<StoredRecord> rows;
    ScanRequest request;
    request.keyIndex = 0;
    // Reading backwards from beyond the highest key with a limit of one fetches just the newest
    // entry, however long the trail is.
    request.forward = false;
    request.fromKey.assign(5, 0xFF); // past every position
    request.limit = 1;
    const StorageStatus st = storage.scan(trail, request, rows);
    // Both results are set before the status is looked at, so an empty trail gives the starting
    // values that verifyAuditTrail() also begins with.
    sequence = 0;
    hash.fill(0);
    if (st != StorageStatus::Ok || rows.empty())
        return st;
    // Only the two fields are needed: an entry may keep a whole note.
    const engine::Bytes& last = rows[0].record;
    sequence = field32(last, 4);
    // The stored hash is used only if the entry has its fixed part and its own length agrees with
    // the row. Otherwise the bytes are hashed, as verifyAuditTrail() does for an entry that does
    // not decode, so that the next entry can still be chained to it.
    if (last.size() >= kEntryFixedPart && field32(last, 0) == last.size())
        std::copy(last.begin() + kEntryHashAt, last.begin() + kEntryHashAt + 32, hash.begin());
    else
        hash = sha256(last.data(), last.size());
    return StorageStatus::Ok;
}

std::string fileName(int16_t number)
{
    if (number == 0)
        return "settings";
    const FileDef* f = findFile(number);
    return f ? std::string(f->name) : "file " + std::to_string(number);
}

// "exams record 12 (patient 1001, day 45000)" and the like, for verification messages.
std::string recordLabel(int16_t file, uint32_t position, const RecordKey& key)
{
    std::string s = fileName(file) + " record at position " + std::to_string(position) + " (patient " +
                    std::to_string(key.patient) + ", day " + std::to_string(key.day);
    if (file == 42)
        s += ", note type " + std::to_string(key.noteType);
    return s + ")";
}

std::unique_ptr<engine::Storage> openStorage(const std::string& dataPath, std::string& error)
{
    engine::StorageStatus status = engine::StorageStatus::Ok;
    auto storage = engine::openPracticeStorage(dataPath, engine::OpenMode::Existing, status, error);
    if (!storage)
        error = "cannot open " + dataPath + ": " + error;
    return storage;
}

} // namespace

void setAuditActorSource(std::function<AuditActor()> source)
{
    std::lock_guard guard(config().mutex);
    // An empty function takes the source away again: appendEntry() then leaves both user names
    // empty.
    config().actorSource = std::move(source);
}

void setAuditProgram(const std::string& program)
{
    std::lock_guard guard(config().mutex);
    config().program = program;
}

void setAuditEnabledForBenchmark(bool enabled)
{
    std::lock_guard guard(config().mutex);
    // Only auditEnabled() reports this flag. appendEntry() does not look at it, so events and
    // baseline entries are appended even while it is false.
    config().enabled = enabled;
}

namespace engine {

const FileDef* auditTrailIn(std::span<const FileDef> files)
{
    for (const FileDef& f : files) {
        // The result points into the caller's table of files and is valid only as long as that
        // table.
        if (isAuditTrail(f))
            return &f;
    }
    return nullptr;
}

bool isAuditedFile(const FileDef& file)
{
    return file.number == 42 || file.number == 113 || file.number == 120;
}

bool auditEnabled()
{
    std::lock_guard guard(config().mutex);
    return config().enabled;
}

AuditEntry entryForWrite(const FileDef& file, uint32_t position, const Bytes* before, const Bytes* after,
                         const std::string& action)
{
    AuditEntry e;
    e.file = file.number;
    e.recordPosition = position;
    // The entry is filed under the patient and day the record has after the write; a delete has
    // only the old ones. Moving a note from day 45000 to 45003 gives day 45003, fromDay 45000 and
    // the action "move". For an add, fromDay equals day.
    const RecordKey now = after ? keyOf(file, *after) : before ? keyOf(file, *before) : RecordKey{};
    const RecordKey was = before ? keyOf(file, *before) : now;
    e.noteType = now.noteType;
    e.patient = now.patient;
    e.day = now.day;
    e.fromDay = was.day;
    // The old version is kept whole because the write is about to replace or remove it. Of the new
    // version the hash is enough, as the record itself stays in its file.
    if (before) {
        e.flags |= kAuditHasBefore | kAuditKeptBefore;
        e.beforeHash = sha256(before->data(), before->size());
        e.before = *before;
    }
    if (after) {
        e.flags |= kAuditHasAfter;
        e.afterHash = sha256(after->data(), after->size());
    }
    if (!action.empty())
        e.action = action;
    else if (!before)
        e.action = "add";
    else if (!after)
        e.action = "delete";
    else
        e.action = now == was ? "rewrite" : "move";
    return e;
}

StorageStatus appendEntry(Storage& storage, const FileDef& trail, AuditEntry& entry)
{
    std::function<AuditActor()> source;
    {
        // The source is copied and called after the mutex is released, so it may use the setters
        // above without waiting for a lock its own thread holds.
        std::lock_guard guard(config().mutex);
        source = config().actorSource;
        entry.program = config().program;
    }
    if (entry.program.empty())
        entry.program = program_invocation_short_name;
    if (source) {
        const AuditActor actor = source();
        entry.user = actor.user;
        entry.overrideUser = actor.overrideUser;
    }
    entry.workstation = workstation();
    entry.account = account();
    // The time is read before the wait for the chain, so entries of two writers can have times in
    // another order than their sequence numbers. The sequence is what gives the order.
    entry.time = utcNow();

    // The lock must come before the last entry is read. Otherwise two writers could both see entry
    // 41, and both would append a 42 that follows it.
    StorageStatus st = storage.lockAuditChain();
    uint32_t sequence = 0;
    if (st == StorageStatus::Ok)
        st = lastEntry(storage, trail, sequence, entry.previousHash);
    if (st != StorageStatus::Ok)
        return st;
    // An empty trail reports 0, so the first entry gets number 1 and a previous hash of zeros.
    entry.sequence = sequence + 1;
    entry.entryHash.fill(0);
    std::vector<uint8_t> bytes = encodeAuditEntry(entry);
    entry.entryHash = auditEntryHash(bytes);
    // The hash is put straight into the encoded bytes, which saves encoding a long kept note
    // twice. The offset must stay equal to the one in audit_record.cpp.
    std::copy(entry.entryHash.begin(), entry.entryHash.end(), bytes.begin() + kEntryHashAt);
    std::vector<Bytes> keys;
    keys.reserve(trail.keys.size());
    // The index keys are built from the finished bytes, after the hash is in place, so they
    // describe exactly what is inserted.
    for (const KeyDef& key : trail.keys)
        keys.push_back(KeyLayout::forKey(key).encodeRecord(bytes, 0));
    return storage.insert(trail, bytes, keys, entry.position);
}

StorageStatus writeBaseline(Storage& storage, std::span<const FileDef> files, std::string& error)
{
    const FileDef* trail = auditTrailIn(files);
    if (!trail)
        return StorageStatus::Ok;
    WriteTransaction transaction(storage);
    StorageStatus st = transaction.status();
    uint32_t sequence = 0;
    AuditHash ignored{};
    // The lock is taken before looking for entries, so that of two programs starting together the
    // second one waits and then finds the first one's baseline.
    if (st == StorageStatus::Ok)
        st = storage.lockAuditChain();
    if (st == StorageStatus::Ok)
        st = lastEntry(storage, *trail, sequence, ignored);
    if (st == StorageStatus::Ok && sequence != 0)
        return StorageStatus::Ok; // another program wrote the baseline first
    for (const FileDef& file : files) {
        if (st != StorageStatus::Ok)
            break;
        // An audited file without a table has no records to start from and is passed over.
        if (!isAuditedFile(file) || !storage.hasFile(file))
            continue;
        // The server streams a file's records on the connection: read them all before appending.
        std::vector<StoredRecord> rows;
        st = storage.forEachRecord(file, [&](const StoredRecord& row, std::span<const Bytes>) {
            rows.push_back(row);
            return true;
        });
        for (size_t i = 0; st == StorageStatus::Ok && i < rows.size(); ++i) {
            // With no version before it, each record looks like an add. Its after-hash is what the
            // record's next entry must name as its before-hash.
            AuditEntry e = entryForWrite(file, rows[i].position, nullptr, &rows[i].record, "baseline");
            st = appendEntry(storage, *trail, e);
        }
    }
    // All baseline entries are committed together and only if each one was appended. A partial
    // baseline would be taken for a complete one at the next start, since the check above asks
    // only whether the trail has an entry.
    if (st == StorageStatus::Ok)
        st = transaction.commit();
    if (st != StorageStatus::Ok)
        error = "cannot start the audit trail: " + storage.lastError();
    return st;
}

} // namespace engine

bool readAuditTrail(const std::string& dataPath, std::vector<AuditEntry>& entries, std::string& error)
{
    using namespace engine;
    entries.clear();
    std::unique_ptr<Storage> storage = openStorage(dataPath, error);
    if (!storage)
        return false;
    const FileDef* trail = auditTrailIn(activeFiles());
    if (!trail || !storage->hasFile(*trail)) {
        error = dataPath + " has no audit trail";
        return false;
    }
    const StorageStatus st = storage->forEachRecord(*trail, [&](const StoredRecord& row, std::span<const Bytes>) {
        AuditEntry e;
        if (!decodeAuditEntry(row.record.data(), row.record.size(), e, error)) {
            error = "the audit entry at position " + std::to_string(row.position) + " is damaged: " + error;
            // Returning false ends the reading at the first damaged entry; those before it stay in
            // the list.
            return false;
        }
        e.position = row.position;
        entries.push_back(std::move(e));
        return true;
    });
    if (st != StorageStatus::Ok) {
        error = "cannot read the audit trail: " + storage->lastError();
        return false;
    }
    // A damaged entry is reported by the callback through the error text and not through the
    // status, so the text decides the result.
    return error.empty();
}

std::vector<std::string> verifyAuditTrail(const std::string& dataPath)
{
    using namespace engine;
    std::vector<std::string> problems;
    std::string error;
    std::unique_ptr<Storage> storage = openStorage(dataPath, error);
    if (!storage)
        return {error};
    const std::span<const FileDef> files = activeFiles();
    const FileDef* trail = auditTrailIn(files);
    if (!trail || !storage->hasFile(*trail))
        return {dataPath + " has no audit trail"};

    // What the trail says each record is now: the latest entry of each (file, position).
    struct Latest
    {
        uint32_t sequence = 0;
        bool exists = false;
        AuditHash hash{};
        RecordKey key;
        bool seen = false;
    };
    // Entries come in chain order, so each one overwrites what an earlier one said about the same
    // record. At the end the map holds the state the files should be in.
    std::map<std::pair<int16_t, uint32_t>, Latest> records;
    uint32_t expected = 1;
    AuditHash previous{};
    const StorageStatus st = storage->forEachRecord(*trail, [&](const StoredRecord& row, std::span<const Bytes>) {
        AuditEntry e;
        std::string why;
        if (!decodeAuditEntry(row.record.data(), row.record.size(), e, why)) {
            problems.push_back("audit entry at position " + std::to_string(row.position) +
                               " is damaged: " + why);
            // The damaged entry still takes one place in the sequence, and the hash of its bytes
            // is what lastEntry() would have chained with. The check can so go on to the entries
            // after it.
            previous = sha256(row.record.data(), row.record.size());
            ++expected;
            return true;
        }
        const std::string name = "audit entry " + std::to_string(e.sequence) + " (position " +
                                 std::to_string(row.position) + ")";
        // The hash is taken over the stored bytes, not over the decoded entry encoded again, so a
        // change in bytes that no field shows is found too.
        if (auditEntryHash(row.record) != e.entryHash)
            problems.push_back(name + " was changed after it was written: its hash does not match its contents");
        // If 5 is expected, finding 6 reports entry 5 as missing and finding 9 reports entries 5
        // to 8.
        if (e.sequence > expected)
            problems.push_back(expected + 1 == e.sequence
                                   ? "audit entry " + std::to_string(expected) + " is missing (before " + name + ")"
                                   : "audit entries " + std::to_string(expected) + " to " +
                                         std::to_string(e.sequence - 1) + " are missing (before " + name + ")");
        else if (e.sequence < expected)
            problems.push_back(name + " repeats or goes back in the sequence (expected " +
                               std::to_string(expected) + ")");
        if (e.previousHash != previous)
            problems.push_back(name + " does not follow the entry before it: the chain is broken");
        // Counting goes on from the number found, so that one gap is reported once and not again
        // for every later entry.
        expected = e.sequence + 1;
        previous = e.entryHash;
        // An event has no record behind it. It counts for the sequence and the chain, but there is
        // nothing to compare it with.
        if (e.file == 0)
            return true;
        Latest& l = records[{e.file, e.recordPosition}];
        const RecordKey key{e.noteType, e.patient, e.day};
        // A sequence of 0 marks a record met for the first time, with nothing to compare yet.
        // After that, the version a write found must be the one the previous entry left: both
        // absent, or both there with the same hash.
        if (l.sequence != 0 && (e.hasBefore() != l.exists || (e.hasBefore() && e.beforeHash != l.hash)))
            problems.push_back(recordLabel(e.file, e.recordPosition, key) +
                               " was changed outside the program between audit entries " +
                               std::to_string(l.sequence) + " and " + std::to_string(e.sequence));
        l.sequence = e.sequence;
        l.exists = e.hasAfter();
        l.hash = e.afterHash;
        l.key = key;
        return true;
    });
    // After an incomplete reading, records whose entries were not reached would look unaudited, so
    // only the read error is returned.
    if (st != StorageStatus::Ok)
        return {"cannot read the audit trail: " + storage->lastError()};

    for (const FileDef& file : files) {
        if (!isAuditedFile(file) || !storage->hasFile(file))
            continue;
        const StorageStatus fs = storage->forEachRecord(file, [&](const StoredRecord& row, std::span<const Bytes>) {
            const RecordKey key = keyOf(file, row.record);
            const auto it = records.find({file.number, row.position});
            if (it == records.end()) {
                problems.push_back(recordLabel(file.number, row.position, key) +
                                   " has no audit entry: it was written outside the program");
                return true;
            }
            Latest& l = it->second;
            // Marks the record as found, for the last loop to pick out those that are not there.
            l.seen = true;
            if (!l.exists)
                problems.push_back(recordLabel(file.number, row.position, key) + " was deleted by audit entry " +
                                   std::to_string(l.sequence) + " but is there: written outside the program");
            else if (sha256(row.record.data(), row.record.size()) != l.hash)
                problems.push_back(recordLabel(file.number, row.position, key) +
                                   " is not the version audit entry " + std::to_string(l.sequence) +
                                   " wrote: it was changed outside the program");
            return true;
        });
        if (fs != StorageStatus::Ok)
            return {"cannot read " + std::string(file.name) + ": " + storage->lastError()};
    }
    for (const auto& [where, l] : records) {
        // A record whose latest entry is a delete is rightly absent. One that should exist but was
        // not met in its file is reported.
        if (l.exists && !l.seen)
            problems.push_back(recordLabel(where.first, where.second, l.key) + " written by audit entry " +
                               std::to_string(l.sequence) + " is gone: it was deleted outside the program");
    }
    return problems;
}

bool appendAuditEvent(const std::string& dataPath, const AuditEvent& event, std::string& error)
{
    using namespace engine;
    std::unique_ptr<Storage> storage = openStorage(dataPath, error);
    if (!storage)
        return false;
    const std::span<const FileDef> files = activeFiles();
    const FileDef* trail = auditTrailIn(files);
    if (!trail) {
        error = "the practice files have no audit trail";
        return false;
    }
    // The baseline has to come before the event. writeBaseline() does nothing once the trail has
    // an entry, so an event appended first would leave the existing records without entries for
    // good.
    if (!storage->hasFile(*trail)) {
        if (storage->prepareFiles(files) != StorageStatus::Ok) {
            error = "cannot prepare the tables: " + storage->lastError();
            return false;
        }
        if (writeBaseline(*storage, files, error) != StorageStatus::Ok)
            return false;
    }
    AuditEntry e;
    e.file = 0;
    e.subject = event.subject;
    e.action = event.action;
    // An empty text before the change is still hashed and flagged, which keeps it apart from
    // having had no text at all. The text itself is kept only on request.
    if (event.hadBefore) {
        e.flags |= kAuditHasBefore;
        e.beforeHash = sha256(event.before.data(), event.before.size());
        if (event.keepBefore) {
            e.flags |= kAuditKeptBefore;
            e.before = event.before;
        }
    }
    if (event.hasAfter) {
        e.flags |= kAuditHasAfter;
        e.afterHash = sha256(event.after.data(), event.after.size());
    }
    // Opened only now because writeBaseline() runs a transaction of its own. The entry counts as
    // appended only once the commit has succeeded.
    WriteTransaction transaction(*storage);
    StorageStatus st = transaction.status();
    if (st == StorageStatus::Ok)
        st = appendEntry(*storage, *trail, e);
    if (st == StorageStatus::Ok)
        st = transaction.commit();
    if (st != StorageStatus::Ok) {
        error = "cannot append to the audit trail of " + dataPath + ": " + storage->lastError();
        return false;
    }
    return true;
}

} // namespace pdb
