// The server's notices of exam changes, inside the engine: what a committed write of an exam tells, the
// statement that tells it after the write's commit, the trigger of older practices that told it inside
// the writing transaction (and its removal), and whether a notice came from a connection of this process.
#pragma once

#include "key_codec.h"
#include "pdb/schema.h"

#include <string>
#include <vector>

namespace pdb::engine {

// The payloads (exam_changes.h) that a committed write of `file` tells: none for any file but the exams
// file; otherwise one for the record before (`before`, null for an add) and one for the record after
// (`after`, null for a delete) when that record is a saved exam (exam flag 16 clear), the same payload
// once.
std::vector<std::string> examChangePayloads(const FileDef& file, const Bytes* before, const Bytes* after);

// The statement that sends the payloads of one write (its parameter: the payloads joined by commas), in
// a transaction of its own that does not wait for its commit to reach the disk. `unlessOldTrigger`: it
// sends nothing while the exams table carries the trigger of older practices (which told the write
// itself), so that a storage that found the trigger at its open tells again once the owner removed it.
std::string examChangeNoticeSql(bool unlessOldTrigger);

// One row of two booleans about the practice's exams table: whether it carries the trigger that older
// practices told their exam changes with (a NOTIFY inside every writing transaction), and whether this
// connection's role may remove it (it owns the table). Both false when there is no exams table.
std::string oldNoticeTriggerSql();

// The statements that remove that trigger and its function (only the table's owner may), giving up when
// the table cannot be had within a short lock wait.
std::string dropOldNoticeTriggerSql();

// Whether `pid` is the server process of a connection this process has open (kept by the client library
// binding, pg_client.cpp). 0 never is.
bool isOwnServerProcess(int pid);

} // namespace pdb::engine
