// What a server data path says about where it connects and how: the hosts of a URI, whether each is this
// computer, the TLS rule for those that are not, and keyword/value connection strings, which are never a
// data path.
#pragma once

#include <libpq-fe.h>

#include <string>
#include <vector>

namespace pdb::engine {

// One host of a connection as libpq would reach it: the host (a name, an address or a Unix socket
// folder; empty for libpq's default socket) and the address that overrides its name lookup, if any.
struct ServerHost
{
    std::string host;
    std::string hostaddr;
};

// Where a connection goes and the TLS mode it asks for, from the parsed options of a URI together with
// the PG* environment variables libpq reads for what the URI leaves out. With a service (the URI's or
// PGSERVICE), libpq takes what the URI leaves out from the service's entry in pg_service.conf first and
// from the environment only after it, so only what the URI itself says is known: the hosts' addresses
// are the URI's alone and the mode is empty unless the URI gives it.
struct ServerTarget
{
    std::vector<ServerHost> hosts; // one per host of a multi-host URI; at least one
    std::string sslmode;           // as libpq takes it ("prefer" when nothing says otherwise); see above
    std::string service;           // a pg_service.conf entry, which may name hosts, addresses and a mode
};
ServerTarget serverTarget(const PQconninfoOption* options);

// True when libpq reaches the host on this computer: a Unix socket, "localhost", or a loopback address
// (127.0.0.0/8, ::1). Names other than "localhost" count as other hosts, whatever they resolve to now.
bool isLocalHost(const ServerHost& host);

// The TLS rule: a connection to another host must ask for a verified certificate (sslmode verify-full
// or verify-ca), so that patient data never crosses the network in the clear or to an impostor. Under a
// service, a host without an address in the URI counts as another host (the service may give it one)
// and only the URI's own mode counts. Empty when every host of the target may be reached; otherwise the
// refusal, naming the host and saying how to set the mode. `allowUnverified` (the program's setting) lets
// weaker modes through.
std::string transportProblem(const ServerTarget& target, bool allowUnverified);

// Whether connections to other hosts may use a TLS mode weaker than verify-ca (process-wide; default
// no). The programs set it from the suite's settings.
void setUnverifiedServersAllowed(bool allow);
bool unverifiedServersAllowed();

// True when the data path is a keyword/value connection string ("host=dbserver dbname=practice ...")
// rather than a folder or a URI: it starts with one of libpq's connection keywords and '='. Such a path
// is refused and never shown (it may hold a password).
bool isConnectionString(const std::string& dataPath);
// The reason every refusal of one gives.
inline constexpr const char* kConnectionStringRefused =
    "the data path is a keyword/value connection string (it is not shown: it may hold a password); give "
    "a data folder or a postgresql:// URI without a password instead, and keep the password in the "
    "password file (PGPASSFILE or ~/.pgpass, permissions 0600)";

} // namespace pdb::engine
