// Administration of practice databases, the C++ companion of pdb.h: creating, checking, copying, backing
// up and restoring them, and what the engine can say about a data path or a failure.
//
// A data path is a folder (the SQLite database practice.db inside it) or a PostgreSQL connection URI
// ("postgresql://user@host:port/database?sslmode=verify-full"; also "postgres://") naming a database that
// exists on the server. A URI never carries a password: one that does is refused.
#pragma once

#include "pdb/pdb_export.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pdb {

struct AuditDigest; // audit.h

// The database file inside a data folder.
PDB_EXPORT std::string databaseFilePath(const std::string& folder);

// True when the data path is a server URI rather than a folder.
PDB_EXPORT bool isServerDataPath(const std::string& dataPath);
// True when the data path is a server URI that carries a password: in its user information
// ("user:secret@host") or in a parameter whose name, in any case and percent-decoded, contains
// "password". Such a URI is never used, and never shown.
PDB_EXPORT bool serverUriCarriesPassword(const std::string& dataPath);

// True when the data path is a keyword/value connection string ("host=dbserver dbname=practice ..."). It
// is never a data path: every function here refuses it without using or showing it (it may hold a
// password), and no folder is made of it.
PDB_EXPORT bool isConnectionStringDataPath(const std::string& dataPath);

// Whether this process may connect to a server on another computer without a verified certificate
// (sslmode other than verify-full or verify-ca); by default it may not, and such a URI is refused before
// anything is sent. A URI whose hosts are all this computer (Unix sockets, localhost, loopback addresses)
// is never refused for its mode.
PDB_EXPORT void setUnverifiedServersAllowed(bool allow);

// True when the data path holds a practice database: a folder with practice.db, a server database with
// the practice tables. False also when the server cannot be reached (then `error` says why).
PDB_EXPORT bool hasPracticeDatabase(const std::string& dataPath, std::string& error);

// Removes the practice database of the data path (the database files, or the practice tables of the
// server database); false with `error` set when that fails. A path without one is left alone (true).
PDB_EXPORT bool removePracticeDatabase(const std::string& dataPath, std::string& error);

// Copies every record of every file of activeFiles() from the practice database at `from` to a new
// one at `to` (either a folder or a URI), each at the position it had, with each file's position mark, in
// one transaction: afterwards `to` holds all of it or nothing of it. Refuses a `to` that holds a practice
// database already. False with `error` set on failure. `copied` counts the records.
PDB_EXPORT bool copyPracticeDatabase(const std::string& from, const std::string& to, std::size_t& copied,
                                     std::string& error);

// Compares two practice databases record by record, file by file: positions, record bytes, stored keys
// and position marks. Returns the differences, one line each (at most a few per file, then a count);
// empty when they hold the same. A database that cannot be opened is one difference.
PDB_EXPORT std::vector<std::string> comparePracticeDatabases(const std::string& first,
                                                             const std::string& second);

// One record for addRecords: its data file and its whole bytes (a variable-length record's length comes
// from its contents, as for PDB_AddRec).
struct RecordToAdd
{
    int16_t file = 0;
    std::vector<uint8_t> bytes;
};

// Adds the records to the practice database at the data path in one write transaction: all of them or,
// on the first refusal, none (the database is left as it was). Each record is checked as PDB_AddRec
// checks it (a file of activeFiles(), the length limit, unique keys); records of the audit trail (file 900),
// which only the engine writes, are refused. False with `error` set on failure;
// `failedIndex` is then the index of the refused record, or records.size() when the failure was not one
// record's (no database, commit failed). Locks are not taken: new positions are nobody else's.
PDB_EXPORT bool addRecords(const std::string& dataPath, const std::vector<RecordToAdd>& records,
                           std::size_t& failedIndex, std::string& error);

// Backs up the practice database at `source` (a folder or a URI) into a new file `backupFile` (refused when
// it exists), made for the owner only (0600): one SQLite database file holding one consistent state of
// the practice, taken while other sessions go on reading and writing. A folder is copied with SQLite's
// online backup under one read snapshot; a server's records are copied under one repeatable-read snapshot.
// The copy is then checked (as checkPracticeDatabase) and compared record by record with the snapshot it
// was taken from; any problem or difference fails the backup and removes the file. `records` counts the
// records of the copy. False with `error` set on failure.
PDB_EXPORT bool backupPracticeDatabase(const std::string& source, const std::string& backupFile,
                                       std::size_t& records, std::string& error);
// The same, also giving the digest of the audit trail the backup holds (audit.h), which the backup proves
// and a practice keeps elsewhere. On a server the entries committed so far are sealed before the snapshot.
PDB_EXPORT bool backupPracticeDatabase(const std::string& source, const std::string& backupFile,
                                       std::size_t& records, std::string& error, AuditDigest& digest);

// Restores a backup file into the data path `destination`: checks the backup, then copies it in one
// transaction and compares the two record by record. Refuses a destination that holds a practice database
// unless `replace`, which removes that practice first (no workstation may use it meanwhile). False with
// `error` set on failure.
// When the practice files have an audit trail, the restored practice's trail then records the restore in
// an event that keeps the backup's digest (audit.h); `backupDigest` is that digest.
PDB_EXPORT bool restorePracticeDatabase(const std::string& backupFile, const std::string& destination,
                                        bool replace, std::size_t& records, std::string& error);
PDB_EXPORT bool restorePracticeDatabase(const std::string& backupFile, const std::string& destination,
                                        bool replace, std::size_t& records, std::string& error,
                                        AuditDigest& backupDigest);

// The reason the last PDB_InitDataBase of this process gave an answer other than 1; empty after success.
PDB_EXPORT std::string lastInitError();

// Creates an empty practice database (every table of activeFiles()) at the data path: in a folder
// (created when missing), or in the server database the URI names. Refuses, returning false with `error`
// set, when the path already holds a practice database or anything fails on the way; a failed creation
// removes what it began.
PDB_EXPORT bool createPracticeDatabase(const std::string& dataPath, std::string& error);
// Makes a data folder (and its missing parents) for the owner only, 0700 whatever the umask; with
// `shareWithGroup` the folder itself is 02770, and the engine then makes its files 0660 in it. A folder
// that exists is left as it is. False with `error` set on failure.
PDB_EXPORT bool makeDataFolder(const std::string& folder, bool shareWithGroup, std::string& error);
// Warnings about a data folder whose folder, database or lock files other accounts can read (or its group,
// when the folder is not shared with a group); empty when they are private, and for a server URI.
PDB_EXPORT std::vector<std::string> exposedDataFiles(const std::string& dataPath);

// The same, for callers that need no reason.
PDB_EXPORT bool createPracticeDatabase(const std::string& dataPath);

// The rights of the practice's own role `role` on a server practice (doc/audit-trail.md, "The server's
// rights"): its records and the engine's bookkeeping, the audit trail only to read, the two functions of the
// trail it calls, nothing else; as SQL for the owner of the practice's tables to run. False with `error`
// for a data folder (which has no roles) or when the server cannot be asked.
PDB_EXPORT bool practiceRoleGrants(const std::string& dataPath, const std::string& role, std::string& sql,
                                   std::string& error);
// Gives the role those rights, connected as the owner of the practice's tables. False with `error` (the
// server's refusal: no such role, not the owner) on failure.
PDB_EXPORT bool grantPracticeRole(const std::string& dataPath, const std::string& role, std::string& error);

// Checks the practice database at the data path: the backend's own check (SQLite's integrity check; on
// a server, invalid indexes and the practice mark), then for every file of
// activeFiles() that its table exists, that each record has its file's length (fixed files) or a length
// that agrees with its contents (variable files), and that each stored key matches the record's bytes.
// Returns the problems found, one line each; empty when the database is sound. A database that cannot be
// opened is one problem.
PDB_EXPORT std::vector<std::string> checkPracticeDatabase(const std::string& dataPath);

// The storage's own text of the session's last storage failure (error 20, 22, 23), empty when none.
PDB_EXPORT std::string lastStorageError(uint16_t session);

} // namespace pdb
