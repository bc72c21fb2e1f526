// Connections to a PostgreSQL server for the server backend and its locks: the data path as a URI, the
// refusal of passwords in it, and owning handles of libpq's connections and results.
#pragma once

#include "pdb_export.h"

#include <libpq-fe.h>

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

// Connects to the server of `uri`. The URI may not carry a password: credentials come from the server's
// own mechanisms (the password file named by PGPASSFILE or ~/.pgpass, peer authentication). TLS and every
// other connection option pass through the URI as libpq reads them. Null with `error` set on failure
// (a malformed URI, a password in it, a client library that cannot be loaded, or the server's answer).
Connection connectToServer(const std::string& uri, std::string& error);

// The server's message of a failed result (or of the connection when there is no result), one line.
std::string serverError(PGconn* connection, const PGresult* result);

// Test seam: how the next commit of a storage connection in this process loses its connection (once). The
// commit is the request that commits a write: COMMIT, or a rewrite or delete sent as one statement that
// commits on its own. The loss is made in the connection itself (its socket shut down), so the server sees
// a client gone.
enum class CommitFault {
    None,
    LoseBeforeCommit,             // the connection is lost before the commit is sent
    LoseAfterCommitSent,          // the commit is sent, then the connection is lost before its answer is read
    LoseAfterCommitSentAndServer, // as above, and the server cannot be reached again afterwards
};
PDB_EXPORT void injectCommitFaultForTesting(CommitFault fault);

} // namespace pdb::engine
