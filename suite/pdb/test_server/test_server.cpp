// Test helper: databases of their own on the tests' PostgreSQL server.
#include "pdb/test_server.h"

#include "pdb/pdb.h"

#include <atomic>
#include <cstdlib>
#include <random>
#include <unistd.h>

namespace testserver {

const char* backendName(Backend b)
{
    return b == Backend::Sqlite ? "Sqlite" : "Server";
}

void PrintTo(Backend b, std::ostream* out)
{
    *out << backendName(b);
}

// An unset variable and an empty one both come back as an empty string, which callers take to mean
// that there is no server to test on.
std::string serverUri()
{
    const char* uri = std::getenv("PELLARA_TEST_PG_URI");
    return uri ? std::string(uri) : std::string();
}

std::string withDatabase(const std::string& uri, const std::string& database)
{
    const size_t authority = uri.find("://");
    // The search starts past "://", or its own slashes would be taken for the start of the path.
    const size_t slash = uri.find('/', authority == std::string::npos ? 0 : authority + 3);
    const size_t query = uri.find('?', slash == std::string::npos ? 0 : slash);
    const std::string head = uri.substr(0, slash == std::string::npos ? uri.find('?') : slash);
    const std::string tail = query == std::string::npos ? std::string() : uri.substr(query);
    return head + "/" + database + tail;
}

// Each call makes its own connection; error is written only on failure, so an earlier message
// outlasts a success.
bool execute(const std::string& uri, const std::string& sql, std::string& error)
{
    const Connection c(PQconnectdb(uri.c_str()));
    if (PQstatus(c.get()) != CONNECTION_OK) {
        error = PQerrorMessage(c.get());
        return false;
    }
    const Result r(PQexec(c.get(), sql.c_str()));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK && PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
        error = PQresultErrorMessage(r.get());
        return false;
    }
    return true;
}

ServerDatabase::ServerDatabase()
{
    const std::string admin = serverUri();
    if (admin.empty()) {
        m_error = kSkipMessage;
        return;
    }
    // The process id separates programs running at once, the counter the objects within one; the
    // random tail makes a clash with a leftover database unlikely.
    static std::atomic<int> counter{0};
    std::random_device random;
    m_name = "pdbtest_" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + "_" +
             std::to_string(random() % 100000);
    // m_uri is set only once the database exists, so an empty one tells the tests and the
    // destructor that there is none.
    if (execute("CREATE DATABASE " + m_name + " TEMPLATE template0"))
        m_uri = withDatabase(admin, m_name);
}

ServerDatabase::~ServerDatabase()
{
    // FORCE ends sessions still connected, which would otherwise make the server refuse the drop.
    if (!m_uri.empty())
        execute("DROP DATABASE IF EXISTS " + m_name + " WITH (FORCE)");
}

bool ServerDatabase::execute(const std::string& sql)
{
    // Runs on the database serverUri() names, not the new one: PostgreSQL cannot drop the database
    // a session is connected to.
    return testserver::execute(serverUri(), sql, m_error);
}

std::vector<LostCommitCase> lostCommitCases(bool withServerGone)
{
    using pdb::CommitFault;
    std::vector<LostCommitCase> cases = {
        // Nothing was written: the engine writes again on a new connection.
        {"lost before COMMIT is sent", CommitFault::LoseBeforeCommit, 0, true},
        {"lost after COMMIT is sent", CommitFault::LoseAfterCommitSent, 0, true},
    };
    // The record is written although the answer is an error, as the COMMIT had already been sent.
    if (withServerGone)
        cases.push_back({"lost after COMMIT is sent, server gone", CommitFault::LoseAfterCommitSentAndServer,
                         PDB_ERR_OUTCOME_UNKNOWN, true});
    return cases;
}

} // namespace testserver
