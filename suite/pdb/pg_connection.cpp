// Connections to the practice database server.
#include "pg_connection.h"

#include "server_uri.h"

#include <algorithm>
#include <cctype>
#include <poll.h>
#include <string_view>
#include <thread>
#include <vector>

namespace pdb::engine {

namespace {

// Shared by both password checks in connectToServer: the one on the URI's text and the one on the
// options libpq has parsed.
constexpr const char* kPasswordRefused =
    "the server URI carries a password; keep it out of the settings and put "
    "it in the password file (PGPASSFILE or ~/.pgpass, permissions 0600) "
    "instead";

// Returned by reference so that setServerWaitsForTesting can assign through it. No lock guards it,
// so the waits must be set while no other thread reads them.
ServerWaits& waitsSetting()
{
    static ServerWaits waits;
    return waits;
}

// The end is trimmed before inner newlines become spaces: "a\nb\n" gives "a b".
std::string oneLine(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    for (char& c : text) {
        if (c == '\n')
            c = ' ';
    }
    return text;
}

} // namespace

namespace {

// Length of the server scheme the data path starts with, in any case; 0 for a folder.
size_t schemeLength(const std::string& dataPath)
{
    // The two schemes differ at their ninth character, so their order here does not matter. Only
    // the path's side is lowered in the comparison, so these must be written in lower case.
    for (const std::string_view scheme :
         {std::string_view("postgresql://"), std::string_view("postgres://")}) {
        if (dataPath.size() >= scheme.size() &&
            std::equal(scheme.begin(), scheme.end(), dataPath.begin(),
                       [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
            return scheme.size();
    }
    return 0;
}

} // namespace

bool isServerUri(const std::string& dataPath)
{
    return schemeLength(dataPath) > 0;
}

// Works on the text alone, so connectToServer can call it before libpq is loaded. An empty
// password ("u:@h") counts too.
bool uriCarriesPassword(const std::string& dataPath)
{
    const size_t scheme = schemeLength(dataPath);
    if (scheme == 0)
        return false;
    const std::string body = dataPath.substr(scheme);
    const size_t query = body.find('?');
    // The authority ends at the first '/' or '?'. A missing one gives npos, the largest value, so
    // min picks the other.
    const std::string authority = body.substr(0, std::min(query, body.find('/')));
    // Only a colon before the last '@' marks a password: "u:p@h" has one, while in "u@h:5432" the
    // colon belongs to the port.
    const size_t at = authority.rfind('@');
    if (at != std::string::npos && authority.substr(0, at).find(':') != std::string::npos)
        return true;
    if (query == std::string::npos)
        return false;
    std::string_view rest = std::string_view(body).substr(query + 1);
    while (!rest.empty()) {
        const std::string_view item = rest.substr(0, rest.find('&'));
        // The extra 1 steps over the '&'. The last item has none, and removing more than is left
        // would be undefined: "a=1&b=2" loses 4 characters, then min(3, 4) = 3.
        rest.remove_prefix(std::min(rest.size(), item.size() + 1));
        // The parameter's name, percent-decoded and in lower case.
        const std::string_view encoded = item.substr(0, item.find('='));
        std::string name;
        for (size_t i = 0; i < encoded.size(); ++i) {
            // A percent sign without two hex digits after it is kept as it stands; "%70assword"
            // becomes "password".
            if (encoded[i] == '%' && i + 2 < encoded.size() &&
                std::isxdigit(static_cast<unsigned char>(encoded[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(encoded[i + 2]))) {
                name += static_cast<char>(std::stoi(std::string(encoded.substr(i + 1, 2)), nullptr, 16));
                i += 2;
            } else {
                name += encoded[i];
            }
        }
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (name.find("password") != std::string::npos)
            return true;
    }
    return false;
}

const ServerWaits& serverWaits()
{
    return waitsSetting();
}

// Returns null with `error` set on failure; on success `error` is left untouched.
Connection connectToServer(const std::string& dataPath, std::string& error, const std::string& place)
{
    const size_t scheme = schemeLength(dataPath);
    if (scheme == 0) {
        error = "not a server URI: " + dataPath;
        return nullptr;
    }
    // libpq reads only a lower-case scheme.
    std::string uri = dataPath;
    // Only the scheme is lowered, because user and database names later in the URI are
    // case-sensitive.
    std::transform(uri.begin(), uri.begin() + static_cast<std::ptrdiff_t>(scheme), uri.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (uriCarriesPassword(uri)) {
        error = kPasswordRefused;
        return nullptr;
    }
    // Must come before the first PQ call, since those entries jump through a table that is filled
    // here.
    if (!loadClientLibrary(error))
        return nullptr;
    char* parseError = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.c_str(), &parseError);
    if (!options) {
        error = "the server URI cannot be read: " + oneLine(parseError ? parseError : "out of memory");
        PQfreemem(parseError);
        return nullptr;
    }
    bool hasPassword = false;
    for (const PQconninfoOption* o = options; o->keyword; ++o) {
        // "password", "sslpassword" and any later option of the kind; libpq has already decoded the
        // URI's percent-encoding and refuses option names it does not know.
        if (std::string_view(o->keyword).find("password") != std::string_view::npos && o->val && *o->val)
            hasPassword = true;
    }
    // `target` is used after the options are freed, so it must not point into them.
    const ServerTarget target = serverTarget(options);
    PQconninfoFree(options);
    if (hasPassword) {
        error = kPasswordRefused;
        return nullptr;
    }
    // Refused before anything is sent to any host.
    if (std::string problem = transportProblem(target, unverifiedServersAllowed()); !problem.empty()) {
        error = std::move(problem);
        return nullptr;
    }
    // Defaults first: the URI's own values, read after them, take precedence. A place comes last, so that
    // it replaces the URI's list of hosts.
    std::vector<const char*> keywords;
    std::vector<const char*> values;
    // The arrays hold bare pointers, so `uri`, `host` and `port` must live until PQconnectdbParams
    // returns.
    for (const ConnectionDefault& d : kConnectionDefaults) {
        keywords.push_back(d.keyword);
        values.push_back(d.value);
    }
    keywords.push_back("dbname");
    values.push_back(uri.c_str());
    // Split at the last colon, which matches what placeOf writes: "::1:5432" gives host "::1" and
    // port "5432".
    const size_t colon = place.rfind(':');
    const std::string host = place.substr(0, colon);
    const std::string port = colon == std::string::npos ? std::string() : place.substr(colon + 1);
    if (!place.empty()) {
        keywords.push_back("host");
        values.push_back(host.c_str());
        if (!port.empty()) {
            keywords.push_back("port");
            values.push_back(port.c_str());
        }
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    // The final 1 lets libpq expand dbname as a whole URI. Null means out of memory; a failed
    // connection still comes back as an object, with its status and error text.
    Connection connection(PQconnectdbParams(keywords.data(), values.data(), 1));
    if (!connection) {
        error = "out of memory connecting to the server";
        return nullptr;
    }
    if (PQstatus(connection.get()) != CONNECTION_OK) {
        error = "cannot connect to the practice database server: " + serverError(connection.get(), nullptr);
        return nullptr;
    }
    return connection;
}

// Tries at least once, even past the deadline, and stops when the next try would start after it.
// The deadline does not cut short a running attempt. After a late success `error` may still hold
// an earlier failure.
Connection reconnectToServer(const std::string& uri, std::string& error,
                             std::chrono::steady_clock::time_point deadline, const std::string& place)
{
    for (;;) {
        Connection connection = connectToServer(uri, error, place);
        if (connection || std::chrono::steady_clock::now() + kReconnectPause > deadline)
            return connection;
        std::this_thread::sleep_for(kReconnectPause);
    }
}

std::string placeOf(PGconn* connection)
{
    const char* host = PQhost(connection);
    const char* port = PQport(connection);
    return std::string(host ? host : "") + ":" + (port ? port : "");
}

bool looksConnected(PGconn* connection)
{
    if (!connection || PQstatus(connection) != CONNECTION_OK)
        return false;
    pollfd socket{PQsocket(connection), POLLIN, 0};
    // A zero timeout makes this a check without waiting. An idle connection has nothing to read,
    // so a closed socket, unread data or a failed poll all give false.
    return ::poll(&socket, 1, 0) == 0;
}

std::string serverError(PGconn* connection, const PGresult* result)
{
    // A connection the engine shut because its server did not answer: libpq would say that the server
    // closed it.
    if (connection && answerTimedOut(connection)) {
        // The cast drops fractions: a wait of 2500 ms is reported as 2 s.
        return "the server did not answer within " +
               std::to_string(
                   std::chrono::duration_cast<std::chrono::seconds>(serverWaits().answer).count()) +
               " s; the connection was given up";
    }
    // The result's own message comes first; the connection's is used when there is no result or
    // its text is empty.
    const char* text = result ? PQresultErrorMessage(result) : nullptr;
    if (!text || !*text)
        text = connection ? PQerrorMessage(connection) : "";
    return oneLine(text);
}

} // namespace pdb::engine

namespace pdb {

// A wait already running keeps the deadline it computed at its start.
void setServerWaitsForTesting(const ServerWaits& waits)
{
    engine::waitsSetting() = waits;
}

// Opens a real connection, so it needs a reachable server; on failure the map is empty and `error`
// says why.
std::map<std::string, std::string> connectionOptionsForTesting(const std::string& uri, std::string& error)
{
    std::map<std::string, std::string> options;
    const engine::Connection connection = engine::connectToServer(uri, error);
    if (!connection)
        return options;
    PQconninfoOption* info = PQconninfo(connection.get());
    for (const PQconninfoOption* o = info; o && o->keyword; ++o) {
        // Options without a value are left out, as a string cannot be built from null.
        if (o->val)
            options[o->keyword] = o->val;
    }
    PQconninfoFree(info);
    return options;
}

} // namespace pdb
