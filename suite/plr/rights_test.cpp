// Rights checks: granted at once, or through the password dialog driven by the modal runner.
#include "plr.h"
#include "users.h"

#include "modal.h"
#include "pdb/audit.h"
#include "pdb/practice_db.h"
#include "temp_home.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <vector>

namespace {

// One try at the dialog, typed in exactly as given, so ids in lower case and empty passwords reach
// the dialog unchanged.
struct Attempt
{
    QString id;
    QString password;
};

// What the driven dialog showed.
struct DialogSeen
{
    // Adds up over all the dialogs a driver handles. Tests that start a second check assign a
    // fresh DialogSeen first, which also sets fieldsCleared back to true.
    int shown = 0;
    QString firstMessage;
    QStringList messagesAfterAttempts; // the message label after each attempt that left it open
    bool fieldsCleared = true;         // both fields empty after every failed attempt
    bool passwordHidden = false;
};

// Each test runs against three stored users with the assistant logged in. A test installs a modal
// driver through drive() or forbidDialogs(), calls an exported check, then compares the answer
// with what the driver left in m_seen. The assistant holds only 58, so a check of 49 or 51 opens
// the dialog while a check of 58 does not.
class Rights : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes before the hashPassword() calls below, so that the stored passwords are hashed
        // with this count.
        plr::setPasswordIterationsForTesting(1000);
        // The override user is static to the process and not part of the fixture, so one left by
        // an earlier test would answer checks in place of the assistant.
        PLR_SetOverrideToLoggedIn();
        plr::UserStore store;
        // DR1 can authorise everything, ASST has a password but lacks 49 and 51, and TEMP holds
        // all three rights but has no password. Together they separate a wrong password from a
        // missing right.
        store.put(
            {QStringLiteral("DR1"), QStringLiteral("Dr One"), {49, 51, 58}, plr::hashPassword("Molar-42")});
        store.put({QStringLiteral("ASST"), QStringLiteral("Assistant"), {58}, plr::hashPassword("Canine-7")});
        store.put({QStringLiteral("TEMP"), QStringLiteral("Temp"), {49, 51, 58}, {}});
        ASSERT_TRUE(store.save());
        ASSERT_TRUE(plr::setLoggedInUserId(QStringLiteral("ASST")));
    }

    void TearDown() override
    {
        // The driver of drive() captures the fixture, so it must not stay installed once the
        // fixture is gone.
        platform::setModalDriver({});
        PLR_SetOverrideToLoggedIn();
        plr::setPasswordIterationsForTesting(0);
    }

    // Drives every dialog: enters the attempts one by one while it stays open, then cancels.
    void drive(QList<Attempt> attempts)
    {
        // The driver runs later, inside the check, when drive() has already returned; the attempts
        // are therefore captured by value.
        platform::setModalDriver([this, attempts](QDialog& dialog) {
            ++m_seen.shown;
            auto* id = dialog.findChild<QLineEdit*>(QStringLiteral("userId"));
            auto* password = dialog.findChild<QLineEdit*>(QStringLiteral("password"));
            auto* message = dialog.findChild<QLabel*>(QStringLiteral("message"));
            auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttons"));
            if (!id || !password || !message || !buttons) {
                ADD_FAILURE() << "the password dialog lacks a named control";
                return static_cast<int>(QDialog::Rejected);
            }
            // Read before the first attempt, because a failed attempt replaces the label's text.
            m_seen.firstMessage = message->text();
            m_seen.passwordHidden = password->echoMode() == QLineEdit::Password;
            for (const Attempt& a : attempts) {
                // The dialog closes itself on success and on the third failure; attempts left in
                // the list are then dropped.
                if (!dialog.isVisible())
                    break;
                id->setText(a.id);
                password->setText(a.password);
                // The click runs the whole attempt, any wait included, before it returns, so the
                // label and fields can be read straight afterwards.
                buttons->button(QDialogButtonBox::Ok)->click();
                if (dialog.isVisible()) {
                    m_seen.messagesAfterAttempts.append(message->text());
                    m_seen.fieldsCleared =
                        m_seen.fieldsCleared && id->text().isEmpty() && password->text().isEmpty();
                }
            }
            if (dialog.isVisible())
                buttons->button(QDialogButtonBox::Cancel)->click();
            // Reached after granted and refused dialogs as well, so the checks that expect 1 or 0
            // rely on the result with which the dialog itself closed.
            return static_cast<int>(QDialog::Rejected);
        });
    }

    void forbidDialogs()
    {
        // A dialog that opens anyway is also turned away, so the check ends with -1 instead of
        // waiting for input.
        platform::setModalDriver([](QDialog& dialog) {
            ADD_FAILURE() << "unexpected dialog " << dialog.windowTitle().toStdString();
            return static_cast<int>(QDialog::Rejected);
        });
    }

    // As a member it exists before SetUp stores the users and lasts until after TearDown.
    testsupport::TempHome m_home;
    DialogSeen m_seen;
};

} // namespace

TEST_F(Rights, HeldRightIsGrantedWithoutAsking)
{
    forbidDialogs();
    EXPECT_EQ(PLR_CheckUserRight(nullptr, 58, 0), 1);
    EXPECT_EQ(PLR_PasswordCheck(nullptr, 58, 0), 1);

    // The logged-in user is read at every check, in any case.
    ASSERT_TRUE(plr::setLoggedInUserId(QStringLiteral("dr1")));
    // The assistant lacks 51, so a 1 here can only come from DR1.
    EXPECT_EQ(PLR_CheckUserRight(nullptr, 51, 0), 1);
}

TEST_F(Rights, HolderAuthorisesAndStaysTheCurrentUserUntilDropped)
{
    drive({{QStringLiteral("dr1"), QStringLiteral("Molar-42")}});
    EXPECT_EQ(PLR_CheckUserRight(nullptr, 49, 0), 1);
    EXPECT_EQ(m_seen.shown, 1);
    EXPECT_TRUE(m_seen.passwordHidden);
    EXPECT_TRUE(m_seen.firstMessage.contains(QLatin1String("Clinical notes")))
        << m_seen.firstMessage.toStdString();

    // DR1 is now the current user: the next right DR1 holds needs no dialog.
    forbidDialogs();
    // Only the override can grant this, as the assistant lacks 51. It was set by
    // PLR_CheckUserRight, so both checks share it.
    EXPECT_EQ(PLR_PasswordCheck(nullptr, 51, 0), 1);

    // Back to the logged-in assistant, who must ask again.
    PLR_SetOverrideToLoggedIn();
    m_seen = {};
    drive({});
    EXPECT_EQ(PLR_CheckUserRight(nullptr, 51, 0), -1);
    EXPECT_EQ(m_seen.shown, 1);
}

TEST_F(Rights, ThreeFailedAttemptsRefuse)
{
    // The second try differs from the real password only in the case of its first letter and must
    // still fail.
    drive({{QStringLiteral("DR1"), QStringLiteral("wrong")},
           {QStringLiteral("DR1"), QStringLiteral("molar-42")},
           {QStringLiteral("DR1"), QStringLiteral("")},
           {QStringLiteral("DR1"), QStringLiteral("Molar-42")}}); // too late: the dialog has closed
    EXPECT_EQ(PLR_CheckUserRight(nullptr, 49, 0), 0);
    // Two messages for three failures: the third closes the dialog with the refusal before a new
    // text is set.
    ASSERT_EQ(m_seen.messagesAfterAttempts.size(), 2);
    EXPECT_TRUE(m_seen.messagesAfterAttempts[0].contains(QLatin1String("wrong")));
    EXPECT_TRUE(m_seen.messagesAfterAttempts[0].contains(QLatin1String("Attempts left: 2")));
    EXPECT_TRUE(m_seen.messagesAfterAttempts[1].contains(QLatin1String("Attempts left: 1")));
    EXPECT_TRUE(m_seen.fieldsCleared);

    // Nobody was authorised.
    m_seen = {};
    // With no attempts the driver just cancels. An answer of -1 shows that the dialog opened
    // again, so no override user was left behind.
    drive({});
    EXPECT_EQ(PLR_CheckUserRight(nullptr, 49, 0), -1);
}

// Attempts in the dialog count like every password check: after three failures in a row the next one
// waits, the dialog saying so with its inputs off, and each failure leaves a "login failed" entry in the
// audit trail of the practice database.
TEST_F(Rights, FailedAttemptsWaitAndAreAudited)
{
    const std::string data = m_home.file(QStringLiteral("data")).toStdString();
    std::string error;
    ASSERT_TRUE(pdb::createPracticeDatabase(data, error)) << error;
    qint64 now = 1'800'000'000'000;
    std::vector<qint64> waits;
    QStringList shownWhileWaiting;
    bool inputsOff = true;
    // Both functions refer to locals of this test, so they are removed below before the first
    // ASSERT that could leave the test early.
    plr::setLoginClockForTesting([&] { return now; },
                                 [&](qint64 ms) {
                                     waits.push_back(ms);
                                     // Moves the fake clock on by the wait, so the time passes
                                     // without a real pause.
                                     now += ms;
                                     for (QWidget* w : QApplication::allWidgets()) {
                                         if (w->objectName() == QLatin1String("message"))
                                             shownWhileWaiting.append(static_cast<QLabel*>(w)->text());
                                         if (w->objectName() == QLatin1String("password"))
                                             inputsOff = inputsOff && !w->isEnabled();
                                     }
                                 });
    drive({{QStringLiteral("DR1"), QStringLiteral("a")},
           {QStringLiteral("DR1"), QStringLiteral("b")},
           {QStringLiteral("dr1"), QStringLiteral("c")}});
    EXPECT_EQ(PLR_CheckUserRight(nullptr, 49, 0), 0);
    // The first three failures cost no wait, although they already fill one dialog.
    EXPECT_TRUE(waits.empty());
    m_seen = {};
    drive(
        {{QStringLiteral("DR1"), QStringLiteral("d")}, {QStringLiteral("DR1"), QStringLiteral("Molar-42")}});
    EXPECT_EQ(PLR_CheckUserRight(nullptr, 49, 0), 1);
    plr::setLoginClockForTesting({}, {});
    // The count outlives the dialog and ignores the case of the id. "d" comes after three failures
    // and waits 1000 ms; it fails too, so the right password comes after four and waits 2000 ms.
    EXPECT_EQ(waits, (std::vector<qint64>{1000, 2000}));
    ASSERT_EQ(shownWhileWaiting.size(), 2);
    EXPECT_TRUE(
        shownWhileWaiting[0].contains(QLatin1String("3 failed attempts for DR1 in a row: the password is "
                                                    "checked in 1 s.")))
        << shownWhileWaiting[0].toStdString();
    EXPECT_TRUE(inputsOff);
    std::vector<pdb::AuditEntry> entries;
    ASSERT_TRUE(pdb::readAuditTrail(data, entries, error)) << error;
    int failed = 0;
    for (const pdb::AuditEntry& e : entries) {
        if (e.action == "login failed") {
            ++failed;
            EXPECT_EQ(e.subject, "user DR1");
        }
    }
    // Three failures from the first dialog and "d" from the second; the successful attempt adds
    // none.
    EXPECT_EQ(failed, 4);
}

TEST_F(Rights, RefusedAttemptsSayWhy)
{
    struct Case
    {
        const char* id;
        const char* password;
        const char* says;
    };
    const Case cases[] = {
        {"ASST", "Canine-7", "User ASST does not hold the right \u201cClinical notes\u201d (49)."},
        {"TEMP", "", "The user id or password is wrong."}, // a user without a password never authorises
        {"NOBODY", "Molar-42", "The user id or password is wrong."},
        {"", "", "The user id or password is wrong."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        m_seen = {};
        drive({{QString::fromLatin1(c.id), QString::fromLatin1(c.password)}});
        EXPECT_EQ(PLR_CheckUserRight(nullptr, 49, 0), -1); // the driver cancels after the attempt
        ASSERT_EQ(m_seen.messagesAfterAttempts.size(), 1);
        // Only the start is compared, since the dialog appends the attempts left on a second line.
        EXPECT_TRUE(m_seen.messagesAfterAttempts[0].startsWith(QString::fromUtf8(c.says)))
            << m_seen.messagesAfterAttempts[0].toStdString();
        EXPECT_TRUE(m_seen.fieldsCleared);
    }
}

TEST_F(Rights, DialogNamesTheRightNeeded)
{
    struct Case
    {
        int32_t right;
        const char* name;
    };
    // 77 has no name in the dialog's list and falls back to its bare number.
    const Case cases[] = {
        {49, "the right \u201cClinical notes\u201d (49)"},
        {51, "the right \u201cPrint clinical records\u201d (51)"},
        {77, "right 77"},
    };
    for (const auto& c : cases) {
        m_seen = {};
        drive({});
        EXPECT_EQ(PLR_CheckUserRight(nullptr, c.right, 0), -1);
        EXPECT_TRUE(m_seen.firstMessage.contains(QString::fromUtf8(c.name)))
            << m_seen.firstMessage.toStdString();
    }
    // The exam module right is named too; only a user who lacks it sees the dialog.
    ASSERT_TRUE(plr::setLoggedInUserId(QString()));
    m_seen = {};
    drive({});
    EXPECT_EQ(PLR_CheckUserRight(nullptr, 58, 0), -1);
    EXPECT_TRUE(m_seen.firstMessage.contains(QLatin1String("Clinical exam module")));
}

TEST_F(Rights, NoOrUnknownLoggedInUserHoldsNothing)
{
    const QString loggedIn[] = {QString(), QStringLiteral("GHOST")};
    for (const QString& id : loggedIn) {
        ASSERT_TRUE(plr::setLoggedInUserId(id));
        m_seen = {};
        drive({{QStringLiteral("ASST"), QStringLiteral("Canine-7")}});
        EXPECT_EQ(PLR_CheckUserRight(nullptr, 58, 0), 1);
        EXPECT_EQ(m_seen.shown, 1);
        // Without this the assistant would still be the override user in the second round, and the
        // right would be granted with no dialog shown.
        PLR_SetOverrideToLoggedIn();
    }
}
