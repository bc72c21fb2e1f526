// Shell services: names, starting programs, the start-up check, single instance, dialogs, About.
#include "plr.h"
#include "users.h"

#include "library.h"
#include "scripted_boxes.h"
#include "temp_home.h"

#include <QDeadlineTimer>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Programs started detached report nothing back; their effect on disk is what the tests wait for.
bool eventually(const std::function<bool()>& condition)
{
    // The condition is tested before the deadline on each pass, so one that already holds returns
    // true without a sleep. Otherwise it is polled about every 20 ms for up to 30 seconds; the
    // long limit costs time only when a test fails.
    const QDeadlineTimer deadline(30000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

// Puts a folder first on the PATH for the life of the object.
class PathPrefix
{
public:
    // The old value is saved before the constructor body changes it. The change applies to the
    // whole process, so it affects both the lookup in PLR_RunProgram and the environment its
    // children inherit.
    explicit PathPrefix(const QString& folder) : m_previous(qgetenv("PATH"))
    {
        qputenv("PATH", QFile::encodeName(folder) + ':' + m_previous);
    }
    ~PathPrefix() { qputenv("PATH", m_previous); }
    // A copy would restore PATH from its own destructor, ending the prefix while the original
    // object is still in use.
    PathPrefix(const PathPrefix&) = delete;
    PathPrefix& operator=(const PathPrefix&) = delete;

private:
    QByteArray m_previous;
};

bool writeScript(const QString& path, const QByteArray& body, bool executable = true)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write("#!/bin/sh\n" + body + '\n') < 0)
        return false;
    // Closing flushes the buffered script to disk, so it is complete before anything tries to
    // start it.
    f.close();
    QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (executable)
        permissions |= QFileDevice::ExeOwner;
    return f.setPermissions(permissions);
}

} // namespace

TEST(Shell, PackName)
{
    struct Case
    {
        const char* last;
        const char* first;
        const char* middle;
        int32_t format;
        int32_t size;
        const char* packed;
    };
    // The size includes the terminating zero: size 8 leaves seven bytes, "Smith, ", and size 1
    // leaves room for the terminator alone. Format 37 puts the last name first; the rows with 0
    // take the other branch. An empty or null part brings no separator with it.
    const Case cases[] = {
        {"Smith", "John", "Q", 37, 64, "Smith, John Q"},
        {"  Smith ", " John", "Q  ", 37, 64, "Smith, John Q"},
        {"Smith", "John", "", 37, 64, "Smith, John"},
        {"Smith", "", "Q", 37, 64, "Smith, Q"},
        {"Smith", "", "", 37, 64, "Smith"},
        {"", "John", "Q", 37, 64, "John Q"},
        {"", "", "", 37, 64, ""},
        {nullptr, "John", nullptr, 37, 64, "John"},
        {"Smith", "John", "Q", 37, 8, "Smith, "},
        {"Smith", "John", "Q", 37, 1, ""},
        {"Smith", "John", "Q", 0, 64, "John Q Smith"},
        {"Smith", "John", "", 0, 64, "John Smith"},
        {"Smith", "", "", 0, 64, "Smith"},
        {"M\xfcller", "J\xf6rg", "", 37, 64, "M\xfcller, J\xf6rg"}, // record bytes pass unchanged
    };
    for (const auto& c : cases) {
        // No size in the table may exceed these 64 bytes, since PLR_PackName trusts the size it is
        // given.
        char out[64];
        // The filler makes a missing or misplaced terminator show up in the string comparison
        // instead of being hidden by zeros already there.
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(PLR_PackName(out, c.size, c.last, c.first, c.middle, c.format), out);
        EXPECT_STREQ(out, c.packed);
    }

    // A zero size writes nothing at all.
    char untouched[4] = {'a', 'b', 'c', '\0'};
    PLR_PackName(untouched, 0, "Smith", "John", "Q", 37);
    EXPECT_STREQ(untouched, "abc");
}

TEST(Shell, RunProgramResults)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString plainFile = dir.filePath(QStringLiteral("notes.txt"));
    // Without the execute bit the file is still accepted by findProgram, which only asks of a path
    // that it is a regular file. The failure then comes from starting it, which gives 5 and not 2.
    ASSERT_TRUE(writeScript(plainFile, "exit 0", false));

    struct Case
    {
        QByteArray commandLine;
        int32_t result;
    };
    // Blank text splits into no words and gives 0. A name ending in ".exe", in either case, is
    // tried as given and then without the ending, so "true.exe" finds "true", while "TRUE.EXE" is
    // left with "TRUE".
    const Case cases[] = {
        {"", 0},
        {"   ", 0},
        {"no-such-program-4711", 2},
        {"no-such-program-4711.exe /x", 2},
        {QFile::encodeName(dir.filePath(QStringLiteral("missing"))), 2},
        {"true", 33},
        {"TRUE.EXE", 2}, // the name matches as it is spelt; only the ".exe" is optional
        {"true.exe --ignored", 33},
        {QFile::encodeName(plainFile), 5}, // found, but not a program
    };
    for (const auto& c : cases)
        EXPECT_EQ(PLR_RunProgram(c.commandLine.constData(), 1), c.result) << c.commandLine.constData();
    EXPECT_EQ(PLR_RunProgram(nullptr, 1), 0);
}

TEST(Shell, RunProgramPassesQuotedWordsWithoutAShell)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString spaced = dir.filePath(QStringLiteral("two words"));
    const QString notExpanded = dir.filePath(QStringLiteral("$HOME"));
    // The quotes keep "two words" together as one argument. A shell would replace $HOME inside
    // double quotes, so a file literally named "$HOME" shows that none was involved.
    const QByteArray line =
        "touch \"" + QFile::encodeName(spaced) + "\" \"" + QFile::encodeName(notExpanded) + '"';
    ASSERT_EQ(PLR_RunProgram(line.constData(), 1), 33);
    EXPECT_TRUE(eventually([&] { return QFileInfo::exists(spaced) && QFileInfo::exists(notExpanded); }));
}

TEST(Shell, RunProgramLooksInTheProgramFolderFirst)
{
    testsupport::TempHome home;
    QTemporaryDir decoys;
    ASSERT_TRUE(decoys.isValid());
    // A program of the same name on the PATH must not be the one started.
    const QString marker = decoys.filePath(QStringLiteral("decoy-ran"));
    ASSERT_TRUE(
        writeScript(decoys.filePath(QStringLiteral("plruser")), "touch '" + QFile::encodeName(marker) + "'"));
    // Without this file the lookup would fall through to the PATH and start the decoy.
    ASSERT_TRUE(QFileInfo::exists(platform::programFolder() + QStringLiteral("/plruser")));
    PathPrefix path(decoys.path());

    // The result 33 says only that the process started. The add works without --admin only while
    // the store has no administrator, and --no-password keeps it from reading standard input.
    ASSERT_EQ(PLR_RunProgram("plruser.exe add ZED --no-password", 1), 33);
    // Each poll loads a new store, because the user is written to disk by another process.
    EXPECT_TRUE(eventually([] {
        plr::UserStore store;
        return store.load() && store.find(QStringLiteral("ZED"));
    }));
    EXPECT_FALSE(QFileInfo::exists(marker));
}

TEST(Shell, AppStartupNeedsAKnownLoggedInUser)
{
    struct Case
    {
        const char* loginUser; // null: not set
        int32_t result;
        const char* says;                  // null: no box
        const char* handWritten = nullptr; // then written over LoginUser without a login
    };
    // The rows follow the order of checks in PLR_AppStartup: no id, a login that is not proven,
    // then an id missing from the store. GHOST is logged in properly and so reaches the last
    // check, while "dr1" matches the stored "DR1" regardless of case.
    const Case cases[] = {
        {nullptr, -1, "No practice user is logged in at this workstation."},
        {"", -1, "No practice user is logged in at this workstation."},
        {"GHOST", -1, "No practice user is logged in: \"GHOST\" is not a practice user."},
        {"dr1", 0, nullptr},
        {nullptr, -1, "No practice user is logged in: the login of \"DR1\" was not made with plruser", "DR1"},
        {"GHOST", -1, "No practice user is logged in: the login of \"dr1\" was not made with plruser", "dr1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loginUser ? c.loginUser : "(unset)");
        testsupport::TempHome home;
        plr::UserStore store;
        store.put({QStringLiteral("DR1"), QStringLiteral("Dr One"), {58}, {}});
        ASSERT_TRUE(store.save());
        if (c.loginUser) {
            ASSERT_TRUE(plr::setLoggedInUserId(QString::fromLatin1(c.loginUser)));
        }
        if (c.handWritten) {
            // This must come after the login above, which would otherwise replace the hand-written
            // id. The setting then names a user for whom no login was made.
            ASSERT_TRUE(PLR_WritePrivateInfString("GENERAL", "LoginUser", c.handWritten));
        }

        testsupport::ScriptedBoxes boxes;
        if (c.says)
            boxes.answer(platform::BoxAnswer::Ok);
        EXPECT_EQ(PLR_AppStartup(nullptr, nullptr), c.result);
        // The count is asserted, not just expected, because the checks below read the last box.
        ASSERT_EQ(boxes.count(), c.says ? 1u : 0u);
        if (c.says) {
            EXPECT_EQ(boxes.last().kind, platform::BoxKind::Error);
            EXPECT_TRUE(boxes.last().text.startsWith(QString::fromLatin1(c.says)))
                << boxes.last().text.toStdString();
            EXPECT_TRUE(boxes.last().text.contains(QLatin1String("plruser login")));
        }
    }
    EXPECT_EQ(PLR_CheckForUpdates(0), 0);
}

TEST(Shell, PreviousInstanceIsNotThisProcess)
{
    testsupport::TempHome home;
    // A fresh name for each run keeps a mutex held by another test process from looking like a
    // previous instance.
    const QByteArray name = "PLR_TEST_MUTEX_" + QUuid::createUuid().toByteArray(QUuid::Id128);
    // The first call takes the mutex and keeps it until the process ends; the second finds its
    // path among those held and does not try to lock it again.
    EXPECT_EQ(ExistsPreviousInstance(name.constData()), 0);
    EXPECT_EQ(ExistsPreviousInstance(name.constData()), 0); // held by us, so still no other instance
    EXPECT_EQ(ExistsPreviousInstance(nullptr), 0);
}

TEST(Shell, SetupDialogCentres)
{
    QWidget owner;
    owner.setGeometry(150, 120, 400, 300);
    QDialog dialog;
    dialog.resize(200, 100);

    // Without a window frame the owner's centre is (349, 269), which puts the 200 by 100 dialog at
    // (250, 220).
    PLR_SetupDialog(&dialog, &owner, 0);
    EXPECT_EQ(dialog.frameGeometry().center(), owner.frameGeometry().center());

    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    PLR_SetupDialog(&dialog, nullptr, 0);
    EXPECT_EQ(dialog.frameGeometry().center(), screen.center());

    // An owner hanging off the screen's corner does not push the dialog off it.
    owner.setGeometry(screen.right() - 50, screen.bottom() - 50, 400, 300);
    // Horizontally the owner's centre is 149 pixels past the screen's right edge, so plain
    // centring would start the dialog 50 pixels beyond it. Clamping moves its left side to right -
    // 199, where its 200 pixels end exactly at the edge.
    PLR_SetupDialog(&dialog, &owner, 0);
    EXPECT_TRUE(screen.contains(dialog.frameGeometry()));
}

TEST(Shell, AboutShowsCaptionTitleVersionAndMore)
{
    struct Case
    {
        const char* further;
        const char* text;
    };
    // The blank line belongs to the further text, so an empty or null one must leave nothing after
    // the version.
    const Case cases[] = {
        {"Licensed to the practice.", "Clinical Record\nVersion 11.0.32\n\nLicensed to the practice."},
        {"", "Clinical Record\nVersion 11.0.32"},
        {nullptr, "Clinical Record\nVersion 11.0.32"},
    };
    testsupport::ScriptedBoxes boxes;
    for (const auto& c : cases) {
        boxes.answer(platform::BoxAnswer::Ok);
        // The icon name is ignored: the box shows the information icon whatever is passed here.
        PLR_About(nullptr, "MAINICON", "Clinical Record", "11.0.32", "About Clinical Record", c.further);
        EXPECT_EQ(boxes.last().kind, platform::BoxKind::Custom);
        EXPECT_EQ(boxes.last().caption, QStringLiteral("About Clinical Record"));
        EXPECT_EQ(boxes.last().icon, platform::BoxIcon::Information);
        // PLR_About sets no buttons, so this checks the default of the request.
        EXPECT_EQ(boxes.last().buttons, platform::BoxButtons::Ok);
        EXPECT_EQ(boxes.last().text, QString::fromLatin1(c.text));
    }
}
