// Creating and checking a practice database folder, for pdbtool and tests; C++ companions of pdb.h.
#pragma once

#include "pdb_export.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pdb {

// The database file inside a data folder.
PDB_EXPORT std::string databaseFilePath(const std::string& folder);

// Creates an empty practice database (every table of activeFiles()) in `folder`, creating the folder when
// missing. Refuses, returning false with `error` set, when the folder already holds a database file or
// anything fails on the way; a failed creation removes the file it began.
PDB_EXPORT bool createPracticeDatabase(const std::string& folder, std::string& error);
// The same, for callers that need no reason.
PDB_EXPORT bool createPracticeDatabase(const std::string& folder);

// Checks the practice database of `folder`: SQLite's own integrity check, then for every file of
// activeFiles() that its table exists, that each record has its file's length (fixed files) or a length
// that agrees with its contents (variable files), and that each stored key matches the record's bytes.
// Returns the problems found, one line each; empty when the database is sound. A database that cannot be
// opened is one problem.
PDB_EXPORT std::vector<std::string> checkPracticeDatabase(const std::string& folder);

// The storage's own text of the session's last storage failure (error 20, 22, 23), empty when none.
PDB_EXPORT std::string lastStorageError(uint16_t session);

} // namespace pdb
