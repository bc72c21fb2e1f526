// pdbtool run as a real process over paths that cannot serve as a data folder or a file (a folder the
// account may not enter, a file, paths and names past the system's limits, a FIFO, a symbolic link to
// nowhere, a read-only folder): every command ends with exit status 1 and one message naming the path and
// the reason, never with an abort or a wait. A read-only data folder that holds a practice is read where
// the database allows it, and refused with messages naming it where it does not. Run as root, the tool runs
// as the unprivileged "nobody", for whom the folder modes mean something.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace {

struct ToolRun
{
    bool finished = false;
    int exitCode = -1;
    QString err;
};

// The account the tool runs as: this one, or "nobody" when this one is root (whom no mode stops).
struct Account
{
    bool switchTo = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

Account testAccount()
{
    Account a;
    if (::geteuid() != 0)
        return a;
    a.switchTo = true;
    const passwd* nobody = ::getpwnam("nobody");
    a.uid = nobody ? nobody->pw_uid : 65534;
    a.gid = nobody ? nobody->pw_gid : 65534;
    return a;
}

// The kinds of bad path, one test each.
enum class BadPath {
    UnreadableFolder,
    NotAFolder,
    OverLongPath,
    OverLongName,
    Fifo,
    SymlinkToNowhere,
    InsideReadOnlyFolder,
    ReadOnlyDataFolder,
};

std::string badPathName(const testing::TestParamInfo<BadPath>& info)
{
    static const char* const names[] = {
        "UnreadableFolder", "NotAFolder",           "OverLongPath",      "OverLongName", "Fifo",
        "SymlinkToNowhere", "InsideReadOnlyFolder", "ReadOnlyDataFolder"};
    return names[static_cast<int>(info.param)];
}

class PdbToolBadPaths : public testing::TestWithParam<BadPath>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_base = QDir(m_dir.path()).canonicalPath();
        ASSERT_TRUE(QDir().mkpath(m_base + "/home"));
        QFile json(m_base + "/patients.json");
        ASSERT_TRUE(json.open(QIODevice::WriteOnly));
        json.write(R"({"file": 19, "records": [{"patientId": 5000, "lastName": "Lindgren"}]})");
        json.close();
        QFile plain(m_base + "/afile");
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        plain.write("not a folder, not JSON, not a practice\n");
        plain.close();
        ASSERT_EQ(::mkfifo(QFile::encodeName(m_base + "/fifo").constData(), 0600), 0);
        ASSERT_TRUE(
            QFile::link(QStringLiteral("/nonexistent-pellara-elsewhere/data"), m_base + "/elsewhere"));
        ASSERT_TRUE(QDir().mkpath(m_base + "/locked/data"));
        ASSERT_TRUE(QDir().mkpath(m_base + "/readonly"));
        if (m_account.switchTo) {
            QDirIterator it(m_base, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            ASSERT_EQ(::lchown(QFile::encodeName(m_base).constData(), m_account.uid, m_account.gid), 0);
            while (it.hasNext())
                ASSERT_EQ(::lchown(QFile::encodeName(it.next()).constData(), m_account.uid, m_account.gid),
                          0);
        }
        // The good practice and its backup, made by the account that runs the commands.
        ASSERT_EQ(run({"create", good()}).exitCode, 0);
        ASSERT_EQ(run({"load", good(), m_base + "/patients.json"}).exitCode, 0);
        ASSERT_EQ(run({"backup", good(), backupFile()}).exitCode, 0);
        ASSERT_EQ(run({"create", m_base + "/rodata"}).exitCode, 0);
        ASSERT_EQ(::chmod(QFile::encodeName(m_base + "/locked").constData(), 0), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(m_base + "/readonly").constData(), 0555), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(m_base + "/rodata").constData(), 0555), 0);
    }

    void TearDown() override
    {
        // The temporary folder's removal needs its folders enterable again.
        ::chmod(QFile::encodeName(m_base + "/locked").constData(), 0700);
        ::chmod(QFile::encodeName(m_base + "/readonly").constData(), 0700);
        ::chmod(QFile::encodeName(m_base + "/rodata").constData(), 0700);
    }

    QString good() const { return m_base + "/good"; }
    QString backupFile() const { return m_base + "/good.backup"; }

    QString badPath() const
    {
        switch (GetParam()) {
        case BadPath::UnreadableFolder:
            return m_base + "/locked/data";
        case BadPath::NotAFolder:
            return m_base + "/afile";
        case BadPath::OverLongPath:
            return m_base + QStringLiteral("/d").repeated(2100) + "/data";
        case BadPath::OverLongName:
            return m_base + "/" + QString(300, QLatin1Char('n'));
        case BadPath::Fifo:
            return m_base + "/fifo";
        case BadPath::SymlinkToNowhere:
            return m_base + "/elsewhere";
        case BadPath::InsideReadOnlyFolder:
            return m_base + "/readonly/data";
        case BadPath::ReadOnlyDataFolder:
            return m_base + "/rodata";
        }
        return {};
    }

    // Runs pdbtool as the test account; a run that does not end within a minute is killed.
    ToolRun run(const QStringList& arguments) const
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PELLARA_HOME"), m_base + "/home");
        process.setProcessEnvironment(environment);
        if (m_account.switchTo) {
            const Account account = m_account;
            process.setChildProcessModifier([account] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(account.gid) != 0 || ::setuid(account.uid) != 0)
                    ::_exit(127);
            });
        }
        process.start(QStringLiteral(PDBTOOL_PATH), arguments);
        ToolRun r;
        if (!process.waitForStarted(60000))
            return r;
        r.finished = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit;
        if (!r.finished) {
            process.kill();
            process.waitForFinished();
        }
        r.exitCode = process.exitCode();
        r.err = QString::fromUtf8(process.readAllStandardError());
        return r;
    }

    QTemporaryDir m_dir;
    QString m_base;
    Account m_account = testAccount();
};

TEST_P(PdbToolBadPaths, EveryCommandEndsWithOneMessageNamingThePath)
{
    const QString bad = badPath();
    const QString newFolder = m_base + "/new";
    const QString newFile = m_base + "/new.backup";
    const QString json = m_base + "/patients.json";
    const std::vector<QStringList> commands = {
        {"create", bad},
        {"create", bad, "--group"},
        {"seed-demo", bad},
        {"dump", bad, "19"},
        {"load", bad, json},
        {"load", good(), bad},
        {"check", bad},
        {"copy", bad, newFolder},
        {"copy", good(), bad},
        {"backup", bad, newFile},
        {"backup", good(), bad},
        {"restore", backupFile(), bad},
        {"restore", bad, newFolder},
        {"audit", bad},
        {"audit", "verify", bad},
        {"audit", "history", bad, "notes", "--patient", "1001", "--date", "2026-01-01", "--type", "6"},
        {"audit", "restore", bad, "--entry", "1"},
    };
    for (const QStringList& command : commands) {
        QStringList shown = command;
        shown.replaceInStrings(m_base, QStringLiteral("BASE"));
        SCOPED_TRACE(shown.join(QLatin1Char(' ')).left(200).toStdString());
        const ToolRun r = run(command);
        ASSERT_TRUE(r.finished) << "killed, or ended by a signal";
        if (GetParam() == BadPath::ReadOnlyDataFolder) {
            // What the database can do there, it does; everything else is said, path and reason.
            EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.exitCode;
            for (const QString& line : r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                EXPECT_TRUE(line.startsWith(QLatin1String("pdbtool: "))) << line.toStdString();
            if (r.exitCode == 1) {
                EXPECT_TRUE(r.err.contains(bad)) << r.err.left(300).toStdString();
            }
        } else {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_TRUE(r.err.startsWith(QLatin1String("pdbtool: "))) << r.err.left(300).toStdString();
            EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.left(600).toStdString();
            EXPECT_TRUE(r.err.contains(bad)) << r.err.left(300).toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(newFolder + "/practice.db"));
        EXPECT_FALSE(QFileInfo::exists(newFile));
        QDir(newFolder).removeRecursively();
        QFile::remove(newFile);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, PdbToolBadPaths,
                         testing::Values(BadPath::UnreadableFolder, BadPath::NotAFolder,
                                         BadPath::OverLongPath, BadPath::OverLongName, BadPath::Fifo,
                                         BadPath::SymlinkToNowhere, BadPath::InsideReadOnlyFolder,
                                         BadPath::ReadOnlyDataFolder),
                         badPathName);

} // namespace
