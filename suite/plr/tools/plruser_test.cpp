// The plruser tool, run as a real process in a temporary suite home.
#include "users.h"

#include "temp_home.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

struct ToolRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

class PlrUser : public ::testing::Test
{
protected:
    // Runs plruser with the arguments, feeding `input` to its standard input (not a terminal).
    ToolRun run(const QStringList& arguments, const QByteArray& input = {}) const
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PELLARA_HOME"), m_home.path());
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(PLRUSER_PATH), arguments);
        ToolRun r;
        if (!process.waitForStarted(60000)) {
            ADD_FAILURE() << "plruser did not start";
            return r;
        }
        process.write(input);
        process.closeWriteChannel();
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
            ADD_FAILURE() << "plruser did not finish";
            return r;
        }
        r.exitCode = process.exitCode();
        r.out = QString::fromLocal8Bit(process.readAllStandardOutput());
        r.err = QString::fromLocal8Bit(process.readAllStandardError());
        return r;
    }

    QByteArray usersFile() const
    {
        QFile f(m_home.file(QStringLiteral("USERS.INI")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    std::optional<plr::PracticeUser> user(const QString& id) const
    {
        plr::UserStore store;
        if (!store.load())
            return std::nullopt;
        return store.find(id);
    }

    testsupport::TempHome m_home;
};

} // namespace

TEST_F(PlrUser, AddListAndLogIn)
{
    const ToolRun added = run({QStringLiteral("add"), QStringLiteral("DR1"), QStringLiteral("--name"),
                               QStringLiteral("Dr One"), QStringLiteral("--rights"), QStringLiteral("58,49")},
                              "Tooth-Fairy-77\n");
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();

    const QByteArray text = usersFile();
    EXPECT_FALSE(text.contains("Tooth-Fairy-77"));
    EXPECT_TRUE(testsupport::isOwnerOnly(m_home.file(QStringLiteral("USERS.INI"))));
    const auto dr = user(QStringLiteral("dr1"));
    ASSERT_TRUE(dr);
    EXPECT_EQ(dr->name, QStringLiteral("Dr One"));
    EXPECT_EQ(dr->rights, (QList<int>{49, 58}));
    EXPECT_TRUE(dr->passwordHash.startsWith("pbkdf2-sha256$"));
    EXPECT_TRUE(plr::verifyPassword("Tooth-Fairy-77", dr->passwordHash));

    ASSERT_EQ(run({QStringLiteral("add"), QStringLiteral("asst"), QStringLiteral("--no-password")}).exitCode,
              0);
    ASSERT_EQ(run({QStringLiteral("login"), QStringLiteral("dr1")}).exitCode, 0);
    EXPECT_EQ(plr::loggedInUserId(), QStringLiteral("DR1"));

    const ToolRun listed = run({QStringLiteral("list")});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    const QStringList lines = listed.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << listed.out.toStdString(); // a heading and the two users
    EXPECT_TRUE(lines[1].startsWith(QLatin1String("DR1")));
    EXPECT_TRUE(lines[1].contains(QLatin1String("Dr One")));
    EXPECT_TRUE(lines[1].contains(QLatin1String("49,58")));
    EXPECT_TRUE(lines[1].contains(QLatin1String("(logged in)")));
    EXPECT_TRUE(lines[2].startsWith(QLatin1String("asst")));
    EXPECT_TRUE(lines[2].contains(QLatin1String("none")));
    EXPECT_FALSE(listed.out.contains(QLatin1String("pbkdf2")));
    EXPECT_FALSE(listed.out.contains(QString::fromLatin1(dr->passwordHash.split('$').last())));
}

TEST_F(PlrUser, ChangePasswordRightsAndRemove)
{
    ASSERT_EQ(run({QStringLiteral("add"), QStringLiteral("NURSE"), QStringLiteral("--no-password")}).exitCode,
              0);
    ASSERT_TRUE(user(QStringLiteral("NURSE")));
    // A missing user reads as one without password or rights, so the checks below fail on it.
    const auto nurse = [this] { return user(QStringLiteral("NURSE")).value_or(plr::PracticeUser{}); };
    EXPECT_FALSE(nurse().hasPassword());

    const ToolRun passwd = run({QStringLiteral("passwd"), QStringLiteral("nurse")}, "Gum-Line-5\r\n");
    ASSERT_EQ(passwd.exitCode, 0) << passwd.err.toStdString();
    EXPECT_TRUE(plr::verifyPassword("Gum-Line-5", nurse().passwordHash));

    ASSERT_EQ(run({QStringLiteral("rights"), QStringLiteral("NURSE"), QStringLiteral("51, 49")}).exitCode, 0);
    EXPECT_EQ(nurse().rights, (QList<int>{49, 51}));
    ASSERT_EQ(run({QStringLiteral("rights"), QStringLiteral("NURSE"), QString()}).exitCode, 0);
    ASSERT_TRUE(user(QStringLiteral("NURSE")));
    EXPECT_TRUE(nurse().rights.isEmpty());

    // Removing the logged-in user leaves nobody logged in.
    ASSERT_EQ(run({QStringLiteral("login"), QStringLiteral("NURSE")}).exitCode, 0);
    ASSERT_EQ(run({QStringLiteral("remove"), QStringLiteral("Nurse")}).exitCode, 0);
    EXPECT_FALSE(user(QStringLiteral("NURSE")));
    EXPECT_EQ(plr::loggedInUserId(), QString());
    EXPECT_FALSE(usersFile().contains("NURSE"));
}

TEST_F(PlrUser, BadInputFailsClearly)
{
    ASSERT_EQ(run({QStringLiteral("add"), QStringLiteral("DR1"), QStringLiteral("--no-password")}).exitCode,
              0);
    const QByteArray before = usersFile();

    struct Case
    {
        QStringList arguments;
        QByteArray input;
        int exitCode;
        const char* says;
    };
    const Case cases[] = {
        {{}, {}, 2, "no command given"},
        {{QStringLiteral("frob")}, {}, 2, "unknown command \"frob\""},
        {{QStringLiteral("add")}, {}, 2, "add needs a user id"},
        {{QStringLiteral("add"), QStringLiteral("dr-1")}, "pw\n", 2, "bad user id \"dr-1\""},
        {{QStringLiteral("add"), QStringLiteral("TOOLONGID")}, "pw\n", 2, "bad user id"},
        {{QStringLiteral("add"), QStringLiteral("X"), QStringLiteral("--rights"), QStringLiteral("4x")},
         "pw\n",
         2,
         "bad right list \"4x\""},
        {{QStringLiteral("add"), QStringLiteral("X"), QStringLiteral("--colour")},
         {},
         2,
         "unexpected argument"},
        {{QStringLiteral("rights"), QStringLiteral("DR1"), QStringLiteral("0")}, {}, 2, "bad right list"},
        {{QStringLiteral("rights"), QStringLiteral("DR1")}, {}, 2, "rights needs a user id and a right list"},
        {{QStringLiteral("list"), QStringLiteral("all")}, {}, 2, "list takes no arguments"},
        {{QStringLiteral("add"), QStringLiteral("dr1"), QStringLiteral("--no-password")},
         {},
         1,
         "already exists"},
        {{QStringLiteral("add"), QStringLiteral("X")}, {}, 1, "no password was given"},
        {{QStringLiteral("add"), QStringLiteral("X")}, "\n", 1, "the password is empty"},
        {{QStringLiteral("passwd"), QStringLiteral("NOBODY")}, "pw\n", 1, "unknown user NOBODY"},
        {{QStringLiteral("rights"), QStringLiteral("NOBODY"), QStringLiteral("49")}, {}, 1, "unknown user"},
        {{QStringLiteral("remove"), QStringLiteral("NOBODY")}, {}, 1, "unknown user"},
        {{QStringLiteral("login"), QStringLiteral("NOBODY")}, {}, 1, "unknown user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const ToolRun r = run(c.arguments, c.input);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.says))) << r.err.toStdString();
    }
    // Nothing above changed the store or logged anyone in.
    EXPECT_EQ(usersFile(), before);
    EXPECT_EQ(plr::loggedInUserId(), QString());
}
