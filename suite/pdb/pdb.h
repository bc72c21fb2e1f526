// The practice database engine: numbered data files of fixed- or variable-length records, read and
// written through numbered keys, in sessions that lock each other's records. The exported names are
// the suite's own. Every call leaves its outcome in the session's three last numbers (result, error,
// file), read back with PDB_GetLastResultNum, PDB_GetLastErrorNum and PDB_GetLastFileNum.
#pragma once

#include "pdb_export.h"

#include <cstdint>

extern "C" {

// Error numbers (see doc/practice-database.md for the whole list).
enum : uint16_t {
    PDB_ERR_NONE = 0,
    PDB_ERR_DUPLICATE_KEY = 2,     // a unique key already holds this value
    PDB_ERR_NO_SESSION = 12,       // no such session
    PDB_ERR_OPEN_DAMAGED = 14,     // the file needs checking; opened anyway
    PDB_ERR_OPEN_VERSION = 15,     // the file has an older layout; opened anyway
    PDB_ERR_NOT_OPEN = 26,         // no such file handle
    PDB_ERR_LOCKED = 42,           // record locked by another session
    PDB_ERR_OPEN_SHARED = 46,      // exclusive open refused: others have the file open
    PDB_ERR_NO_RECORD = 101,       // no record matches, or the end of the set
};

// 1 when a practice database is ready at the data path; 2 when there is none. Other answers mean the
// path holds something that is not a practice database or cannot be read.
PDB_EXPORT int16_t PDB_InitDataBase(const char* dataPath);

// A new session (mode 1), 0 when none can be had. Sessions are independent: each has its own file
// handles, current records, locks and lock mode.
PDB_EXPORT uint16_t PDB_StartSession(int16_t mode);
// Ends the session: closes its files and sets, frees its locks.
PDB_EXPORT void PDB_EndSession(uint16_t session);

// A file handle, 0 when the file cannot be opened (the error tells why).
PDB_EXPORT uint32_t PDB_OpenFile(uint16_t session, int16_t fileNumber);
PDB_EXPORT uint32_t PDB_OpenFileExclusive(uint16_t session, int16_t fileNumber);
PDB_EXPORT void PDB_CloseFile(uint32_t fileHandle);

// Record reads. The key value is in record form (integers little-endian, as in the record), at least
// as long as the key. The record found is copied into `record` (the fixed part of a variable-length
// record) and becomes the handle's current record. Nonzero when a record was read.
PDB_EXPORT int16_t PDB_FindRec(uint32_t fileHandle, int16_t keyNumber, const void* keyValue, void* record);
PDB_EXPORT int16_t PDB_GreaterThanOrEqualRec(uint32_t fileHandle, int16_t keyNumber, const void* keyValue,
                                             void* record);
PDB_EXPORT int16_t PDB_LessThanOrEqualRec(uint32_t fileHandle, int16_t keyNumber, const void* keyValue,
                                          void* record);
// Steps from the current record in the key's order.
PDB_EXPORT int16_t PDB_NextRec(uint32_t fileHandle, int16_t keyNumber, void* record);
PDB_EXPORT int16_t PDB_PrevRec(uint32_t fileHandle, int16_t keyNumber, void* record);

// A set: the records whose key starts with the first prefixLength bytes of keyValue, in key order.
// Direction 0 reads the first, 1 the last. Returns a set handle (also when the set is empty: the
// error is then 101); 0 when the set cannot be made.
PDB_EXPORT uint32_t PDB_StartSet(uint32_t fileHandle, int16_t keyNumber, int16_t direction, const void* keyValue,
                                 void* record, int16_t prefixLength);
PDB_EXPORT int16_t PDB_NextRecInSet(uint32_t setHandle, void* record);
PDB_EXPORT int16_t PDB_PrevRecInSet(uint32_t setHandle, void* record);
PDB_EXPORT void PDB_EndSet(uint32_t setHandle);

// Writes. Each is committed durably before the call returns. AddRec makes the new record current;
// WriteRec rewrites the current record; DeleteCurRec deletes it. The length of a variable-length
// record is taken from its contents (see doc/practice-database.md).
PDB_EXPORT int16_t PDB_AddRec(uint32_t fileHandle, const void* record);
PDB_EXPORT int16_t PDB_WriteRec(uint32_t fileHandle, const void* record);
PDB_EXPORT int16_t PDB_DeleteCurRec(uint32_t fileHandle);
PDB_EXPORT int16_t PDB_UnlockCurRecord(uint32_t fileHandle);

// Length in bytes of the current variable-length record (its fixed length for other files).
PDB_EXPORT int32_t PDB_GetVarRecLength(uint32_t fileHandle);
PDB_EXPORT int16_t PDB_ReadEntireVarRec(uint32_t fileHandle, void* buffer);

// Positions: a record's place in its file, stable for the record's life, 0 = none.
PDB_EXPORT int32_t PDB_GetFilePos(uint32_t fileHandle);
PDB_EXPORT int16_t PDB_ReadRec(uint32_t fileHandle, int32_t position, void* record);
PDB_EXPORT int16_t PDB_SETCURI(uint32_t fileHandle, int16_t keyNumber, int32_t position, void* record,
                               int16_t reserved);

// Lock modes: set 0, 2, 5, 6, 7, 8, 14 (and 3, 4, 11); read back 0, 2, 3, 4, 5, 11.
PDB_EXPORT int16_t PDB_LKISAM(uint16_t session, int16_t mode);
PDB_EXPORT int16_t PDB_GetLockMode(uint16_t session);

PDB_EXPORT uint16_t PDB_GetLastResultNum(uint16_t session);
PDB_EXPORT uint16_t PDB_GetLastErrorNum(uint16_t session);
PDB_EXPORT uint16_t PDB_GetLastFileNum(uint16_t session);

} // extern "C"
