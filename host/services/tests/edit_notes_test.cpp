// Service 4: the clinical notes editor runs in a database session of its own, and the host's session
// is current again when it returns.
#include "host_services.h"

#include "dbsession.h"
#include "notes.h"
#include "plr.h"
#include "services_fixture.h"
#include "ui.h"
#include "users.h"

#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Each test fills a services table, calls its EditClinicalNotes entry and acts as the user through
// a callback run on the open dialog. The callback also sees which database session is current
// while the editor is up, which can't be observed once the call has returned.
class EditNotes : public ServicesFixture
{
protected:
    void SetUp() override
    {
        ServicesFixture::SetUp();
        // Set before hashPassword runs below, so DR1's hash is made with the low count; TearDown
        // sets it back to 0.
        plr::setPasswordIterationsForTesting(1000);
        plr::UserStore users;
        users.put({QStringLiteral("DR1"), QStringLiteral("Dr One"), {49, 58}, plr::hashPassword("Molar-42")});
        ASSERT_TRUE(users.save());
        ASSERT_TRUE(plr::setLoggedInUserId(QStringLiteral("DR1")));
    }
    void TearDown() override
    {
        platform::setModalDriver({});
        plr::setPasswordIterationsForTesting(0);
        ServicesFixture::TearDown();
    }
};

} // namespace

TEST_F(EditNotes, TheEditorStoresInItsOwnSessionAndTheHostSessionComesBack)
{
    HostServices table{};
    FillHostServices(table);
    ASSERT_NE(table.EditClinicalNotes, nullptr);
    const uint16_t hostSession = DbLayer().session;
    const int32_t examDate = 45000; // an exam library date
    // Starts at 0, so the check for a nonzero value also fails if the callback never ran.
    uint16_t editorSession = 0;
    driveDialogs([&](QDialog& dialog) {
        editorSession = DbLayer().session;
        auto* text = dialog.findChild<QPlainTextEdit*>(QStringLiteral("930"));
        auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("1"));
        // ASSERT_NE can't be used here: it returns without a value, and this lambda returns a
        // dialog result. Hence the null test that follows.
        EXPECT_NE(text, nullptr);
        EXPECT_NE(ok, nullptr);
        if (text && ok) {
            text->setPlainText(QStringLiteral("Edited through the services table."));
            ok->click();
        }
        return QDialog::Rejected;
    });
    EXPECT_EQ(table.EditClinicalNotes(nullptr, 1001, examDate), 0);
    EXPECT_NE(editorSession, 0);
    EXPECT_NE(editorSession, hostSession);
    EXPECT_EQ(DbLayer().session, hostSession);

    // Read back in the host's session, past the editor. The service takes an exam library date but
    // notes are keyed by day number, so the date is converted.
    TextBlock block;
    ASSERT_EQ(NoteReadText(kNoteClinical, *DbFileForKey(FN_NOTE_DATA), 1001, ExamDateToDay(examDate), block),
              1);
    EXPECT_STREQ(block->data(), "Edited through the services table.");
}

TEST_F(EditNotes, CancelStoresNothingAndStillRestoresTheSession)
{
    HostServices table{};
    FillHostServices(table);
    const uint16_t hostSession = DbLayer().session;
    driveDialogs([&](QDialog& dialog) {
        // Text is typed first so that the cancel has something to discard.
        if (auto* text = dialog.findChild<QPlainTextEdit*>(QStringLiteral("930")))
            text->setPlainText(QStringLiteral("typed, then cancelled"));
        return QDialog::Rejected;
    });
    EXPECT_EQ(table.EditClinicalNotes(nullptr, 1001, 45001), -2);
    EXPECT_EQ(DbLayer().session, hostSession);
    TextBlock block;
    // 0 means no note was found, where the stored note above gave 1.
    EXPECT_EQ(NoteReadText(kNoteClinical, *DbFileForKey(FN_NOTE_DATA), 1001, ExamDateToDay(45001), block), 0);
}
