// The host's database session, guarded record calls and their reports.
#include "dbsession.h"

#include "datapath.h"
#include "messages.h"
#include "pdb/audit.h"
#include "pdb/pdb.h"
#include "pdb/practice_db.h"
#include "plr.h"
#include "practice_files.h"
#include "ui.h"
#include "users.h"

#include <QApplication>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

namespace {

// One data file with the run of key numbers that lead to it. A number inside the run selects the
// file for a record call and is also passed on to the engine as the key, while fileNumber alone is
// what DbOpenFile opens. With {19, 28, 4}, key 21 works on file 19 through slot 4.
struct FileRow
{
    int16_t fileNumber;
    int16_t lastNumber; // numbers fileNumber..lastNumber map to the file
    int16_t slot;
};

// The runs must not overlap, because the later row would silently win in kRowOfNumber, and two
// rows must not share a slot, because they would overwrite each other's handles. Slots must stay
// below DbLayerState::kSlots (35); those used here run from 2 to 33. Numbers between runs, such as
// 16 to 18, belong to no file.
constexpr std::array<FileRow, 32> kFileRows = {{
    {1, 5, 2},      {6, 8, 3},      {9, 15, 14},    {19, 28, 4},    {34, 35, 6},    {36, 38, 7},
    {42, 43, 11},   {44, 45, 12},   {46, 48, 10},   {49, 51, 5},    {52, 61, 15},   {68, 69, 19},
    {70, 71, 20},   {72, 75, 21},   {78, 80, 18},   {87, 89, 23},   {90, 91, 28},   {92, 93, 16},
    {94, 96, 29},   {97, 99, 25},   {100, 105, 26}, {106, 107, 27}, {108, 109, 13}, {110, 112, 31},
    {113, 115, 32}, {116, 118, 30}, {120, 121, 33}, {199, 201, 9},  {206, 209, 24}, {268, 275, 8},
    {282, 287, 22}, {302, 303, 17},
}};

// One descriptor per row, so callers can hold a pointer for the life of the process.
constexpr auto kDescriptors = [] {
    std::array<DbFileDesc, kFileRows.size()> t{};
    for (std::size_t i = 0; i < kFileRows.size(); ++i)
        t[i] = DbFileDesc{kFileRows[i].slot, kFileRows[i].fileNumber};
    return t;
}();

// The row of each number up to the highest a row maps (-1: none), so that a record call finds its file
// without a search.
constexpr int16_t kHighestNumber = [] {
    int16_t highest = 0;
    for (const FileRow& row : kFileRows)
        highest = std::max(highest, row.lastNumber);
    return highest;
}();
constexpr auto kRowOfNumber = [] {
    // Holds 304 entries for a highest number of 303, so that the highest number is itself a valid
    // index. The row index is kept in an int8_t, which limits kFileRows to 127 rows.
    std::array<int8_t, kHighestNumber + 1> rows{};
    rows.fill(-1);
    for (std::size_t i = 0; i < kFileRows.size(); ++i) {
        for (int n = kFileRows[i].fileNumber; n <= kFileRows[i].lastNumber; ++n)
            rows[std::size_t(n)] = static_cast<int8_t>(i);
    }
    return rows;
}();

DbLayerState& state()
{
    return DbLayer();
}

// Used for failures the layer finds itself, where the engine is not called and its numbers would
// describe some earlier call.
void setNumbers(uint16_t result, uint16_t error, uint16_t file)
{
    state().lastResult = result;
    state().lastError = error;
    state().lastFile = file;
}

void readNumbers()
{
    // The engine keeps these numbers per session, not per file, so they can still be read after
    // PDB_CloseFile has ended the handle. Read them straight after the call they belong to.
    const uint16_t s = state().session;
    state().lastResult = PDB_GetLastResultNum(s);
    state().lastError = PDB_GetLastErrorNum(s);
    state().lastFile = PDB_GetLastFileNum(s);
}

// Checks (a) and (b) of every plain wrapper; the file handle of the key, or 0 after setting the
// numbers of the failure.
uint32_t handleForKey(int key, bool checkSession, int* failure)
{
    // DbUnlockCurRec is the caller that skips this check. After DbEndSession the cleared handle
    // table makes it answer 26 instead of 12.
    if (checkSession && state().session == 0) {
        setNumbers(kDbNoSession, kDbNoSession, 0);
        *failure = kDbNoSession;
        return 0;
    }
    const DbFileDesc* desc = DbFileForKey(key);
    // An unknown number and a file that is not open both end as handle 0 and so give the same
    // failure: key 17, which has no row, sets 26, 26, 17. failure is written only when 0 is
    // returned.
    const uint32_t handle = desc ? state().files[desc->slot] : 0;
    if (handle == 0) {
        setNumbers(kDbNotOpen, kDbNotOpen, static_cast<uint16_t>(key));
        *failure = kDbNotOpen;
    }
    return handle;
}

// Declared ahead of its definition because the retry box below needs an owner window.
QWidget* activeWindow();

// A call the engine answered with no server (28: it could not connect again within its wait, and did
// nothing) is made again while the user answers Retry in the retry box.
bool retryWithoutServer(uint16_t error)
{
    // The comparison comes first, so the box appears for error 28 and for no other error.
    return error == kDbNoServer && plr::askRetryWithoutServer(activeWindow());
}

// A plain wrapper: the checks, the call, the three numbers.
template <typename Call> int plain(int key, bool checkSession, Call call)
{
    int failure = 0;
    const uint32_t handle = handleForKey(key, checkSession, &failure);
    if (handle == 0)
        return failure;
    // The call runs at least once and the whole lambda runs again on Retry, so anything the engine
    // needs anew for an attempt, such as the audit name, belongs inside it. If the user declines,
    // the numbers of the last attempt stay and the caller sees the failure. A locked record is not
    // retried here; that is the work of retried.
    do {
        call(handle);
        readNumbers();
    } while (retryWithoutServer(state().lastError));
    return state().lastResult;
}

// A wrapper that repeats the call while another session holds the record locked.
template <typename Call> int retried(int key, Call call)
{
    int failure = 0;
    const uint32_t handle = handleForKey(key, true, &failure);
    if (handle == 0)
        return failure;
    const uint16_t s = state().session;
    // The counter is 16 bits; a retry count beyond its range is held at its largest value so that the
    // loop always ends.
    const int32_t limit = std::min<int32_t>(state().retryCount, INT16_MAX);
    int16_t counter = 0;
    for (;;) {
        // The call's return type chooses the branch at compile time: the two set steps return bool
        // and can take the short way out, the other calls return void and have their result asked
        // for below.
        if constexpr (std::is_same_v<std::invoke_result_t<Call, uint32_t>, bool>) {
            // A set step that read a record has left result and error 0 and its file's number: taken
            // from its answer instead of asked for.
            if (call(handle)) {
                state().lastResult = 0;
                state().lastError = 0;
                // The descriptor cannot be null here, because handleForKey found a non-zero handle
                // through the same key.
                state().lastFile = static_cast<uint16_t>(DbFileForKey(key)->fileNumber);
                return 0;
            }
        } else {
            call(handle);
        }
        // Only the result is needed to decide on another attempt, so the error and file numbers
        // are read once, after the loop.
        state().lastResult = PDB_GetLastResultNum(s);
        // A Retry in the box goes round without a pause and without using up one of the lock
        // attempts.
        if (retryWithoutServer(state().lastResult))
            continue;
        if (state().lastResult != kDbLocked)
            break;
        ++counter;
        // The count is raised before the test, so a limit of 10 gives at most 10 calls with 9
        // pauses between them, and a limit of 0 or less still gives one call. When the attempts
        // run out, the result stays kDbLocked.
        if (counter >= limit)
            break;
        DbPause();
    }
    state().lastError = PDB_GetLastErrorNum(s);
    state().lastFile = PDB_GetLastFileNum(s);
    return state().lastResult;
}

QWidget* activeWindow()
{
    // Qt returns null when no window of the application is active; the boxes are then shown
    // without an owner.
    return QApplication::activeWindow();
}

// The name of the next write (DbAuditAction), taken once for the write it names.
const char* takeWriteName()
{
    // Taken before the session and file checks, so a write that is refused uses the name up as
    // well, and a second write in the same DbAuditAction scope goes out unnamed.
    const char* action = state().auditAction;
    state().auditAction = nullptr;
    return action;
}

// Hands the name of a write to the engine, right before each attempt of the write.
void nameWrite(const char* action)
{
    // Without a name the engine is told nothing and uses its own word for the write.
    if (action)
        pdb::setNextAuditAction(state().session, action);
}

// The logged-in user as read by the last DbInstallAuditActor. The engine asks from whichever thread
// writes, under its own lock.
struct AuditUser
{
    // Guards id, which DbInstallAuditActor may replace while a writing thread is copying it.
    std::mutex mutex;
    std::string id;
};

AuditUser& auditUser()
{
    static AuditUser user;
    return user;
}

} // namespace

DbLayerState& DbLayer()
{
    static DbLayerState s;
    return s;
}

const DbFileDesc* DbFileForKey(int number)
{
    // The range test must come before the table is indexed. Number 21 finds row 3 and so slot 4,
    // file 19; number 17 is in range but holds -1 and gives null. The pointer refers to static
    // data and is never to be freed.
    if (number < 0 || number > kHighestNumber || kRowOfNumber[std::size_t(number)] < 0)
        return nullptr;
    return &kDescriptors[std::size_t(kRowOfNumber[std::size_t(number)])];
}

int DbStartSession()
{
    const uint16_t s = PDB_StartSession(1);
    if (s == 0) {
        // The session that was current before, if there was one, stays current when a new one
        // cannot be had.
        setNumbers(kDbNoSession, kDbNoSession, 0);
        return kDbNoSession;
    }
    state().session = s;
    DbLoadRetrySettings();
    return 0;
}

void DbUseSession(uint16_t session)
{
    // Only the session and the retry settings change. The file and set handles and the last
    // numbers stay as they are, so files have to be opened under the session that is to use them.
    state().session = session;
    DbLoadRetrySettings();
}

void DbEndSession()
{
    // The engine gets the handle before it is cleared. The file and set tables are emptied too, so
    // that later wrappers refuse instead of using handles of an ended session. damageReported is
    // kept, because that message is meant once per process, not once per session.
    PDB_EndSession(state().session);
    state().session = 0;
    state().files.fill(0);
    state().sets.fill(0);
    setNumbers(0, 0, 0);
}

void DbLoadRetrySettings()
{
    int64_t retry = PLR_GetSettingInt("PLCTREEM", "RETRY", 10);
    int64_t pause = PLR_GetSettingInt("PLCTREEM", "PAUSE", 0);
    // The pause is capped first, since the retry limit is worked out from it. RETRY 50 with PAUSE
    // 500 becomes a pause of 200 and, as 50 * 200 exceeds 2000, a retry count of 2000 / 200 = 10.
    // The test for a pause above 0 also keeps the division from dividing by zero; with no pause
    // the count is left as set.
    if (pause > 200)
        pause = 200;
    if (pause > 0 && retry * pause > 2000)
        retry = 2000 / pause;
    state().retryCount = static_cast<int32_t>(retry);
    state().pause = static_cast<int32_t>(pause);
}

int DbPause()
{
    // Counted before the test, so pauses of zero length are included.
    ++state().pausesTaken;
    if (state().pause <= 0)
        return 1;
    // A monotonic clock: the wait is right across midnight and clock changes. The thread blocks in
    // short sleeps; no event is processed while it waits.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(state().pause);
    while (std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}

int DbOpenFile(const DbFileDesc& desc)
{
    if (state().session == 0) {
        setNumbers(kDbNoSession, kDbNoSession, 0);
        return kDbNoSession;
    }
    do {
        // The returned handle goes into the slot whatever the outcome, replacing the one that was
        // there. A 0 counts as not open in handleForKey.
        state().files[desc.slot] = PDB_OpenFile(state().session, desc.fileNumber);
        readNumbers();
    } while (retryWithoutServer(state().lastError));
    return state().lastResult;
}

int DbCloseFile(const DbFileDesc& desc)
{
    if (state().session == 0) {
        setNumbers(kDbNoSession, kDbNoSession, 0);
        return kDbNoSession;
    }
    const uint32_t handle = state().files[desc.slot];
    if (handle == 0) {
        setNumbers(0, 0, 0);
        return 0;
    }
    PDB_CloseFile(handle);
    // The set handle goes with the file, because DbNextRecInSet and DbPrevRecInSet look it up by
    // the same slot.
    state().files[desc.slot] = 0;
    state().sets[desc.slot] = 0;
    readNumbers();
    return state().lastResult;
}

void DbInstallAuditActor()
{
    // Read before the lock is taken, so that the mutex is held only for the copy and a writing
    // thread does not wait for the login lookup.
    const std::string loggedIn = plr::loggedInUserId().toStdString();
    {
        std::lock_guard lock(auditUser().mutex);
        auditUser().id = loggedIn;
    }
    // The source is installed once per process. A later call only replaces the cached id, which
    // the installed source picks up at the next write.
    static std::once_flag installed;
    std::call_once(installed, [] {
        // Neither call reaches the engine: the cached id, and the rights module's override user.
        pdb::setAuditActorSource([] {
            pdb::AuditActor actor;
            {
                std::lock_guard lock(auditUser().mutex);
                actor.user = auditUser().id;
            }
            // Asked for at each write and outside the lock, so an override that starts or ends
            // between two writes is seen.
            actor.overrideUser = plr::overrideUserId().toStdString();
            return actor;
        });
    });
}

// Only the pointer is kept, so the text must live until the write is done; a string literal does.
// There is one name for the process, and a second object replaces the name of the first.
DbAuditAction::DbAuditAction(const char* action)
{
    state().auditAction = action;
}

// Clears the name rather than restoring an earlier one, so after an inner scope ends the outer
// scope's name is gone too.
DbAuditAction::~DbAuditAction()
{
    state().auditAction = nullptr;
}

int DbAddRec(int key, const void* record)
{
    // Moved into a local outside the lambda, so that each repeat of the write in plain can hand
    // the same name over again although the shared one is already cleared.
    const char* action = takeWriteName();
    return plain(key, true, [&](uint32_t h) {
        nameWrite(action);
        PDB_AddRec(h, record);
    });
}

// The length is not passed on: PDB_AddRec gets the handle and the record only, exactly as for
// DbAddRec.
int DbAddVarRec(int key, const void* record, int)
{
    return DbAddRec(key, record);
}

int DbWriteRec(int key, const void* record)
{
    const char* action = takeWriteName();
    return plain(key, true, [&](uint32_t h) {
        nameWrite(action);
        PDB_WriteRec(h, record);
    });
}

int DbWriteVarRec(int key, const void* record, int)
{
    return DbWriteRec(key, record);
}

// The key only selects the file here; which record goes is decided by the engine's current record,
// so position on it first.
int DbDeleteCurRec(int key)
{
    const char* action = takeWriteName();
    return plain(key, true, [&](uint32_t h) {
        nameWrite(action);
        PDB_DeleteCurRec(h);
    });
}

int DbUnlockCurRec(int key)
{
    return plain(key, false, [](uint32_t h) { PDB_UnlockCurRecord(h); });
}

int DbFindRec(int key, const void* keyValue, void* record)
{
    // The key does two jobs: it selects the open file and names the key to search by. Keys 19 and
    // 28 use the same handle but are passed to the engine as different numbers.
    return retried(key, [&](uint32_t h) { PDB_FindRec(h, static_cast<int16_t>(key), keyValue, record); });
}

int DbGreaterOrEqualRec(int key, const void* keyValue, void* record)
{
    return retried(
        key, [&](uint32_t h) { PDB_GreaterThanOrEqualRec(h, static_cast<int16_t>(key), keyValue, record); });
}

int DbLessOrEqualRec(int key, const void* keyValue, void* record)
{
    return retried(
        key, [&](uint32_t h) { PDB_LessThanOrEqualRec(h, static_cast<int16_t>(key), keyValue, record); });
}

int DbNextRec(int key, void* record)
{
    return retried(key, [&](uint32_t h) { PDB_NextRec(h, static_cast<int16_t>(key), record); });
}

int DbPrevRec(int key, void* record)
{
    return retried(key, [&](uint32_t h) { PDB_PrevRec(h, static_cast<int16_t>(key), record); });
}

static int startSet(int key, int direction, const void* keyValue, void* record, int prefixLength)
{
    const DbFileDesc* desc = DbFileForKey(key);
    return retried(key, [&](uint32_t h) {
        // A file has one set at a time, kept by slot and not by key, so starting a set on key 20
        // replaces one started on key 19. The descriptor may be null for an unknown number, but
        // then retried returns before this lambda runs.
        state().sets[desc->slot] = PDB_StartSet(h, static_cast<int16_t>(key), static_cast<int16_t>(direction),
                                                keyValue, record, static_cast<int16_t>(prefixLength));
    });
}

int DbStartSet(int key, const void* keyValue, void* record, int prefixLength)
{
    return startSet(key, 0, keyValue, record, prefixLength);
}

int DbStartSetLast(int key, const void* keyValue, void* record, int prefixLength)
{
    // Direction 1 instead of 0 is the only difference from DbStartSet; both store their set in the
    // same slot.
    return startSet(key, 1, keyValue, record, prefixLength);
}

int DbNextRecInSet(int key, void* record)
{
    const DbFileDesc* desc = DbFileForKey(key);
    // The step works on the set handle, so the file handle is ignored, yet the file must still be
    // open to get this far. Returning a bool selects the branch of retried that skips the calls
    // for the three numbers after a record was read.
    return retried(key, [&](uint32_t) { return PDB_NextRecInSet(state().sets[desc->slot], record) != 0; });
}

int DbPrevRecInSet(int key, void* record)
{
    const DbFileDesc* desc = DbFileForKey(key);
    return retried(key, [&](uint32_t) { return PDB_PrevRecInSet(state().sets[desc->slot], record) != 0; });
}

int DbReadRec(int key, int32_t position, void* record)
{
    return retried(key, [&](uint32_t h) { PDB_ReadRec(h, position, record); });
}

int DbSetCurISAM(int key, int32_t position, void* record, int reserved)
{
    // Goes through plain, so a locked record is returned to the caller at once instead of being
    // tried again.
    return plain(key, true, [&](uint32_t h) {
        PDB_SETCURI(h, static_cast<int16_t>(key), position, record, static_cast<int16_t>(reserved));
    });
}

// The pattern of the two length-like calls: only the error and file numbers are set.
template <typename Call> static int32_t measured(int key, Call call)
{
    if (state().session == 0) {
        setNumbers(kDbNoSession, kDbNoSession, 0);
        return 0;
    }
    const DbFileDesc* desc = DbFileForKey(key);
    const uint32_t handle = desc ? state().files[desc->slot] : 0;
    // 0 is returned for failures as well, so lastError has to be checked to tell a failure from a
    // real 0. Unlike the plain wrappers, a file that is not open leaves lastResult at 0 and not
    // 26.
    if (handle == 0) {
        state().lastResult = 0;
        state().lastError = kDbNotOpen;
        state().lastFile = static_cast<uint16_t>(key);
        return 0;
    }
    // Made once, without the retry box; lastResult keeps the value of the call before.
    const int32_t value = call(handle);
    state().lastError = PDB_GetLastErrorNum(state().session);
    state().lastFile = PDB_GetLastFileNum(state().session);
    return value;
}

int32_t DbGetFilePos(int key)
{
    return measured(key, [](uint32_t h) { return PDB_GetFilePos(h); });
}

int32_t DbGetVarRecLength(int key)
{
    return measured(key, [](uint32_t h) { return PDB_GetVarRecLength(h); });
}

int DbReadVarRec(int key, void* buffer, int)
{
    // The buffer size is not passed on, so the buffer must be large enough for the entire record;
    // DbGetVarRecLength gives a length to size it by.
    return plain(key, true, [&](uint32_t h) { PDB_ReadEntireVarRec(h, buffer); });
}

int DbLockISAM(int mode)
{
    if (state().session == 0) {
        setNumbers(kDbNoSession, kDbNoSession, 0);
        return kDbNoSession;
    }
    PDB_LKISAM(state().session, static_cast<int16_t>(mode));
    readNumbers();
    return state().lastResult;
}

int DbReadLockState()
{
    // Refreshing the numbers overwrites those of the call before. DbLockISAM does the same, so a
    // caller that needs the error of a write must save it before DbEndUpdate or another lock-mode
    // function.
    const int mode = PDB_GetLockMode(state().session);
    readNumbers();
    return mode;
}

int DbBeginUpdate()
{
    // The mode found is returned and must be handed to DbEndUpdate, which undoes the change. Mode
    // 3, for example, goes through 5 and 6 here and through 5 and 8 there; modes 4 and 11 end with
    // 7 and 14 instead. Mode 2 has no case in either function, so a pair that finds it changes
    // nothing.
    const int mode = DbReadLockState();
    switch (mode) {
    case 0:
        DbLockISAM(2);
        break;
    case 3:
    case 4:
    case 11:
        DbLockISAM(5);
        DbLockISAM(6);
        break;
    case 5:
        DbLockISAM(6);
        break;
    default:
        break;
    }
    return mode;
}

void DbEndUpdate(int previous)
{
    // For modes 3, 4 and 11 the step to 5 comes first, mirroring DbBeginUpdate, and the following
    // number selects which of them is set up again.
    switch (previous) {
    case 0:
        DbLockISAM(0);
        break;
    case 3:
        DbLockISAM(5);
        DbLockISAM(8);
        break;
    case 4:
        DbLockISAM(5);
        DbLockISAM(7);
        break;
    case 5:
        DbLockISAM(5);
        break;
    case 11:
        DbLockISAM(5);
        DbLockISAM(14);
        break;
    default:
        break;
    }
}

int DbSuspendLocks()
{
    // Modes 0 and 5 are left alone, and DbResumeLocks has no case for them either, so the pair may
    // be used whatever the mode is.
    const int mode = DbReadLockState();
    if (mode == 2 || mode == 3 || mode == 4 || mode == 11)
        DbLockISAM(5);
    return mode;
}

void DbResumeLocks(int previous)
{
    // One call is enough because DbSuspendLocks has already gone to 5; DbEndUpdate has to make
    // that step itself before it uses the same numbers 8, 7 and 14.
    switch (previous) {
    case 2:
        DbLockISAM(6);
        break;
    case 3:
        DbLockISAM(8);
        break;
    case 4:
        DbLockISAM(7);
        break;
    case 11:
        DbLockISAM(14);
        break;
    default:
        break;
    }
}

int DbErrorMessageNumber(DbOperation operation, int fileNumber, int errorNumber)
{
    // File number 0 stands for no particular file. All four operations return here, so the
    // per-file calculation below is not reached with 0.
    if (fileNumber == 0) {
        switch (operation) {
        case DbOperation::Open:
            return 0;
        case DbOperation::Close:
            return 3205;
        case DbOperation::Delete:
            return 3207;
        case DbOperation::Write:
            return 3208;
        }
    }
    // A duplicate key in the note data has a message of its own. Adds arrive here as Write too,
    // through DbAddChecked.
    if (operation == DbOperation::Write && fileNumber == FN_NOTE_DATA && errorNumber == PDB_ERR_DUPLICATE_KEY)
        return 3283;
    int32_t base = plr::kOpenFileMessage;
    switch (operation) {
    case DbOperation::Open:
        base = plr::kOpenFileMessage;
        break;
    case DbOperation::Close:
        base = plr::kCloseFileMessage;
        break;
    case DbOperation::Delete:
        base = plr::kDeleteFileMessage;
        break;
    case DbOperation::Write:
        base = plr::kWriteFileMessage;
        break;
    }
    // Each operation has its own base number, and the file's index is added to it, so the same
    // file has the same offset under all four bases.
    return base + plr::dataFileMessageIndex(fileNumber);
}

// True when the failure has been dealt with: a damaged or unreadable database told the first time in the
// process and silent afterwards, a lock lost to another workstation told in plain words, a call without a
// server already asked about in the retry box.
static bool reportedAlready(int fileNumber, int errorNumber)
{
    if (errorNumber == kDbNoServer)
        return true;
    if (errorNumber == kDbLockLost) {
        plr::showRecordLockLost(activeWindow(), fileNumber);
        return true;
    }
    if (errorNumber != kDbStorageFailure)
        return false;
    // The flag is set before the box is shown, so a failure reported while the box is still open
    // stays silent.
    if (!state().damageReported) {
        state().damageReported = true;
        plr::showDatabaseDamaged(activeWindow(), fileNumber,
                                 QString::fromStdString(pdb::lastStorageError(state().session)));
    }
    return true;
}

void DbReportCallError(int fileNumber, int errorNumber, int lastFileNumber)
{
    if (!reportedAlready(fileNumber, errorNumber))
        PLR_DBErrorReport(activeWindow(), fileNumber, errorNumber, lastFileNumber);
}

void DbReportError(DbOperation operation, int fileNumber, int errorNumber, int lastFileNumber)
{
    if (reportedAlready(fileNumber, errorNumber))
        return;
    const int number = DbErrorMessageNumber(operation, fileNumber, errorNumber);
    // Open with file number 0 leads here, which is what DbInitDatabase passes when the engine
    // finds no database.
    if (number == 0) {
        PLR_DBFindErr(nullptr);
        return;
    }
    PLR_ShowMessage(activeWindow(), 6, number, errorNumber, lastFileNumber, 0);
}

int DbOpenChecked(const DbFileDesc& desc)
{
    if (DbOpenFile(desc) == 0)
        return 1;
    // Copied before anything is reported, because the decision after the report still depends on
    // it.
    const int error = state().lastError;
    // Error 46 shows only the warning 9048, while 14 and 15 below show the normal report and then
    // 9049. All three return 1, with lastError still set, so callers must go by the return value.
    if (error == 46) {
        PLR_ShowMessage(activeWindow(), 6, 9048, desc.fileNumber, 0, 0);
        return 1;
    }
    DbReportError(DbOperation::Open, desc.fileNumber, error, state().lastFile);
    if (error == 14 || error == 15) {
        PLR_ShowMessage(activeWindow(), 6, 9049, desc.fileNumber, 0, 0);
        return 1;
    }
    return 0;
}

int DbCloseChecked(const DbFileDesc& desc)
{
    // A failed close is reported but does not stop the caller. Closing also replaces the three
    // last numbers.
    if (DbCloseFile(desc) != 0)
        DbReportError(DbOperation::Close, desc.fileNumber, state().lastError, state().lastFile);
    return 1;
}

namespace {

// The find loop with the retry prompt, over a zero-padded copy of the key value.
int promptedFind(QWidget* window, const DbFileDesc& desc, int key, const void* keyValue, int keyLength,
                 void* record, platform::MemoryBlock& block)
{
    for (;;) {
        // Copied again for each attempt, so that the search starts from the caller's value
        // whatever the previous call left in the block.
        std::memcpy(block.data(), keyValue, static_cast<std::size_t>(keyLength));
        if (DbFindRec(key, block.data(), record) == 0)
            return 0;
        const int error = state().lastError;
        if (error == kDbNoRecord)
            return kDbNoRecord;
        if (error == kDbLocked) {
            // Answer 4 is Retry. It starts a whole new DbFindRec with its own round of lock
            // attempts, so the user is asked again only after those have run out too.
            if (PLR_LockRetryPrompt(window, desc.fileNumber) == 4)
                continue;
            return kDbLocked;
        }
        DbReportCallError(desc.fileNumber, error, state().lastFile);
        return error;
    }
}

std::unique_ptr<platform::MemoryBlock> keyBlock(int keyLength)
{
    // Twenty bytes more than the key: a 4-byte key gets 24. The result can be null, and both
    // callers test for it.
    return platform::MemoryBlock::allocate(static_cast<std::size_t>(std::max(keyLength, 0)) + 20);
}

} // namespace

int DbFindPrompted(QWidget* window, const DbFileDesc& desc, int key, const void* keyValue, int keyLength,
                   void* record)
{
    // The file must already be open and stays open; DbReadByKey is the variant that opens and
    // closes it.
    auto block = keyBlock(keyLength);
    if (!block) {
        PLR_ShowMessage(window, 6, 3040, 0, 0, PLR_MB_SYSTEMMODAL);
        return 1;
    }
    return promptedFind(window, desc, key, keyValue, keyLength, record, *block);
}

int DbReadByKey(QWidget* window, const DbFileDesc& desc, int key, const void* keyValue, int keyLength,
                void* record, int* outFile)
{
    if (outFile)
        *outFile = 0;
    if (!DbOpenChecked(desc)) {
        if (outFile)
            *outFile = state().lastFile;
        // The open has already been reported, so the caller only needs to pass the error on.
        return state().lastError;
    }
    auto block = keyBlock(keyLength);
    if (!block) {
        // The file was opened above and must be closed on this path too. The caller gets 2 without
        // a message, and outFile stays 0.
        DbCloseChecked(desc);
        return 2;
    }
    const int result = promptedFind(window, desc, key, keyValue, keyLength, record, *block);
    // Saved before the close below, which would replace the last file number with its own. That
    // close also ends the slot's handle and set, so this function is not for a file the caller
    // wants to keep open.
    if (result != 0 && outFile)
        *outFile = state().lastFile;
    block.reset();
    DbCloseChecked(desc);
    return result;
}

static int checkedChange(const DbFileDesc& desc, DbOperation operation, int result)
{
    // The change has already been made when this runs, as its result is an argument. The result
    // decides on failure, but the error number is what is reported and returned.
    if (result == 0)
        return 0;
    DbReportError(operation, desc.fileNumber, state().lastError, state().lastFile);
    return state().lastError;
}

int DbWriteChecked(QWidget*, const DbFileDesc& desc, int key, const void* record)
{
    // The window is not used; the report belongs to the active window.
    return checkedChange(desc, DbOperation::Write, DbWriteRec(key, record));
}

int DbAddChecked(QWidget*, const DbFileDesc& desc, int key, const void* record)
{
    return checkedChange(desc, DbOperation::Write, DbAddRec(key, record));
}

int DbDeleteChecked(QWidget*, const DbFileDesc& desc, int key)
{
    return checkedChange(desc, DbOperation::Delete, DbDeleteCurRec(key));
}

int DbInitDatabase()
{
    // Ends the start without a further message when the update check answers 1.
    if (PLR_CheckForUpdates(0) == 1)
        return 0;
    const QByteArray dataPath = plr::dataPathSetting();
    // A password in the data path is refused before anything could carry it further (or show it).
    if (const QString problem = plr::dataPathCredentialProblem(dataPath); !problem.isEmpty()) {
        plr::showDatabaseStartError(
            nullptr, static_cast<int32_t>(plr::DatabaseStartProblem::CredentialInPath), problem);
        return 0;
    }
    const QByteArray normalised = plr::normalisedDataPath(dataPath);
    const int answer = PDB_InitDataBase(normalised.constData());
    if (answer == PDB_INIT_READY) {
        // Installed before the session starts, so that the first write already has an acting user.
        DbInstallAuditActor();
        if (DbStartSession() == 0)
            return 1;
        plr::showDatabaseStartError(nullptr, static_cast<int32_t>(plr::DatabaseStartProblem::NoSession), {});
        return 0;
    }
    if (answer == PDB_INIT_NOT_FOUND) {
        // With file 0 and error 0 nothing counts as reported already and the message number is 0,
        // so this shows the database-not-found box.
        DbReportError(DbOperation::Open, 0, 0, 0);
        return 0;
    }
    // Every other answer has one box of its own: what, where, and the engine's reason.
    plr::showDatabaseStartError(nullptr, answer, QString::fromStdString(pdb::lastInitError()));
    return 0;
}
