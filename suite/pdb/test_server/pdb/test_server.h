// Test helper: fresh databases on the tests' PostgreSQL server, one per test, dropped afterwards, and the
// owning handles of libpq's connections and results for the tests that talk to the server themselves.
// The server is the one ./test.sh starts (scripts/test-postgres.sh); PELLARA_TEST_PG_URI names it.
#pragma once

#include "pdb/pdb_testing.h"

#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace testserver {

enum class Backend { Sqlite, Server };

const char* backendName(Backend b);
// How GoogleTest shows a backend in test names and messages.
void PrintTo(Backend b, std::ostream* out);

// A libpq connection and result, finished and cleared when they go.
struct ConnectionCloser
{
    void operator()(PGconn* c) const { PQfinish(c); }
};
using Connection = std::unique_ptr<PGconn, ConnectionCloser>;
struct ResultClearer
{
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultClearer>;

// The server's URI (a role that may create databases), or empty when no server was started for the run.
std::string serverUri();

constexpr const char* kSkipMessage =
    "PostgreSQL cases need PELLARA_TEST_PG_URI: ./test.sh starts a private server for them "
    "(scripts/test-postgres.sh)";

// `uri` with its database replaced by `database`.
std::string withDatabase(const std::string& uri, const std::string& database);

// Runs `sql` (a command or a query whose rows are not wanted) on the server of `uri`; false with `error`
// set when it cannot.
bool execute(const std::string& uri, const std::string& sql, std::string& error);

// A database of its own on the server, created empty and dropped (with its connections) when the object
// goes. uri() is empty when the server is not there or the database could not be made (error() says why).
class ServerDatabase
{
public:
    ServerDatabase();
    ~ServerDatabase();
    ServerDatabase(const ServerDatabase&) = delete;
    ServerDatabase& operator=(const ServerDatabase&) = delete;

    const std::string& uri() const { return m_uri; }
    const std::string& error() const { return m_error; }

private:
    bool execute(const std::string& sql);

    std::string m_name;
    std::string m_uri;
    std::string m_error;
};

// The ways a write's connection is lost around its commit (the engine's seam), with what the engine must
// answer and whether the write is then stored; the last is left out where a test cannot wait for it.
struct LostCommitCase
{
    const char* name;
    pdb::CommitFault fault;
    uint16_t answer;
    bool written;
};
std::vector<LostCommitCase> lostCommitCases(bool withServerGone = true);

} // namespace testserver
