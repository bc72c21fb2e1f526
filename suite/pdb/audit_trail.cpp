// The audit trail: entries for the engine's writes, events from the programs, reading and verifying the
// chain, and digests that prove later that the trail only grew.
#include "audit_internal.h"
#include "key_codec.h"
#include "pdb/pdb_testing.h"
#include "pdb/practice_db.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <set>
#include <sstream>
#include <unistd.h>

namespace pdb {

namespace {

// The places of the entry's fields the trail's own code reads straight from the bytes (audit_record.cpp
// has them all): its sequence, format byte and own hash, and the end of a workstation entry's fixed part.
constexpr size_t kSequenceAt = 4, kFormatAt = 261, kEntryHashAt = 360;
// The event that says the trail's guards were missing and were put back.
constexpr const char* kGuardsSubject = "audit trail guards";
constexpr const char* kGuardsAction = "put back";
// The event a restore appends, keeping the digest of the backup it restored.
constexpr const char* kRestoreSubject = "backup restored";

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

// Milliseconds since 1970 of an entry's time "YYYY-MM-DDTHH:MM:SS.mmmZ"; none for any other text.
std::optional<int64_t> timeOf(const std::string& text)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    char z = 0;
    if (text.size() != 24 ||
        std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c", &y, &mo, &d, &h, &mi, &s, &ms, &z) != 8 ||
        z != 'Z' || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60)
        return std::nullopt;
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return int64_t(::timegm(&t)) * 1000 + ms;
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
    if (file.number == FN_NOTE_DATA && !record.empty())
        k.noteType = record[0];
    k.patient = field32(record, 2);
    k.day = field32(record, 6);
    return k;
}

using engine::Storage;

// The hash a new entry chains with: the stored hash of a whole entry, or for damaged bytes the hash of
// the bytes (verification recomputes it the same way).
AuditHash chainHashOf(const engine::Bytes& stored)
{
    const uint8_t format = stored.size() > kFormatAt ? stored[kFormatAt] : 0;
    const size_t fixed = format == kAuditFormatServer ? kAuditServerFixedPart : kAuditWorkstationFixedPart;
    AuditHash hash{};
    if (stored.size() >= fixed && field32(stored, 0) == stored.size() &&
        (format == kAuditFormatWorkstation || format == kAuditFormatServer))
        std::copy(stored.begin() + kEntryHashAt, stored.begin() + kEntryHashAt + 32, hash.begin());
    else
        hash = sha256(stored.data(), stored.size());
    return hash;
}

// What the engine needs to append its next entry: the highest sequence (among the last entries appended,
// so that neither a stray row nor a damaged entry at the end makes a sequence be given twice), and the hash
// of the entry appended last (by position) that the next one chains with. Taken from memory when this
// storage appended the last entry itself.
constexpr int kHeadEntriesRead = 16;

engine::StorageStatus readHead(engine::Storage& storage, const FileDef& trail, Storage::TrailHead& head)
{
    using namespace engine;
    if (const std::optional<Storage::TrailHead> cached = storage.cachedTrailHead()) {
        head = *cached;
        return StorageStatus::Ok;
    }
    head = Storage::TrailHead{};
    std::vector<StoredRecord> rows;
    ScanRequest request;
    request.keyIndex = 0;
    request.forward = false;
    request.fromKey.assign(5, 0xFF); // past every position
    request.limit = kHeadEntriesRead;
    const StorageStatus st = storage.scan(trail, request, rows);
    if (st != StorageStatus::Ok || rows.empty())
        return st;
    const AuditHash last = chainHashOf(rows[0].record);
    std::copy(last.begin(), last.end(), head.lastHash.begin());
    for (const StoredRecord& row : rows)
        head.highestSequence = std::max(head.highestSequence, field32(row.record, kSequenceAt));
    return StorageStatus::Ok;
}

// A free position for an entry when the next one is past the last a file takes (a row put at the end of
// the positions): the first free one below the highest row, found from the top down.
engine::StorageStatus freePosition(engine::Storage& storage, const FileDef& trail, uint32_t& position)
{
    using namespace engine;
    ScanRequest request;
    request.forward = false;
    request.fromKey.assign(5, 0xFF);
    request.limit = 256;
    std::vector<StoredRecord> rows;
    uint32_t above = 0; // the position of the row above the ones read, 0 before the first
    for (;;) {
        if (const StorageStatus st = storage.scan(trail, request, rows); st != StorageStatus::Ok)
            return st;
        for (const StoredRecord& row : rows) {
            if (above != 0 && row.position + 1 < above) {
                position = row.position + 1;
                return StorageStatus::Ok;
            }
            above = row.position;
        }
        if (rows.size() < size_t(request.limit)) {
            position = above > 1 ? above - 1 : 0;
            return position != 0 ? StorageStatus::Ok : StorageStatus::Full;
        }
        const uint32_t p = rows.back().position;
        request.fromKey = {uint8_t(p >> 24), uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
        request.inclusive = false;
    }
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
    if (file == FN_NOTE_DATA)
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

// The acting user, the workstation, program and account of the write the engine makes now.
void fillClaims(AuditEntry& entry)
{
    std::function<AuditActor()> source;
    {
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
}

std::optional<AuditHash> hashFromHex(const std::string& text)
{
    if (text.size() != 64)
        return std::nullopt;
    AuditHash h{};
    for (size_t i = 0; i < 32; ++i) {
        unsigned v = 0;
        for (int j = 0; j < 2; ++j) {
            const char c = text[2 * i + size_t(j)];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= unsigned(c - 'A' + 10);
            else
                return std::nullopt;
        }
        h[i] = uint8_t(v);
    }
    return h;
}

// The sequences a seal links, from its kept bytes: runs of (first, count), four bytes each, little-endian.
// False for bytes that are not such runs.
bool sealRuns(const std::vector<uint8_t>& kept, std::vector<uint32_t>& sequences)
{
    sequences.clear();
    if (kept.size() % 8 != 0)
        return false;
    for (size_t at = 0; at < kept.size(); at += 8) {
        const uint32_t first = field32(kept, at);
        const uint32_t count = field32(kept, at + 4);
        if (count == 0 || uint64_t(first) + count - 1 > UINT32_MAX || sequences.size() + count > (1u << 24))
            return false;
        for (uint32_t i = 0; i < count; ++i)
            sequences.push_back(first + i);
    }
    return true;
}

// The entry a digest names: the newest that links every entry before it, which is the last seal or
// workstation entry that decodes (by position). False when the trail cannot be read.
bool digestOf(engine::Storage& storage, const FileDef& trail, AuditDigest& digest, std::string& error)
{
    using namespace engine;
    digest = AuditDigest{};
    std::optional<AuditEntry> last;
    const StorageStatus st =
        storage.forEachRecord(trail, [&](const StoredRecord& row, std::span<const Bytes>) {
            AuditEntry e;
            std::string ignored;
            if (decodeAuditEntry(row.record.data(), row.record.size(), e, ignored) &&
                (!e.byServer() || e.isSeal()))
                last = std::move(e);
            return true;
        });
    if (st != StorageStatus::Ok) {
        error = "cannot read the audit trail: " + storage.lastError();
        return false;
    }
    if (last) {
        digest.sequence = last->sequence;
        digest.entryHash = last->entryHash;
        digest.time = last->time;
        digest.hasMac = last->byServer();
        digest.mac = last->mac;
        digest.seal = last->isSeal();
    }
    digest.taken = utcNow();
    return true;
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

bool auditEnabled()
{
    std::lock_guard guard(config().mutex);
    return config().enabled;
}

namespace {

// The entry of one write of an audited file: `before` null for an add, `after` null for a delete. An
// empty action is the write's own.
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

} // namespace

Bytes auditContext(const std::string& action)
{
    AuditEntry e;
    fillClaims(e);
    e.action = action;
    const std::vector<uint8_t> encoded = encodeAuditEntry(e);
    // The claimed fields (user to account) and the action, as the entry lays them out.
    Bytes context(kAuditContextLength);
    std::copy(encoded.begin() + 32, encoded.begin() + 192, context.begin());
    std::copy(encoded.begin() + 196, encoded.begin() + 212, context.begin() + 160);
    return context;
}

StorageStatus appendEntry(Storage& storage, const FileDef& trail, AuditEntry& entry)
{
    fillClaims(entry);
    entry.time = utcNow();
    entry.format = kAuditFormatWorkstation;

    StorageStatus st = storage.lockAuditChain();
    Storage::TrailHead head;
    if (st == StorageStatus::Ok)
        st = readHead(storage, trail, head);
    if (st != StorageStatus::Ok)
        return st;
    // A sequence at the top of its range (only a stray row puts it there) is given again rather than
    // stopping every write; verification names the repeat.
    entry.sequence = head.highestSequence == UINT32_MAX ? UINT32_MAX : head.highestSequence + 1;
    std::copy(head.lastHash.begin(), head.lastHash.end(), entry.previousHash.begin());
    entry.entryHash.fill(0);
    std::vector<uint8_t> bytes = encodeAuditEntry(entry);
    entry.entryHash = auditEntryHash(bytes);
    std::copy(entry.entryHash.begin(), entry.entryHash.end(), bytes.begin() + kEntryHashAt);
    std::vector<Bytes> keys;
    keys.reserve(trail.keys.size());
    for (const KeyDef& key : trail.keys)
        keys.push_back(KeyLayout::forKey(key).encodeRecord(bytes, 0));
    st = storage.insert(trail, bytes, keys, entry.position);
    // A row put at the last position there is: the entry goes to a free one below it.
    if (st == StorageStatus::Full) {
        st = freePosition(storage, trail, entry.position);
        if (st == StorageStatus::Ok)
            st = storage.insertAt(trail, entry.position, bytes, keys);
    }
    if (st == StorageStatus::Ok) {
        Storage::TrailHead next;
        next.highestSequence = entry.sequence;
        std::copy(entry.entryHash.begin(), entry.entryHash.end(), next.lastHash.begin());
        storage.noteTrailHead(next);
    }
    return st;
}

StorageStatus appendWriteEntry(Storage& storage, const FileDef& trail, const FileDef& file, uint32_t position,
                               const Bytes* before, const Bytes* after, const std::string& action)
{
    AuditEntry entry = entryForWrite(file, position, before, after, action);
    return appendEntry(storage, trail, entry);
}

StorageStatus writeBaseline(Storage& storage, std::span<const FileDef> files, std::string& error)
{
    const FileDef* trail = auditTrailIn(files);
    if (!trail)
        return StorageStatus::Ok;
    if (storage.serverWritesTrail()) {
        const StorageStatus st = storage.serverBaseline(auditContext("baseline"));
        if (st != StorageStatus::Ok)
            error = "cannot start the audit trail: " + storage.lastError();
        return st;
    }
    WriteTransaction transaction(storage);
    StorageStatus st = transaction.status();
    Storage::TrailHead head;
    if (st == StorageStatus::Ok)
        st = storage.lockAuditChain();
    if (st == StorageStatus::Ok)
        st = readHead(storage, *trail, head);
    if (st == StorageStatus::Ok && head.highestSequence != 0)
        return StorageStatus::Ok; // another program wrote the baseline first
    for (const FileDef& file : files) {
        if (st != StorageStatus::Ok)
            break;
        if (!isAuditedFile(file) || !storage.hasFile(file))
            continue;
        // The server streams a file's records on the connection: read them all before appending.
        std::vector<StoredRecord> rows;
        st = storage.forEachRecord(file, [&](const StoredRecord& row, std::span<const Bytes>) {
            rows.push_back(row);
            return true;
        });
        for (size_t i = 0; st == StorageStatus::Ok && i < rows.size(); ++i)
            st = appendWriteEntry(storage, *trail, file, rows[i].position, nullptr, &rows[i].record,
                                  "baseline");
    }
    if (st == StorageStatus::Ok)
        st = transaction.commit();
    if (st != StorageStatus::Ok)
        error = "cannot start the audit trail: " + storage.lastError();
    return st;
}

namespace {

// Appends an event to the trail of the open storage in a transaction of its own: through the server's
// function where the server writes the trail, else as the engine appends its entries.
StorageStatus appendEvent(Storage& storage, const FileDef& trail, AuditEntry& e)
{
    e.file = 0;
    if (storage.serverWritesTrail()) {
        fillClaims(e);
        return storage.appendServerEvent(encodeAuditEntry(e));
    }
    WriteTransaction transaction(storage);
    StorageStatus st = transaction.status();
    if (st == StorageStatus::Ok)
        st = appendEntry(storage, trail, e);
    if (st == StorageStatus::Ok)
        st = transaction.commit();
    return st;
}

} // namespace

void repairTrailGuards(Storage& storage, std::span<const FileDef> files)
{
    const FileDef* trail = auditTrailIn(files);
    if (!trail || !storage.hasFile(*trail))
        return;
    std::vector<std::string> putBack;
    if (storage.repairTrail(auditContext("baseline"), putBack) != StorageStatus::Ok || putBack.empty())
        return;
    std::string names;
    for (const std::string& name : putBack)
        names += (names.empty() ? "" : ", ") + name;
    AuditEntry e;
    e.subject = kGuardsSubject;
    e.action = kGuardsAction;
    e.flags = kAuditHasAfter | kAuditKeptBefore;
    e.before.assign(names.begin(), names.end());
    e.afterHash = sha256(e.before.data(), e.before.size());
    appendEvent(storage, *trail, e);
}

} // namespace engine

bool readAuditTrail(const std::string& dataPath, std::vector<AuditEntry>& entries,
                    std::vector<DamagedAuditEntry>& damaged, std::string& error)
{
    using namespace engine;
    entries.clear();
    damaged.clear();
    std::unique_ptr<Storage> storage = openStorage(dataPath, error);
    if (!storage)
        return false;
    const FileDef* trail = auditTrailIn(activeFiles());
    if (!trail || !storage->hasFile(*trail)) {
        error = dataPath + " has no audit trail";
        return false;
    }
    const StorageStatus st =
        storage->forEachRecord(*trail, [&](const StoredRecord& row, std::span<const Bytes>) {
            AuditEntry e;
            std::string why;
            if (!decodeAuditEntry(row.record.data(), row.record.size(), e, why)) {
                damaged.push_back({row.position, why});
                return true;
            }
            e.position = row.position;
            entries.push_back(std::move(e));
            return true;
        });
    if (st != StorageStatus::Ok) {
        error = "cannot read the audit trail: " + storage->lastError();
        return false;
    }
    return true;
}

bool readAuditTrail(const std::string& dataPath, std::vector<AuditEntry>& entries, std::string& error)
{
    std::vector<DamagedAuditEntry> damaged;
    if (!readAuditTrail(dataPath, entries, damaged, error))
        return false;
    if (!damaged.empty()) {
        error = "the audit entry at position " + std::to_string(damaged[0].position) +
                " is damaged: " + damaged[0].reason;
        return false;
    }
    return true;
}

std::string formatAuditDigest(const AuditDigest& d)
{
    std::string s = "pellara audit digest\n";
    s += "sequence " + std::to_string(d.sequence) + "\n";
    if (d.sequence != 0) {
        s += std::string("kind ") + (d.seal ? "seal" : "entry") + "\n";
        s += "entry " + hexOf(d.entryHash) + "\n";
        s += "time " + d.time + "\n";
        if (d.hasMac)
            s += "mac " + hexOf(d.mac) + "\n";
    }
    if (!d.source.empty())
        s += "of " + d.source + "\n";
    if (!d.taken.empty())
        s += "taken " + d.taken + "\n";
    return s;
}

bool parseAuditDigest(const std::string& text, AuditDigest& d, std::string& error)
{
    d = AuditDigest{};
    std::istringstream in(text);
    std::string line;
    bool header = false;
    bool sequence = false;
    bool entry = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        if (!header) {
            if (line != "pellara audit digest") {
                error = "it does not start with \"pellara audit digest\"";
                return false;
            }
            header = true;
            continue;
        }
        const size_t space = line.find(' ');
        const std::string name = line.substr(0, space);
        const std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (name == "sequence") {
            char* end = nullptr;
            errno = 0;
            const unsigned long long n = std::strtoull(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || errno != 0 || n > UINT32_MAX ||
                !std::isdigit(uint8_t(value[0]))) {
                error = "its sequence \"" + value + "\" is not a number";
                return false;
            }
            d.sequence = uint32_t(n);
            sequence = true;
        } else if (name == "entry" || name == "mac") {
            const std::optional<AuditHash> h = hashFromHex(value);
            if (!h) {
                error = "its " + name + " is not 64 hex digits";
                return false;
            }
            if (name == "entry") {
                d.entryHash = *h;
                entry = true;
            } else {
                d.mac = *h;
                d.hasMac = true;
            }
        } else if (name == "time") {
            d.time = value;
        } else if (name == "kind") {
            d.seal = value == "seal";
        } else if (name == "of") {
            d.source = value;
        } else if (name == "taken") {
            d.taken = value;
        }
    }
    if (!header) {
        error = "it is empty";
        return false;
    }
    if (!sequence || (d.sequence != 0 && !entry)) {
        error = "it names no entry (a sequence and its entry hash)";
        return false;
    }
    return true;
}

bool auditDigest(const std::string& dataPath, AuditDigest& digest, std::string& error)
{
    using namespace engine;
    std::unique_ptr<Storage> storage = openStorage(dataPath, error);
    if (!storage)
        return false;
    const FileDef* trail = auditTrailIn(activeFiles());
    if (!trail || !storage->hasFile(*trail)) {
        error = dataPath + " has no audit trail";
        return false;
    }
    if (storage->sealTrail() != StorageStatus::Ok) {
        error = "cannot seal the audit trail: " + storage->lastError();
        return false;
    }
    if (!digestOf(*storage, *trail, digest, error))
        return false;
    digest.source = dataPath;
    return true;
}

namespace engine {
// The digest of the trail of an open storage (a backup file's), for the backup and restore code.
bool digestOfStorage(Storage& storage, AuditDigest& digest, std::string& error)
{
    const FileDef* trail = auditTrailIn(activeFiles());
    if (!trail || !storage.hasFile(*trail)) {
        digest = AuditDigest{};
        digest.taken = utcNow();
        return true;
    }
    return digestOf(storage, *trail, digest, error);
}

// The event a restore appends to the restored practice: the digest of the backup, kept as its text.
bool appendRestoreEvent(const std::string& dataPath, const AuditDigest& backupDigest, std::string& error)
{
    const std::string text = formatAuditDigest(backupDigest);
    AuditEvent event;
    event.subject = kRestoreSubject;
    event.action = "restore";
    event.hadBefore = false;
    event.after.assign(text.begin(), text.end());
    event.before = event.after;
    event.keepBefore = true;
    return appendAuditEvent(dataPath, event, error);
}
} // namespace engine

namespace {

// One pass over the trail in position order, and then over the records, collecting what verification
// finds.
class Verifier
{
public:
    Verifier(engine::Storage& storage, std::span<const FileDef> files, const FileDef& trail)
        : m_storage(storage), m_files(files), m_trail(trail)
    {}

    AuditVerification run(const std::vector<std::pair<std::string, AuditDigest>>& digests)
    {
        using namespace engine;
        // Entries the server committed and did not link yet are linked first; one that cannot is a note.
        if (m_storage.sealTrail() != StorageStatus::Ok)
            m_result.notes.push_back("the entries not yet linked could not be sealed: " +
                                     m_storage.lastError());
        // Named after the entries and records: what was done with the guards gone comes first.
        const std::vector<std::string> missingGuards = m_storage.missingTrailGuards();
        bool readable = false;
        if (m_storage.auditKeys(m_keys, readable) != StorageStatus::Ok)
            m_result.notes.push_back("the MAC keys could not be read: " + m_storage.lastError());
        m_keysReadable = readable;
        const StorageStatus st =
            m_storage.forEachRecord(m_trail, [&](const StoredRecord& row, std::span<const Bytes>) {
                entry(row);
                return true;
            });
        if (st != StorageStatus::Ok)
            return failed("cannot read the audit trail: " + m_storage.lastError());
        if (!records())
            return m_result;
        for (const std::string& guard : missingGuards)
            problem("the audit trail's guard " + guard +
                    " is missing: the trail could be changed or bypassed without a refusal");
        finish(digests);
        return m_result;
    }

private:
    struct Latest
    {
        uint32_t sequence = 0;
        bool exists = false;
        AuditHash hash{};
        RecordKey key;
        bool seen = false;
    };
    void problem(std::string text) { m_result.problems.push_back(std::move(text)); }

    AuditVerification failed(std::string text)
    {
        m_result.problems = {std::move(text)};
        return m_result;
    }

    void entry(const engine::StoredRecord& row)
    {
        AuditEntry e;
        std::string why;
        if (!decodeAuditEntry(row.record.data(), row.record.size(), e, why)) {
            ++m_result.entries;
            problem("audit entry at position " + std::to_string(row.position) + " is damaged: " + why);
            // The engine chains its next entry with the hash of the damaged bytes.
            m_previous = chainHashOf(row.record);
            m_chainHead = m_previous;
            return;
        }
        e.position = row.position;
        ++(e.isSeal() ? m_result.seals : m_result.entries);
        const std::string name = std::string(e.isSeal() ? "seal " : "audit entry ") +
                                 std::to_string(e.sequence) + " (position " + std::to_string(row.position) +
                                 ")";
        if (auditEntryHash(row.record) != e.entryHash)
            problem(name + " was changed after it was written: its hash does not match its contents");
        if (e.byServer())
            checkMac(e, name);
        if (e.isSeal())
            sealNumber(e, name);
        else
            sequence(e, name);
        time(e, name);
        if (e.action == "baseline" && e.file != 0) {
            if (m_began)
                problem(name + " is a baseline written after the trail began (after audit entry " +
                        std::to_string(m_firstSequence) +
                        "): the trail was started again over records it held");
        } else if (!m_began) {
            m_began = true;
            m_firstSequence = e.sequence;
        }
        chain(e, name);
        if (e.file == 0 && e.subject == kGuardsSubject && e.action == kGuardsAction)
            problem(name + ": the trail's guards (" + std::string(e.before.begin(), e.before.end()) +
                    ") were missing and were put back at " + e.time +
                    "; the trail or the records may have been changed before then");
        if (e.outside())
            problem(name + " records a write of the " +
                    recordLabel(e.file, e.recordPosition, {e.noteType, e.patient, e.day}) +
                    " outside the program, by the role " + e.role + " from " + e.clientAddress + " at " +
                    e.time);
        m_held.emplace(e.entryHash, e.mac);
        m_previous = e.entryHash;
        if (e.file != 0)
            record(e);
    }

    void checkMac(const AuditEntry& e, const std::string& name)
    {
        m_serverEntries = true;
        if (!m_keysReadable)
            return;
        const auto key =
            std::find_if(m_keys.begin(), m_keys.end(), [&](const auto& k) { return k.first == e.keyId; });
        if (key == m_keys.end()) {
            ++m_foreignKeys;
            return;
        }
        if (hmacSha256(key->second, e.entryHash.data(), e.entryHash.size()) != e.mac)
            problem(name + " does not carry this server's MAC: it was not written by the server");
        else
            ++m_macsChecked;
    }

    void sequence(const AuditEntry& e, const std::string& name)
    {
        const auto seen = m_positions.find(e.sequence);
        if (seen != m_positions.end()) {
            problem(name + " repeats the sequence of the entry at position " + std::to_string(seen->second));
        } else if (m_any && !e.byServer() && e.sequence <= m_highest) {
            // A server numbers its entries as they begin, and stores them as they commit: their positions
            // need not follow their numbers; a seal links them in the order of their numbers.
            problem(name + " goes back in the sequence (after audit entry " + std::to_string(m_highest) +
                    ")");
        } else if (m_any && !e.byServer() && e.sequence > m_highest + 1) {
            // A workstation's entries run on one by one; a server's may skip a number that a write which
            // was rolled back had taken.
            problem(m_highest + 2 == e.sequence
                        ? "audit entry " + std::to_string(m_highest + 1) + " is missing (before " + name + ")"
                        : "audit entries " + std::to_string(m_highest + 1) + " to " +
                              std::to_string(e.sequence - 1) + " are missing (before " + name + ")");
        }
        m_positions.emplace(e.sequence, e.position);
        m_highest = m_any ? std::max(m_highest, e.sequence) : e.sequence;
        m_any = true;
    }

    // Seals are numbered apart from the entries, in the order they are made; a number may be skipped (a
    // seal asked for by a write that was then refused), and a removed seal breaks the seals' chain.
    void sealNumber(const AuditEntry& e, const std::string& name)
    {
        if (m_lastSeal != 0 && e.sequence <= m_lastSeal)
            problem(name + " goes back in the seals' numbers (after seal " + std::to_string(m_lastSeal) +
                    ")");
        m_lastSeal = std::max(m_lastSeal, e.sequence);
    }

    void time(const AuditEntry& e, const std::string& name)
    {
        const std::optional<int64_t> t = timeOf(e.time);
        if (!t) {
            problem(name + " has no valid time (\"" + e.time + "\")");
            return;
        }
        if (m_lastTime && *t < *m_lastTime - int64_t(kAuditTimeToleranceSeconds) * 1000)
            problem(name + " is dated " + e.time + ", more than " +
                    std::to_string(kAuditTimeToleranceSeconds / 60) +
                    " minutes before the entry appended before it (" + m_lastTimeText + ")");
        m_lastTime = t;
        m_lastTimeText = e.time;
    }

    void chain(const AuditEntry& e, const std::string& name)
    {
        if (!e.byServer()) {
            if (e.previousHash != m_previous)
                problem(name + " does not follow the entry before it: the chain is broken");
            if (m_storage.serverWritesTrail() && m_serverEntries)
                problem(name + " was not written by the server, which writes this practice's trail: it was "
                               "added behind the server's back");
            m_chainHead = e.entryHash;
            return;
        }
        if (!e.isSeal()) {
            m_unsealed.emplace(e.sequence, e.entryHash);
            return;
        }
        if (e.previousHash != m_chainHead)
            problem(name + ", a seal, does not follow the seal or entry it links to: the chain is broken");
        m_chainHead = e.entryHash;
        std::vector<uint32_t> linked;
        if (!sealRuns(e.before, linked)) {
            problem(name + ", a seal, does not list the entries it links");
            return;
        }
        std::vector<uint8_t> hashes;
        hashes.reserve(linked.size() * 32);
        bool whole = true;
        for (uint32_t s : linked) {
            const auto it = m_unsealed.find(s);
            if (it == m_unsealed.end()) {
                whole = false;
                problem((m_sealed.count(s)
                             ? "audit entry " + std::to_string(s) + " is linked twice (again by "
                             : "audit entry " + std::to_string(s) + " is missing (linked by ") +
                        name + ")");
                continue;
            }
            hashes.insert(hashes.end(), it->second.begin(), it->second.end());
            m_unsealed.erase(it);
            m_sealed.insert(s);
        }
        if (whole && sha256(hashes.data(), hashes.size()) != e.afterHash)
            problem("the entries " + name + " links are not the ones it sealed");
    }

    void record(const AuditEntry& e)
    {
        Latest& l = m_records[{e.file, e.recordPosition}];
        const RecordKey key{e.noteType, e.patient, e.day};
        if (l.sequence != 0 && (e.hasBefore() != l.exists || (e.hasBefore() && e.beforeHash != l.hash)))
            problem(recordLabel(e.file, e.recordPosition, key) +
                    " was changed outside the program between audit entries " + std::to_string(l.sequence) +
                    " and " + std::to_string(e.sequence));
        l.sequence = e.sequence;
        l.exists = e.hasAfter();
        l.hash = e.afterHash;
        l.key = key;
    }

    // Every current note, exam and score against what the trail says it is. False when a file cannot be
    // read (the result then says so).
    bool records()
    {
        using namespace engine;
        for (const FileDef& file : m_files) {
            if (!isAuditedFile(file) || !m_storage.hasFile(file))
                continue;
            const StorageStatus fs = m_storage.forEachRecord(file, [&](const StoredRecord& row,
                                                                       std::span<const Bytes>) {
                const RecordKey key = keyOf(file, row.record);
                const auto it = m_records.find({file.number, row.position});
                if (it == m_records.end()) {
                    problem(recordLabel(file.number, row.position, key) +
                            " has no audit entry: it was written outside the program");
                    return true;
                }
                Latest& l = it->second;
                l.seen = true;
                if (!l.exists)
                    problem(recordLabel(file.number, row.position, key) + " was deleted by audit entry " +
                            std::to_string(l.sequence) + " but is there: written outside the program");
                else if (sha256(row.record.data(), row.record.size()) != l.hash)
                    problem(recordLabel(file.number, row.position, key) + " is not the version audit entry " +
                            std::to_string(l.sequence) + " wrote: it was changed outside the program");
                return true;
            });
            if (fs != StorageStatus::Ok) {
                failed("cannot read " + std::string(file.name) + ": " + m_storage.lastError());
                return false;
            }
        }
        for (const auto& [where, l] : m_records) {
            if (l.exists && !l.seen)
                problem(recordLabel(where.first, where.second, l.key) + " written by audit entry " +
                        std::to_string(l.sequence) + " is gone: it was deleted outside the program");
        }
        return true;
    }

    void finish(const std::vector<std::pair<std::string, AuditDigest>>& digests)
    {
        if (!m_unsealed.empty()) {
            const std::string count = std::to_string(m_unsealed.size());
            m_result.notes.push_back(m_storage.serverWritesTrail()
                                         ? count +
                                               " entries written since the last seal are not linked yet (the "
                                               "newest: audit entry " +
                                               std::to_string(m_unsealed.rbegin()->first) + ")"
                                         : count +
                                               " entries written on a server were never linked by a seal "
                                               "(the newest: audit entry " +
                                               std::to_string(m_unsealed.rbegin()->first) +
                                               "); their removal could not be seen");
        }
        if (m_serverEntries) {
            m_result.macsChecked = m_keysReadable && m_macsChecked > 0;
            if (!m_keysReadable)
                m_result.notes.push_back(
                    "the MACs of the server's entries were not checked: only the practice's "
                    "owner role can read the key; run verify as that role to check them");
            if (m_foreignKeys > 0)
                m_result.notes.push_back(std::to_string(m_foreignKeys) +
                                         " entries carry MACs of a key this server does not hold (written "
                                         "before the practice was copied or restored here): checked by the "
                                         "chain only");
        }
        // A digest names its entry by hash: the trail holds it exactly when an entry has that hash (and MAC).
        for (const auto& [name, d] : digests) {
            if (d.sequence == 0)
                continue;
            const auto range = m_held.equal_range(d.entryHash);
            const bool held = std::any_of(range.first, range.second,
                                          [&](const auto& h) { return !d.hasMac || h.second == d.mac; });
            if (held)
                continue;
            if (m_result.firstDigestNotHeld.empty())
                m_result.firstDigestNotHeld = name;
            problem("the trail does not hold the entry of the digest " + name + ": " +
                    (d.seal ? "seal " : "audit entry ") + std::to_string(d.sequence) + " of " +
                    (d.time.empty() ? std::string("then") : d.time) +
                    " is gone: the trail was cut short, dropped and started again, or replaced by an older "
                    "backup");
        }
    }

    engine::Storage& m_storage;
    std::span<const FileDef> m_files;
    const FileDef& m_trail;
    AuditVerification m_result;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> m_keys;
    bool m_keysReadable = false;
    size_t m_macsChecked = 0;
    size_t m_foreignKeys = 0;
    bool m_serverEntries = false;
    // The sequence.
    bool m_any = false;
    uint32_t m_highest = 0;
    std::map<uint32_t, uint32_t> m_positions; // sequence -> the first position holding it
    uint32_t m_lastSeal = 0;
    std::multimap<AuditHash, AuditHash> m_held; // entry hash -> MAC (zeros for a workstation's entry)
    // The time of the entry appended last.
    std::optional<int64_t> m_lastTime;
    std::string m_lastTimeText;
    // Baselines come first.
    bool m_began = false;
    uint32_t m_firstSequence = 0;
    // The chain: the hash of the entry at the position before, and of the last entry that carries the
    // chain (a workstation's entry or a seal); the server's entries that no seal has linked yet.
    AuditHash m_previous{};
    AuditHash m_chainHead{};
    std::map<uint32_t, AuditHash> m_unsealed;
    std::set<uint32_t> m_sealed;
    std::map<std::pair<int16_t, uint32_t>, Latest> m_records;
};

} // namespace

AuditVerification verifyAuditTrail(const std::string& dataPath,
                                   const std::vector<std::pair<std::string, AuditDigest>>& digests)
{
    using namespace engine;
    AuditVerification result;
    std::string error;
    std::unique_ptr<Storage> storage = openStorage(dataPath, error);
    if (!storage) {
        result.problems.push_back(error);
        return result;
    }
    const std::span<const FileDef> files = activeFiles();
    const FileDef* trail = auditTrailIn(files);
    if (!trail || !storage->hasFile(*trail)) {
        result.problems.push_back(dataPath + " has no audit trail");
        return result;
    }
    return Verifier(*storage, files, *trail).run(digests);
}

std::vector<std::string> verifyAuditTrail(const std::string& dataPath)
{
    return verifyAuditTrail(dataPath, {}).problems;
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
    if (!storage->hasFile(*trail)) {
        if (storage->prepareFiles(files) != StorageStatus::Ok) {
            error = "cannot prepare the tables: " + storage->lastError();
            return false;
        }
        if (writeBaseline(*storage, files, error) != StorageStatus::Ok)
            return false;
    }
    AuditEntry e;
    e.subject = event.subject;
    e.action = event.action;
    if (event.hadBefore) {
        e.flags |= kAuditHasBefore;
        e.beforeHash = sha256(event.before.data(), event.before.size());
    }
    if (event.keepBefore) {
        e.flags |= kAuditKeptBefore;
        e.before = event.before;
    }
    if (event.hasAfter) {
        e.flags |= kAuditHasAfter;
        e.afterHash = sha256(event.after.data(), event.after.size());
    }
    if (appendEvent(*storage, *trail, e) != StorageStatus::Ok) {
        error = "cannot append to the audit trail of " + dataPath + ": " + storage->lastError();
        return false;
    }
    return true;
}

} // namespace pdb
