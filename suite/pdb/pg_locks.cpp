// Record and file locks of a session on a database server: session-level advisory locks on a connection
// that belongs to the session alone.
#include "pg_connection.h"
#include "record_locks.h"

#include <poll.h>

#include <cstring>
#include <map>

namespace pdb::engine {

namespace {

// The advisory lock calls, prepared once per connection, all in one round trip; each takes the 64-bit key.
constexpr const char* kPrepareCalls = "PREPARE lock(int8) AS SELECT pg_try_advisory_lock($1); "
                                      "PREPARE unlock(int8) AS SELECT pg_advisory_unlock($1); "
                                      "PREPARE lock_shared(int8) AS SELECT pg_try_advisory_lock_shared($1); "
                                      "PREPARE unlock_shared(int8) AS SELECT pg_advisory_unlock_shared($1)";

class ServerLocks final : public SessionLocks
{
public:
    explicit ServerLocks(Connection connection) : m_connection(std::move(connection)) {}

    bool prepare(std::string& error)
    {
        Result r(PQexec(m_connection.get(), kPrepareCalls));
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
            error = "cannot prepare the lock calls: " + serverError(m_connection.get(), r.get());
            return false;
        }
        return true;
    }

    // The connection's end frees every lock it holds; nothing to give back one by one.
    ~ServerLocks() override = default;

    // An idle connection has nothing to read: anything there (the server's notice that it ends the
    // connection, or the end of the stream) means it is closed or about to be.
    bool stillConnected() const override
    {
        if (PQstatus(m_connection.get()) != CONNECTION_OK)
            return false;
        pollfd socket{PQsocket(m_connection.get()), POLLIN, 0};
        return ::poll(&socket, 1, 0) == 0;
    }

    LockResult setFileUse(int16_t fileNumber, FileUse use) override
    {
        const uint64_t key = fileKey(fileNumber);
        if (use == m_fileUse[fileNumber])
            return LockResult::Taken;
        // A session's own locks never conflict with each other: take the new use, then drop the old one.
        if (use != FileUse::None) {
            const LockResult r = call(use == FileUse::Exclusive ? "lock" : "lock_shared", key);
            if (r != LockResult::Taken)
                return r;
        }
        switch (m_fileUse[fileNumber]) {
        case FileUse::Exclusive:
            call("unlock", key);
            break;
        case FileUse::Shared:
            call("unlock_shared", key);
            break;
        case FileUse::None:
            break;
        }
        if (use == FileUse::None)
            m_fileUse.erase(fileNumber);
        else
            m_fileUse[fileNumber] = use;
        return LockResult::Taken;
    }

protected:
    LockResult takeRecordKey(uint64_t key) override { return call("lock", key); }
    void releaseRecordKey(uint64_t key) override { call("unlock", key); }

private:
    // Runs one advisory lock call: Taken when it answered true, Busy false, Failed on any error.
    LockResult call(const char* statement, uint64_t key)
    {
        const std::string text = std::to_string(int64_t(key));
        const char* values[1] = {text.c_str()};
        Result r(PQexecPrepared(m_connection.get(), statement, 1, values, nullptr, nullptr, 0));
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) != 1)
            return LockResult::Failed;
        return std::strcmp(PQgetvalue(r.get(), 0, 0), "t") == 0 ? LockResult::Taken : LockResult::Busy;
    }

    Connection m_connection;
    std::map<int16_t, FileUse> m_fileUse;
};

} // namespace

std::unique_ptr<SessionLocks> openServerLocks(const std::string& uri, std::string& error)
{
    Connection connection = connectToServer(uri, error);
    if (!connection)
        return nullptr;
    auto locks = std::make_unique<ServerLocks>(std::move(connection));
    if (!locks->prepare(error))
        return nullptr;
    return locks;
}

} // namespace pdb::engine
