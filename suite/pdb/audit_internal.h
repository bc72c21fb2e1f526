// The engine's side of the audit trail (audit.h): building an entry for a write and appending it inside
// the write's own transaction.
#pragma once

#include "audit.h"
#include "schema.h"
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
// The files whose writes are audited: notes, exams and scores.
bool isAuditedFile(const FileDef& file);
// False only while a benchmark has turned the trail off.
bool auditEnabled();

// The entry of one write of an audited file: `before` null for an add, `after` null for a delete. An
// empty action is the write's own ("add", "rewrite", "move", "delete").
AuditEntry entryForWrite(const FileDef& file, uint32_t position, const Bytes* before, const Bytes* after,
                         const std::string& action);

// Appends the entry to the trail inside the caller's write transaction: names the acting user, the
// workstation, program and account and the time, takes the chain (the server makes other writers wait
// for it until this transaction ends), and gives the entry the next sequence number and the hash of the
// entry before it.
StorageStatus appendEntry(Storage& storage, const FileDef& trail, AuditEntry& entry);

// Writes a "baseline" entry for every record of the audited files when the trail holds no entry yet: a
// database that held records before it had a trail starts it with their current versions. Runs its own
// write transaction.
StorageStatus writeBaseline(Storage& storage, std::span<const FileDef> files, std::string& error);

} // namespace pdb::engine
