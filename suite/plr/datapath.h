// The practice's data path: a folder, or the URI of a database server. Telling them apart, refusing a
// URI that carries a credential, and the text of a data path that may be shown to anyone.
#pragma once

#include "plr_export.h"

#include <QByteArray>
#include <QString>

namespace plr {

// The practice's data path as the settings hold it ("DataPath" of section "GENERAL"; default
// <PELLARA_HOME>/data), whole however long it is: what PLR_GetDataPath copies into a buffer.
PLR_EXPORT QByteArray dataPathSetting();

// True when the data path is a server URI: it starts with "postgresql://" or "postgres://", in any case.
PLR_EXPORT bool isServerDataPath(const QByteArray& dataPath);

// True when the data path is a keyword/value connection string ("host=dbserver password=..."): neither a
// folder nor a URI. It is refused like a URI with a password and never shown.
PLR_EXPORT bool isConnectionString(const QByteArray& dataPath);
// What shownDataPath() shows for one.
inline constexpr char kHiddenConnectionString[] = "(a keyword/value connection string, not shown)";

// The data path as the database engine takes it: a server URI with its scheme in lower case; anything
// else unchanged.
PLR_EXPORT QByteArray normalisedDataPath(const QByteArray& dataPath);

// Empty when the data path may be used; otherwise why not (without the credential). A connection string
// is never used. A server URI may not carry a password: neither in its user information ("user:secret@") nor
// in a parameter whose name, in any case and after percent-decoding, contains "password" ("password",
// "sslpassword", ...). Credentials belong in the password file of the server's client (PGPASSFILE or
// ~/.pgpass).
PLR_EXPORT QString dataPathCredentialProblem(const QByteArray& dataPath);

// The data path as it may be shown in a message: for a server URI the user information's password and
// every password-bearing parameter are left out; a connection string not at all; a folder as it is.
// Never shows a credential.
PLR_EXPORT QString shownDataPath(const QByteArray& dataPath);

// Applies the suite's settings for server connections to this process: "AllowUnverifiedServer" of
// [GENERAL] = 1 lets a data path on another computer connect with a TLS mode that does not check the
// server's certificate (the default refuses every mode but verify-full and verify-ca; see
// pdb::setUnverifiedServersAllowed). Programs call it once at start-up.
PLR_EXPORT void applyServerSettings();

// Replaces every appearance of the data path in `text` (a reason from the database engine, say) with
// its shown form.
PLR_EXPORT QString withoutCredentials(const QString& text, const QByteArray& dataPath);

} // namespace plr
