// Connections to the practice database server.
#include "pg_connection.h"

#include <array>

namespace pdb::engine {

namespace {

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

bool isServerUri(const std::string& dataPath)
{
    return dataPath.starts_with("postgresql://") || dataPath.starts_with("postgres://");
}

Connection connectToServer(const std::string& uri, std::string& error)
{
    if (!isServerUri(uri)) {
        error = "not a server URI: " + uri;
        return nullptr;
    }
    char* parseError = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.c_str(), &parseError);
    if (!options) {
        error = "the server URI cannot be read: " + oneLine(parseError ? parseError : "out of memory");
        PQfreemem(parseError);
        return nullptr;
    }
    bool hasPassword = false;
    for (const PQconninfoOption* o = options; o->keyword; ++o) {
        if (std::string(o->keyword) == "password" && o->val && *o->val)
            hasPassword = true;
    }
    PQconninfoFree(options);
    if (hasPassword) {
        error = "the server URI carries a password; keep it out of the settings and put it in the password "
                "file (PGPASSFILE or ~/.pgpass, permissions 0600) instead";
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
