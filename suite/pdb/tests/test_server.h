// Test helper: fresh databases on the tests' PostgreSQL server, one per test, dropped afterwards. The
// server is the one ./test.sh starts (scripts/test-postgres.sh); PELLARA_TEST_PG_URI names it.
#pragma once

#include "pg_connection.h"

#include <atomic>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace testserver {

enum class Backend { Sqlite, Server };

inline const char* backendName(Backend b)
{
    return b == Backend::Sqlite ? "Sqlite" : "Server";
}

// How GoogleTest shows a backend in test names and messages.
inline void PrintTo(Backend b, std::ostream* out)
{
    *out << backendName(b);
}

// The server's URI (a role that may create databases), or empty when no server was started for the run.
inline std::string serverUri()
{
    const char* uri = std::getenv("PELLARA_TEST_PG_URI");
    return uri ? std::string(uri) : std::string();
}

constexpr const char* kSkipMessage =
    "PostgreSQL cases need PELLARA_TEST_PG_URI: ./test.sh starts a private server for them "
    "(scripts/test-postgres.sh)";

// `uri` with its database replaced by `database`.
inline std::string withDatabase(const std::string& uri, const std::string& database)
{
    const size_t authority = uri.find("://");
    const size_t slash = uri.find('/', authority == std::string::npos ? 0 : authority + 3);
    const size_t query = uri.find('?', slash == std::string::npos ? 0 : slash);
    const std::string head = uri.substr(0, slash == std::string::npos ? uri.find('?') : slash);
    const std::string tail = query == std::string::npos ? std::string() : uri.substr(query);
    return head + "/" + database + tail;
}

// Runs `sql` (a command or a query whose rows are not wanted) on the server of `uri`; false with `error`
// set when it cannot.
inline bool execute(const std::string& uri, const std::string& sql, std::string& error)
{
    const pdb::engine::Connection c(PQconnectdb(uri.c_str()));
    if (PQstatus(c.get()) != CONNECTION_OK) {
        error = PQerrorMessage(c.get());
        return false;
    }
    const pdb::engine::Result r(PQexec(c.get(), sql.c_str()));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK && PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
        error = PQresultErrorMessage(r.get());
        return false;
    }
    return true;
}

// A database of its own on the server, created empty and dropped (with its connections) when the object
// goes. uri() is empty when the server is not there or the database could not be made (error() says why).
class ServerDatabase
{
public:
    ServerDatabase()
    {
        const std::string admin = serverUri();
        if (admin.empty()) {
            m_error = kSkipMessage;
            return;
        }
        static std::atomic<int> counter{0};
        std::random_device random;
        m_name = "pdbtest_" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + "_" +
                 std::to_string(random() % 100000);
        if (execute("CREATE DATABASE " + m_name + " TEMPLATE template0"))
            m_uri = withDatabase(admin, m_name);
    }
    ~ServerDatabase()
    {
        if (!m_uri.empty())
            execute("DROP DATABASE IF EXISTS " + m_name + " WITH (FORCE)");
    }
    ServerDatabase(const ServerDatabase&) = delete;
    ServerDatabase& operator=(const ServerDatabase&) = delete;

    const std::string& uri() const { return m_uri; }
    const std::string& error() const { return m_error; }

private:
    bool execute(const std::string& sql) { return testserver::execute(serverUri(), sql, m_error); }

    std::string m_name;
    std::string m_uri;
    std::string m_error;
};

// The ways a write's connection is lost around its commit (the engine's seam), with what the engine must
// answer and whether the write is then stored; the last is left out where a test cannot wait for it.
struct LostCommitCase
{
    const char* name;
    pdb::engine::CommitFault fault;
    uint16_t answer;
    bool written;
};
inline std::vector<LostCommitCase> lostCommitCases(bool withServerGone = true)
{
    using pdb::engine::CommitFault;
    std::vector<LostCommitCase> cases = {
        // Nothing was written: the engine writes again on a new connection.
        {"lost before COMMIT is sent", CommitFault::LoseBeforeCommit, 0, true},
        {"lost after COMMIT is sent", CommitFault::LoseAfterCommitSent, 0, true},
    };
    if (withServerGone)
        cases.push_back({"lost after COMMIT is sent, server gone", CommitFault::LoseAfterCommitSentAndServer,
                         25 /* PDB_ERR_OUTCOME_UNKNOWN */, true});
    return cases;
}

} // namespace testserver
