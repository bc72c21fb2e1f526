// The engine's side of the audit trail (audit.h): building an entry for a write and appending it inside
// the write's own transaction.
#pragma once

#include "pdb/audit.h"
#include "pdb/schema.h"
#include "storage.h"

#include <initializer_list>
#include <span>
#include <string>
#include <utility>

namespace pdb {
// SHA-256 of the parts, one after the other (sha256.cpp).
AuditHash sha256Parts(std::initializer_list<std::pair<const void*, std::size_t>> parts);
} // namespace pdb

namespace pdb::engine {

// The trail among the files, or null: a table of files without one audits nothing.
const FileDef* auditTrailIn(std::span<const FileDef> files);
// False only while a benchmark has turned the trail off.
bool auditEnabled();

// Appends the entry to the trail inside the caller's write transaction, where the engine appends the
// trail itself (not Storage::serverWritesTrail()): names the acting user, the workstation, program and
// account and the time, takes the chain (a server makes other writers wait for it until this transaction
// ends), and gives the entry the sequence after the highest one in the trail and the hash of the entry
// appended before it (the last by position).
StorageStatus appendEntry(Storage& storage, const FileDef& trail, AuditEntry& entry);
// The same for the entry of one write of the audited `file` at `position`, made in the same transaction:
// `before` null for an add, `after` null for a delete. An empty action is the write's own ("add",
// "rewrite", "move", "delete").
StorageStatus appendWriteEntry(Storage& storage, const FileDef& trail, const FileDef& file, uint32_t position,
                               const Bytes* before, const Bytes* after, const std::string& action);

// What the program claims about a write, for a server that writes the entry itself: the acting user and
// the override user, the workstation, program and account (the entry's bytes 32 to 191), then the action
// (16 bytes; zero: the write's own). kAuditContextLength bytes.
constexpr std::size_t kAuditContextLength = 176;
Bytes auditContext(const std::string& action);

// Writes a "baseline" entry for every record of the audited files when the trail holds no entry yet: a
// database that held records before it had a trail starts it with their current versions. Runs its own
// write transaction. Nothing to do where the server writes the trail (it writes its own baseline).
StorageStatus writeBaseline(Storage& storage, std::span<const FileDef> files, std::string& error);

// At an open: puts back the trail's guards that are missing, as far as this connection may
// (Storage::repairTrail), and appends an event naming them, so that it is said once and stays said.
// Failures to put back are not failures of the open (verification names what is missing).
void repairTrailGuards(Storage& storage, std::span<const FileDef> files);

// The digest of the trail of an open storage (a backup's): its sequence 0 when there is no trail. False
// with `error` when the trail cannot be read.
bool digestOfStorage(Storage& storage, AuditDigest& digest, std::string& error);
// Appends to the practice at the data path the event of its restore from a backup, which keeps the
// backup's digest as its text.
bool appendRestoreEvent(const std::string& dataPath, const AuditDigest& backupDigest, std::string& error);

} // namespace pdb::engine
