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

#include "pdb_export.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pdb {

using AuditHash = std::array<uint8_t, 32>;

// SHA-256 of the bytes.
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
// For benchmarks only: false stops the engine from appending entries (a trail with gaps fails
// verification). True again restores it.
PDB_EXPORT void setAuditEnabledForBenchmark(bool enabled);

// Entry flags.
enum : uint8_t {
    kAuditHasBefore = 1, // there was a record before the write (beforeHash is its hash)
    kAuditHasAfter = 2,  // there is a record after it (afterHash)
    kAuditKeptBefore = 4 // the version before the write is kept in the entry
};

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
    AuditHash beforeHash{};
    AuditHash afterHash{};
    AuditHash previousHash{};
    AuditHash entryHash{};
    std::vector<uint8_t> before; // the kept version before the write

    bool hasBefore() const { return flags & kAuditHasBefore; }
    bool hasAfter() const { return flags & kAuditHasAfter; }
};

// The entry's bytes as stored, and back. decodeAuditEntry is false (with `error`) for bytes that are not
// a whole entry.
PDB_EXPORT std::vector<uint8_t> encodeAuditEntry(const AuditEntry& entry);
PDB_EXPORT bool decodeAuditEntry(const uint8_t* bytes, std::size_t length, AuditEntry& out, std::string& error);
// The hash an entry's bytes chain with: SHA-256 of the encoded entry with its entryHash field zero.
PDB_EXPORT AuditHash auditEntryHash(const std::vector<uint8_t>& encoded);

// Every entry of the trail of the data path, oldest first. False with `error` set when the database or
// its trail cannot be read, or an entry does not decode.
PDB_EXPORT bool readAuditTrail(const std::string& dataPath, std::vector<AuditEntry>& entries,
                               std::string& error);

// Checks the trail of the data path: every entry decodes and its hash is right, the sequence runs 1, 2, 3
// without a gap, each entry names the hash of the one before it; and every record of the audited files is
// the one its latest entry wrote (its after-hash), with no record gone that an entry left in place and no
// record without an entry. Returns the problems, the first one first, each naming the entry or record;
// empty when the trail is whole.
PDB_EXPORT std::vector<std::string> verifyAuditTrail(const std::string& dataPath);

// A change the program made outside the database (settings, the practice's users), appended to the trail
// of the data path in a transaction of its own: file 0, with `subject` saying what changed.
struct AuditEvent
{
    std::string subject; // at most 31 bytes: "condition codes", "user ADA", ...
    std::string action;  // at most 15 bytes: "change", "login", "add user", "rights", ...
    std::vector<uint8_t> before; // the text before the change, and after it (only their hashes are
    std::vector<uint8_t> after;  // stored, and `before` itself when keepBefore)
    bool hadBefore = true;
    bool hasAfter = true;
    bool keepBefore = false;
};
PDB_EXPORT bool appendAuditEvent(const std::string& dataPath, const AuditEvent& event, std::string& error);

} // namespace pdb
