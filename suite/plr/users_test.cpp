// The user store and password hashes: ids, right lists, the hash format, and USERS.INI on disk.
#include "plr.h"
#include "users.h"

#include "temp_home.h"

#include <QFile>

#include <functional>

#include <gtest/gtest.h>

namespace {

// New hashes in these tests take few iterations so that they stay quick under the sanitizers.
class Users : public ::testing::Test
{
protected:
    // The seam is shared by the whole process, so it is set before each test and put back in
    // TearDown. Tests below also look for this 1000 in the stored text, so a change here must be
    // made there too.
    void SetUp() override { plr::setPasswordIterationsForTesting(1000); }
    // 0 brings back the default count, which keeps the low one from leaking into tests outside
    // this fixture.
    void TearDown() override { plr::setPasswordIterationsForTesting(0); }

    // The raw bytes on disk, not what UserStore makes of them. A file that cannot be opened reads
    // as empty, so a check that some text is absent proves something only next to a check that
    // other text is present.
    QByteArray fileText() const
    {
        QFile f(plr::usersFilePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // GoogleTest builds a new fixture object for each test, so each test has a home of its own,
    // constructed before SetUp runs.
    testsupport::TempHome m_home;
};

} // namespace

TEST_F(Users, UserIds)
{
    struct Case
    {
        const char* id;
        bool valid;
    };
    // Eight characters pass and nine fail. The name with the two escaped bytes decodes to three
    // characters, so it is refused for its non-ASCII letter and not for its length.
    const Case cases[] = {
        {"DR1", true},        {"a_b", true},  {"12345678", true}, {"x", true},           {"", false},
        {"123456789", false}, {"a-b", false}, {"a b", false},     {"Zo\xc3\xab", false}, {"A:B", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plr::isValidUserId(QString::fromUtf8(c.id)), c.valid) << c.id;
    EXPECT_TRUE(plr::sameUserId(QStringLiteral("dr1"), QStringLiteral("DR1")));
    EXPECT_FALSE(plr::sameUserId(QStringLiteral("DR1"), QStringLiteral("DR2")));
}

TEST_F(Users, RightLists)
{
    struct Case
    {
        const char* text;
        std::optional<QList<int>> rights;
    };
    // An empty list and a refused text are different answers: blanks give a list without rights,
    // while one bad item refuses the whole text. An empty item between or after commas is bad, and
    // so is a sign, even where the number would be in range, as in "+5".
    const Case cases[] = {
        {"49,51,58", QList<int>{49, 51, 58}},
        {" 58 , 49 ", QList<int>{49, 58}},
        {"49,49", QList<int>{49}},
        {"9999", QList<int>{9999}},
        {"", QList<int>{}},
        {"  ", QList<int>{}},
        {"x", std::nullopt},
        {"49,,51", std::nullopt},
        {"49,", std::nullopt},
        {"0", std::nullopt},
        {"-3", std::nullopt},
        {"+5", std::nullopt},
        {"10000", std::nullopt},
        {"4 9", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plr::parseRightList(QString::fromLatin1(c.text)), c.rights) << '"' << c.text << '"';
    EXPECT_EQ(plr::formatRightList({49, 51, 58}), QStringLiteral("49,51,58"));
    EXPECT_EQ(plr::formatRightList({}), QString());
}

TEST_F(Users, HashCarriesSchemeIterationsAndSalt)
{
    const QByteArray hash = plr::hashPassword("Molar-Crown-42");
    const QList<QByteArray> parts = hash.split('$');
    // Stops the test here when a field is missing, because the lines below index the parts up to
    // 3. Base64 has no '$', so the split cannot cut through the salt or the hash.
    ASSERT_EQ(parts.size(), 4) << hash.constData();
    EXPECT_EQ(parts[0], "pbkdf2-sha256");
    EXPECT_EQ(parts[1], "1000");
    EXPECT_EQ(QByteArray::fromBase64(parts[2]).size(), 16);
    EXPECT_EQ(QByteArray::fromBase64(parts[3]).size(), 32);
    EXPECT_TRUE(plr::verifyPassword("Molar-Crown-42", hash));
    EXPECT_FALSE(plr::verifyPassword("Molar-Crown-43", hash));
    EXPECT_FALSE(plr::verifyPassword("", hash));

    // The same password hashed again gets another salt, so another hash.
    const QByteArray again = plr::hashPassword("Molar-Crown-42");
    EXPECT_NE(again, hash);
    // Compares the salts themselves: different hashes alone would not show that the salt was what
    // changed.
    EXPECT_NE(again.split('$')[2], parts[2]);
    EXPECT_TRUE(plr::verifyPassword("Molar-Crown-42", again));

    // Without the seam new hashes take the full iteration count.
    plr::setPasswordIterationsForTesting(0);
    const QByteArray strong = plr::hashPassword("Molar-Crown-42");
    // A floor below kDefaultPasswordIterations (120000), so the default can be raised without
    // touching this test.
    EXPECT_GE(strong.split('$')[1].toInt(), 100000);
    EXPECT_TRUE(plr::verifyPassword("Molar-Crown-42", strong));
}

// Computed independently (Python's hashlib.pbkdf2_hmac) with the salt bytes 0..15.
TEST_F(Users, VerifiesAHashMadeElsewhere)
{
    // A hash from another implementation catches a mistake that hashPassword and verifyPassword
    // share, which hashing and verifying with the same code would not show.
    const QByteArray stored =
        "pbkdf2-sha256$1000$AAECAwQFBgcICQoLDA0ODw==$hbVTBm2WrTdu6Z4WZKiKyPUgR/suE9I+2W1V0BxIdrQ=";
    EXPECT_TRUE(plr::verifyPassword("Molar-Crown-42", stored));
    // Passwords differ by case, unlike user ids.
    EXPECT_FALSE(plr::verifyPassword("molar-crown-42", stored));
}

TEST_F(Users, MalformedHashesNeverMatch)
{
    // This salt and hash match the password at 1000 iterations, as the test above shows. Cases
    // that keep both whole therefore check that the changed field alone is enough for a refusal.
    const char* const salt = "AAECAwQFBgcICQoLDA0ODw==";
    const char* const hash = "hbVTBm2WrTdu6Z4WZKiKyPUgR/suE9I+2W1V0BxIdrQ=";
    // The short hash is the beginning of the right one, so comparing only as many bytes as are
    // stored would accept it. QByteArray::fromBase64 skips invalid characters by default, so "!!"
    // in front of the right hash is refused only by strict decoding. 99999999999 does not fit a
    // 32-bit int.
    const QByteArray cases[] = {
        "",
        "Molar-Crown-42",
        QByteArray("pbkdf2-sha1$1000$") + salt + '$' + hash,
        QByteArray("pbkdf2-sha256$0$") + salt + '$' + hash,
        QByteArray("pbkdf2-sha256$-1000$") + salt + '$' + hash,
        QByteArray("pbkdf2-sha256$99999999999$") + salt + '$' + hash,
        QByteArray("pbkdf2-sha256$abc$") + salt + '$' + hash,
        QByteArray("pbkdf2-sha256$1000$") + hash,
        QByteArray("pbkdf2-sha256$1000$AAECAwQFBgcI$") + hash,              // short salt
        QByteArray("pbkdf2-sha256$1000$") + salt + "$hbVTBm2WrTdu6Z4WZKiK", // short hash
        QByteArray("pbkdf2-sha256$1000$") + salt + "$!!" + hash,            // not base64
        QByteArray("pbkdf2-sha256$1000$") + salt + '$' + hash + "$extra",
    };
    for (const QByteArray& c : cases)
        EXPECT_FALSE(plr::verifyPassword("Molar-Crown-42", c)) << c.constData();
}

TEST_F(Users, StoreKeepsUsersInAnOwnerOnlyFile)
{
    {
        // This store lives only in the inner block, so the checks after it can get their users
        // from nowhere but the file.
        plr::UserStore store;
        ASSERT_TRUE(store.load()); // no file yet: an empty store
        EXPECT_TRUE(store.users().isEmpty());
        store.put({QStringLiteral("DR1"),
                   QStringLiteral("Dr Zo\u00eb One"),
                   {49, 51, 58},
                   plr::hashPassword("Molar-Crown-42")});
        store.put({QStringLiteral("asst"), QStringLiteral("Assistant"), {58}, {}});
        ASSERT_TRUE(store.save());
    }
    EXPECT_TRUE(testsupport::isOwnerOnly(plr::usersFilePath()));
    const QByteArray text = fileText();
    EXPECT_FALSE(text.contains("Molar-Crown-42"));
    EXPECT_TRUE(text.contains("[USER:DR1]"));
    EXPECT_TRUE(text.contains("Password=pbkdf2-sha256$1000$"));
    EXPECT_TRUE(text.contains("Name=Dr Zo\xeb One")); // Windows-1252, as the suite writes

    plr::UserStore store;
    ASSERT_TRUE(store.load());
    // The lookup ignores case, but the user found carries the id as it was added, "DR1".
    const auto dr = store.find(QStringLiteral("dr1"));
    ASSERT_TRUE(dr);
    EXPECT_EQ(dr->id, QStringLiteral("DR1"));
    EXPECT_EQ(dr->name, QStringLiteral("Dr Zo\u00eb One"));
    EXPECT_EQ(dr->rights, (QList<int>{49, 51, 58}));
    EXPECT_TRUE(dr->holds(51));
    EXPECT_TRUE(plr::verifyPassword("Molar-Crown-42", dr->passwordHash));
    const auto assistant = store.find(QStringLiteral("ASST"));
    ASSERT_TRUE(assistant);
    EXPECT_FALSE(assistant->hasPassword());
    EXPECT_FALSE(assistant->holds(49));
    EXPECT_FALSE(store.find(QStringLiteral("nobody")));
    // An id that could not be stored is answered like an unknown one: with nothing.
    EXPECT_FALSE(store.find(QStringLiteral("bad id")));

    // Replacing a user changes it in place; removing takes it out for good.
    store.put({QStringLiteral("Dr1"), QStringLiteral("Dr One"), {58}, {}});
    EXPECT_TRUE(store.remove(QStringLiteral("ASST")));
    EXPECT_FALSE(store.remove(QStringLiteral("ASST")));
    ASSERT_TRUE(store.save());
    EXPECT_TRUE(testsupport::isOwnerOnly(plr::usersFilePath()));
    // Loading into the same store replaces what it held, so the single user counted next comes
    // from the saved file.
    ASSERT_TRUE(store.load());
    ASSERT_EQ(store.users().size(), 1);
    EXPECT_EQ(store.users().front().rights, QList<int>{58});
    EXPECT_FALSE(store.users().front().hasPassword());
    // The replacement had an empty hash, so the old Password key must be gone from the file, not
    // just from the user in memory.
    EXPECT_FALSE(fileText().contains("Password="));
}

TEST_F(Users, HandEditedFilesReadSafely)
{
    // Two sections here are not users: OPTIONS lacks the prefix, and the last id is too long and
    // has hyphens. The lower-case "user:" prefix does count as one.
    m_home.write(QStringLiteral("USERS.INI"), "; practice users\n"
                                              "[OPTIONS]\n"
                                              "Keep=1\n"
                                              "[USER:DR1]\n"
                                              "Name=Dr One\n"
                                              "Rights=49,banana\n"
                                              "[user:nurse]\n"
                                              "Rights=58\n"
                                              "[USER:way-too-long-id]\n"
                                              "Rights=49\n");
    // Others may read the file but not write it. That does not stop a load; the save further down
    // has to narrow the permissions.
    ASSERT_TRUE(QFile::setPermissions(plr::usersFilePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                QFileDevice::ReadGroup |
                                                                QFileDevice::ReadOther));
    plr::UserStore store;
    ASSERT_TRUE(store.load());
    const auto users = store.users();
    ASSERT_EQ(users.size(), 2);
    EXPECT_TRUE(users[0].rights.isEmpty()); // a list that does not parse grants nothing
    EXPECT_EQ(users[1].id, QStringLiteral("nurse"));
    EXPECT_TRUE(users[1].holds(58));

    store.put({QStringLiteral("NURSE"), QStringLiteral("Nurse"), {49, 58}, {}});
    ASSERT_TRUE(store.save());
    EXPECT_TRUE(
        testsupport::isOwnerOnly(plr::usersFilePath())); // even when the file was readable to others before
    const QByteArray text = fileText();
    EXPECT_TRUE(text.startsWith("; practice users\n[OPTIONS]\nKeep=1\n"));
    EXPECT_TRUE(text.contains("[USER:way-too-long-id]"));
    // The user put as "NURSE" lands in the existing section, whose header keeps its spelling.
    // Rights is changed where it stood and the new Name key follows it.
    EXPECT_TRUE(text.contains("[user:nurse]\nRights=49,58\nName=Nurse\n"));
}

TEST_F(Users, LoggedInUserLivesInTheSettings)
{
    EXPECT_EQ(plr::loggedInUserId(), QString());
    ASSERT_TRUE(plr::setLoggedInUserId(QStringLiteral("DR1")));
    EXPECT_EQ(plr::loggedInUserId(), QStringLiteral("DR1"));
    QFile settings(m_home.file(QStringLiteral("PELLARA.INI")));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray text = settings.readAll();
    // The line breaks on both sides make this match a whole line, so a longer key or a longer id
    // would not pass.
    EXPECT_TRUE(text.contains("\nLoginUser=DR1\n"));
    EXPECT_TRUE(text.contains("[GENERAL]\nLoginTicket="));
    // The secret that proves the login is the owner's alone.
    EXPECT_TRUE(testsupport::isOwnerOnly(plr::practiceKeyPath()));

    ASSERT_TRUE(plr::setLoggedInUserId(QString()));
    // Asks for the claimed id because loggedInUserId is also empty for a name without a valid
    // ticket. Only this shows that logging out cleared the name.
    EXPECT_EQ(plr::loginRecord().claimedId, QString());
}

// The logged-in user counts only with a ticket made under the practice's secret: a hand-edited name,
// a ticket of another user or another practice, or a secret others can read grants nothing.
TEST_F(Users, HandEditedLoginNamesNobody)
{
    struct Case
    {
        const char* what;
        std::function<void()> tamper;
        // The name the settings hold after the tampering. It is still reported as claimed when
        // nothing proves it.
        const char* claimed;
    };
    const QString settingsPath = m_home.file(QStringLiteral("PELLARA.INI"));
    const auto editSettings = [settingsPath](const QByteArray& from, const QByteArray& to) {
        QFile f(settingsPath);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray text = f.readAll();
        f.close();
        // An edit that finds nothing to replace fails here; otherwise the case would run on
        // unchanged settings. The ASSERT leaves only this lambda, not the test.
        ASSERT_TRUE(text.contains(from));
        text.replace(from, to);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    const Case cases[] = {
        {"untouched", [] {}, "NOEX"},
        {"name edited", [&] { editSettings("LoginUser=NOEX", "LoginUser=BOSS"); }, "BOSS"},
        {"name edited, other case", [&] { editSettings("LoginUser=NOEX", "LoginUser=noex2"); }, "noex2"},
        {"ticket altered", [&] { editSettings("LoginTicket=", "LoginTicket=x"); }, "NOEX"},
        {"key replaced",
         [] {
             QFile::remove(plr::practiceKeyPath());
             ASSERT_TRUE(plr::setLoggedInUserId(QStringLiteral("OTHER")));
             // OTHER's login made a new key; put NOEX's old ticket back in front of it.
         },
         "OTHER"},
        {"key readable by others",
         [] {
             // The key's content stays the same, so the ticket would still match. The permissions
             // alone must make the secret count for nothing.
             ASSERT_TRUE(QFile::setPermissions(plr::practiceKeyPath(), QFileDevice::ReadOwner |
                                                                           QFileDevice::WriteOwner |
                                                                           QFileDevice::ReadOther));
         },
         "NOEX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Earlier cases leave behind a replaced key or one with wide permissions. With the key
        // removed, the login below creates a new one and writes a matching name and ticket.
        QFile::remove(plr::practiceKeyPath());
        ASSERT_TRUE(plr::setLoggedInUserId(QStringLiteral("NOEX")));
        // Read before the tampering, because OTHER's login overwrites the ticket in the settings.
        const QByteArray ticket = [] {
            char buffer[128] = {};
            PLR_ReadSettingString("GENERAL", "LoginTicket", "", buffer, sizeof buffer);
            return QByteArray(buffer);
        }();
        c.tamper();
        if (std::string(c.what) == "key replaced") {
            // The settings now name OTHER beside a ticket made for another id, under another
            // secret and for an earlier login.
            ASSERT_TRUE(PLR_WritePrivateInfString("GENERAL", "LoginTicket", ticket.constData()));
        }
        const plr::LoginRecord record = plr::loginRecord();
        EXPECT_EQ(record.claimedId, QString::fromLatin1(c.claimed));
        const bool untouched = std::string(c.what) == "untouched";
        EXPECT_EQ(record.proven, untouched);
        // Callers that ask only for the logged-in user get the empty text in each tampered case,
        // although the record still shows the claimed name.
        EXPECT_EQ(plr::loggedInUserId(), untouched ? QStringLiteral("NOEX") : QString());
    }
}
