// Logins and password attempts in one process, on a test clock: the waits after failed attempts and their
// audit entries, the expiry of a login, and which settings, user and key files are trusted by their owner
// and mode.
#include "ini.h"
#include "plr.h"
#include "users.h"

#include "pdb/audit.h"
#include "pdb/practice_db.h"
#include "scripted_boxes.h"
#include "temp_home.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <utility>
#include <vector>

namespace {

// A test clock: attempts and logins read `now`, and every wait moves it on and is recorded.
class TestClock
{
public:
    TestClock()
    {
        plr::setLoginClockForTesting([this] { return m_now; },
                                     [this](qint64 ms) {
                                         m_waits.push_back(ms);
                                         m_now += ms;
                                     });
    }
    ~TestClock() { plr::setLoginClockForTesting({}, {}); }
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    void pass(qint64 ms) { m_now += ms; }
    qint64 now() const { return m_now; }
    // The waits since the last call.
    std::vector<qint64> takeWaits() { return std::exchange(m_waits, {}); }

private:
    qint64 m_now = 1'800'000'000'000; // some day in 2027
    std::vector<qint64> m_waits;
};

class Logins : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plr::setPasswordIterationsForTesting(1000);
        plr::UserStore store;
        store.put(
            {QStringLiteral("BOSS"), QStringLiteral("Owner"), {58, 9001}, plr::hashPassword("Boss-Pass-1")});
        store.put({QStringLiteral("DR1"), QStringLiteral("Dr One"), {58}, plr::hashPassword("Molar-42")});
        ASSERT_TRUE(store.save());
    }
    void TearDown() override { plr::setPasswordIterationsForTesting(0); }

    // The audit trail of a practice database at the data path, made on first use.
    std::vector<pdb::AuditEntry> trail() const
    {
        const std::string data = m_home.file(QStringLiteral("data")).toStdString();
        if (!QFileInfo::exists(m_home.file(QStringLiteral("data/practice.db")))) {
            std::string error;
            EXPECT_TRUE(pdb::createPracticeDatabase(data, error)) << error;
        }
        std::vector<pdb::AuditEntry> entries;
        std::string error;
        EXPECT_TRUE(pdb::readAuditTrail(data, entries, error)) << error;
        return entries;
    }

    plr::PasswordAttempt attempt(const QString& id, const QByteArray& password) const
    {
        plr::UserStore store;
        EXPECT_TRUE(store.load());
        return plr::attemptPassword(id, password, store.find(id), {});
    }

    testsupport::TempHome m_home;
};

} // namespace

TEST(PasswordWaits, NoneForThreeFailuresThenDoublingToFiveMinutes)
{
    const std::pair<int, qint64> cases[] = {{0, 0},       {1, 0},       {2, 0},       {3, 1000},
                                            {4, 2000},    {5, 4000},    {10, 128000}, {11, 256000},
                                            {12, 300000}, {13, 300000}, {60, 300000}};
    for (const auto& [failures, ms] : cases)
        EXPECT_EQ(plr::passwordWaitMs(failures), ms) << failures;
}

// Attempt after attempt: the wait each one makes (counted from the last failure), what it answers, and
// the audit entry each failure leaves.
TEST_F(Logins, EachAttemptWaitsAsTheFailuresAskAndEachFailureIsAudited)
{
    TestClock clock;
    const std::size_t mark = trail().size();
    const struct
    {
        const char* what;
        const char* id;
        QByteArray password;
        qint64 passFirst; // time that passes before the attempt
        qint64 waits;
        bool matches;
        int failedBefore;
    } cases[] = {
        {"first wrong", "BOSS", "a", 0, 0, false, 0},
        {"second wrong", "BOSS", "b", 0, 0, false, 1},
        {"third wrong", "boss", "c", 0, 0, false, 2},
        {"fourth: waits 1 s", "BOSS", "d", 0, 1000, false, 3},
        {"fifth: 2 s", "BOSS", "e", 0, 2000, false, 4},
        {"sixth, a second later: the rest of 4 s", "BOSS", "f", 1000, 3000, false, 5},
        {"another id is not slowed", "DR1", "Molar-42", 0, 0, true, 0},
        {"seventh, ten minutes later: no wait left", "BOSS", "g", 600000, 0, false, 6},
        {"right, after 7 failures: 16 s", "BOSS", "Boss-Pass-1", 0, 16000, true, 7},
        {"wrong again: counted afresh", "BOSS", "h", 0, 0, false, 0},
        {"an unknown id counts too", "NOBODY", "x", 0, 0, false, 0},
    };
    std::size_t failures = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clock.pass(c.passFirst);
        const plr::PasswordAttempt a = attempt(QString::fromLatin1(c.id), c.password);
        EXPECT_TRUE(a.checked) << a.problem.toStdString();
        EXPECT_EQ(a.matches, c.matches);
        EXPECT_EQ(a.failedBefore, c.failedBefore);
        EXPECT_EQ(a.waitedMs, c.waits);
        const std::vector<qint64> waits = clock.takeWaits();
        EXPECT_EQ(waits.empty() ? 0 : waits.front(), c.waits);
        EXPECT_TRUE(a.auditProblem.isEmpty()) << a.auditProblem.toStdString();
        failures += c.matches ? 0 : 1;
        const std::vector<pdb::AuditEntry> entries = trail();
        ASSERT_EQ(entries.size(), mark + failures);
        if (!c.matches) {
            EXPECT_EQ(entries.back().subject, "user " + QString::fromLatin1(c.id).toUpper().toStdString());
            EXPECT_EQ(entries.back().action, "login failed");
        }
    }
    // The state survives the process: what another run reads is the same count.
    const plr::PasswordAttempt later = attempt(QStringLiteral("BOSS"), "Boss-Pass-1");
    EXPECT_EQ(later.failedBefore, 1);
}

// Failures recorded while the clock ran ahead (it was set back since, as a machine whose clock started
// wrong is mended) make no attempt wait longer than the failures ask: never years.
TEST_F(Logins, FailuresFromAClockThatRanAheadWaitNoLongerThanTheirCount)
{
    TestClock clock;
    constexpr qint64 kYear = 365LL * 24 * 60 * 60 * 1000;
    clock.pass(kYear);
    for (int i = 0; i < 4; ++i) {
        clock.pass(plr::kMaxPasswordWaitMs);
        ASSERT_FALSE(attempt(QStringLiteral("BOSS"), "wrong").matches);
    }
    clock.takeWaits();
    clock.pass(-kYear);
    const plr::PasswordAttempt a = attempt(QStringLiteral("BOSS"), "Boss-Pass-1");
    EXPECT_TRUE(a.matches);
    EXPECT_EQ(a.failedBefore, 4);
    EXPECT_EQ(a.waitedMs, plr::passwordWaitMs(4));
}

// Ever new ids (none of them a user's) are slowed down like users, but only the latest 1000 are kept: the
// login state never grows past what it may hold, after which no password could be checked at all. Here it
// starts as the failures of many thousand ids within the day would leave it, a few bytes short of that.
TEST_F(Logins, EverNewUnknownIdsDoNotFillTheLoginState)
{
    TestClock clock;
    const qint64 earlier = clock.now() - 1000;
    QByteArray state;
    const QByteArray section = "Count=1\nLast=" + QByteArray::number(earlier) + "\n";
    for (int i = 0; state.size() + 16 + section.size() <= plr::kMaxSettingsFileBytes - 50; ++i)
        state += "[FAILED:U" + QByteArray::number(i).rightJustified(5, '0') + "]\n" + section;
    m_home.write(QStringLiteral("LOGINS.INI"), state);
    ASSERT_TRUE(
        QFile::setPermissions(plr::loginStatePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));

    for (const char* id : {"V1", "V2", "V3"}) {
        SCOPED_TRACE(id);
        const plr::PasswordAttempt a = attempt(QString::fromLatin1(id), "guess");
        EXPECT_TRUE(a.checked) << a.problem.toStdString();
        EXPECT_FALSE(a.matches);
    }
    const plr::PasswordAttempt boss = attempt(QStringLiteral("BOSS"), "Boss-Pass-1");
    EXPECT_TRUE(boss.checked) << boss.problem.toStdString();
    EXPECT_TRUE(boss.matches);

    plr::IniFile kept;
    ASSERT_TRUE(kept.load(plr::loginStatePath()));
    const QList<QByteArray> sections = kept.sections();
    EXPECT_EQ(sections.count(), 1000);
    EXPECT_TRUE(sections.contains("FAILED:V3"));
    EXPECT_FALSE(sections.contains("FAILED:U00000"));
    EXPECT_LT(QFileInfo(plr::loginStatePath()).size(), 64 * 1024);
}

// A login lasts as long as the setting says from the moment it is made; without the setting, until the
// next login or logout.
TEST_F(Logins, ExpireAfterTheSetting)
{
    TestClock clock;
    ASSERT_TRUE(plr::setLoggedInUserId(QStringLiteral("DR1")));
    clock.pass(10LL * 365 * 24 * 60 * 60 * 1000);
    EXPECT_EQ(plr::loggedInUserId(), QStringLiteral("DR1"));

    ASSERT_TRUE(PLR_WritePrivateInfString("GENERAL", "LoginExpiresAfterMinutes", "10"));
    EXPECT_EQ(plr::loggedInUserId(), QStringLiteral("DR1")); // the setting counts from the next login
    ASSERT_TRUE(plr::setLoggedInUserId(QStringLiteral("DR1")));
    clock.pass(9 * 60 * 1000);
    EXPECT_EQ(plr::loggedInUserId(), QStringLiteral("DR1"));
    EXPECT_EQ(PLR_AppStartup(nullptr, nullptr), 0);
    clock.pass(60 * 1000);
    EXPECT_TRUE(plr::loginRecord().expired);
    EXPECT_EQ(plr::loggedInUserId(), QString());
    {
        testsupport::ScriptedBoxes boxes;
        boxes.answer(platform::BoxAnswer::Ok);
        EXPECT_EQ(PLR_AppStartup(nullptr, nullptr), -1);
        ASSERT_EQ(boxes.count(), 1u);
        EXPECT_TRUE(
            boxes.last().text.contains(QLatin1String("has expired (logins at this workstation last 10 "
                                                     "minutes)")))
            << boxes.last().text.toStdString();
    }
    // Editing the expiry out of the state breaks the ticket rather than lengthening the login.
    ASSERT_TRUE(plr::setLoggedInUserId(QStringLiteral("DR1")));
    plr::IniFile state;
    ASSERT_TRUE(state.load(plr::loginStatePath()));
    state.setValue("LOGIN", "Expires", "0");
    ASSERT_TRUE(state.save(plr::loginStatePath()));
    EXPECT_EQ(plr::loggedInUserId(), QString());
}

namespace {

struct FileCase
{
    const char* what;
    mode_t mode;
    bool otherOwner; // owned by "nobody" (needs root)
};

uid_t nobody()
{
    const passwd* account = ::getpwnam("nobody");
    return account ? account->pw_uid : 65534;
}

} // namespace

// The three files that say who may do what, under each owner and mode: another account's file, or one
// others may change, is not used, and the message names it, its owner and mode and the mending commands.
// The key is a secret: others may not read it either. The users file's hashes draw a warning when others
// can read them.
TEST_F(Logins, FilesOfOtherAccountsOrWritableByOthersAreNotTrusted)
{
    const FileCase cases[] = {
        {"owner only", 0600, false},       {"readable by all", 0644, false},
        {"group may write", 0660, false},  {"others may write", 0606, false},
        {"another account's", 0600, true},
    };
    const bool root = ::geteuid() == 0;
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.otherOwner && !root) {
            std::cout << "skipped \"" << c.what << "\": only root can give a file to another account\n";
            continue;
        }
        const auto restrict = [&c](const QString& path) {
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0);
            if (c.otherOwner) {
                ASSERT_EQ(::chown(QFile::encodeName(path).constData(), nobody(), gid_t(-1)), 0);
            }
        };
        const bool othersWrite = (c.mode & 022) != 0 || c.otherOwner;
        const auto namesTheFix = [&c](const QString& text, const QString& path) {
            EXPECT_TRUE(text.contains(path)) << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("mode 0%1").arg(c.mode, 3, 8, QLatin1Char('0'))))
                << text.toStdString();
            EXPECT_TRUE(text.contains(QLatin1String("chmod 600"))) << text.toStdString();
            EXPECT_EQ(text.contains(QLatin1String("chown")), c.otherOwner) << text.toStdString();
            EXPECT_EQ(text.contains(QLatin1String("owner nobody")), c.otherOwner) << text.toStdString();
        };

        {
            testsupport::TempHome home;
            const QString path = home.file(QStringLiteral("PELLARA.INI"));
            home.write(QStringLiteral("PELLARA.INI"), "[PLCTREEM]\nRETRY=3\n");
            restrict(path);
            testsupport::ScriptedBoxes boxes;
            boxes.answer(platform::BoxAnswer::Ok);
            EXPECT_EQ(PLR_GetSettingInt("PLCTREEM", "RETRY", 10), othersWrite ? 10 : 3);
            ASSERT_EQ(boxes.count(), othersWrite ? 1u : 0u);
            if (othersWrite) {
                namesTheFix(boxes.last().text, path);
            }
        }
        {
            testsupport::TempHome home;
            plr::UserStore store;
            store.put({QStringLiteral("DR1"), {}, {58}, {}});
            ASSERT_TRUE(store.save());
            restrict(plr::usersFilePath());
            plr::UserStore read;
            EXPECT_EQ(read.load(), !othersWrite);
            EXPECT_EQ(read.find(QStringLiteral("DR1")).has_value(), !othersWrite);
            if (othersWrite) {
                namesTheFix(read.lastProblem(), plr::usersFilePath());
            }
            EXPECT_EQ(!plr::readableByOthersWarning(plr::usersFilePath()).isEmpty(), (c.mode & 044) != 0);
        }
        {
            testsupport::TempHome home;
            ASSERT_TRUE(plr::setLoggedInUserId(QStringLiteral("DR1")));
            EXPECT_TRUE(plr::loginRecord().proven);
            restrict(plr::practiceKeyPath());
            EXPECT_EQ(plr::loginRecord().proven, c.mode == 0600 && !c.otherOwner);
            EXPECT_EQ(plr::untrustedFileProblem(plr::practiceKeyPath(), true).isEmpty(),
                      c.mode == 0600 && !c.otherOwner);
        }
    }
}

// A symbolic link that another account put in the users file's place is not followed, though what it
// points at is this account's own.
TEST_F(Logins, LinksOfOtherAccountsAreNotFollowed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a link to another account";
    const QString copy = m_home.file(QStringLiteral("old-users.ini"));
    ASSERT_TRUE(QFile::copy(plr::usersFilePath(), copy));
    ASSERT_TRUE(QFile::remove(plr::usersFilePath()));
    ASSERT_TRUE(QFile::link(copy, plr::usersFilePath()));
    plr::UserStore mine;
    EXPECT_TRUE(mine.load()); // this account's own link is followed
    ASSERT_EQ(::lchown(QFile::encodeName(plr::usersFilePath()).constData(), nobody(), gid_t(-1)), 0);
    plr::UserStore store;
    EXPECT_FALSE(store.load());
    EXPECT_TRUE(store.lastProblem().contains(QLatin1String("symbolic link made by the account nobody")))
        << store.lastProblem().toStdString();
    EXPECT_FALSE(store.find(QStringLiteral("BOSS")).has_value());
}

namespace {

// PELLARA_HOME set to another folder for the life of the object.
class HomeAt
{
public:
    explicit HomeAt(const QString& path) : m_previous(qgetenv("PELLARA_HOME"))
    {
        qputenv("PELLARA_HOME", QFile::encodeName(path));
    }
    ~HomeAt() { qputenv("PELLARA_HOME", m_previous); }
    HomeAt(const HomeAt&) = delete;
    HomeAt& operator=(const HomeAt&) = delete;

private:
    QByteArray m_previous;
};

} // namespace

// The folders that hold the suite home decide too: where another account may move, replace or remove the
// files (a folder its group or others may write without the sticky bit, a folder or link of another
// account, from the home up to the root, as named and as resolved), it could set aside the files of a
// login and put them back after the logout, or take the failed attempts away. There no file is used, a
// missing one included, and the message names the folder and the chmod that mends it.
TEST_F(Logins, FoldersOthersMayChangeAreNotTrusted)
{
    const bool root = ::geteuid() == 0;
    const struct
    {
        const char* what;
        mode_t homeMode;
        mode_t aboveMode;
        bool otherOwner;         // the home belongs to "nobody" (needs root)
        bool viaLink;            // the home is reached through a link beside the folder above it
        const char* namesFolder; // "home", "above" or nothing: trusted
    } cases[] = {
        {"private folders", 0700, 0700, false, false, nullptr},
        {"the home's group may write", 0770, 0700, false, false, "home"},
        {"others may write the home", 0777, 0700, false, false, "home"},
        {"others may write the home, sticky", 01777, 0700, false, false, nullptr},
        {"others may write the folder above", 0700, 0757, false, false, "above"},
        {"the folder above is sticky", 0700, 01777, false, false, nullptr},
        {"reached through a link, into a folder others may write", 0700, 0777, false, true, "above"},
        {"the home of another account", 0700, 0700, true, false, "home"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.otherOwner && !root) {
            std::cout << "skipped \"" << c.what << "\": only root can give a folder to another account\n";
            continue;
        }
        testsupport::TempHome base;
        const QString above = base.file(QStringLiteral("above"));
        const QString home = above + QStringLiteral("/home");
        ASSERT_TRUE(QDir().mkpath(home));
        const QString named = c.viaLink ? base.file(QStringLiteral("link")) : home;
        if (c.viaLink) {
            ASSERT_TRUE(QFile::link(home, named));
        }
        const HomeAt at(named);
        plr::UserStore store;
        store.put({QStringLiteral("DR1"), {}, {58}, {}});
        ASSERT_TRUE(store.save());
        ASSERT_TRUE(plr::setLoggedInUserId(QStringLiteral("DR1")));
        ASSERT_TRUE(plr::loginRecord().proven);
        {
            plr::IniFile settings;
            ASSERT_TRUE(settings.load(plr::settingsFilePath(nullptr)));
            settings.setValue("PLCTREEM", "RETRY", "3");
            ASSERT_TRUE(settings.save(plr::settingsFilePath(nullptr)));
        }
        ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), c.homeMode), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(above).constData(), c.aboveMode), 0);
        if (c.otherOwner) {
            ASSERT_EQ(::chown(QFile::encodeName(home).constData(), nobody(), gid_t(-1)), 0);
        }
        const bool trusted = c.namesFolder == nullptr;

        testsupport::ScriptedBoxes boxes; // the settings file's refusal, told once
        boxes.answer(platform::BoxAnswer::Ok);
        plr::UserStore read;
        EXPECT_EQ(read.load(), trusted);
        EXPECT_EQ(plr::loginRecord().proven, trusted);
        EXPECT_EQ(PLR_GetSettingInt("PLCTREEM", "RETRY", 10), trusted ? 3 : 10);
        EXPECT_EQ(boxes.count(), trusted ? 0u : 1u);
        // A file that is missing is no better: another account may have taken it away.
        const QString missing = QDir(named).filePath(QStringLiteral("OTHER.INI"));
        plr::IniFile other;
        EXPECT_FALSE(other.load(missing));
        EXPECT_EQ(other.lastLoadResult(),
                  trusted ? plr::IniFile::LoadResult::Missing : plr::IniFile::LoadResult::Untrusted);
        if (!trusted) {
            const QString folder = QString::fromLatin1(c.namesFolder) == QLatin1String("home") ? home : above;
            const QString text = read.lastProblem();
            EXPECT_TRUE(text.startsWith(plr::usersFilePath() + QStringLiteral(" is not used: the folder ") +
                                        folder + QStringLiteral(" (owner ")))
                << text.toStdString();
            EXPECT_TRUE(text.contains(c.otherOwner ? QStringLiteral("belongs to the account nobody")
                                                   : QStringLiteral("chmod go-w '%1'").arg(folder)))
                << text.toStdString();
            EXPECT_EQ(plr::untrustedFileProblem(plr::usersFilePath()), text);
        }
        ::chmod(QFile::encodeName(above).constData(), 0700);
    }
}

// A link on the way to the home that another account made could be pointed elsewhere at any time.
TEST_F(Logins, LinksOfOtherAccountsOnTheWayAreNotFollowed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a link to another account";
    const QString link = m_home.file(QStringLiteral("via"));
    ASSERT_TRUE(QFile::link(m_home.path(), link));
    const QString users = link + QStringLiteral("/USERS.INI");
    EXPECT_EQ(plr::untrustedFileProblem(users), QString()); // this account's own link
    ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), nobody(), gid_t(-1)), 0);
    const QString text = plr::untrustedFileProblem(users);
    EXPECT_TRUE(text.startsWith(users + QStringLiteral(" is not used: the symbolic link ") + link +
                                QStringLiteral(" on its way belongs to the account nobody")))
        << text.toStdString();
}
