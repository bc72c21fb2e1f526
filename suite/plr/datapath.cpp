// Data paths: folders and server URIs, with any credential kept out of use and out of sight.
#include "datapath.h"

#include "pdb/practice_db.h"
#include "plr.h"

#include <QList>

#include <array>

namespace plr {
namespace {

constexpr std::array<QByteArrayView, 2> kServerSchemes{"postgresql://", "postgres://"};

qsizetype schemeLength(const QByteArray& dataPath)
{
    for (const QByteArrayView scheme : kServerSchemes) {
        if (dataPath.size() >= scheme.size() &&
            QByteArrayView(dataPath).first(scheme.size()).compare(scheme, Qt::CaseInsensitive) == 0)
            return scheme.size();
    }
    return 0;
}

// The parts of a server URI that can hold a credential: the user information before the host, and
// the query's parameters.
struct UriParts
{
    QByteArray scheme;   // "postgresql://"
    QByteArray userInfo; // before '@' in the authority; empty when there is none
    bool hasUserInfo = false;
    QByteArray rest;              // hosts, port and database: up to '?'
    QList<QByteArray> parameters; // "key=value" items of the query, as written
};

UriParts split(const QByteArray& uri)
{
    UriParts parts;
    const qsizetype schemeEnd = schemeLength(uri);
    parts.scheme = uri.left(schemeEnd).toLower();
    QByteArray body = uri.mid(schemeEnd);
    if (const qsizetype query = body.indexOf('?'); query >= 0) {
        for (const QByteArray& item : body.mid(query + 1).split('&')) {
            if (!item.isEmpty())
                parts.parameters.append(item);
        }
        body.truncate(query);
    }
    // The user information ends at the last '@' before the path.
    const qsizetype path = body.indexOf('/');
    const qsizetype at = body.left(path < 0 ? body.size() : path).lastIndexOf('@');
    if (at >= 0) {
        parts.hasUserInfo = true;
        parts.userInfo = body.left(at);
        body = body.mid(at + 1);
    }
    parts.rest = body;
    return parts;
}

bool bearsPassword(const QByteArray& parameter)
{
    const qsizetype eq = parameter.indexOf('=');
    const QByteArray name = QByteArray::fromPercentEncoding(parameter.left(eq < 0 ? parameter.size() : eq));
    return name.toLower().contains("password");
}

} // namespace

bool isServerDataPath(const QByteArray& dataPath)
{
    return schemeLength(dataPath) > 0;
}

QByteArray normalisedDataPath(const QByteArray& dataPath)
{
    const qsizetype length = schemeLength(dataPath);
    if (length == 0)
        return dataPath;
    return dataPath.left(length).toLower() + dataPath.mid(length);
}

bool isConnectionString(const QByteArray& dataPath)
{
    return pdb::isConnectionStringDataPath(dataPath.toStdString());
}

QString dataPathCredentialProblem(const QByteArray& dataPath)
{
    if (isConnectionString(dataPath))
        return QStringLiteral(
            "the data path is a keyword/value connection string, which may carry a password");
    if (!isServerDataPath(dataPath))
        return {};
    const UriParts parts = split(dataPath);
    if (parts.hasUserInfo && parts.userInfo.contains(':'))
        return QStringLiteral("the server URI carries a password in its user information");
    for (const QByteArray& parameter : parts.parameters) {
        if (bearsPassword(parameter))
            return QStringLiteral("the server URI carries a password parameter");
    }
    return {};
}

QString shownDataPath(const QByteArray& dataPath)
{
    if (isConnectionString(dataPath))
        return QString::fromLatin1(kHiddenConnectionString);
    if (!isServerDataPath(dataPath))
        return QString::fromLocal8Bit(dataPath);
    const UriParts parts = split(dataPath);
    QByteArray shown = parts.scheme;
    if (parts.hasUserInfo) {
        const qsizetype colon = parts.userInfo.indexOf(':');
        shown += (colon < 0 ? parts.userInfo : parts.userInfo.left(colon)) + '@';
    }
    shown += parts.rest;
    QList<QByteArray> kept;
    for (const QByteArray& parameter : parts.parameters) {
        if (!bearsPassword(parameter))
            kept.append(parameter);
    }
    if (!kept.isEmpty())
        shown += '?' + kept.join('&');
    return QString::fromLocal8Bit(shown);
}

void applyServerSettings()
{
    pdb::setUnverifiedServersAllowed(PLR_GetSettingInt("GENERAL", "AllowUnverifiedServer", 0) == 1);
}

QString withoutCredentials(const QString& text, const QByteArray& dataPath)
{
    QString out = text;
    if (dataPath.isEmpty())
        return out;
    const QString shown = shownDataPath(dataPath);
    for (const QByteArray& form : {dataPath, normalisedDataPath(dataPath)})
        out.replace(QString::fromLocal8Bit(form), shown);
    return out;
}

} // namespace plr
