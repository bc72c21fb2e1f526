// The audit trail: who changed which clinical record, when, and proof that nothing was changed behind the
// program's back.
//
// Every write of an audited file (notes 42, exams 113, scores 120) through the engine appends one entry to
// the audit trail (file 900) in the same transaction as the write, so there is never a write without its
// entry or an entry without its write. An entry names the time (UTC), the practice user and the override
// user, the workstation, program and account, the file, record and action, the SHA-256 of the record
// before and after the write, and the hash of the entry before it, so that the entries form one chain.
// It keeps the record's version before the write, so that every earlier version can be shown and
// written back. Changes made outside the database (the condition codes, the practice's users) are
// appended as events (appendAuditEvent). No PDB_* call adds, rewrites or deletes an entry, and the storage
// refuses updates and deletes of the trail's table (doc/audit-trail.md).
#pragma once

#include "pdb/pdb_export.h"
#include "pdb/practice_files.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pdb {

using AuditHash = std::array<uint8_t, 32>;

// SHA-256 of the bytes (with the processor's SHA instructions where it has them).
PDB_EXPORT AuditHash sha256(const void* data, std::size_t length);
// Lower-case hex of a hash.
PDB_EXPORT std::string hexOf(const AuditHash& hash);

// Who acts, as the program knows it at the moment of a write. Both are practice user ids; empty when
// there is none (a tool run without a practice login; no override).
struct AuditActor
{
    std::string user;
    std::string overrideUser;
};

// The program's source of the acting user, asked once per audited write (under the engine's lock: it
// must not call the engine). Without one, entries name no practice user (the account still says who ran
// the program).
PDB_EXPORT void setAuditActorSource(std::function<AuditActor()> source);
// The program named in the entries: the executable's name unless set.
PDB_EXPORT void setAuditProgram(const std::string& program);
// Names the action of the session's next write ("reserve", "release", "append", "addendum", "sign",
// "restore", ...), at most 15 bytes. Any add, rewrite or delete of the session takes it, whether it
// succeeds or not; without one an entry says "add", "rewrite", "move" (a rewrite that changed the
// record's patient or date) or "delete".
PDB_EXPORT void setNextAuditAction(uint16_t session, const char* action);

// Entry flags.
enum : uint8_t {
    kAuditHasBefore = 1,  // there was a record before the write (beforeHash is its hash)
    kAuditHasAfter = 2,   // there is a record after it (afterHash)
    kAuditKeptBefore = 4, // the version before the write is kept in the entry
    kAuditOutside = 8     // a server entry of a write that did not come through the engine
};

// Who wrote an entry, and so its layout. A workstation's engine chains its entry at once to the entry
// before it (396-byte fixed part); a server writes its entries itself, with the role and client address it
// saw and a keyed MAC, and links them in batches by seal entries (512-byte fixed part). The lengths of
// both fixed parts are in the data dictionary (practice_files.h).
enum : uint8_t { kAuditFormatWorkstation = 0, kAuditFormatServer = 2 };
// The action of a server's seal entry, which links the entries it names into the chain.
constexpr const char* kAuditSealAction = "seal";

// One entry, decoded.
struct AuditEntry
{
    uint32_t position = 0; // the entry's own position in the trail
    uint32_t sequence = 0;
    std::string time; // "YYYY-MM-DDTHH:MM:SS.mmmZ"
    std::string user;
    std::string overrideUser;
    std::string workstation;
    std::string program;
    std::string account;
    int16_t file = 0; // 0: a change outside the database (subject says what)
    int16_t noteType = 0;
    std::string action;
    uint32_t recordPosition = 0;
    uint32_t patient = 0;
    uint32_t day = 0;
    uint32_t fromDay = 0;
    std::string subject;
    uint8_t flags = 0;
    uint8_t format = kAuditFormatWorkstation;
    AuditHash beforeHash{};
    AuditHash afterHash{};
    AuditHash previousHash{};
    AuditHash entryHash{};
    std::vector<uint8_t> before; // the kept version before the write (a seal: the sequences it links)
    // Server entries only: what the server saw, and its MAC of entryHash with key keyId.
    std::string role;
    std::string clientAddress;
    uint32_t keyId = 0;
    AuditHash mac{};

    bool hasBefore() const { return flags & kAuditHasBefore; }
    bool hasAfter() const { return flags & kAuditHasAfter; }
    bool outside() const { return flags & kAuditOutside; }
    bool byServer() const { return format == kAuditFormatServer; }
    bool isSeal() const { return byServer() && file == 0 && action == kAuditSealAction; }
};

// The entry's bytes as stored (in the layout of its format), and back. decodeAuditEntry is false (with
// `error`) for bytes that are not a whole entry.
PDB_EXPORT std::vector<uint8_t> encodeAuditEntry(const AuditEntry& entry);
PDB_EXPORT bool decodeAuditEntry(const uint8_t* bytes, std::size_t length, AuditEntry& out,
                                 std::string& error);
// The hash an entry's bytes chain with: SHA-256 of the encoded entry with its entryHash field (and a
// server entry's MAC) zero.
PDB_EXPORT AuditHash auditEntryHash(const std::vector<uint8_t>& encoded);
// HMAC-SHA256 of the data with the key (RFC 2104), as a server computes a server entry's MAC of its hash.
PDB_EXPORT AuditHash hmacSha256(const std::vector<uint8_t>& key, const void* data, std::size_t length);

// Every entry of the trail of the data path, in the order it was appended (by position). An entry that
// does not decode is left out and named in `damaged` (its position and why); the rest are read past it.
// False with `error` set when the database or its trail cannot be read.
struct DamagedAuditEntry
{
    uint32_t position = 0;
    std::string reason;
};
PDB_EXPORT bool readAuditTrail(const std::string& dataPath, std::vector<AuditEntry>& entries,
                               std::vector<DamagedAuditEntry>& damaged, std::string& error);
// The same, false also when an entry is damaged (`error` names the first).
PDB_EXPORT bool readAuditTrail(const std::string& dataPath, std::vector<AuditEntry>& entries,
                               std::string& error);

// A small text that proves later that the trail only grew: the newest entry that links everything before
// it (on a server its latest seal) by sequence, entry hash and time, and on a server its MAC. Kept where
// the workstations cannot write, it catches a trail cut short, dropped and started again, or replaced by
// an older backup (verifyAuditTrail with digests).
struct AuditDigest
{
    uint32_t sequence = 0; // 0: the trail was empty
    bool seal = false;     // the number is a seal's (a server numbers its seals apart from its entries)
    AuditHash entryHash{};
    std::string time;
    bool hasMac = false;
    AuditHash mac{};
    std::string source; // the data path it was taken of, for people
    std::string taken;  // when it was taken, UTC
};
// The digest's text ("pellara audit digest" and one "name value" line per field) and back; parse is false
// (with `error`) for text that is not a digest.
PDB_EXPORT std::string formatAuditDigest(const AuditDigest& digest);
PDB_EXPORT bool parseAuditDigest(const std::string& text, AuditDigest& digest, std::string& error);
// The digest of the trail of the data path as it is now; on a server the entries committed so far are
// sealed first. False with `error` when the trail cannot be read.
PDB_EXPORT bool auditDigest(const std::string& dataPath, AuditDigest& digest, std::string& error);

// How far an entry's time may lie before the entry appended before it (workstation clocks differ) before
// verification names it.
constexpr int kAuditTimeToleranceSeconds = 300;

struct AuditVerification
{
    std::vector<std::string> problems; // the first one first; empty when the trail verifies
    std::vector<std::string> notes;    // what was not or could not be checked
    std::size_t entries = 0;           // of writes and events
    std::size_t seals = 0;             // a server's seals, which link them
    bool macsChecked = false;          // a server's MACs were checked (only its owner role can read the key)
    // The first digest (by its name in the call) whose entry the trail does not hold; empty when it holds
    // all.
    std::string firstDigestNotHeld;
};

// Checks the trail of the data path:
// - every entry decodes and its hash is its bytes'; on a server, run as the owner role, its MAC too;
// - the sequence: a workstation's entries run on one by one (a gap is an entry missing), no sequence is
//   used twice or goes back; entry times do not go back by more than kAuditTimeToleranceSeconds; baseline
//   entries only at the start;
// - the chain: each workstation entry names the hash of the entry before it, each seal the seal (or
//   workstation entry) before it, and the hash of the entries it links, which must all be there;
// - the records: every note, exam and score is the version its latest entry wrote, with no record gone
//   that an entry left in place and no record without an entry, and no write outside the program;
// - the append-only triggers (and on a server the triggers that write the entries) are in place;
// - each digest's entry is in the trail with that hash (and MAC).
// `digests` pairs a name (a file name) with each digest.
PDB_EXPORT AuditVerification verifyAuditTrail(
    const std::string& dataPath, const std::vector<std::pair<std::string, AuditDigest>>& digests);
// The problems alone, without digests.
PDB_EXPORT std::vector<std::string> verifyAuditTrail(const std::string& dataPath);

// A change the program made outside the database (settings, the practice's users), appended to the trail
// of the data path in a transaction of its own: file 0, with `subject` saying what changed.
struct AuditEvent
{
    std::string subject;         // at most 31 bytes: "condition codes", "user ADA", ...
    std::string action;          // at most 15 bytes: "change", "login", "add user", "rights", ...
    std::vector<uint8_t> before; // the text before the change, and after it (only their hashes are
    std::vector<uint8_t> after;  // stored, and `before` itself when keepBefore)
    bool hadBefore = true;
    bool hasAfter = true;
    bool keepBefore = false;
};
PDB_EXPORT bool appendAuditEvent(const std::string& dataPath, const AuditEvent& event, std::string& error);

} // namespace pdb
