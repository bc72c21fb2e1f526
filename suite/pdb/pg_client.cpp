// libpq bound on first use: the engine's calls into the PostgreSQL client library go through the entries
// below, which forward to the library loaded when the first server connection is made. A program on a
// data folder never loads libpq and the dozen libraries it brings (TLS, Kerberos, LDAP), whose loading and
// relocation cost more than the rest of the engine's start.
//
// The entries carry libpq's own names and are hidden in this library, so the engine's code calls libpq as
// usual and a program that links libpq itself (the tests) still reaches the real one with its own calls.
//
// Waiting is bounded here, for every request of the engine: connections are nonblocking, and PQexec,
// PQexecPrepared, PQprepare and PQgetResult send their request, then wait for the answer by polling the
// socket for at most the answer wait (serverWaits()). A server that sends nothing for that long gets its
// connection shut: it then reads as lost (CONNECTION_BAD), as if the server had gone, and serverError()
// says why. libpq's own calls would wait as long as the operating system keeps the connection.
#include "pg_change_notices.h"
#include "pg_connection.h"

#include <dlfcn.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <set>

namespace pdb::engine {
namespace {

// Every libpq function the engine calls, in the order of kEntryNames.
enum Entry {
    kBackendPID,
    kClear,
    kCmdTuples,
    kConnectdbParams,
    kConninfo,
    kConsumeInput,
    kConninfoFree,
    kConninfoParse,
    kDb,
    kEnterPipelineMode,
    kErrorMessage,
    kExitPipelineMode,
    kFinish,
    kFlush,
    kFreemem,
    kGetResult,
    kGetlength,
    kGetvalue,
    kHost,
    kIsBusy,
    kNfields,
    kNotifies,
    kNtuples,
    kPipelineSync,
    kPort,
    kReset,
    kResultErrorField,
    kResultErrorMessage,
    kResultStatus,
    kSendPrepare,
    kSendQuery,
    kSendQueryParams,
    kSendQueryPrepared,
    kSetNoticeProcessor,
    kSetSingleRowMode,
    kSetnonblocking,
    kSocket,
    kStatus,
    kTransactionStatus,
    kEntryCount
};

constexpr std::array<const char*, kEntryCount> kEntryNames = {
    "PQbackendPID",
    "PQclear",
    "PQcmdTuples",
    "PQconnectdbParams",
    "PQconninfo",
    "PQconsumeInput",
    "PQconninfoFree",
    "PQconninfoParse",
    "PQdb",
    "PQenterPipelineMode",
    "PQerrorMessage",
    "PQexitPipelineMode",
    "PQfinish",
    "PQflush",
    "PQfreemem",
    "PQgetResult",
    "PQgetlength",
    "PQgetvalue",
    "PQhost",
    "PQisBusy",
    "PQnfields",
    "PQnotifies",
    "PQntuples",
    "PQpipelineSync",
    "PQport",
    "PQreset",
    "PQresultErrorField",
    "PQresultErrorMessage",
    "PQresultStatus",
    "PQsendPrepare",
    "PQsendQuery",
    "PQsendQueryParams",
    "PQsendQueryPrepared",
    "PQsetNoticeProcessor",
    "PQsetSingleRowMode",
    "PQsetnonblocking",
    "PQsocket",
    "PQstatus",
    "PQtransactionStatus",
};

struct Client
{
    std::once_flag once;
    bool loaded = false;
    std::string error;
    std::array<void*, kEntryCount> entries{};
};

Client& client()
{
    static Client instance;
    return instance;
}

// The server process of every connection this process has open, kept where connections are made, reset
// and closed, so that a notification can tell whether it came from this process (isOwnServerProcess).
struct OwnConnections
{
    std::mutex mutex;
    std::map<const PGconn*, int> serverProcesses;
};

// Never destroyed: connections are closed from the destructors of other static objects at exit.
OwnConnections& ownConnections()
{
    static OwnConnections* const instance = new OwnConnections;
    return *instance;
}

void noteServerProcess(const PGconn* conn, int pid)
{
    OwnConnections& own = ownConnections();
    const std::lock_guard<std::mutex> lock(own.mutex);
    own.serverProcesses[conn] = pid;
}

void forgetConnection(const PGconn* conn)
{
    OwnConnections& own = ownConnections();
    const std::lock_guard<std::mutex> lock(own.mutex);
    own.serverProcesses.erase(conn);
}

// The entry's function; only called once loadClientLibrary has succeeded (every libpq object the engine
// holds comes from a connection made after it).
template <typename Fn, typename... Args> auto forward(Entry entry, Args... args)
{
    return reinterpret_cast<Fn>(client().entries[entry])(args...);
}

// The connections shut because their server did not answer in time.
struct TimedOut
{
    std::mutex mutex;
    std::set<const PGconn*> connections;
};

TimedOut& timedOut()
{
    static TimedOut instance;
    return instance;
}

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, at least 0.
int msLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(std::min<long long>(left, 1 << 30)) : 0;
}

// The server kept silent past the wait: the connection is shut so that libpq reads it as lost.
void giveUp(PGconn* conn)
{
    {
        TimedOut& t = timedOut();
        std::lock_guard guard(t.mutex);
        t.connections.insert(conn);
    }
    ::shutdown(forward<decltype(&PQsocket)>(kSocket, conn), SHUT_RDWR);
    forward<decltype(&PQconsumeInput)>(kConsumeInput, conn);
}

// Sends what libpq has queued (in nonblocking mode a request may sit in its buffer); false when the
// connection failed or the server took nothing for the whole wait.
bool flushBounded(PGconn* conn)
{
    const Clock::time_point deadline = Clock::now() + serverWaits().answer;
    for (;;) {
        const int left = forward<decltype(&PQflush)>(kFlush, conn);
        if (left <= 0)
            return left == 0;
        pollfd socket{forward<decltype(&PQsocket)>(kSocket, conn), POLLIN | POLLOUT, 0};
        const int ready = ::poll(&socket, 1, msLeft(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            giveUp(conn);
            return false;
        }
        // The server may answer while it is still being sent to: read, so that it can go on reading.
        if ((socket.revents & POLLIN) && !forward<decltype(&PQconsumeInput)>(kConsumeInput, conn))
            return false;
    }
}

// Reads until libpq holds a whole result (or the connection failed), for at most the answer wait.
void awaitBounded(PGconn* conn)
{
    const Clock::time_point deadline = Clock::now() + serverWaits().answer;
    while (forward<decltype(&PQisBusy)>(kIsBusy, conn)) {
        pollfd socket{forward<decltype(&PQsocket)>(kSocket, conn), POLLIN, 0};
        const int ready = ::poll(&socket, 1, msLeft(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            giveUp(conn);
            return;
        }
        if (!forward<decltype(&PQconsumeInput)>(kConsumeInput, conn))
            return;
    }
}

PGresult* getResultBounded(PGconn* conn)
{
    if (flushBounded(conn))
        awaitBounded(conn);
    // Whole, or the connection is lost: either way libpq answers without waiting.
    return forward<decltype(&PQgetResult)>(kGetResult, conn);
}

// What PQexec answers for a request already sent: the last result (the first failure ends the request).
PGresult* finishBounded(PGconn* conn)
{
    PGresult* last = nullptr;
    while (PGresult* r = getResultBounded(conn)) {
        forward<decltype(&PQclear)>(kClear, last);
        last = r;
        if (forward<decltype(&PQstatus)>(kStatus, conn) == CONNECTION_BAD)
            break;
    }
    return last;
}

// Results a caller left unread before a new request.
void discardPending(PGconn* conn)
{
    while (PGresult* r = getResultBounded(conn)) {
        forward<decltype(&PQclear)>(kClear, r);
        if (forward<decltype(&PQstatus)>(kStatus, conn) == CONNECTION_BAD)
            break;
    }
}

} // namespace

bool isOwnServerProcess(int pid)
{
    OwnConnections& own = ownConnections();
    const std::lock_guard<std::mutex> lock(own.mutex);
    for (const auto& entry : own.serverProcesses) {
        if (entry.second == pid && pid != 0)
            return true;
    }
    return false;
}

bool flushRequest(PGconn* connection)
{
    return flushBounded(connection);
}

bool answerTimedOut(const PGconn* connection)
{
    TimedOut& t = timedOut();
    std::lock_guard guard(t.mutex);
    return t.connections.count(connection) > 0;
}

bool loadClientLibrary(std::string& error)
{
    Client& c = client();
    std::call_once(c.once, [&c] {
        // Kept loaded until the process ends: results and connections may outlive any one session.
        void* handle = ::dlopen(PDB_LIBPQ_NAME, RTLD_LAZY | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            c.error = std::string("the PostgreSQL client library (" PDB_LIBPQ_NAME ") cannot be loaded: ") +
                      (why ? why : "unknown reason");
            return;
        }
        for (int i = 0; i < kEntryCount; ++i) {
            c.entries[i] = ::dlsym(handle, kEntryNames[i]);
            if (!c.entries[i]) {
                c.error =
                    std::string("the PostgreSQL client library (" PDB_LIBPQ_NAME ") lacks ") + kEntryNames[i];
                return;
            }
        }
        c.loaded = true;
    });
    if (!c.loaded)
        error = c.error;
    return c.loaded;
}

} // namespace pdb::engine

using pdb::engine::forward;
using namespace pdb::engine; // the Entry names

extern "C" {

int PQbackendPID(const PGconn* conn)
{
    return forward<decltype(&PQbackendPID)>(kBackendPID, conn);
}
void PQclear(PGresult* res)
{
    forward<decltype(&PQclear)>(kClear, res);
}
char* PQcmdTuples(PGresult* res)
{
    return forward<decltype(&PQcmdTuples)>(kCmdTuples, res);
}
PGconn* PQconnectdbParams(const char* const* keywords, const char* const* values, int expand_dbname)
{
    PGconn* conn = forward<decltype(&PQconnectdbParams)>(kConnectdbParams, keywords, values, expand_dbname);
    if (conn && forward<decltype(&PQstatus)>(kStatus, conn) == CONNECTION_OK)
        forward<decltype(&PQsetnonblocking)>(kSetnonblocking, conn, 1);
    if (conn)
        pdb::engine::noteServerProcess(conn, PQbackendPID(conn));
    return conn;
}
PQconninfoOption* PQconninfo(PGconn* conn)
{
    return forward<decltype(&PQconninfo)>(kConninfo, conn);
}
int PQconsumeInput(PGconn* conn)
{
    return forward<decltype(&PQconsumeInput)>(kConsumeInput, conn);
}
void PQconninfoFree(PQconninfoOption* connOptions)
{
    forward<decltype(&PQconninfoFree)>(kConninfoFree, connOptions);
}
PQconninfoOption* PQconninfoParse(const char* conninfo, char** errmsg)
{
    return forward<decltype(&PQconninfoParse)>(kConninfoParse, conninfo, errmsg);
}
char* PQdb(const PGconn* conn)
{
    return forward<decltype(&PQdb)>(kDb, conn);
}
int PQenterPipelineMode(PGconn* conn)
{
    return forward<decltype(&PQenterPipelineMode)>(kEnterPipelineMode, conn);
}
char* PQerrorMessage(const PGconn* conn)
{
    return forward<decltype(&PQerrorMessage)>(kErrorMessage, conn);
}
PGresult* PQexec(PGconn* conn, const char* query)
{
    discardPending(conn);
    if (!forward<decltype(&PQsendQuery)>(kSendQuery, conn, query))
        return nullptr;
    return finishBounded(conn);
}
PGresult* PQexecPrepared(PGconn* conn, const char* stmtName, int nParams, const char* const* paramValues,
                         const int* paramLengths, const int* paramFormats, int resultFormat)
{
    discardPending(conn);
    if (!forward<decltype(&PQsendQueryPrepared)>(kSendQueryPrepared, conn, stmtName, nParams, paramValues,
                                                 paramLengths, paramFormats, resultFormat))
        return nullptr;
    return finishBounded(conn);
}
int PQexitPipelineMode(PGconn* conn)
{
    return forward<decltype(&PQexitPipelineMode)>(kExitPipelineMode, conn);
}
void PQfinish(PGconn* conn)
{
    {
        TimedOut& t = timedOut();
        std::lock_guard guard(t.mutex);
        t.connections.erase(conn);
    }
    pdb::engine::forgetConnection(conn);
    forward<decltype(&PQfinish)>(kFinish, conn);
}
int PQflush(PGconn* conn)
{
    return forward<decltype(&PQflush)>(kFlush, conn);
}
void PQfreemem(void* ptr)
{
    forward<decltype(&PQfreemem)>(kFreemem, ptr);
}
PGresult* PQgetResult(PGconn* conn)
{
    return getResultBounded(conn);
}
int PQgetlength(const PGresult* res, int tup_num, int field_num)
{
    return forward<decltype(&PQgetlength)>(kGetlength, res, tup_num, field_num);
}
char* PQgetvalue(const PGresult* res, int tup_num, int field_num)
{
    return forward<decltype(&PQgetvalue)>(kGetvalue, res, tup_num, field_num);
}
char* PQhost(const PGconn* conn)
{
    return forward<decltype(&PQhost)>(kHost, conn);
}
int PQisBusy(PGconn* conn)
{
    return forward<decltype(&PQisBusy)>(kIsBusy, conn);
}
int PQnfields(const PGresult* res)
{
    return forward<decltype(&PQnfields)>(kNfields, res);
}
PGnotify* PQnotifies(PGconn* conn)
{
    return forward<decltype(&PQnotifies)>(kNotifies, conn);
}
int PQntuples(const PGresult* res)
{
    return forward<decltype(&PQntuples)>(kNtuples, res);
}
int PQpipelineSync(PGconn* conn)
{
    return forward<decltype(&PQpipelineSync)>(kPipelineSync, conn);
}
char* PQport(const PGconn* conn)
{
    return forward<decltype(&PQport)>(kPort, conn);
}
PGresult* PQprepare(PGconn* conn, const char* stmtName, const char* query, int nParams, const Oid* paramTypes)
{
    discardPending(conn);
    if (!forward<decltype(&PQsendPrepare)>(kSendPrepare, conn, stmtName, query, nParams, paramTypes))
        return nullptr;
    return finishBounded(conn);
}
void PQreset(PGconn* conn)
{
    {
        TimedOut& t = timedOut();
        std::lock_guard guard(t.mutex);
        t.connections.erase(conn);
    }
    forward<decltype(&PQreset)>(kReset, conn);
    if (forward<decltype(&PQstatus)>(kStatus, conn) == CONNECTION_OK)
        forward<decltype(&PQsetnonblocking)>(kSetnonblocking, conn, 1);
    pdb::engine::noteServerProcess(conn, PQbackendPID(conn));
}
char* PQresultErrorField(const PGresult* res, int fieldcode)
{
    return forward<decltype(&PQresultErrorField)>(kResultErrorField, res, fieldcode);
}
char* PQresultErrorMessage(const PGresult* res)
{
    return forward<decltype(&PQresultErrorMessage)>(kResultErrorMessage, res);
}
ExecStatusType PQresultStatus(const PGresult* res)
{
    return forward<decltype(&PQresultStatus)>(kResultStatus, res);
}
int PQsendPrepare(PGconn* conn, const char* stmtName, const char* query, int nParams, const Oid* paramTypes)
{
    return forward<decltype(&PQsendPrepare)>(kSendPrepare, conn, stmtName, query, nParams, paramTypes);
}
int PQsendQuery(PGconn* conn, const char* query)
{
    return forward<decltype(&PQsendQuery)>(kSendQuery, conn, query);
}
int PQsendQueryParams(PGconn* conn, const char* command, int nParams, const Oid* paramTypes,
                      const char* const* paramValues, const int* paramLengths, const int* paramFormats,
                      int resultFormat)
{
    return forward<decltype(&PQsendQueryParams)>(kSendQueryParams, conn, command, nParams, paramTypes,
                                                 paramValues, paramLengths, paramFormats, resultFormat);
}
int PQsendQueryPrepared(PGconn* conn, const char* stmtName, int nParams, const char* const* paramValues,
                        const int* paramLengths, const int* paramFormats, int resultFormat)
{
    return forward<decltype(&PQsendQueryPrepared)>(kSendQueryPrepared, conn, stmtName, nParams, paramValues,
                                                   paramLengths, paramFormats, resultFormat);
}
PQnoticeProcessor PQsetNoticeProcessor(PGconn* conn, PQnoticeProcessor proc, void* arg)
{
    return forward<decltype(&PQsetNoticeProcessor)>(kSetNoticeProcessor, conn, proc, arg);
}
int PQsetSingleRowMode(PGconn* conn)
{
    return forward<decltype(&PQsetSingleRowMode)>(kSetSingleRowMode, conn);
}
int PQsetnonblocking(PGconn* conn, int arg)
{
    return forward<decltype(&PQsetnonblocking)>(kSetnonblocking, conn, arg);
}
int PQsocket(const PGconn* conn)
{
    return forward<decltype(&PQsocket)>(kSocket, conn);
}
ConnStatusType PQstatus(const PGconn* conn)
{
    return forward<decltype(&PQstatus)>(kStatus, conn);
}
PGTransactionStatusType PQtransactionStatus(const PGconn* conn)
{
    return forward<decltype(&PQtransactionStatus)>(kTransactionStatus, conn);
}

} // extern "C"
