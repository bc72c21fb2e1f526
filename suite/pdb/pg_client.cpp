// libpq bound on first use: the engine's calls into the PostgreSQL client library go through the entries
// below, which forward to the library loaded when the first server connection is made. A program on a
// data folder never loads libpq and the dozen libraries it brings (TLS, Kerberos, LDAP), whose loading and
// relocation cost more than the rest of the engine's start.
//
// The entries carry libpq's own names and are hidden in this library, so the engine's code calls libpq as
// usual and a program that links libpq itself (the tests) still reaches the real one with its own calls.
#include "pg_change_notices.h"
#include "pg_connection.h"

#include <dlfcn.h>

#include <array>
#include <map>
#include <mutex>

namespace pdb::engine {
namespace {

// Every libpq function the engine calls, in the order of kEntryNames.
enum Entry {
    kBackendPID,
    kClear,
    kCmdTuples,
    kConnectdbParams,
    kConninfoFree,
    kConninfoParse,
    kConsumeInput,
    kDb,
    kEnterPipelineMode,
    kErrorMessage,
    kExec,
    kExecPrepared,
    kExitPipelineMode,
    kFinish,
    kFlush,
    kFreemem,
    kGetResult,
    kGetlength,
    kGetvalue,
    kNfields,
    kNotifies,
    kNtuples,
    kPipelineSync,
    kPrepare,
    kReset,
    kResultErrorField,
    kResultErrorMessage,
    kResultStatus,
    kSendQuery,
    kSendQueryParams,
    kSendQueryPrepared,
    kSetNoticeProcessor,
    kSetSingleRowMode,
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
    "PQconninfoFree",
    "PQconninfoParse",
    "PQconsumeInput",
    "PQdb",
    "PQenterPipelineMode",
    "PQerrorMessage",
    "PQexec",
    "PQexecPrepared",
    "PQexitPipelineMode",
    "PQfinish",
    "PQflush",
    "PQfreemem",
    "PQgetResult",
    "PQgetlength",
    "PQgetvalue",
    "PQnfields",
    "PQnotifies",
    "PQntuples",
    "PQpipelineSync",
    "PQprepare",
    "PQreset",
    "PQresultErrorField",
    "PQresultErrorMessage",
    "PQresultStatus",
    "PQsendQuery",
    "PQsendQueryParams",
    "PQsendQueryPrepared",
    "PQsetNoticeProcessor",
    "PQsetSingleRowMode",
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
    if (conn)
        pdb::engine::noteServerProcess(conn, PQbackendPID(conn));
    return conn;
}
void PQconninfoFree(PQconninfoOption* connOptions)
{
    forward<decltype(&PQconninfoFree)>(kConninfoFree, connOptions);
}
PQconninfoOption* PQconninfoParse(const char* conninfo, char** errmsg)
{
    return forward<decltype(&PQconninfoParse)>(kConninfoParse, conninfo, errmsg);
}
int PQconsumeInput(PGconn* conn)
{
    return forward<decltype(&PQconsumeInput)>(kConsumeInput, conn);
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
    return forward<decltype(&PQexec)>(kExec, conn, query);
}
PGresult* PQexecPrepared(PGconn* conn, const char* stmtName, int nParams, const char* const* paramValues,
                         const int* paramLengths, const int* paramFormats, int resultFormat)
{
    return forward<decltype(&PQexecPrepared)>(kExecPrepared, conn, stmtName, nParams, paramValues,
                                              paramLengths, paramFormats, resultFormat);
}
int PQexitPipelineMode(PGconn* conn)
{
    return forward<decltype(&PQexitPipelineMode)>(kExitPipelineMode, conn);
}
void PQfinish(PGconn* conn)
{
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
    return forward<decltype(&PQgetResult)>(kGetResult, conn);
}
int PQgetlength(const PGresult* res, int tup_num, int field_num)
{
    return forward<decltype(&PQgetlength)>(kGetlength, res, tup_num, field_num);
}
char* PQgetvalue(const PGresult* res, int tup_num, int field_num)
{
    return forward<decltype(&PQgetvalue)>(kGetvalue, res, tup_num, field_num);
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
PGresult* PQprepare(PGconn* conn, const char* stmtName, const char* query, int nParams, const Oid* paramTypes)
{
    return forward<decltype(&PQprepare)>(kPrepare, conn, stmtName, query, nParams, paramTypes);
}
void PQreset(PGconn* conn)
{
    forward<decltype(&PQreset)>(kReset, conn);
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
