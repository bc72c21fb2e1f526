// The practice database engine: numbered data files of fixed- or variable-length records, read and
// written through numbered keys, in sessions that lock each other's records. The exported names are
// the suite's own. Every call leaves its outcome in the session's three last numbers (result, error,
// file), read back with PDB_GetLastResultNum, PDB_GetLastErrorNum and PDB_GetLastFileNum.
#pragma once

#include "pdb/pdb_export.h"

#include <cstdint>

extern "C" {

// Error numbers (see doc/practice-database.md for the whole list). The result number of a call is 0 on
// success and its error number otherwise.
enum : uint16_t {
    PDB_ERR_NONE = 0,
    PDB_ERR_BAD_ARGUMENT = 1,     // a null buffer, a direction other than 0 or 1, an unknown lock mode
    PDB_ERR_DUPLICATE_KEY = 2,    // a unique key already holds this value; nothing was written
    PDB_ERR_UNKNOWN_FILE = 5,     // no data file of that number
    PDB_ERR_UNKNOWN_KEY = 6,      // the file has no key of that number
    PDB_ERR_NO_CURRENT = 8,       // the handle has no current record (none yet, or it was deleted)
    PDB_ERR_NO_SESSION = 12,      // no such session
    PDB_ERR_OPEN_DAMAGED = 14,    // the file needs checking; opened anyway (not given by this engine)
    PDB_ERR_OPEN_VERSION = 15,    // the file has an older layout; opened anyway (not given by this engine)
    PDB_ERR_STORAGE = 20,         // the database could not be read or written (damaged file, I/O error)
    PDB_ERR_LOCK_FILE = 21,       // the lock file could not be used
    PDB_ERR_BUSY = 22,            // another writer kept the database busy past the wait (30 s)
    PDB_ERR_FULL = 23,            // no more positions in the file, or the disk is full
    PDB_ERR_TOO_LONG = 24,        // the record is longer than the file takes (pdb::kMaxRecordLength for a
                                  // variable-length record, its zero byte included); nothing was written
    PDB_ERR_OUTCOME_UNKNOWN = 25, // the server connection was lost while the write committed and the
                                  // engine could not learn whether it did: read the record again before
                                  // any retry
    PDB_ERR_NOT_OPEN = 26,        // no such file handle or set handle
    PDB_ERR_APPEND_ONLY = 27,     // the audit trail (file 900) is appended by the engine only: no call
                                  // adds, rewrites or deletes an entry; nothing was written
    PDB_ERR_NO_SERVER = 28,       // the server connection was lost and no server that accepts writes could
                                  // be reached within the reconnect wait (10 s): nothing was read or
                                  // written; the next call tries again
    PDB_ERR_LOCKED = 42,          // record locked by another session; transient, nothing was read
    PDB_ERR_LOCK_LOST = 43,       // the session held this record (or file), lost the lock with its server
                                  // connection (a restart or a failover of the server), and another
                                  // session took it, or changed the record, before it could be taken
                                  // back: nothing was read or written, the session no longer holds it.
                                  // Told once for a record; for a file until its handles are closed
    PDB_ERR_OPEN_SHARED = 46,     // open refused: another session uses the file exclusively, or (for an
                                  // exclusive open) others have it open
    PDB_ERR_NO_RECORD = 101,      // no record matches, or the end of the set
};

// Answers of PDB_InitDataBase.
enum : int16_t {
    PDB_INIT_READY = 1,        // the database is open; missing tables of the schema were created
    PDB_INIT_NOT_FOUND = 2,    // no practice database in the folder, or no folder at the path
    PDB_INIT_NOT_FOLDER = 3,   // the path is empty or names something that is not a folder
    PDB_INIT_NOT_PRACTICE = 4, // the database file is not a practice database (or not a database at all)
    PDB_INIT_NEWER = 5,        // a practice database of a newer layout than this engine knows
    PDB_INIT_FAILED = 6,       // the database or its lock file cannot be opened (rights, I/O)
};

// Opens the practice database of the data folder for the sessions started after it; an earlier database
// stays open for the sessions that use it. Answers with PDB_INIT_*; never sets last numbers.
PDB_EXPORT int16_t PDB_InitDataBase(const char* dataPath);

// A new session (the mode is not used; callers pass 1), 0 when no database is initialised or no handle or
// lock file (on a server: no connection, within the reconnect wait) can be had. Sessions are independent:
// each has its own file handles, current records, sets, locks, lock mode and last numbers. A session starts
// in lock mode 0.
//
// Handles carry their session: a file or set handle is (session << 16) | index, never 0. A call on a
// handle whose session lives but which is not open (closed, ended, never given) sets error 26 in that
// session; a call whose session does not exist sets nothing and fails (the getters answer 12 for it).
PDB_EXPORT uint16_t PDB_StartSession(int16_t mode);
// Ends the session: closes its files and sets, frees its locks.
PDB_EXPORT void PDB_EndSession(uint16_t session);

// A file handle, 0 when the file cannot be opened: 5 no such data file, 46 in exclusive use elsewhere (or,
// for an exclusive open, open elsewhere), 21 lock file failure. Exclusive use lasts until the session
// closes its last handle of that file.
PDB_EXPORT uint32_t PDB_OpenFile(uint16_t session, int16_t fileNumber);
PDB_EXPORT uint32_t PDB_OpenFileExclusive(uint16_t session, int16_t fileNumber);
PDB_EXPORT void PDB_CloseFile(uint32_t fileHandle);

// Record reads. The key value is in record form (integers little-endian, as in the record); exactly the
// key's length is read from it, so it must be at least that long. The record found is copied into
// `record` (the record length of the file; the fixed part of a variable-length record) and becomes the
// handle's current record. Nonzero when a record was read. A failed read (101, 42, ...) leaves the
// current record as it was. In a locking mode (2, 3, 4, 11) the record read is locked for the session;
// when another session holds it the error is 42 and nothing is read. The key number may be the file's
// own number: its key value is a 4-byte position and its order is position order.
PDB_EXPORT int16_t PDB_FindRec(uint32_t fileHandle, int16_t keyNumber, const void* keyValue, void* record);
PDB_EXPORT int16_t PDB_GreaterThanOrEqualRec(uint32_t fileHandle, int16_t keyNumber, const void* keyValue,
                                             void* record);
PDB_EXPORT int16_t PDB_LessThanOrEqualRec(uint32_t fileHandle, int16_t keyNumber, const void* keyValue,
                                          void* record);
// Steps from the current record in the key's order (ties of equal keys in position order); 8 without a
// current record, 101 past either end. After a delete the steps go on from the deleted record's place.
PDB_EXPORT int16_t PDB_NextRec(uint32_t fileHandle, int16_t keyNumber, void* record);
PDB_EXPORT int16_t PDB_PrevRec(uint32_t fileHandle, int16_t keyNumber, void* record);

// A set: the records whose key starts with the first prefixLength bytes of keyValue, in key order.
// Direction 0 reads the first, 1 the last. Returns a set handle (also when the set is empty: the
// error is then 101); 0 when the set cannot be made (42 included: nothing was read, start again).
// The prefix is clamped to 0..key length (0: every record). A prefix that ends inside an integer
// segment compares that segment's first (low-order) bytes as given; the set is still in key order.
// A set moves its file handle's current record; finds on the handle do not move the set. Stepping
// past either end gives 101 and keeps the set's place. Sets end with PDB_EndSet, with their file handle
// or with the session; a new set on the same handle does not end the older ones.
// Records changed or deleted by other sessions during a walk are never returned twice: a walk reads
// ahead in small batches and, in a locking mode, reads each record again once it is locked, skipping a
// record that is gone or whose key moved.
// A step returns 1 exactly when it read a record; it then leaves result and error 0 and the number of
// the set's file.
PDB_EXPORT uint32_t PDB_StartSet(uint32_t fileHandle, int16_t keyNumber, int16_t direction,
                                 const void* keyValue, void* record, int16_t prefixLength);
PDB_EXPORT int16_t PDB_NextRecInSet(uint32_t setHandle, void* record);
PDB_EXPORT int16_t PDB_PrevRecInSet(uint32_t setHandle, void* record);
PDB_EXPORT void PDB_EndSet(uint32_t setHandle);

// Writes. Each is committed durably before the call returns, or nothing is written. AddRec makes the new
// record current (and locks it in a locking mode); WriteRec rewrites the current record; DeleteCurRec
// deletes it. A fixed-length record is taken at the file's record length; the length of a
// variable-length record is taken from its contents (pdb::variableLength); one whose zero byte does not
// come within pdb::kMaxRecordLength (1 MiB) is refused with 24 and nothing is written, never cut. A record
// locked by another session is not rewritten or deleted (42). These return the result number (0 done).
// UnlockCurRecord frees the session's lock of the current record (0 also when it held none).
PDB_EXPORT int16_t PDB_AddRec(uint32_t fileHandle, const void* record);
PDB_EXPORT int16_t PDB_WriteRec(uint32_t fileHandle, const void* record);
PDB_EXPORT int16_t PDB_DeleteCurRec(uint32_t fileHandle);
PDB_EXPORT int16_t PDB_UnlockCurRecord(uint32_t fileHandle);

// Length in bytes of the current variable-length record (its fixed length for other files); 0 with error 8
// without a current record. ReadEntireVarRec copies that many bytes and answers nonzero.
PDB_EXPORT int32_t PDB_GetVarRecLength(uint32_t fileHandle);
PDB_EXPORT int16_t PDB_ReadEntireVarRec(uint32_t fileHandle, void* buffer);

// Positions: a record's place in its file, stable for the record's life and never given to another record
// of the file, 0 = none. ReadRec and SETCURI read the record at a position (101 when there is none) and make
// it current, with the locking of finds; SETCURI checks its key number (6) and may take a null record.
PDB_EXPORT int32_t PDB_GetFilePos(uint32_t fileHandle);
PDB_EXPORT int16_t PDB_ReadRec(uint32_t fileHandle, int32_t position, void* record);
PDB_EXPORT int16_t PDB_SETCURI(uint32_t fileHandle, int16_t keyNumber, int32_t position, void* record,
                               int16_t reserved);

// Lock modes: set 0, 2, 5, 6, 7, 8, 14 (and 3, 4, 11); read back 0, 2, 3, 4, 5, 11.
// 0 frees every record lock of the session and takes none; 2, 3, 4 and 11 lock every record read or
// added; 5 keeps the locks held but takes no new ones; 6, 8, 7 and 14 set 2, 3, 4 and 11 again. Any
// other mode: error 1, mode unchanged. PDB_LKISAM returns the result number; PDB_GetLockMode the mode.
PDB_EXPORT int16_t PDB_LKISAM(uint16_t session, int16_t mode);
PDB_EXPORT int16_t PDB_GetLockMode(uint16_t session);

// The outcome of the session's last call: result (0 success), error, and the number of the data file the
// call worked on (0 when it had none). An unknown session answers 12, 12 and 0.
PDB_EXPORT uint16_t PDB_GetLastResultNum(uint16_t session);
PDB_EXPORT uint16_t PDB_GetLastErrorNum(uint16_t session);
PDB_EXPORT uint16_t PDB_GetLastFileNum(uint16_t session);

} // extern "C"
