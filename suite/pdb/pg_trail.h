// The audit trail a PostgreSQL server writes itself: the SQL of its tables, functions and triggers, and of
// the rights of the practice's role. The server backend (pg_storage.cpp) runs it.
//
// Owned by the role that owns the practice's tables, and run with its rights (SECURITY DEFINER, with a
// fixed search path):
// - pdb_audit_row(): the trigger function of each audited table (f42, f113, f120), AFTER INSERT, UPDATE or
//   DELETE of each row. It appends the row's entry: the server takes its number (pdb_audit_entry_seq), its
//   position, its time (clock_timestamp() in UTC), the role the session acts as and the client's address;
//   the program's claims (user, workstation, program, account, action) come from the setting pdb.audit of
//   the write's transaction, which the engine sets; a write without them is recorded as "outside the
//   program". A MAC (HMAC-SHA256 of the entry's hash under a key in pdb_audit_key, which only the owner
//   reads) proves the entry is the server's. The entry is not linked to the one before it.
// - pdb_audit_seal(force): links the entries committed since the last seal, in the order of their numbers,
//   with one seal entry (numbered apart, pdb_audit_seal_seq) that carries the hash of their hashes and the
//   hash of the seal before it. It seals the positions up to a mark it took one round before, once every
//   transaction that could hold one of them has ended (pdb_audit_head keeps the mark and the xmax of its
//   round), so an entry that commits late is never passed over and no waiting list is kept. The engine
//   asks with its audited writes (a round at most every kSealAfterMs, giving way to a seal under way);
//   verification, digests and backups ask with force, which waits for the writes under way.
// - pdb_audit_event(entry): appends a program's event (file 0).
// - pdb_audit_baseline(claims): a baseline entry of every record when the trail begins over records.
// - pdb_audit_put(...), pdb_audit_seal_round(): build and store one entry, seal one round (callable by the
//   functions above only).
// Tables: pdb_audit_key (the MAC keys), pdb_audit_head (the seals' state), pdb_audit_server (made last: the
// mark that the server writes the trail); none of them readable by the practice's role.
#pragma once

#include "pdb/schema.h"

#include <cstdint>
#include <span>
#include <string>

namespace pdb::engine::pgtrail {

// The advisory lock key of a seal under way (no record or file lock key has bits 32-39 set).
constexpr int64_t kSealLockKey = int64_t((uint64_t(uint16_t(kAuditFileNumber)) << 40) | (uint64_t(3) << 32));
// A waiting entry is sealed by the first audited write after this many milliseconds.
constexpr int kSealAfterMs = 250;

// The statements that make (or make again) the server's trail in the schema `schema` (an identifier as
// quote_ident gives it; `schemaLiteral` its name as quote_literal gives it) for the audited files among
// `files`, whose trail table's position sequence is `sequence` (a literal as quote_literal gives it).
// `headHex` is the hex of the hash the first seal links to. Idempotent; tables and keys already there are
// kept.
std::string installSql(const std::string& schema, const std::string& schemaLiteral,
                       const std::string& sequence, std::span<const FileDef> files,
                       const std::string& headHex);

// The rights of the practice's role `role` (an identifier as quote_ident gives it) on the practice in
// `schema`: its records and bookkeeping, the trail read-only, the two functions it calls, nothing else.
std::string grantsSql(const std::string& schema, const std::string& role);

// The names of the guards of the server's trail that the catalog lacks: a query returning one row per
// missing name, for the audited tables among `files` that exist.
std::string missingGuardsSql(std::span<const FileDef> files);

} // namespace pdb::engine::pgtrail
