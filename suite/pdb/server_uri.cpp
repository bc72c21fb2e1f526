// Server data paths: the hosts a URI connects to, the TLS rule for other hosts, connection strings.
#include "server_uri.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace pdb::engine {

namespace {

std::atomic<bool> g_unverifiedAllowed{false};

// The option's value as libpq would use it: the URI's, else the environment variable's, else empty.
std::string optionValue(const PQconninfoOption* options, std::string_view keyword, const char* environment)
{
    for (const PQconninfoOption* o = options; o && o->keyword; ++o) {
        if (keyword == o->keyword && o->val && *o->val)
            return o->val;
    }
    const char* fromEnvironment = environment ? std::getenv(environment) : nullptr;
    return fromEnvironment ? fromEnvironment : "";
}

std::vector<std::string> splitList(const std::string& list)
{
    std::vector<std::string> items;
    size_t from = 0;
    for (;;) {
        const size_t comma = list.find(',', from);
        items.push_back(list.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos)
            return items;
        from = comma + 1;
    }
}

bool isLoopbackAddress(const std::string& text)
{
    in_addr v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6))
            return true;
        // An IPv4 loopback address written as an IPv6 one (::ffff:127.0.0.1).
        return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
    }
    return false;
}

bool isVerifiedMode(const std::string& sslmode)
{
    return sslmode == "verify-full" || sslmode == "verify-ca";
}

// libpq's connection keywords (PostgreSQL 15 to 17).
constexpr std::array<std::string_view, 43> kConnectionKeywords = {
    "host",
    "hostaddr",
    "port",
    "dbname",
    "user",
    "password",
    "passfile",
    "channel_binding",
    "connect_timeout",
    "client_encoding",
    "options",
    "application_name",
    "fallback_application_name",
    "keepalives",
    "keepalives_idle",
    "keepalives_interval",
    "keepalives_count",
    "tcp_user_timeout",
    "replication",
    "gssencmode",
    "sslmode",
    "requiressl",
    "sslcompression",
    "sslcert",
    "sslkey",
    "sslpassword",
    "sslrootcert",
    "sslcrl",
    "sslcrldir",
    "sslsni",
    "requirepeer",
    "ssl_min_protocol_version",
    "ssl_max_protocol_version",
    "krbsrvname",
    "gsslib",
    "gssdelegation",
    "service",
    "target_session_attrs",
    "load_balance_hosts",
    "require_auth",
    "sslcertmode",
    "sslnegotiation",
    "authtype",
};

} // namespace

ServerTarget serverTarget(const PQconninfoOption* options)
{
    ServerTarget target;
    target.service = optionValue(options, "service", "PGSERVICE");
    // A service's entry comes before the environment, and what it says cannot be seen here: under one,
    // only the URI's own values are certain.
    const bool underService = !target.service.empty();
    const std::vector<std::string> hosts =
        splitList(optionValue(options, "host", underService ? nullptr : "PGHOST"));
    const std::vector<std::string> addresses =
        splitList(optionValue(options, "hostaddr", underService ? nullptr : "PGHOSTADDR"));
    const size_t count = std::max(hosts.size(), addresses.size());
    for (size_t i = 0; i < count; ++i) {
        ServerHost host;
        // libpq pairs the lists item by item; a single item stands for every host.
        host.host = i < hosts.size() ? hosts[i] : (hosts.size() == 1 ? hosts[0] : std::string());
        host.hostaddr =
            i < addresses.size() ? addresses[i] : (addresses.size() == 1 ? addresses[0] : std::string());
        target.hosts.push_back(std::move(host));
    }
    target.sslmode = optionValue(options, "sslmode", underService ? nullptr : "PGSSLMODE");
    if (target.sslmode.empty() && !underService)
        target.sslmode = optionValue(options, "requiressl", "PGREQUIRESSL") == "1" ? "require" : "prefer";
    return target;
}

bool isLocalHost(const ServerHost& host)
{
    // An address, when given, is where the connection goes; the host name is then only what TLS checks.
    if (!host.hostaddr.empty())
        return isLoopbackAddress(host.hostaddr);
    if (host.host.empty() || host.host.front() == '/' || host.host.front() == '@')
        return true; // a Unix socket
    return host.host == "localhost" || isLoopbackAddress(host.host);
}

std::string transportProblem(const ServerTarget& target, bool allowUnverified)
{
    if (allowUnverified || isVerifiedMode(target.sslmode))
        return {};
    const std::string service = "service \"" + target.service + "\"";
    for (const ServerHost& host : target.hosts) {
        // A service may give any host an address of its own, which cannot be seen here: a host without an
        // address in the URI then counts as another host.
        const bool unknown = !target.service.empty() && host.hostaddr.empty();
        if (!unknown && isLocalHost(host))
            continue;
        std::string name;
        if (unknown)
            name = host.host.empty() ? "the host of " + service
                                     : host.host + " (or wherever " + service + " points it)";
        else if (host.hostaddr.empty())
            name = host.host;
        else
            name = host.host.empty() || host.host == host.hostaddr ? host.hostaddr
                                                                   : host.host + " at " + host.hostaddr;
        const std::string mode = target.sslmode.empty()
                                     ? "the sslmode of " + service + " or of the environment"
                                     : "sslmode=" + target.sslmode;
        return "the server URI connects to " + name + ", another computer, with " + mode +
               ", which does not check the server's certificate: patient data could cross the network in "
               "the clear or reach an impostor. Add sslmode=verify-full to the URI (e.g. "
               "postgresql://clinic@dbserver/practice?sslmode=verify-full), with the certificate of the "
               "authority that signed the server's certificate in ~/.postgresql/root.crt or named by "
               "sslrootcert=FILE; to connect without a checked certificate anyway, set "
               "AllowUnverifiedServer=1 under [GENERAL] in PELLARA.INI";
    }
    return {};
}

void setUnverifiedServersAllowed(bool allow)
{
    g_unverifiedAllowed.store(allow);
}

bool unverifiedServersAllowed()
{
    return g_unverifiedAllowed.load();
}

bool isConnectionString(const std::string& dataPath)
{
    size_t i = 0;
    while (i < dataPath.size() && std::isspace(static_cast<unsigned char>(dataPath[i])))
        ++i;
    std::string keyword;
    while (i < dataPath.size() &&
           (std::isalpha(static_cast<unsigned char>(dataPath[i])) || dataPath[i] == '_')) {
        keyword += static_cast<char>(std::tolower(static_cast<unsigned char>(dataPath[i])));
        ++i;
    }
    while (i < dataPath.size() && (dataPath[i] == ' ' || dataPath[i] == '\t'))
        ++i;
    if (i >= dataPath.size() || dataPath[i] != '=')
        return false;
    return std::find(kConnectionKeywords.begin(), kConnectionKeywords.end(), keyword) !=
           kConnectionKeywords.end();
}

} // namespace pdb::engine
