// The host's database layer: one current session, the open files, guarded record calls with lock
// retry, and the reporting operations that show the host library's messages for failed calls.
#pragma once

#include "pdb/pdb.h"

#include <array>
#include <cstdint>

class QWidget;

// A data file of the practice database and the slot of the file-handle table it uses.
struct DbFileDesc
{
    int16_t slot;
    int16_t fileNumber;
};

// The row of the data file behind a key number (or the data file's own number); null when the number
// belongs to no file the host knows.
const DbFileDesc* DbFileForKey(int number);

// The layer's state, one for the process.
struct DbLayerState
{
    static constexpr int kSlots = 35;
    uint16_t session = 0; // 0: no session
    std::array<uint32_t, kSlots> files{};
    std::array<uint32_t, kSlots> sets{};
    uint16_t lastResult = 0;
    uint16_t lastError = 0;
    uint16_t lastFile = 0;
    int32_t retryCount = 10;           // until settings are loaded
    int32_t pause = 0;                 // milliseconds between lock retries
    int32_t pausesTaken = 0;           // count of DbPause calls, for diagnosis and tests
    bool damageReported = false;       // a damaged database (error 20) has been reported once
    const char* auditAction = nullptr; // the audit trail's name for the next write (DbAuditAction)
};
DbLayerState& DbLayer();

// Error and result numbers the layer sets itself: the engine's (pdb.h).
constexpr int kDbNoSession = PDB_ERR_NO_SESSION;
constexpr int kDbNotOpen = PDB_ERR_NOT_OPEN;
constexpr int kDbLocked = PDB_ERR_LOCKED;
constexpr int kDbNoRecord = PDB_ERR_NO_RECORD;
// Answers of a database server's engine the layer acts on: no server could be reached (nothing was read
// or written), and a record lock lost with the server connection to another workstation.
constexpr int kDbNoServer = PDB_ERR_NO_SERVER;
constexpr int kDbLockLost = PDB_ERR_LOCK_LOST;

// ---- Sessions ---------------------------------------------------------------------------------
// 0, or 12 when no session can be had (then the three numbers are 12, 12, 0).
int DbStartSession();
// Makes the handle current (a session the caller started itself) and reloads the retry settings.
void DbUseSession(uint16_t session);
// Ends the current session; the session and the three numbers become 0.
void DbEndSession();

// Ends the layer's session (DbEndSession) when it goes, on every path: for a program that started it with
// DbInitDatabase or DbStartSession and ends it on its way out.
class DbSessionGuard
{
public:
    DbSessionGuard() = default;
    ~DbSessionGuard() { DbEndSession(); }
    DbSessionGuard(const DbSessionGuard&) = delete;
    DbSessionGuard& operator=(const DbSessionGuard&) = delete;
};

// Makes a session the caller started itself current (DbUseSession) for the life of the object, and the
// session that was current before it current again when it goes, on every path.
class DbUsedSession
{
public:
    explicit DbUsedSession(uint16_t session) : m_previous(DbLayer().session) { DbUseSession(session); }
    ~DbUsedSession() { DbUseSession(m_previous); }
    DbUsedSession(const DbUsedSession&) = delete;
    DbUsedSession& operator=(const DbUsedSession&) = delete;

private:
    uint16_t m_previous;
};
// Retry count and pause from "RETRY" and "PAUSE" of section "PLCTREEM": the pause at most 200 ms,
// and the pauses of one call at most 2000 ms in all.
void DbLoadRetrySettings();
// Waits the pause (nothing when it is 0 or less); no events are processed meanwhile. Always 1.
int DbPause();

// ---- The audit trail ----------------------------------------------------------------------------
// The engine records every write of the clinical files with the acting practice user. DbInitDatabase
// installs the source it asks: the user logged in at this workstation (read once, when the database is
// initialised: the login is proven by a keyed hash that is not worth checking per write) and the
// override user of the rights dialog at the moment of the write.
void DbInstallAuditActor();

// Names the next add, rewrite or delete of the current session in the audit trail ("reserve",
// "release", "append", ...) for the life of the object. The name goes to the engine with that one
// write, right before it; a scope that ends without a write leaves nothing behind for a later one.
// Without a name the engine says "add", "rewrite", "move" or "delete".
class DbAuditAction
{
public:
    explicit DbAuditAction(const char* action);
    ~DbAuditAction();
    DbAuditAction(const DbAuditAction&) = delete;
    DbAuditAction& operator=(const DbAuditAction&) = delete;
};

// ---- Plain wrappers ------------------------------------------------------------------------------
// All return the last result number (0 = success). Without a session: 12 and nothing is called.
// With the key's file not open (or a number that belongs to no file): 26, the key number as last file.
int DbOpenFile(const DbFileDesc& desc);
int DbCloseFile(const DbFileDesc& desc); // a file that is not open: 0, all three numbers 0
int DbAddRec(int key, const void* record);
int DbAddVarRec(int key, const void* record, int length);
int DbWriteRec(int key, const void* record);
int DbWriteVarRec(int key, const void* record, int length);
int DbDeleteCurRec(int key);
int DbUnlockCurRec(int key); // skips the session check
// These retry while another session holds the record (at most max(1, retry count) calls).
int DbFindRec(int key, const void* keyValue, void* record);
int DbGreaterOrEqualRec(int key, const void* keyValue, void* record);
int DbLessOrEqualRec(int key, const void* keyValue, void* record);
int DbNextRec(int key, void* record);
int DbPrevRec(int key, void* record);
int DbStartSet(int key, const void* keyValue, void* record, int prefixLength);
int DbStartSetLast(int key, const void* keyValue, void* record, int prefixLength);
int DbNextRecInSet(int key, void* record);
int DbPrevRecInSet(int key, void* record);
int DbReadRec(int key, int32_t position, void* record);
int DbSetCurISAM(int key, int32_t position, void* record, int reserved);
// The position (0 = none) and the length; they set only the last error and file numbers.
int32_t DbGetFilePos(int key);
int32_t DbGetVarRecLength(int key);
int DbReadVarRec(int key, void* buffer, int bufferSize);
int DbLockISAM(int mode);
// The session's lock mode; the three numbers are refreshed.
int DbReadLockState();

// ---- Lock-mode pairs ------------------------------------------------------------------------------
int DbBeginUpdate(); // returns the mode it found
void DbEndUpdate(int previous);
int DbSuspendLocks(); // returns the mode it found
void DbResumeLocks(int previous);

// ---- Reporting operations --------------------------------------------------------------------------
enum class DbOperation { Open, Close, Delete, Write };

// 1: the caller may go on (the file opened, or opened with a warning); 0: it may not (reported).
int DbOpenChecked(const DbFileDesc& desc);
int DbCloseChecked(const DbFileDesc& desc); // always 1
// 0 found; 101 not found (no message); 42 locked and the user did not retry; another error after
// its report; 1 when no memory for the key block (message 3040).
int DbFindPrompted(QWidget* window, const DbFileDesc& desc, int key, const void* keyValue, int keyLength,
                   void* record);
int DbWriteChecked(QWidget* window, const DbFileDesc& desc, int key, const void* record);
int DbAddChecked(QWidget* window, const DbFileDesc& desc, int key, const void* record);
int DbDeleteChecked(QWidget* window, const DbFileDesc& desc, int key);
// Opens, finds (with the retry prompt) and closes. 0 read, else an error number; outFile is the last
// file number when it fails.
int DbReadByKey(QWidget* window, const DbFileDesc& desc, int key, const void* keyValue, int keyLength,
                void* record, int* outFile);
// 1 when the database is ready and a session is open; 0 otherwise (reported where the user must know).
int DbInitDatabase();
// Shows the host library's message for a failed operation on a data file.
void DbReportError(DbOperation operation, int fileNumber, int errorNumber, int lastFileNumber);
// Reports a failed record call (PLR_DBErrorReport, owned by the active window).
void DbReportCallError(int fileNumber, int errorNumber, int lastFileNumber);
// Both report functions give a damaged or unreadable database (error 20) one message per process: the
// first such failure says that the database may be damaged, with the storage's reason; later ones are
// not shown again (their callers still get the error), so a damaged database never brings a cascade of
// boxes. A record lock lost to another workstation (43) is told in plain words instead of the file's
// message; a call that found no server (28) has already asked the user (every wrapper repeats such a
// call while the user answers Retry in the retry box) and is not reported again.
constexpr int kDbStorageFailure = PDB_ERR_STORAGE;
// The message number DbReportError shows (0 when it shows the database-not-found box instead).
int DbErrorMessageNumber(DbOperation operation, int fileNumber, int errorNumber);
