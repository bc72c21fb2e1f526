// pdbtool against a private PostgreSQL server with TLS and a certificate authority of its own, both made
// for this test: a URI naming another computer connects only with a verified certificate (the right
// authority and host name), is refused before anything is sent otherwise, and connects with a weaker mode
// only where the workstation's setting allows it. This computer's host name stands for "another computer":
// only Unix sockets, localhost and loopback addresses count as this one.
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QMap>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <optional>

namespace {

struct ToolRun
{
    int exitCode = -1;
    QString err;
};

// A name of this computer that counts as another computer, and an address it reaches: the host name and
// what it resolves to; else an IPv4 address of a network interface (its own name). Nothing when it has
// neither.
std::optional<std::pair<QString, QString>> hostNameAndAddress()
{
    char name[256] = {};
    const QString hostName =
        ::gethostname(name, sizeof name - 1) == 0 ? QString::fromLatin1(name) : QString();
    if (!hostName.isEmpty() && hostName != QLatin1String("localhost") && QHostAddress(hostName).isNull()) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(name, nullptr, &hints, &found) == 0 && found) {
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text,
                        sizeof text);
            ::freeaddrinfo(found);
            return std::make_pair(hostName, QString::fromLatin1(text));
        }
    }
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            return std::make_pair(address.toString(), address.toString());
    }
    return std::nullopt;
}

// An IPv4 address of a network interface of this computer (not a loopback one), or nothing.
std::optional<QString> networkAddress()
{
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            return address.toString();
    }
    return std::nullopt;
}

class PdbToolTls : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const auto host = hostNameAndAddress();
        if (!host) {
            s_skip = "this computer has neither a host name that resolves nor a network address, so no URI "
                     "can name it as another computer";
            return;
        }
        s_name = host->first;
        s_address = host->second;
        QProcess script;
        script.start(QStringLiteral("bash"), {QStringLiteral(PELLARA_SOURCE_DIR "/scripts/test-postgres.sh"),
                                              QStringLiteral("start"), QStringLiteral("--tls"), s_name});
        if (!script.waitForFinished(180000) || script.exitCode() != 0) {
            s_skip = "the TLS test server did not start: " + script.readAllStandardError().toStdString();
            return;
        }
        s_folder = QString::fromLocal8Bit(script.readAllStandardOutput()).trimmed();
        QFile env(s_folder + QStringLiteral("/env"));
        if (!env.open(QIODevice::ReadOnly)) {
            s_skip = "the TLS test server left no env file";
            return;
        }
        static const QRegularExpression line(QStringLiteral("^export ([A-Z_]+)=(.*)$"));
        for (const QByteArray& text : env.readAll().split('\n')) {
            const auto match = line.match(QString::fromLocal8Bit(text));
            if (match.hasMatch())
                s_env[match.captured(1)] = match.captured(2);
        }
    }

    static void TearDownTestSuite()
    {
        if (s_folder.isEmpty())
            return;
        QProcess script;
        script.start(QStringLiteral("bash"), {QStringLiteral(PELLARA_SOURCE_DIR "/scripts/test-postgres.sh"),
                                              QStringLiteral("stop"), s_folder});
        script.waitForFinished(120000);
    }

    void SetUp() override
    {
        if (!s_skip.empty())
            GTEST_SKIP() << s_skip;
        ASSERT_TRUE(m_home.isValid());
    }

    static QString port() { return s_env.value(QStringLiteral("PELLARA_TEST_TLS_PORT")); }
    static QString authority() { return s_env.value(QStringLiteral("PELLARA_TEST_TLS_CA")); }
    static QString otherAuthority() { return s_env.value(QStringLiteral("PELLARA_TEST_TLS_OTHER_CA")); }
    // The practice database of the private server, on host `host`, with `query` after '?'.
    static QString uri(const QString& host, const QString& query = {})
    {
        return QStringLiteral("postgresql://pellara@%1:%2/postgres").arg(host, port()) +
               (query.isEmpty() ? QString() : QLatin1Char('?') + query);
    }

    // Writes the workstation's settings file.
    void setSettings(const QByteArray& text) const
    {
        QFile ini(m_home.filePath(QStringLiteral("PELLARA.INI")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(text);
        ini.close();
        ini.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // Runs pdbtool with libpq's environment cleared, then `extra` set.
    ToolRun run(const QStringList& arguments, const QMap<QString, QString>& extra = {}) const
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PGPASSFILE"), s_env.value(QStringLiteral("PGPASSFILE")));
        environment.insert(QStringLiteral("PELLARA_HOME"), m_home.path());
        for (const char* unset : {"PGHOST", "PGHOSTADDR", "PGSSLMODE", "PGSSLROOTCERT", "PGSERVICE",
                                  "PGSERVICEFILE", "PGSYSCONFDIR"})
            environment.remove(QString::fromLatin1(unset));
        for (auto i = extra.cbegin(); i != extra.cend(); ++i)
            environment.insert(i.key(), i.value());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(PDBTOOL_PATH), arguments);
        ToolRun r;
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "pdbtool did not finish";
            return r;
        }
        r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        r.err = QString::fromUtf8(process.readAllStandardError());
        return r;
    }

    // Creates the practice tables once, over the loopback address (this computer: no certificate needed).
    void ensurePractice() const
    {
        static bool made = false;
        if (made)
            return;
        const ToolRun r = run({"create", uri(QStringLiteral("127.0.0.1"))});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        made = true;
    }

    static inline std::string s_skip;
    static inline QString s_name;
    static inline QString s_address;
    static inline QString s_folder;
    static inline QMap<QString, QString> s_env;
    QTemporaryDir m_home;
};

// The TLS modes against the server on "another computer": only a verified certificate connects.
TEST_F(PdbToolTls, OtherComputersNeedAVerifiedCertificate)
{
    ensurePractice();
    const QString rightCa = QStringLiteral("sslrootcert=") + authority();
    const QString wrongCa = QStringLiteral("sslrootcert=") + otherAuthority();
    // Another name for the same server: the address stays, the name the certificate must match changes.
    const QString wrongName = QStringLiteral("pellara-elsewhere.invalid");
    const QString viaAddress = QStringLiteral("hostaddr=") + s_address;
    const struct
    {
        const char* what;
        QString uri;
        int exitCode;
        QString says;
    } cases[] = {
        {"no sslmode", uri(s_name), 1, "another computer, with sslmode=prefer"},
        {"sslmode=require", uri(s_name, "sslmode=require&" + rightCa), 1, "with sslmode=require"},
        {"sslmode=disable", uri(s_name, "sslmode=disable"), 1, "with sslmode=disable"},
        {"verify-full, right authority", uri(s_name, "sslmode=verify-full&" + rightCa), 0, "is sound"},
        {"verify-full, another authority", uri(s_name, "sslmode=verify-full&" + wrongCa), 1,
         "certificate verify failed"},
        {"verify-full, wrong host name", uri(wrongName, viaAddress + "&sslmode=verify-full&" + rightCa), 1,
         "does not match host name"},
        {"verify-ca, wrong host name (only the authority is checked)",
         uri(wrongName, viaAddress + "&sslmode=verify-ca&" + rightCa), 0, "is sound"},
        {"verify-ca, another authority", uri(s_name, "sslmode=verify-ca&" + wrongCa), 1,
         "certificate verify failed"},
        {"two hosts, the second another computer",
         QStringLiteral("postgresql://pellara@127.0.0.1:%1,%2:%1/postgres").arg(port(), s_name), 1,
         "connects to " + s_name + ", another computer"},
        {"the loopback address", uri(QStringLiteral("127.0.0.1")), 0, "is sound"},
        {"localhost", uri(QStringLiteral("localhost")), 0, "is sound"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun r = run({"check", c.uri});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        if (c.exitCode == 0) {
            continue;
        }
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
        if (c.says.contains(QLatin1String("another computer"))) {
            EXPECT_TRUE(r.err.contains(QLatin1String("sslmode=verify-full"))) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(QLatin1String("AllowUnverifiedServer=1"))) << r.err.toStdString();
        }
    }
}

// A refused URI sends nothing: not even a connection reaches the port it names.
TEST_F(PdbToolTls, RefusedConnectionsSendNothing)
{
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress(s_address)));
    const QString target =
        QStringLiteral("postgresql://pellara@%1:%2/practice").arg(s_name).arg(listener.serverPort());
    for (const QString& query :
         {QString(), QStringLiteral("?sslmode=require"), QStringLiteral("?sslmode=allow")}) {
        SCOPED_TRACE(query.toStdString());
        const ToolRun r = run({"check", target + query});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(QLatin1String("another computer"))) << r.err.toStdString();
        EXPECT_FALSE(listener.waitForNewConnection(200));
    }
    // The same port with a verified mode is tried (and fails there, which shows the listener hears it).
    const ToolRun r =
        run({"check", target + "?sslmode=verify-full&connect_timeout=2&sslrootcert=" + authority()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(listener.hasPendingConnections() || listener.waitForNewConnection(2000));
}

// The workstation's setting lets weaker modes through, named for what it does; other values do not.
TEST_F(PdbToolTls, TheSettingAllowsUnverifiedConnections)
{
    ensurePractice();
    for (const QByteArray& value : {QByteArray("0"), QByteArray("yes")}) {
        setSettings("[GENERAL]\nAllowUnverifiedServer=" + value + "\n");
        EXPECT_EQ(run({"check", uri(s_name, "sslmode=require")}).exitCode, 1) << value.constData();
    }
    setSettings("[GENERAL]\nAllowUnverifiedServer=1\n");
    for (const QString& query :
         {QString(), QStringLiteral("sslmode=require"), QStringLiteral("sslmode=prefer")}) {
        SCOPED_TRACE(query.toStdString());
        const ToolRun r = run({"check", uri(s_name, query)});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    }
    // A verified mode still checks the certificate.
    const ToolRun r = run({"check", uri(s_name, "sslmode=verify-full&sslrootcert=" + otherAuthority())});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QLatin1String("certificate verify failed"))) << r.err.toStdString();
}

// A service (pg_service.conf) comes before libpq's environment and may give a host of the URI an address
// of its own and a mode of its own: it cannot take the connection to another computer, or weaken its mode,
// behind the rule. Only the URI's own verified mode lets such a URI connect.
TEST_F(PdbToolTls, AServiceCannotTakeTheConnectionElsewhere)
{
    const auto address = networkAddress();
    if (!address)
        GTEST_SKIP() << "this computer has no network address that is not a loopback one";
    ensurePractice();
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress(*address)));
    const QString services = m_home.filePath(QStringLiteral("pg_service.conf"));
    {
        QFile file(services);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[elsewhere]\nhostaddr=%1\nsslmode=require\n"
                                  "[plain]\nhostaddr=%1\nsslmode=disable\n"
                                  "[modeonly]\nsslmode=require\n"
                                  "[listener]\nhostaddr=%1\nport=%2\nsslmode=require\n")
                       .arg(*address)
                       .arg(listener.serverPort())
                       .toUtf8());
    }
    const QMap<QString, QString> withServices{{QStringLiteral("PGSERVICEFILE"), services}};
    QMap<QString, QString> verifiedByEnvironment = withServices;
    verifiedByEnvironment.insert(QStringLiteral("PGSSLMODE"), QStringLiteral("verify-full"));
    verifiedByEnvironment.insert(QStringLiteral("PGSSLROOTCERT"), authority());
    const struct
    {
        const char* what;
        QString uri;
        QMap<QString, QString> environment;
        int exitCode;
        QString says;
    } cases[] = {
        {"the service gives localhost another computer's address",
         uri(QStringLiteral("localhost"), "service=elsewhere"), withServices, 1,
         "connects to localhost (or wherever service \"elsewhere\" points it), another computer, "
         "with the sslmode of service \"elsewhere\" or of the environment"},
        {"the service turns TLS off", uri(QStringLiteral("127.0.0.1"), "service=plain"), withServices, 1,
         "connects to 127.0.0.1 (or wherever service \"plain\" points it), another computer"},
        {"the service's mode comes before PGSSLMODE",
         uri(QStringLiteral("pellara-elsewhere.invalid"), "hostaddr=" + *address + "&service=modeonly"),
         verifiedByEnvironment, 1,
         "connects to pellara-elsewhere.invalid at " + *address +
             ", another computer, with the sslmode of "
             "service \"modeonly\""},
        {"the PGSERVICE of the environment", uri(QStringLiteral("localhost")),
         QMap<QString, QString>{{QStringLiteral("PGSERVICEFILE"), services},
                                {QStringLiteral("PGSERVICE"), QStringLiteral("elsewhere")}},
         1, "or wherever service \"elsewhere\" points it"},
        {"the URI's own verified mode",
         uri(s_name, "service=elsewhere&sslmode=verify-full&sslrootcert=" + authority()),
         withServices,
         0,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun r = run({"check", c.uri}, c.environment);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
    }
    // Nothing reaches the address the service names.
    const ToolRun r = run(
        {"check", QStringLiteral("postgresql://pellara@localhost/practice?service=listener")}, withServices);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QLatin1String("another computer"))) << r.err.toStdString();
    EXPECT_FALSE(listener.hasPendingConnections() || listener.waitForNewConnection(200));
}

} // namespace
