// The plruser tool, run as a real process in a temporary suite home.
#include "users.h"

#include "pdb/audit.h"
#include "pdb/practice_db.h"
#include "scripted_boxes.h"
#include "temp_home.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// What one run of the tool left behind. The exit code stays -1 when the process could not be
// started or did not end normally; the tests expect codes from 0 to 3, so such a run also fails
// their comparisons.
struct ToolRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

// googletest builds a new fixture for each test, so users and logins made in one test are gone in
// the next. The tests change state through the child process and then look at the result in this
// process, through the plr functions and the raw file.
class PlrUser : public ::testing::Test
{
protected:
    // Runs plruser with the arguments, feeding `input` to its standard input (not a terminal).
    ToolRun run(const QStringList& arguments, const QByteArray& input = {}) const
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The rest of the environment is inherited, so the child still finds its libraries; this
        // one variable points it at the home the checks read.
        env.insert(QStringLiteral("PELLARA_HOME"), m_home.path());
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(PLRUSER_PATH), arguments);
        ToolRun r;
        // ADD_FAILURE marks the test as failed but does not leave the function, hence the explicit
        // return. An ASSERT macro would not compile here, because it returns no value.
        if (!process.waitForStarted(60000)) {
            ADD_FAILURE() << "plruser did not start";
            return r;
        }
        process.write(input);
        // Ends the child's standard input once the written bytes are through. Without it, a tool
        // asking for more lines than the test supplied would wait until the timeout. It also makes
        // empty input mean end of file, which the bad-input cases tell apart from an empty line.
        process.closeWriteChannel();
        // The exit status is checked before the exit code is read, since the code of a crashed
        // process means nothing.
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
            ADD_FAILURE() << "plruser did not finish";
            return r;
        }
        r.exitCode = process.exitCode();
        r.out = QString::fromLocal8Bit(process.readAllStandardOutput());
        r.err = QString::fromLocal8Bit(process.readAllStandardError());
        return r;
    }

    // The file's raw bytes, for before-and-after comparisons and for searching text that must not
    // be stored. A file that cannot be opened reads as empty.
    QByteArray usersFile() const
    {
        QFile f(m_home.file(QStringLiteral("USERS.INI")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Loads a new store on every call, because the file is changed by another process and an
    // earlier copy would be stale. An unknown id and a store that fails to load both give nullopt.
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

TEST_F(PlrUser, HelpPrintsTheUsageAndChangesNothing)
{
    const ToolRun help = run({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith(QLatin1String("usage: plruser add ID"))) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains(QLatin1String("Exit status: 0 done"))) << help.out.toStdString();
    EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();
    EXPECT_FALSE(QFile::exists(m_home.file(QStringLiteral("USERS.INI"))));
    // With anything after it, it is no option but an unknown command.
    const ToolRun more = run({QStringLiteral("--help"), QStringLiteral("add")});
    EXPECT_EQ(more.exitCode, 2);
    EXPECT_TRUE(more.err.contains(QLatin1String("unknown command \"--help\""))) << more.err.toStdString();
}

TEST_F(PlrUser, AddListAndLogIn)
{
    // The rights are typed as 58,49 but read back below as 49,58, so this also covers sorting. One
    // password line is enough: with no administrator yet, no credentials are asked for first.
    const ToolRun added = run({QStringLiteral("add"), QStringLiteral("DR1"), QStringLiteral("--name"),
                               QStringLiteral("Dr One"), QStringLiteral("--rights"), QStringLiteral("58,49")},
                              "Tooth-Fairy-77\n");
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();

    const QByteArray text = usersFile();
    EXPECT_FALSE(text.contains("Tooth-Fairy-77"));
    EXPECT_TRUE(testsupport::isOwnerOnly(m_home.file(QStringLiteral("USERS.INI"))));
    // Looked up in lower case on purpose: ids match regardless of case, while the stored spelling
    // stays DR1, as the login check further down shows.
    const auto dr = user(QStringLiteral("dr1"));
    ASSERT_TRUE(dr);
    EXPECT_EQ(dr->name, QStringLiteral("Dr One"));
    EXPECT_EQ(dr->rights, (QList<int>{49, 58}));
    EXPECT_TRUE(dr->passwordHash.startsWith("pbkdf2-sha256$"));
    EXPECT_TRUE(plr::verifyPassword("Tooth-Fairy-77", dr->passwordHash));

    ASSERT_EQ(run({QStringLiteral("add"), QStringLiteral("asst"), QStringLiteral("--no-password")}).exitCode,
              0);
    // The password is needed here because DR1 has one, even though the practice has no
    // administrator.
    ASSERT_EQ(run({QStringLiteral("login"), QStringLiteral("dr1")}, "Tooth-Fairy-77\n").exitCode, 0);
    EXPECT_EQ(plr::loggedInUserId(), QStringLiteral("DR1"));

    const ToolRun listed = run({QStringLiteral("list")});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    // Skipping empty parts drops the piece after the final line break, which would otherwise count
    // as a fourth line.
    const QStringList lines = listed.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << listed.out.toStdString(); // a heading and the two users
    EXPECT_TRUE(lines[1].startsWith(QLatin1String("DR1")));
    EXPECT_TRUE(lines[1].contains(QLatin1String("Dr One")));
    EXPECT_TRUE(lines[1].contains(QLatin1String("49,58")));
    EXPECT_TRUE(lines[1].contains(QLatin1String("(logged in)")));
    EXPECT_TRUE(lines[2].startsWith(QLatin1String("asst")));
    EXPECT_TRUE(lines[2].contains(QLatin1String("none")));
    EXPECT_FALSE(listed.out.contains(QLatin1String("pbkdf2")));
    // The check above would miss a hash printed without its prefix, so the last part after a '$'
    // is searched for separately.
    EXPECT_FALSE(listed.out.contains(QString::fromLatin1(dr->passwordHash.split('$').last())));
}

TEST_F(PlrUser, ChangePasswordRightsAndRemove)
{
    // No administrator is ever created in this test, so the add, rights and remove commands run
    // without --admin.
    ASSERT_EQ(run({QStringLiteral("add"), QStringLiteral("NURSE"), QStringLiteral("--no-password")}).exitCode,
              0);
    ASSERT_TRUE(user(QStringLiteral("NURSE")));
    // A missing user reads as one without password or rights, so the checks below fail on it.
    const auto nurse = [this] { return user(QStringLiteral("NURSE")).value_or(plr::PracticeUser{}); };
    EXPECT_FALSE(nurse().hasPassword());

    // The line ends in CR LF, and the check below passes only if both characters are stripped; a
    // leftover CR would become part of the password. NURSE has no password yet, so the single line
    // is taken as the new one rather than the current one.
    const ToolRun passwd = run({QStringLiteral("passwd"), QStringLiteral("nurse")}, "Gum-Line-5\r\n");
    ASSERT_EQ(passwd.exitCode, 0) << passwd.err.toStdString();
    EXPECT_TRUE(plr::verifyPassword("Gum-Line-5", nurse().passwordHash));

    // The list has a space after the comma and is out of order: "51, 49" must be stored as 49, 51.
    ASSERT_EQ(run({QStringLiteral("rights"), QStringLiteral("NURSE"), QStringLiteral("51, 49")}).exitCode, 0);
    EXPECT_EQ(nurse().rights, (QList<int>{49, 51}));
    // An empty argument is a valid right list that clears the rights. Leaving the argument out is
    // a usage error, covered by the bad-input cases.
    ASSERT_EQ(run({QStringLiteral("rights"), QStringLiteral("NURSE"), QString()}).exitCode, 0);
    // Checked first because the lambda turns a missing user into an empty one, whose rights would
    // be empty too.
    ASSERT_TRUE(user(QStringLiteral("NURSE")));
    EXPECT_TRUE(nurse().rights.isEmpty());

    // Removing the logged-in user leaves nobody logged in.
    ASSERT_EQ(run({QStringLiteral("login"), QStringLiteral("NURSE")}, "Gum-Line-5\n").exitCode, 0);
    ASSERT_EQ(run({QStringLiteral("remove"), QStringLiteral("Nurse")}).exitCode, 0);
    EXPECT_FALSE(user(QStringLiteral("NURSE")));
    // A null QString equals an empty one, so this holds for either form of "nobody".
    EXPECT_EQ(plr::loggedInUserId(), QString());
    EXPECT_FALSE(usersFile().contains("NURSE"));
}

TEST_F(PlrUser, BadInputFailsClearly)
{
    // DR1 gives the duplicate-id and right-list cases something to act on. As it holds no
    // administration right, the commands stay open and the failures below come from the input
    // itself, not from missing credentials.
    ASSERT_EQ(run({QStringLiteral("add"), QStringLiteral("DR1"), QStringLiteral("--no-password")}).exitCode,
              0);
    const QByteArray before = usersFile();

    struct Case
    {
        QStringList arguments;
        QByteArray input;
        int exitCode;
        // A fragment of the expected message, so the wording around it can change without breaking
        // the case.
        const char* says;
    };
    // Exit code 2 means the command line itself is malformed; 1 means it was well formed but could
    // not be carried out. For example, add X with no input ends with 1 and "no password was
    // given", while a bare line break gives 1 and "the password is empty". Cases with a bad id or
    // right list mostly supply a password, so that a missing one cannot be the reason for failing.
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
        // Adds the command line to failure messages; otherwise a failing row could not be told
        // from the others.
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const ToolRun r = run(c.arguments, c.input);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.says))) << r.err.toStdString();
    }
    // Nothing above changed the store or logged anyone in.
    EXPECT_EQ(usersFile(), before);
    EXPECT_EQ(plr::loggedInUserId(), QString());
}

namespace {

// A practice with an administrator: BOSS (password "Boss-Pass-1", right 9001) and NOEX (password
// "Noex-Pass-2", right 49), both hashed with few iterations to keep the runs quick.
class PlrUserWithAdministrator : public PlrUser
{
protected:
    void SetUp() override
    {
        plr::setPasswordIterationsForTesting(1000);
        plr::UserStore store;
        store.put({QStringLiteral("BOSS"),
                   QStringLiteral("Practice Owner"),
                   {plr::kUserAdminRight},
                   plr::hashPassword("Boss-Pass-1")});
        store.put(
            {QStringLiteral("NOEX"), QStringLiteral("No Exams"), {49}, plr::hashPassword("Noex-Pass-2")});
        store.put({QStringLiteral("OPEN"), QStringLiteral("No Password"), {58}, {}});
        plr::setPasswordIterationsForTesting(0);
        ASSERT_TRUE(store.save());
    }
};

} // namespace

// Every command that changes users or logs in, with right, wrong and missing credentials. Refusals exit
// 3 with a clear message, change nothing and never echo what was typed.
TEST_F(PlrUserWithAdministrator, CommandsNeedTheRightCredentials)
{
    struct Case
    {
        QStringList arguments;
        QByteArray input; // the password lines, in the order plruser asks
        int exitCode;
        const char* says; // part of the message on standard error ("" for success)
    };
    const QString admin = QStringLiteral("--admin");
    const Case cases[] = {
        // Rights: only an administrator, proven by password.
        {{"rights", "NOEX", "49,51,58"}, {}, 3, "changing rights needs an administrator"},
        {{"rights", "NOEX", "49,51,58", admin, "BOSS"}, {}, 3, "administrator id or password is wrong"},
        {{"rights", "NOEX", "49,51,58", admin, "BOSS"},
         "Wrong-1\n",
         3,
         "administrator id or password is wrong"},
        {{"rights", "NOEX", "49,51,58", admin, "GHOST"}, "Boss-Pass-1\n", 3, "id or password is wrong"},
        {{"rights", "NOEX", "49,51,58", admin, "NOEX"}, "Noex-Pass-2\n", 3, "user administration right"},
        {{"rights", "NOEX", "49,51,58", admin, "OPEN"}, "\n", 3, "id or password is wrong"},
        // Adding and removing users.
        {{"add", "NEW", "--no-password"}, {}, 3, "adding a user needs an administrator"},
        {{"add", "NEW", "--no-password", admin, "BOSS"}, "Nope\n", 3, "password is wrong"},
        {{"remove", "NOEX"}, {}, 3, "removing a user needs an administrator"},
        {{"remove", "NOEX", admin, "NOEX"}, "Noex-Pass-2\n", 3, "user administration right"},
        // Passwords: one's own with the current one, anybody else's only by an administrator.
        {{"passwd", "NOEX"}, {}, 3, "current password of NOEX is wrong"},
        {{"passwd", "NOEX"}, "Boss-Pass-1\nNew-Pass-3\n", 3, "current password of NOEX is wrong"},
        {{"passwd", "OPEN"}, "New-Pass-3\n", 3, "needs an administrator"},
        {{"passwd", "BOSS", admin, "NOEX"}, "Noex-Pass-2\nNew-Pass-3\n", 3, "user administration right"},
        // Logging in as a user with a password needs it.
        {{"login", "BOSS"}, {}, 3, "password of BOSS is wrong"},
        {{"login", "BOSS"}, "Noex-Pass-2\n", 3, "password of BOSS is wrong"},
        {{"login", "boss"}, "boss-pass-1\n", 3, "password of BOSS is wrong"},
        // The last administrator stays one.
        {{"rights", "BOSS", "49", admin, "BOSS"}, "Boss-Pass-1\n", 1, "without an administrator"},
        {{"remove", "BOSS", admin, "BOSS"}, "Boss-Pass-1\n", 1, "without an administrator"},
        // Malformed credentials are bad usage.
        {{"rights", "NOEX", "49", admin}, {}, 2, "--admin needs a user id"},
        {{"remove", "NOEX", admin, "no-such-id!"}, {}, 2, "bad administrator id"},
    };
    const QByteArray before = usersFile();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const ToolRun r = run(c.arguments, c.input);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.says))) << r.err.toStdString();
        for (const QByteArray& typed : c.input.split('\n')) {
            if (!typed.isEmpty()) {
                EXPECT_FALSE(r.err.contains(QString::fromLatin1(typed)) ||
                             r.out.contains(QString::fromLatin1(typed)));
            }
        }
    }
    EXPECT_EQ(usersFile(), before);
    EXPECT_EQ(plr::loginRecord().claimedId, QString());
}

TEST_F(PlrUserWithAdministrator, RightCredentialsDoTheCommand)
{
    const QString admin = QStringLiteral("--admin");
    const auto ok = [this](const QStringList& arguments, const QByteArray& input) {
        const ToolRun r = run(arguments, input);
        EXPECT_EQ(r.exitCode, 0) << arguments.join(QLatin1Char(' ')).toStdString() << ": "
                                 << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QLatin1String("note:"))); // the practice is not open
    };
    ok({"rights", "NOEX", "49,51,58", admin, "BOSS"}, "Boss-Pass-1\n");
    EXPECT_EQ(user(QStringLiteral("NOEX"))->rights, (QList<int>{49, 51, 58}));

    ok({"add", "NEW", "--rights", "58", admin, "BOSS"}, "Boss-Pass-1\nNew-Pass-3\n");
    EXPECT_TRUE(plr::verifyPassword("New-Pass-3", user(QStringLiteral("NEW"))->passwordHash));

    // The user's own password with the current one; another user's with the administrator's.
    ok({"passwd", "NEW"}, "New-Pass-3\nNewer-Pass-4\n");
    EXPECT_TRUE(plr::verifyPassword("Newer-Pass-4", user(QStringLiteral("NEW"))->passwordHash));
    ok({"passwd", "OPEN", admin, "boss"}, "Boss-Pass-1\nOpen-Pass-5\n");
    EXPECT_TRUE(plr::verifyPassword("Open-Pass-5", user(QStringLiteral("OPEN"))->passwordHash));

    // A second administrator lets the first one go.
    ok({"rights", "NEW", "58,9001", admin, "BOSS"}, "Boss-Pass-1\n");
    ok({"remove", "BOSS", admin, "NEW"}, "Newer-Pass-4\n");
    EXPECT_FALSE(user(QStringLiteral("BOSS")));

    ok({"login", "NOEX"}, "Noex-Pass-2\n");
    EXPECT_EQ(plr::loggedInUserId(), QStringLiteral("NOEX"));
    ok({"logout"}, {});
    EXPECT_EQ(plr::loggedInUserId(), QString());
}

// A new practice has no administrator: every command is open (with a note) until the first one
// exists, after which the same command is refused.
TEST_F(PlrUser, FirstAdministratorClosesTheBootstrap)
{
    // Only the new user's password is on the input, as there is no administrator whose password
    // could come first.
    const ToolRun first = run({"add", "BOSS", "--rights", "9001"}, "Boss-Pass-1\n");
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_TRUE(first.err.contains(QLatin1String("no administrator yet")));
    EXPECT_TRUE(plr::isAdministrator(*user(QStringLiteral("BOSS"))));

    // With --no-password nothing needs to be read, so the refusal can only come from the missing
    // administrator credentials.
    const ToolRun second = run({"add", "EVE", "--rights", "9001", "--no-password"});
    EXPECT_EQ(second.exitCode, 3);
    EXPECT_FALSE(user(QStringLiteral("EVE")));
}

// ---- The audit trail ------------------------------------------------------------------------------------

namespace {

// The user's section as the trail hashes it: no password hash, only whether there is one.
std::string sectionText(const char* id, const char* name, const char* rights, bool password)
{
    // Must match the tool's text byte for byte, since only hashes are compared. For NEW with the
    // name "New One", no rights and no password, the lines are "[USER:NEW]", "Name=New One",
    // "Rights=" and "Password=no password", each ended by a line feed, the last one included.
    return std::string("[USER:") + id + "]\nName=" + name + "\nRights=" + rights +
           "\nPassword=" + (password ? "password set" : "no password") + "\n";
}

pdb::AuditHash hashOf(const std::string& text)
{
    return pdb::sha256(text.data(), text.size());
}

// The administrator's practice with its database at the data path.
class PlrUserAudited : public PlrUserWithAdministrator
{
protected:
    void SetUp() override
    {
        // The base set-up has to be called explicitly, because this override replaces it; without
        // it there would be no users to act on.
        PlrUserWithAdministrator::SetUp();
        ASSERT_TRUE(QDir().mkpath(dataPath()));
        ASSERT_TRUE(pdb::createPracticeDatabase(dataPath().toStdString()));
    }
    // The tool is not told this path by the tests: it looks for the database under its home, and
    // the warning in the last test names the same directory.
    QString dataPath() const { return m_home.file(QStringLiteral("data")); }
    // Reads the whole trail anew, as the entries are written by the child process. A read error is
    // reported with EXPECT, since a function returning a value cannot use ASSERT.
    std::vector<pdb::AuditEntry> trail() const
    {
        std::vector<pdb::AuditEntry> entries;
        std::string error;
        EXPECT_TRUE(pdb::readAuditTrail(dataPath().toStdString(), entries, error)) << error;
        return entries;
    }
};

} // namespace

TEST_F(PlrUserAudited, EachChangeOfUsersAndEachLoginLeavesOneEntry)
{
    const QString admin = QStringLiteral("--admin");
    struct Case
    {
        QStringList arguments;
        QByteArray input;
        const char* user; // the practice user the entry names
        const char* subject;
        const char* action;
        std::optional<std::string> before;
        std::optional<std::string> after;
    };
    const Case cases[] = {
        {{"login", "NOEX"},
         "Noex-Pass-2\n",
         "NOEX",
         "user NOEX",
         "login",
         sectionText("NOEX", "No Exams", "49", true),
         sectionText("NOEX", "No Exams", "49", true)},
        {{"rights", "NOEX", "49,51", admin, "BOSS"},
         "Boss-Pass-1\n",
         "BOSS",
         "user NOEX",
         "rights",
         sectionText("NOEX", "No Exams", "49", true),
         sectionText("NOEX", "No Exams", "49,51", true)},
        {{"add", "NEW", "--name", "New One", "--no-password", admin, "BOSS"},
         "Boss-Pass-1\n",
         "BOSS",
         "user NEW",
         "add user",
         std::nullopt,
         sectionText("NEW", "New One", "", false)},
        {{"passwd", "OPEN", admin, "BOSS"},
         "Boss-Pass-1\nOpen-Pass-5\n",
         "BOSS",
         "user OPEN",
         "password",
         sectionText("OPEN", "No Password", "58", false),
         sectionText("OPEN", "No Password", "58", true)},
        {{"passwd", "OPEN"},
         "Open-Pass-5\nOpen-Pass-6\n",
         "OPEN",
         "user OPEN",
         "password",
         sectionText("OPEN", "No Password", "58", true),
         sectionText("OPEN", "No Password", "58", true)},
        {{"remove", "NEW", admin, "BOSS"},
         "Boss-Pass-1\n",
         "BOSS",
         "user NEW",
         "remove user",
         sectionText("NEW", "New One", "", false),
         std::nullopt},
        {{"logout"},
         {},
         "NOEX",
         "user NOEX",
         "logout",
         sectionText("NOEX", "No Exams", "49,51", true),
         sectionText("NOEX", "No Exams", "49,51", true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const std::size_t mark = trail().size();
        const ToolRun r = run(c.arguments, c.input);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QLatin1String("warning"))) << r.err.toStdString();
        const std::vector<pdb::AuditEntry> entries = trail();
        ASSERT_EQ(entries.size(), mark + 1);
        const pdb::AuditEntry& e = entries.back();
        EXPECT_EQ(e.file, 0);
        EXPECT_EQ(e.user, c.user);
        EXPECT_EQ(e.overrideUser, "");
        EXPECT_EQ(e.subject, c.subject);
        EXPECT_EQ(e.action, c.action);
        EXPECT_EQ(e.program, "plruser");
        ASSERT_EQ(e.hasBefore(), c.before.has_value());
        if (c.before) {
            EXPECT_EQ(e.beforeHash, hashOf(*c.before));
        }
        ASSERT_EQ(e.hasAfter(), c.after.has_value());
        if (c.after) {
            EXPECT_EQ(e.afterHash, hashOf(*c.after));
        }
        EXPECT_TRUE(e.before.empty()) << "a user's section is not kept";
    }

    // A refused command changes nothing; its wrong password leaves the one entry of a failed attempt.
    const std::size_t mark = trail().size();
    EXPECT_EQ(run({"rights", "NOEX", "58", admin, "BOSS"}, "Wrong-1\n").exitCode, 3);
    const std::vector<pdb::AuditEntry> entries = trail();
    ASSERT_EQ(entries.size(), mark + 1);
    EXPECT_EQ(entries.back().subject, "user BOSS");
    EXPECT_EQ(entries.back().action, "login failed");
    EXPECT_EQ(user(QStringLiteral("NOEX"))->rights, (QList<int>{49, 51}));
}

TEST_F(PlrUserWithAdministrator, WithoutAPracticeDatabaseTheChangeStandsWithAWarning)
{
    // This fixture creates users but no database, so the rights can be saved while the audit entry
    // has nowhere to go.
    const ToolRun r = run({"rights", "NOEX", "49,58", "--admin", "BOSS"}, "Boss-Pass-1\n");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(user(QStringLiteral("NOEX"))->rights, (QList<int>{49, 58}));
    EXPECT_TRUE(r.err.contains(QLatin1String("warning"))) << r.err.toStdString();
    // The message has to name the directory where the database was expected.
    EXPECT_TRUE(r.err.contains(m_home.file(QStringLiteral("data")))) << r.err.toStdString();
}

// ---- Tickets and password attempts --------------------------------------------------------------------

namespace {

// The LoginUser and LoginTicket lines of the settings, as someone would copy them.
QByteArray loginLines(const QString& settingsPath)
{
    QFile f(settingsPath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray lines;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("LoginUser=") || line.startsWith("LoginTicket="))
            lines += line + '\n';
    }
    return lines;
}

// Writes saved login lines back as the whole [GENERAL] section.
void pasteLogin(const QString& settingsPath, const QByteArray& lines)
{
    QFile f(settingsPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[GENERAL]\n" + lines);
}

} // namespace

// A ticket saved from the settings and pasted back counts only as long as its login is the current one: not
// after a logout, another user's login, or the user's removal and return.
TEST_F(PlrUserWithAdministrator, SavedTicketsDoNotOutliveTheirLogin)
{
    const QString settings = m_home.file(QStringLiteral("PELLARA.INI"));
    ASSERT_EQ(run({"login", "NOEX"}, "Noex-Pass-2\n").exitCode, 0);
    const QByteArray saved = loginLines(settings);
    ASSERT_TRUE(saved.contains("LoginUser=NOEX")) << saved.constData();
    pasteLogin(settings, saved);
    EXPECT_EQ(plr::loggedInUserId(), QStringLiteral("NOEX")); // while the login stands, the copy is it

    const struct
    {
        const char* what;
        std::vector<std::pair<QStringList, QByteArray>> then;
    } cases[] = {
        {"after a logout", {{{"logout"}, {}}}},
        {"after another user's login", {{{"login", "BOSS"}, "Boss-Pass-1\n"}}},
        {"after the user was removed and added again",
         {{{"remove", "NOEX", "--admin", "BOSS"}, "Boss-Pass-1\n"},
          {{"add", "NOEX", "--rights", "49", "--admin", "BOSS"}, "Boss-Pass-1\nNoex-Pass-2\n"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(run({"login", "NOEX"}, "Noex-Pass-2\n").exitCode, 0);
        const QByteArray ticket = loginLines(settings);
        for (const auto& [arguments, input] : c.then) {
            const ToolRun r = run(arguments, input);
            ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        }
        pasteLogin(settings, ticket);
        const plr::LoginRecord record = plr::loginRecord();
        EXPECT_EQ(record.claimedId, QStringLiteral("NOEX"));
        EXPECT_FALSE(record.proven);
        EXPECT_EQ(plr::loggedInUserId(), QString());
    }
}

// Wrong passwords: the first three are answered at once, the fourth waits (said on standard error), each
// leaves a "login failed" entry, and the count survives from run to run until the right password, which
// says how many failed.
TEST_F(PlrUserAudited, WrongPasswordsWaitAndAreAudited)
{
    const std::size_t mark = trail().size();
    for (int attempt = 1; attempt <= 4; ++attempt) {
        SCOPED_TRACE(attempt);
        const ToolRun r = run({"login", "BOSS"}, "Guess-" + QByteArray::number(attempt) + "\n");
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_EQ(r.err.contains(QLatin1String("3 failed password attempts for BOSS in a row: waiting 1 s")),
                  attempt == 4)
            << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QLatin1String("Guess"))) << r.err.toStdString();
    }
    std::vector<pdb::AuditEntry> entries = trail();
    ASSERT_EQ(entries.size(), mark + 4);
    for (std::size_t i = mark; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].subject, "user BOSS");
        EXPECT_EQ(entries[i].action, "login failed");
        EXPECT_EQ(entries[i].program, "plruser");
        EXPECT_FALSE(entries[i].workstation.empty());
        EXPECT_FALSE(entries[i].account.empty());
    }
    // An unknown id is slowed and recorded alike, so that the answers do not tell which ids exist.
    EXPECT_EQ(run({"rights", "NOEX", "58", "--admin", "NOBODY"}, "Guess\n").exitCode, 3);
    entries = trail();
    ASSERT_EQ(entries.size(), mark + 5);
    EXPECT_EQ(entries.back().subject, "user NOBODY");

    const ToolRun r = run({"login", "BOSS"}, "Boss-Pass-1\n");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String("waiting 2 s"))) << r.err.toStdString();
    EXPECT_TRUE(
        r.err.contains(QLatin1String("4 failed password attempts for BOSS since the last successful one")))
        << r.err.toStdString();
    EXPECT_EQ(plr::loggedInUserId(), QStringLiteral("BOSS"));
    // Counted afresh from the success on.
    const ToolRun again = run({"login", "BOSS"}, "Boss-Pass-1\n");
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_FALSE(again.err.contains(QLatin1String("failed"))) << again.err.toStdString();
}

// A users file that others can read draws a warning from every command; the next change makes it private.
TEST_F(PlrUserWithAdministrator, UsersFileOthersCanReadIsWarnedAbout)
{
    const QString path = m_home.file(QStringLiteral("USERS.INI"));
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ReadOther));
    ToolRun r = run({"list"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains(path +
                               " holds the practice's password hashes and can be read by other accounts "
                               "(mode 0644); mend it with: chmod 600"))
        << r.err.toStdString();
    r = run({"rights", "NOEX", "49,58", "--admin", "BOSS"}, "Boss-Pass-1\n");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(testsupport::isOwnerOnly(path));
    EXPECT_FALSE(run({"list"}).err.contains(QLatin1String("can be read")));
}

// A login is not recorded over a key or login state that others may read or change: the message names
// the file, its mode and the mending command, and nobody is logged in.
TEST_F(PlrUserWithAdministrator, LoginRefusesFilesThatAreNotTrusted)
{
    ASSERT_EQ(run({"login", "OPEN"}).exitCode, 0);
    for (const QString& name : {QStringLiteral("USERS.KEY"), QStringLiteral("LOGINS.INI")}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = m_home.file(name);
        const QFileDevice::Permissions before = QFile::permissions(path);
        ASSERT_TRUE(QFile::setPermissions(path, before | QFileDevice::ReadOther | QFileDevice::WriteOther));
        const ToolRun r = run({"login", "OPEN"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(path + " (owner ")) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String("mode 0606"))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String("chmod 600"))) << r.err.toStdString();
        EXPECT_EQ(plr::loggedInUserId(), QString());
        ASSERT_TRUE(QFile::setPermissions(path, before));
    }
}

// In a suite home that other accounts may write, another account could set the files of a login aside
// (moving files needs no right to read them) and put them back after the logout, which would bring the
// login back. Such a home is not used at all, with a message that names the folder and the mending
// command; as root the files are moved by the account "nobody", as another account would.
TEST_F(PlrUserWithAdministrator, LoginFilesSetAsideInASharedHomeDoNotComeBack)
{
    ASSERT_EQ(run({"login", "NOEX"}, "Noex-Pass-2\n").exitCode, 0);
    ASSERT_EQ(::chmod(QFile::encodeName(m_home.path()).constData(), 0777), 0);
    const auto move = [this](const QString& from, const QString& to) {
        QStringList command{QStringLiteral("mv"), QStringLiteral("-f"), m_home.file(from), m_home.file(to)};
        if (::geteuid() == 0)
            command = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=nobody"),
                                  QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups")} +
                      command;
        QProcess process;
        process.start(command.takeFirst(), command);
        ASSERT_TRUE(process.waitForFinished(60000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    };
    move(QStringLiteral("LOGINS.INI"), QStringLiteral(".aside-logins"));
    move(QStringLiteral("PELLARA.INI"), QStringLiteral(".aside-settings"));
    const ToolRun logout = run({"logout"});
    EXPECT_EQ(logout.exitCode, 1); // nothing of the home is written either
    move(QStringLiteral(".aside-logins"), QStringLiteral("LOGINS.INI"));
    move(QStringLiteral(".aside-settings"), QStringLiteral("PELLARA.INI"));

    {
        testsupport::ScriptedBoxes boxes; // the settings file's refusal
        boxes.answer(platform::BoxAnswer::Ok);
        EXPECT_EQ(plr::loggedInUserId(), QString());
    }
    const ToolRun r = run({"list"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(
        r.err.contains(QStringLiteral("USERS.INI is not used: the folder %1 (owner ").arg(m_home.path())))
        << r.err.toStdString();
    EXPECT_TRUE(
        r.err.contains(QStringLiteral("mode 0777) lets other accounts move or replace the files in it; "
                                      "mend it with: chmod go-w '%1'")
                           .arg(m_home.path())))
        << r.err.toStdString();
    EXPECT_FALSE(r.out.contains(QLatin1String("logged in"))) << r.out.toStdString();
    // Mended, the home is used again.
    ASSERT_EQ(::chmod(QFile::encodeName(m_home.path()).constData(), 0700), 0);
    const ToolRun mended = run({"list"});
    EXPECT_EQ(mended.exitCode, 0) << mended.err.toStdString();
}

// A password that cannot be checked (the login state cannot be used: larger than a state can be, or a FIFO
// in its lock's place, which is not waited on) is not called wrong: the command fails (1) at once and says
// why, whichever password it asked.
TEST_F(PlrUserWithAdministrator, APasswordThatCannotBeCheckedIsNotCalledWrong)
{
    const QString state = m_home.file(QStringLiteral("LOGINS.INI"));
    const QString lock = state + QStringLiteral(".lock");
    const struct
    {
        const char* what;
        std::function<void()> damage;
        QString says;
    } damages[] = {
        {"a state too large",
         [&] {
             m_home.write(QStringLiteral("LOGINS.INI"), QByteArray(plr::kMaxSettingsFileBytes + 1, ';'));
             QFile::setPermissions(state, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
         },
         state + QStringLiteral(" is larger than 1024 KB")},
        {"a FIFO as the lock", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(lock).constData(), 0600), 0); },
         QStringLiteral("the lock %1 of the login state is not a regular file").arg(lock)},
    };
    const struct
    {
        const char* what;
        QStringList arguments;
        QByteArray input;
    } commands[] = {
        {"login", {"login", "NOEX"}, "Noex-Pass-2\n"},
        {"own password", {"passwd", "NOEX"}, "Noex-Pass-2\nNew-Pass-3\nNew-Pass-3\n"},
        {"administrator", {"rights", "NOEX", "49,58", "--admin", "BOSS"}, "Boss-Pass-1\n"},
    };
    for (const auto& d : damages) {
        SCOPED_TRACE(d.what);
        d.damage();
        for (const auto& c : commands) {
            SCOPED_TRACE(c.what);
            const ToolRun r = run(c.arguments, c.input);
            EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(QStringLiteral("the password cannot be checked: ") + d.says))
                << r.err.toStdString();
            EXPECT_FALSE(r.err.contains(QLatin1String("wrong"))) << r.err.toStdString();
        }
        QFile::remove(state);
        QFile::remove(lock);
    }
}
