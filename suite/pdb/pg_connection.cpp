// Connections to the practice database server.
#include "pg_connection.h"

#include "server_uri.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace pdb::engine {

namespace {

constexpr const char* kPasswordRefused =
    "the server URI carries a password; keep it out of the settings and put "
    "it in the password file (PGPASSFILE or ~/.pgpass, permissions 0600) "
    "instead";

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

bool uriCarriesPassword(const std::string& dataPath)
{
    const size_t scheme = schemeLength(dataPath);
    if (scheme == 0)
        return false;
    const std::string body = dataPath.substr(scheme);
    const size_t query = body.find('?');
    const std::string authority = body.substr(0, std::min(query, body.find('/')));
    const size_t at = authority.rfind('@');
    if (at != std::string::npos && authority.substr(0, at).find(':') != std::string::npos)
        return true;
    if (query == std::string::npos)
        return false;
    std::string_view rest = std::string_view(body).substr(query + 1);
    while (!rest.empty()) {
        const std::string_view item = rest.substr(0, rest.find('&'));
        rest.remove_prefix(std::min(rest.size(), item.size() + 1));
        // The parameter's name, percent-decoded and in lower case.
        const std::string_view encoded = item.substr(0, item.find('='));
        std::string name;
        for (size_t i = 0; i < encoded.size(); ++i) {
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

Connection connectToServer(const std::string& dataPath, std::string& error)
{
    const size_t scheme = schemeLength(dataPath);
    if (scheme == 0) {
        error = "not a server URI: " + dataPath;
        return nullptr;
    }
    // libpq reads only a lower-case scheme.
    std::string uri = dataPath;
    std::transform(uri.begin(), uri.begin() + static_cast<std::ptrdiff_t>(scheme), uri.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (uriCarriesPassword(uri)) {
        error = kPasswordRefused;
        return nullptr;
    }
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
    // Defaults first: the URI's own values, read after them, take precedence.
    const std::array<const char*, 6> keywords = {"connect_timeout",     "application_name", "keepalives_idle",
                                                 "keepalives_interval", "dbname",           nullptr};
    const std::array<const char*, 6> values = {"10", "pellara", "60", "10", uri.c_str(), nullptr};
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

std::string serverError(PGconn* connection, const PGresult* result)
{
    const char* text = result ? PQresultErrorMessage(result) : nullptr;
    if (!text || !*text)
        text = connection ? PQerrorMessage(connection) : "";
    return oneLine(text);
}

} // namespace pdb::engine
