// Connections to a PostgreSQL server for the server backend and its locks: the data path as a URI, the
// refusal of passwords in it, and owning handles of libpq's connections and results.
#pragma once

#include "pdb/pdb_testing.h" // ServerWaits, CommitFault

#include <libpq-fe.h>

#include <chrono>
#include <memory>
#include <string>

namespace pdb::engine {

// True when the data path names a database server ("postgresql://" or "postgres://", the scheme in any
// case) rather than a folder.
bool isServerUri(const std::string& dataPath);
// True when a server URI carries a password: in its user information or in a parameter whose name, in
// any case and percent-decoded, contains "password" ("password", "sslpassword", ...).
bool uriCarriesPassword(const std::string& dataPath);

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

// Loads the PostgreSQL client library (libpq) on first use; true once it is there with every function the
// engine calls, else false with `error` saying why. connectToServer calls it: a program on a data folder
// never loads libpq.
bool loadClientLibrary(std::string& error);

// How long the engine waits on a server: ServerWaits (pdb_testing.h, where tests shorten them).
constexpr auto kReconnectPause = std::chrono::milliseconds(100);
const ServerWaits& serverWaits();

// The options every server connection gets unless the URI sets them itself: a dead server or a cut cable
// is noticed within seconds instead of the operating system's hours. keepalives: a probe after 5 s of
// silence, then every 2 s, 3 unanswered probes end the connection; tcp_user_timeout: data the server has
// not acknowledged after 10 s ends it; connect_timeout: 5 s per host tried; target_session_attrs:
// read-write, so that of several hosts the one that accepts writes (the primary) is taken.
struct ConnectionDefault
{
    const char* keyword;
    const char* value;
};
constexpr ConnectionDefault kConnectionDefaults[] = {
    {"connect_timeout", "5"},      {"application_name", "pellara"},        {"keepalives", "1"},
    {"keepalives_idle", "5"},      {"keepalives_interval", "2"},           {"keepalives_count", "3"},
    {"tcp_user_timeout", "10000"}, {"target_session_attrs", "read-write"},
};

// Connects to the server of `uri`. The URI may not carry a password: credentials come from the server's
// own mechanisms (the password file named by PGPASSFILE or ~/.pgpass, peer authentication). TLS and every
// other connection option pass through the URI as libpq reads them; the URI may name several hosts
// ("postgresql://clinic@db1,db2/practice"), tried in turn. With `place` ("host:port", as placeOf gives
// it), only that host of the URI is tried. Null with `error` set on failure (a malformed URI, a password
// in it, a client library that cannot be loaded, or the server's answer).
Connection connectToServer(const std::string& uri, std::string& error, const std::string& place = {});
// As connectToServer, trying again every kReconnectPause until `deadline`: for a connection lost while in
// use, whose server may be restarting or failing over to a standby.
Connection reconnectToServer(const std::string& uri, std::string& error,
                             std::chrono::steady_clock::time_point deadline, const std::string& place = {});

// Where a connection is: "host:port" of the host it reached.
std::string placeOf(PGconn* connection);
// False when the connection is lost, or its server has closed it without a request pending (the end of
// the stream, or the server's notice that it ends the connection, is waiting to be read); checked without
// asking the server. For a connection with nothing in flight.
bool looksConnected(PGconn* connection);

// The server's message of a failed result (or of the connection when there is no result), one line.
std::string serverError(PGconn* connection, const PGresult* result);
// Sends what libpq has queued of the requests made (connections are nonblocking), waiting at most the
// answer wait; false when the connection failed meanwhile.
bool flushRequest(PGconn* connection);
// True when the engine shut the connection because its server did not answer within the answer wait.
bool answerTimedOut(const PGconn* connection);

} // namespace pdb::engine
