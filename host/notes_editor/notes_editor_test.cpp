// The clinical notes editor against the real engine: opening, read-only rules, the 4000-character
// question, Clear and Cancel, browsing, copying, signing, addenda, templates, the calendar and locks.
#include "notes_editor.h"
#include "notes_editor_dialog.h"

#include "dates.h"
#include "drafts.h"
#include "modal.h"
#include "notes.h"
#include "pdb/pdb.h"
#include "plr.h"
#include "practice_fixture.h"
#include "scripted_boxes.h"
#include "ui.h"
#include "users.h"
#include "winmsg.h"

#include "calendar.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

using platform::BoxAnswer;

namespace {

// SetUp gives both patients a note on kOpenDay. Copy All's expected text holds the first patient's
// notes alone, so a walk through the file that overlooked the patient number would show up there.
constexpr uint32_t kPatient = 1001;
constexpr uint32_t kOtherPatient = 1002;
// SetUp freezes the process date to this day, which is why the date, signature and addendum lines
// in the tests all read 06/15/2024. The note days below must stay in this order, 03/10, 05/20,
// 06/01, 06/10, 06/12, because the browsing and Copy All tests count their steps by it.
const int32_t kToday = PLR_DateIn(2024, 6, 15);
const int32_t kClosedDay = PLR_DateIn(2024, 3, 10); // March: month-end closed April
const int32_t kOpenDay = PLR_DateIn(2024, 5, 20);   // May: open
const int32_t kSignedDay = PLR_DateIn(2024, 6, 1);  // open month, signed
const int32_t kLatestDay = PLR_DateIn(2024, 6, 10); // open, the patient's latest note
const int32_t kEmptyDay = PLR_DateIn(2024, 6, 12);  // no note

// These texts are record bytes, so a line break is "\r\n" and counts two characters. Compare them
// directly with stored() or keptText(), but pass them through textFor() before comparing with the
// text control, which breaks lines with "\n" alone.
const QByteArray kClosedText = "Periodic exam.\r\nRadiographs reviewed.";
const QByteArray kOpenText = "Prophylaxis. Moderate plaque.";
const QByteArray kSignedText = "Recall exam.\r\n--------------- Signed on 06/01/2024 ---------------\r\n";
const QByteArray kLatestText = "Short note.";

// A session of the test's own, as another workstation would have.
class OtherWorkstation
{
public:
    // The session comes from PDB_StartSession and not from the host layer, so its locks can
    // collide with those of the editor. The file is opened in the body because PDB_OpenFile needs
    // the session that the initialiser has just started.
    explicit OtherWorkstation(int fileNumber) : m_session(PDB_StartSession(1))
    {
        m_file = PDB_OpenFile(m_session, static_cast<int16_t>(fileNumber));
    }
    ~OtherWorkstation()
    {
        // The file belongs to the session, so it is closed before the session ends. Tests that
        // only seed or delete a record wrap the object in a block of its own, so that this has run
        // before the editor goes on.
        PDB_CloseFile(m_file);
        PDB_EndSession(m_session);
    }
    uint16_t session() const { return m_session; }
    uint32_t file() const { return m_file; }

    int16_t addNote(int type, uint32_t patient, int32_t day, const QByteArray& text)
    {
        // The record is the type in byte 0, a zero byte, the patient in bytes 2 to 5, the day in
        // bytes 6 to 9, then the text from byte 10 and a closing zero, hence 11 plus the text
        // length. Short notes are padded to 36 bytes: the 11 characters of "Short note." need 22
        // and get 36, while 4000 characters take 4011.
        std::vector<char> record(std::max<std::size_t>(36, 11 + text.size()), '\0');
        record[0] = static_cast<char>(type);
        std::memcpy(record.data() + 2, &patient, 4);
        std::memcpy(record.data() + 6, &day, 4);
        std::memcpy(record.data() + 10, text.constData(), static_cast<std::size_t>(text.size()));
        // Success is 0 here, whereas findNote answers nonzero for success; the assertions on the
        // two therefore read the opposite way round.
        return PDB_AddRec(m_file, record.data());
    }
    // Nonzero when the note was found (and, in a locking mode, locked for this session).
    int16_t findNote(int type, uint32_t patient, int32_t day)
    {
        // The key is packed tighter than the record: type in byte 0, patient in bytes 1 to 4, day
        // in bytes 5 to 8, with no filler after the type. Offsets taken from addNote would
        // therefore search for a wrong patient and day. The unused tail of the key stays zero.
        std::array<unsigned char, 16> key{};
        key[0] = static_cast<unsigned char>(type);
        std::memcpy(key.data() + 1, &patient, 4);
        std::memcpy(key.data() + 5, &day, 4);
        std::array<char, 64> fixed{};
        // A successful find also makes the note the current record of this file handle, which is
        // what PDB_DeleteCurRec and PDB_UnlockCurRecord then act on. The record contents are
        // dropped. Zero can mean a missing note or a locked one; PDB_GetLastErrorNum tells them
        // apart.
        return PDB_FindRec(m_file, kNoteKey, key.data(), fixed.data());
    }

private:
    uint16_t m_session;
    uint32_t m_file;
};

QPlainTextEdit* textOf(QDialog& d)
{
    // The addendum dialog names its text control "930" too, so the lookup works for either dialog,
    // and the dialog passed in decides which text is meant.
    return d.findChild<QPlainTextEdit*>(QStringLiteral("930"));
}
QPushButton* buttonOf(QDialog& d, const char* id)
{
    // The buttons are found by number: 1 OK or Close, 2 Cancel, 834 templates, 902 Clear, 931 date
    // line, 934 copy the note, 935 Copy All, 937 calendar, 940 Previous, 941 Next, 942 append. The
    // signature button 880 is a QToolButton, so this lookup gives null for it and the tests search
    // for it by its own type.
    return d.findChild<QPushButton*>(QString::fromLatin1(id));
}
ClinNoteEditDialog& editorOf(QDialog& d)
{
    // Pass only the dialog named LB_DLG_CLINNOTEEDIT: for any other dialog the cast gives null,
    // and the result is dereferenced without a check. The run() helper keeps to this by giving
    // `steps` the editor dialog alone.
    return *qobject_cast<ClinNoteEditDialog*>(&d);
}
QString dateTextOf(QDialog& d)
{
    return d.findChild<QLabel*>(QStringLiteral("936"))->text();
}
QString textFor(const QByteArray& record)
{
    return noteTextFromBytes(record);
}

void typeKey(QWidget* target, int key, const QString& text)
{
    // sendEvent delivers the key before it returns, so the caller can check the outcome on the
    // next line. The inserted character comes from `text`, not from the key code, so both have to
    // be given for a printable key.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

void drawStroke(QWidget* pad)
{
    // For a move, Qt reports no changed button but still lists the held one, and for a release the
    // changed button is no longer among the held ones. The three calls below follow that, so the
    // pad sees one unbroken stroke with the left button down.
    const auto send = [pad](QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(p), QPointF(pad->mapToGlobal(p)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(pad, &event);
    };
    send(QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, {40, 30}, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {80, 12}, Qt::LeftButton, Qt::NoButton);
}

class NotesEditor : public PracticeFixture
{
protected:
    void SetUp() override
    {
        // The base fixture goes first because it initialises the practice database that the
        // seeding below writes to.
        PracticeFixture::SetUp();
        // This has to come before the hashPassword calls, which would otherwise run with the
        // normal iteration count in the setup of each test. TearDown passes 0 to end the setting.
        plr::setPasswordIterationsForTesting(1000);
        plr::UserStore users;
        users.put(
            {QStringLiteral("DR1"), QStringLiteral("Dr One"), {49, 51, 58}, plr::hashPassword("Molar-42")});
        // ASST lacks right 49, which DR1 holds. That gap is what makes the editor ask for another
        // user's password in the refusal test and in the override test, so giving ASST the right
        // would empty both of their meaning.
        users.put({QStringLiteral("ASST"), QStringLiteral("Assistant"), {58}, plr::hashPassword("Canine-7")});
        ASSERT_TRUE(users.save());
        ASSERT_TRUE(plr::setLoggedInUserId(QStringLiteral("DR1")));
        plr::setTodayForTesting(kToday);

        // The notes are written through a separate session, which keeps the locks and current
        // record of the host layer's session out of the seeding.
        OtherWorkstation seed(FN_NOTE_DATA);
        ASSERT_EQ(seed.addNote(kNoteClinical, kPatient, kClosedDay, kClosedText), 0);
        ASSERT_EQ(seed.addNote(kNoteClinical, kPatient, kOpenDay, kOpenText), 0);
        ASSERT_EQ(seed.addNote(kNoteClinical, kPatient, kSignedDay, kSignedText), 0);
        // The signature is a second note of type 53 for the same patient and day as the clinical
        // note. The audit test sees the same pairing when the editor signs: a "sign" entry of type
        // 53 beside the "rewrite" of the clinical note.
        ASSERT_EQ(seed.addNote(53, kPatient, kSignedDay,
                               "INK1|DR1|" + QByteArray::number(kSignedDay) + "|101500|1,1;5,5"),
                  0);
        ASSERT_EQ(seed.addNote(kNoteClinical, kPatient, kLatestDay, kLatestText), 0);
        ASSERT_EQ(seed.addNote(kNoteClinical, kOtherPatient, kOpenDay, "Another patient."), 0);
        // With April 2024 closed, every day up to and including 04/30 is read-only and 05/01 is
        // the first open one. kClosedDay in March is thus covered by the April record without one
        // of its own.
        closeMonth(2024, 4);
    }
    void TearDown() override
    {
        // The modal driver, the frozen day, the iteration count and the overriding user all belong
        // to the process, not to the fixture object. Left set, they would carry over into the next
        // test run in the same program.
        platform::setModalDriver({});
        plr::setTodayForTesting(0);
        plr::setPasswordIterationsForTesting(0);
        PLR_SetOverrideToLoggedIn();
        PracticeFixture::TearDown();
    }

    static void closeMonth(int year, int month)
    {
        // File 87 holds the month-end records. The record starts with kind 1, followed by two zero
        // bytes, then the month at offset 4 and the year at offset 6, each 16 bits wide; closing
        // April 2024 stores 4 and 2024.
        OtherWorkstation w(87);
        std::array<char, 32> record{};
        const uint16_t kind = 1, m = static_cast<uint16_t>(month), y = static_cast<uint16_t>(year);
        std::memcpy(record.data(), &kind, 2);
        std::memcpy(record.data() + 4, &m, 2);
        std::memcpy(record.data() + 6, &y, 2);
        // A failed ASSERT leaves only this helper, not SetUp, so the test body would still run,
        // though already marked as failed.
        ASSERT_EQ(PDB_AddRec(w.file(), record.data()), 0);
    }

    const DbFileDesc& notes() const { return *DbFileForKey(FN_NOTE_DATA); }

    QByteArray stored(uint32_t patient, int32_t day)
    {
        TextBlock block;
        if (!NoteReadText(kNoteClinical, notes(), patient, day, block))
            return "<none>";
        // The block can be larger than the note, so the text ends at the first zero byte, or at
        // the end of the block when there is none.
        return QByteArray(block->data(), static_cast<qsizetype>(strnlen(block->data(), block->size())));
    }

    // Runs the editor; `steps` gets the editor dialog, the handlers any dialog it opens (by object name).
    uint32_t run(int32_t day, std::function<void(QDialog&)> steps,
                 std::map<QString, std::function<void(QDialog&)>> others = {}, uint32_t patient = kPatient)
    {
        // The driver is called for each modal dialog that opens, also for one opened from within
        // `steps`, so a single run can nest the addendum dialog or the signature pad inside the
        // editor. Both arguments are captured by value, which keeps them alive for those inner
        // calls.
        platform::setModalDriver([steps, others](QDialog& dialog) {
            if (dialog.objectName() == QLatin1String("LB_DLG_CLINNOTEEDIT")) {
                steps(dialog);
            } else if (const auto it = others.find(dialog.objectName()); it != others.end()) {
                it->second(dialog);
            } else {
                // An unplanned dialog is recorded as a failure but still gets an answer, so the
                // run goes on to its end. Tests that pass no handlers rely on this to show that no
                // further dialog opens.
                ADD_FAILURE() << "unexpected dialog " << dialog.objectName().toStdString();
            }
            // Steps that press no closing button end the dialog here with Rejected, without
            // passing through reject() and its discard question. The limit test depends on that:
            // it leaves changed text behind and still counts only its two limit messages. An OK
            // click made in `steps` still counts, since those tests expect the patient number as
            // the result.
            return static_cast<int>(QDialog::Rejected);
        });
        const uint32_t result =
            RunClinicalNotesEditor(nullptr, nullptr, notes(), patient, day, kNoteClinical);
        platform::setModalDriver({});
        return result;
    }
};

// ---- Opening ---------------------------------------------------------------------------------------------

TEST_F(NotesEditor, MissingNoteOpensEmptyAsNewAndOkAddsIt)
{
    const uint32_t result = run(kEmptyDay, [](QDialog& d) {
        ClinNoteEditDialog& e = editorOf(d);
        EXPECT_TRUE(e.isNewNote());
        EXPECT_FALSE(e.isReadOnlyNote());
        EXPECT_TRUE(e.keptText().isEmpty());
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Clinical Notes"));
        EXPECT_EQ(dateTextOf(d), QStringLiteral("06/12/2024"));
        EXPECT_TRUE(textOf(d)->toPlainText().isEmpty());
        EXPECT_FALSE(textOf(d)->isReadOnly());
        EXPECT_EQ(buttonOf(d, "1")->text(), QStringLiteral("&OK"));
        EXPECT_FALSE(buttonOf(d, "2")->isHidden());
        EXPECT_FALSE(buttonOf(d, "942")->isEnabled());
        EXPECT_TRUE(buttonOf(d, "902")->isEnabled());
        EXPECT_TRUE(buttonOf(d, "931")->isEnabled());
        EXPECT_TRUE(buttonOf(d, "940")->isEnabled());  // earlier notes exist
        EXPECT_FALSE(buttonOf(d, "941")->isEnabled()); // none later
        auto* signature = d.findChild<QToolButton*>(QStringLiteral("880"));
        EXPECT_FALSE(signature->isHidden());
        EXPECT_EQ(signature->toolTip(), QStringLiteral("Provider Signature"));
        // The control takes "\n", and the check after the run expects "\r\n" in the store, so this
        // also covers the conversion on the way to the record.
        textOf(d)->setPlainText(QStringLiteral("New visit.\nAll well."));
        buttonOf(d, "1")->click();
        EXPECT_FALSE(d.isVisible());
    });
    // The editor returns the patient number when it was closed by OK or Close, and 0 when it was
    // cancelled or refused.
    EXPECT_EQ(result, kPatient);
    EXPECT_EQ(stored(kPatient, kEmptyDay), "New visit.\r\nAll well.");
}

TEST_F(NotesEditor, ExistingNoteOpensEditableWithItsTextKept)
{
    const uint32_t result = run(kOpenDay, [](QDialog& d) {
        ClinNoteEditDialog& e = editorOf(d);
        EXPECT_FALSE(e.isNewNote());
        EXPECT_FALSE(e.isReadOnlyNote());
        EXPECT_EQ(e.keptText(), kOpenText);
        EXPECT_EQ(textOf(d)->toPlainText(), textFor(kOpenText));
        EXPECT_EQ(dateTextOf(d), QStringLiteral("05/20/2024"));
        EXPECT_TRUE(buttonOf(d, "940")->isEnabled());
        EXPECT_TRUE(buttonOf(d, "941")->isEnabled());
        // appendPlainText starts a new paragraph, so the expected record has "\r\n" between the
        // old text and the added line.
        textOf(d)->appendPlainText(QStringLiteral("Fluoride applied."));
        buttonOf(d, "1")->click();
    });
    EXPECT_EQ(result, kPatient);
    EXPECT_EQ(stored(kPatient, kOpenDay), kOpenText + "\r\nFluoride applied.");
}

TEST_F(NotesEditor, SignedNotesAndNotesOfClosedMonthsAreReadOnly)
{
    struct Case
    {
        const char* name;
        int32_t day;
        bool readOnly;
        bool isSigned;
    };
    const Case cases[] = {
        {"closed month", kClosedDay, true, false},
        {"last day of the last closed month", PLR_DateIn(2024, 4, 30), true, false},
        {"first day after it", PLR_DateIn(2024, 5, 1), false, false},
        {"signed", kSignedDay, true, true},
        {"open", kLatestDay, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray before = stored(kPatient, c.day);
        const uint32_t result = run(c.day, [&c](QDialog& d) {
            ClinNoteEditDialog& e = editorOf(d);
            EXPECT_EQ(e.isReadOnlyNote(), c.readOnly);
            EXPECT_EQ(e.isSignedNote(), c.isSigned);
            EXPECT_EQ(textOf(d)->isReadOnly(), c.readOnly);
            EXPECT_EQ(buttonOf(d, "1")->text(), c.readOnly ? QStringLiteral("Close") : QStringLiteral("&OK"));
            EXPECT_EQ(buttonOf(d, "2")->isHidden(), c.readOnly);
            EXPECT_EQ(buttonOf(d, "942")->isEnabled(), c.readOnly);
            EXPECT_EQ(buttonOf(d, "902")->isEnabled(), !c.readOnly);
            EXPECT_EQ(buttonOf(d, "931")->isEnabled(), !c.readOnly);
            EXPECT_EQ(buttonOf(d, "834")->isEnabled(), !c.readOnly);
            buttonOf(d, "1")->click();
        });
        EXPECT_EQ(result, kPatient);
        EXPECT_EQ(stored(kPatient, c.day), before); // Close stores nothing over a read-only note
    }
}

TEST_F(NotesEditor, WithoutMonthEndRecordNoMonthIsClosed)
{
    {
        OtherWorkstation w(87);
        // The search asks for the last record at or below the key. Since 9999 lies above anything
        // closeMonth writes, it lands on the newest record of kind 1, the April closing, and makes
        // it current for the delete that follows.
        std::array<uint16_t, 3> key{1, 9999, 0};
        std::array<char, 64> record{};
        ASSERT_NE(PDB_LessThanOrEqualRec(w.file(), 88, key.data(), record.data()), 0);
        ASSERT_EQ(PDB_DeleteCurRec(w.file()), 0);
    }
    // The same March note is read-only in the other tests, so the missing month-end record is the
    // one thing that can make it editable here.
    run(kClosedDay, [](QDialog& d) {
        EXPECT_FALSE(editorOf(d).isReadOnlyNote());
        EXPECT_EQ(buttonOf(d, "1")->text(), QStringLiteral("&OK"));
    });
}

TEST_F(NotesEditor, RefusalsEndTheEditorWithZero)
{
    // Only clinical notes.
    platform::setModalDriver([](QDialog& d) {
        ADD_FAILURE() << "no dialog expected: " << d.objectName().toStdString();
        return 0;
    });
    EXPECT_EQ(RunClinicalNotesEditor(nullptr, nullptr, notes(), kPatient, kOpenDay, 30), 0u);
    // Patient 0.
    EXPECT_EQ(RunClinicalNotesEditor(nullptr, nullptr, notes(), 0, kOpenDay, kNoteClinical), 0u);
    platform::setModalDriver({});

    // A user without right 49 who cancels the password dialog: silence, no editor.
    ASSERT_TRUE(plr::setLoggedInUserId(QStringLiteral("ASST")));
    // The count proves that exactly one dialog came up, the password dialog, and that its
    // cancelling ended the matter. The empty box count below adds that the user is not shown a
    // message as well.
    int asked = 0;
    platform::setModalDriver([&asked](QDialog& d) {
        EXPECT_NE(d.objectName(), QStringLiteral("LB_DLG_CLINNOTEEDIT"));
        ++asked;
        return static_cast<int>(QDialog::Rejected);
    });
    testsupport::ScriptedBoxes boxes;
    EXPECT_EQ(RunClinicalNotesEditor(nullptr, nullptr, notes(), kPatient, kOpenDay, kNoteClinical), 0u);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(boxes.count(), 0u);
    // The session's lock mode is what it was.
    EXPECT_EQ(DbReadLockState(), 0);
}

TEST_F(NotesEditor, TheSessionsLockModeIsRestoredAroundTheDialog)
{
    // Mode 2 is what the editor itself works in, so the last case covers a caller already in that
    // mode. The other two show that the caller's own mode comes back, and not simply 0.
    for (const int before : {0, 5, 2}) {
        SCOPED_TRACE(before);
        ASSERT_EQ(DbLockISAM(before), 0);
        // The start value is none of the modes used here, so a run in which the steps were never
        // called would fail the check for mode 2.
        int during = -1;
        run(kOpenDay, [&during](QDialog& d) {
            during = DbReadLockState();
            buttonOf(d, "2")->click();
        });
        EXPECT_EQ(during, 2);
        EXPECT_EQ(DbReadLockState(), before);
    }
}

// ---- OK and the 4000-character question --------------------------------------------------------------

TEST_F(NotesEditor, ANoteOf4000CharactersStillAsksAndOkStoresItUnchanged)
{
    // The question comes at 4000 characters and not only beyond them; the next test shows that
    // 3999 pass without it. Storing the first 4000 characters of such a note changes nothing,
    // which the last check confirms.
    const QByteArray full(4000, 'a');
    {
        OtherWorkstation w(FN_NOTE_DATA);
        ASSERT_EQ(w.addNote(kNoteClinical, kPatient, kEmptyDay, full), 0);
    }
    testsupport::ScriptedBoxes boxes;
    // The answers are used up in the order given, one for each box: the first OK click gets Cancel
    // and stays in the editor, the second gets Ok and stores.
    boxes.answer(BoxAnswer::Cancel).answer(BoxAnswer::Ok);
    bool stayed = false;
    const uint32_t result = run(kEmptyDay, [&stayed](QDialog& d) {
        buttonOf(d, "1")->click(); // Cancel: back to the note
        stayed = d.isVisible();
        buttonOf(d, "1")->click(); // OK: store the first 4000 characters
    });
    EXPECT_TRUE(stayed);
    EXPECT_EQ(result, kPatient);
    // The checks below index into the list of boxes shown, so a wrong count has to stop the test
    // here.
    ASSERT_EQ(boxes.count(), 2u);
    EXPECT_EQ(boxes.shown()[0].caption, QStringLiteral("Edit Note"));
    EXPECT_EQ(boxes.shown()[0].buttons, platform::BoxButtons::OkCancel);
    EXPECT_EQ(boxes.shown()[0].icon, platform::BoxIcon::Information);
    EXPECT_TRUE(boxes.shown()[0].text.startsWith(
        QStringLiteral("The length of the clinical note exceeds the maximum of 4000 characters.\n")));
    EXPECT_EQ(stored(kPatient, kEmptyDay), full);
}

TEST_F(NotesEditor, ALongerNoteIsCutOnlyAfterTheQuestionAndShorterOnesAreNotAsked)
{
    {
        OtherWorkstation w(FN_NOTE_DATA);
        // The note is written past the limit directly through the engine, since typing in the
        // editor would stop at 4000. After the question the last 5 of the 4005 characters are
        // gone.
        ASSERT_EQ(w.addNote(kNoteClinical, kPatient, kEmptyDay, QByteArray(4005, 'b')), 0);
    }
    testsupport::ScriptedBoxes boxes;
    boxes.answer(BoxAnswer::Ok);
    EXPECT_EQ(run(kEmptyDay, [](QDialog& d) { buttonOf(d, "1")->click(); }), kPatient);
    EXPECT_EQ(boxes.count(), 1u);
    EXPECT_EQ(stored(kPatient, kEmptyDay), QByteArray(4000, 'b'));

    // 3999 characters: no question.
    {
        OtherWorkstation w(FN_NOTE_DATA);
        ASSERT_EQ(w.addNote(kNoteClinical, kPatient, kEmptyDay + 1, QByteArray(3999, 'c')), 0);
    }
    EXPECT_EQ(run(kEmptyDay + 1, [](QDialog& d) { buttonOf(d, "1")->click(); }), kPatient);
    // The box count runs on over both editor sessions, so an unchanged 1 means that the second one
    // asked nothing.
    EXPECT_EQ(boxes.count(), 1u);
}

TEST_F(NotesEditor, TypingPastTheLimitIsRefusedWithTheMessage)
{
    {
        OtherWorkstation w(FN_NOTE_DATA);
        // Starting at 3998 leaves room for exactly two characters. After "x" the count is 3999, so
        // Return would make 4001 and is refused, "y" reaches 4000, and "z" would make 4001 again:
        // two refusals, and so two boxes.
        ASSERT_EQ(w.addNote(kNoteClinical, kPatient, kEmptyDay, QByteArray(3998, 'd')), 0);
    }
    testsupport::ScriptedBoxes boxes;
    boxes.answer(BoxAnswer::Ok).answer(BoxAnswer::Ok);
    run(kEmptyDay, [](QDialog& d) {
        QPlainTextEdit* text = textOf(d);
        text->moveCursor(QTextCursor::End);
        typeKey(text, Qt::Key_X, QStringLiteral("x"));       // 3999
        typeKey(text, Qt::Key_Return, QStringLiteral("\r")); // a line break counts two: refused
        typeKey(text, Qt::Key_Y, QStringLiteral("y"));       // 4000
        typeKey(text, Qt::Key_Z, QStringLiteral("z"));       // refused
        EXPECT_EQ(text->toPlainText(), QString(3998, QLatin1Char('d')) + QStringLiteral("xy"));
    });
    ASSERT_EQ(boxes.count(), 2u);
    EXPECT_EQ(boxes.last().caption, QStringLiteral("Edit Note"));
    EXPECT_EQ(boxes.last().text, QStringLiteral("Note exceeds maximum size"));
    EXPECT_EQ(boxes.last().icon, platform::BoxIcon::Information);
}

// ---- Cancel and Clear --------------------------------------------------------------------------------

TEST_F(NotesEditor, CancelOrEscapeWithChangedTextAsksBeforeItDiscards)
{
    testsupport::ScriptedBoxes boxes;
    const QString question = QStringLiteral("Discard the changes to the clinical note?");

    // No returns to the editor with the text as typed; Yes then discards it. Nothing is stored.
    boxes.answer(BoxAnswer::No).answer(BoxAnswer::Yes);
    EXPECT_EQ(run(kOpenDay,
                  [&](QDialog& d) {
                      textOf(d)->appendPlainText(QStringLiteral("Not to be kept."));
                      buttonOf(d, "2")->click();
                      ASSERT_EQ(boxes.count(), 1u);
                      EXPECT_EQ(boxes.last().text, question);
                      EXPECT_EQ(boxes.last().caption, QStringLiteral("Clinical Notes"));
                      EXPECT_EQ(boxes.last().buttons, platform::BoxButtons::YesNo);
                      EXPECT_EQ(boxes.last().icon, platform::BoxIcon::Question);
                      EXPECT_TRUE(d.isVisible()) << "No returns to the editor";
                      EXPECT_TRUE(textOf(d)->toPlainText().endsWith(QStringLiteral("Not to be kept.")));
                      // A test run may have no focused widget at all, for example when no window
                      // is active, and that is accepted. If some widget does have the focus, it
                      // must be the note text.
                      EXPECT_TRUE(textOf(d)->hasFocus() || !QApplication::focusWidget());
                      buttonOf(d, "2")->click();
                      EXPECT_FALSE(d.isVisible());
                  }),
              0u);
    EXPECT_EQ(boxes.count(), 2u);
    EXPECT_EQ(stored(kPatient, kOpenDay), kOpenText);

    // Escape on a new note asks the same.
    boxes.answer(BoxAnswer::Yes);
    EXPECT_EQ(run(kEmptyDay,
                  [](QDialog& d) {
                      d.show();
                      textOf(d)->setPlainText(QStringLiteral("Typed, then cancelled."));
                      // Escape goes to the dialog itself, where QDialog turns it into reject().
                      // The editor overrides that method, so the key meets the same question as
                      // the Cancel button.
                      typeKey(&d, Qt::Key_Escape, QString());
                      EXPECT_FALSE(d.isVisible());
                  }),
              0u);
    EXPECT_EQ(boxes.count(), 3u);
    EXPECT_EQ(boxes.last().text, question);
    EXPECT_EQ(stored(kPatient, kEmptyDay), "<none>");

    // Text that is as stored again, an untouched note, and text stored by a move ask nothing.
    struct Case
    {
        const char* name;
        std::function<void(QDialog&)> edit;
    };
    // The cases run one after the other on the same stored note. The one that stores a change has
    // to stay last, because "typed and taken back" restores kOpenText and would otherwise differ
    // from what the store holds.
    const Case untouched[] = {
        {"untouched", [](QDialog&) {}},
        {"typed and taken back",
         [](QDialog& d) {
             textOf(d)->appendPlainText(QStringLiteral("x"));
             textOf(d)->setPlainText(textFor(kOpenText));
         }},
        {"stored by a move",
         [](QDialog& d) {
             textOf(d)->appendPlainText(QStringLiteral("kept by the move"));
             buttonOf(d, "941")->click(); // Next stores the text first
             buttonOf(d, "940")->click(); // and Previous comes back to it
         }},
    };
    for (const Case& c : untouched) {
        SCOPED_TRACE(c.name);
        run(kOpenDay, [&c](QDialog& d) {
            c.edit(d);
            buttonOf(d, "2")->click();
            EXPECT_FALSE(d.isVisible());
        });
        // The three boxes are those counted above; a fourth would mean that Cancel had asked
        // although nothing on the screen would be lost.
        EXPECT_EQ(boxes.count(), 3u);
    }
    EXPECT_TRUE(stored(kPatient, kOpenDay).endsWith("kept by the move"));
}

TEST_F(NotesEditor, TheUnsavedTextIsKnownToTheProcessAndARecoveredTextIsShownOnce)
{
    // While the text differs from the note as stored, the process knows it (for the exam's crash draft).
    run(kOpenDay, [](QDialog& d) {
        EXPECT_FALSE(platform::unsavedNote());
        textOf(d)->appendPlainText(QStringLiteral("line two"));
        const std::optional<platform::DraftNote> unsaved = platform::unsavedNote();
        ASSERT_TRUE(unsaved);
        EXPECT_EQ(unsaved->patient, kPatient);
        EXPECT_EQ(unsaved->day, kOpenDay);
        EXPECT_EQ(unsaved->text, kOpenText + "\r\nline two");
        buttonOf(d, "1")->click(); // OK stores it
    });
    // Once the editor is closed the process must hold no unsaved text, or a later crash draft
    // would carry a note that is already stored.
    EXPECT_FALSE(platform::unsavedNote());
    EXPECT_EQ(stored(kPatient, kOpenDay), kOpenText + "\r\nline two");

    // A text recovered after a crash replaces the stored one on the screen, unsaved, for its note only.
    platform::setRecoveredNote(platform::DraftNote{kPatient, kLatestDay, QByteArray("Recovered\r\ntext")});
    // The editor opens on another day than the recovered text belongs to, so the text has to wait
    // through two moves. This shows that it is matched by patient and day and not handed to the
    // first note opened.
    run(kOpenDay, [](QDialog& d) {
        EXPECT_EQ(textOf(d)->toPlainText(), textFor(kOpenText + "\r\nline two"));
        buttonOf(d, "941")->click(); // Next: the signed note, read-only, keeps its text
        EXPECT_EQ(textOf(d)->toPlainText(), textFor(kSignedText));
        buttonOf(d, "941")->click(); // Next: the latest note, whose text was recovered
        EXPECT_EQ(dateTextOf(d), QStringLiteral("06/10/2024"));
        EXPECT_EQ(textOf(d)->toPlainText(), textFor("Recovered\r\ntext"));
        ASSERT_TRUE(platform::unsavedNote());
        EXPECT_EQ(platform::unsavedNote()->day, kLatestDay);
        buttonOf(d, "1")->click();
    });
    // Taking the text empties the process-wide slot. The run below opens the note from the store,
    // so it shows the recovered words only because OK has stored them.
    EXPECT_FALSE(platform::recoveredNote());
    EXPECT_EQ(stored(kPatient, kLatestDay), "Recovered\r\ntext");
    run(kLatestDay, [](QDialog& d) {
        EXPECT_EQ(textOf(d)->toPlainText(), textFor("Recovered\r\ntext")) << "given once";
        buttonOf(d, "2")->click();
    });

    // A read-only note never takes a recovered text.
    platform::setRecoveredNote(
        platform::DraftNote{kPatient, kClosedDay, QByteArray("not for a closed month")});
    run(kClosedDay, [](QDialog& d) {
        EXPECT_EQ(textOf(d)->toPlainText(), textFor(kClosedText));
        d.reject();
    });
    // The read-only note has not taken the text, so it is removed by hand; otherwise a later test
    // that opens this day as an editable note could pick it up.
    platform::setRecoveredNote(std::nullopt);
}

TEST_F(NotesEditor, ClearRemovesTheStoredNoteAndCancelBringsItBack)
{
    testsupport::ScriptedBoxes boxes;
    // No and Yes to Clear's question, then Yes to discarding the cleared text.
    boxes.answer(BoxAnswer::No).answer(BoxAnswer::Yes).answer(BoxAnswer::Yes);
    QByteArray duringClear;
    run(kOpenDay, [&](QDialog& d) {
        textOf(d)->appendPlainText(QStringLiteral("an edit never stored"));
        buttonOf(d, "902")->click(); // No: nothing happens
        EXPECT_FALSE(textOf(d)->toPlainText().isEmpty());
        EXPECT_FALSE(editorOf(d).isCleared());
        buttonOf(d, "902")->click(); // Yes: the whole note goes
        EXPECT_TRUE(textOf(d)->toPlainText().isEmpty());
        EXPECT_TRUE(editorOf(d).isCleared());
        // The store is read while the editor is still open, because Clear deletes the note at once
        // and Cancel writes it back afterwards. Checked only after the run, the deletion would
        // leave no trace.
        duringClear = stored(kPatient, kOpenDay);
        buttonOf(d, "2")->click();
    });
    ASSERT_EQ(boxes.count(), 3u);
    EXPECT_EQ(boxes.shown()[0].buttons, platform::BoxButtons::YesNo);
    EXPECT_EQ(boxes.shown()[2].text, QStringLiteral("Discard the changes to the clinical note?"));
    EXPECT_EQ(duringClear, "<none>");
    EXPECT_EQ(stored(kPatient, kOpenDay), kOpenText); // the stored note, not the unsaved edit

    // A selection is cleared without the question, and OK stores what is left.
    run(kOpenDay, [](QDialog& d) {
        QTextCursor c = textOf(d)->textCursor();
        c.setPosition(0);
        // "Prophylaxis. " with its trailing space is 13 characters, so the selection runs from
        // position 0 to 13 and "Moderate plaque." remains.
        c.setPosition(13, QTextCursor::KeepAnchor); // "Prophylaxis. "
        textOf(d)->setTextCursor(c);
        buttonOf(d, "902")->click();
        buttonOf(d, "1")->click();
    });
    EXPECT_EQ(boxes.count(), 3u);
    EXPECT_EQ(stored(kPatient, kOpenDay), "Moderate plaque.");
}

// ---- Browsing ----------------------------------------------------------------------------------------

TEST_F(NotesEditor, PreviousAndNextStoreFirstAndMoveBetweenThePatientsNotes)
{
    run(kOpenDay, [this](QDialog& d) {
        textOf(d)->appendPlainText(QStringLiteral("Edited."));
        buttonOf(d, "940")->click(); // to the closed March note
        EXPECT_EQ(stored(kPatient, kOpenDay), kOpenText + "\r\nEdited.");
        EXPECT_EQ(editorOf(d).day(), kClosedDay);
        EXPECT_EQ(dateTextOf(d), QStringLiteral("03/10/2024"));
        EXPECT_EQ(textOf(d)->toPlainText(), textFor(kClosedText));
        EXPECT_TRUE(editorOf(d).isReadOnlyNote());
        EXPECT_FALSE(buttonOf(d, "940")->isEnabled()); // the earliest
        buttonOf(d, "941")->click();
        // The first click only returns from March to May; it takes the second to reach the signed
        // note of 06/01.
        buttonOf(d, "941")->click(); // past May to the signed June note
        EXPECT_EQ(editorOf(d).day(), kSignedDay);
        EXPECT_TRUE(editorOf(d).isSignedNote());
        buttonOf(d, "941")->click();
        EXPECT_EQ(editorOf(d).day(), kLatestDay);
        EXPECT_FALSE(buttonOf(d, "941")->isEnabled());
        EXPECT_EQ(editorOf(d).patient(), kPatient);
        buttonOf(d, "1")->click();
    });
    EXPECT_EQ(stored(kPatient, kClosedDay), kClosedText); // passed through, never rewritten
    EXPECT_EQ(stored(kPatient, kSignedDay), kSignedText);
}

TEST_F(NotesEditor, PreviousWithNoEarlierNoteShows9035AndStays)
{
    testsupport::ScriptedBoxes boxes;
    boxes.answer(BoxAnswer::Ok);
    run(kOpenDay, [](QDialog& d) {
        ASSERT_TRUE(buttonOf(d, "940")->isEnabled());
        // Another workstation removes the only earlier note after the button was set.
        {
            OtherWorkstation w(FN_NOTE_DATA);
            // The find makes the March note the current record of the other session, which the
            // delete then removes. The editor's lock does not stand in the way, since it lies on
            // the May note being shown. The Previous button stays enabled, as its state was worked
            // out before the deletion.
            ASSERT_NE(w.findNote(kNoteClinical, kPatient, kClosedDay), 0);
            ASSERT_EQ(PDB_DeleteCurRec(w.file()), 0);
        }
        buttonOf(d, "940")->click();
        EXPECT_EQ(editorOf(d).day(), kOpenDay);
        EXPECT_EQ(textOf(d)->toPlainText(), textFor(kOpenText));
        // The failed move must leave the editor as it was, still treating the May note as an
        // existing one with its kept text. If the new-note flag had been changed on the way, a
        // later OK would try to add a second note for the day.
        EXPECT_FALSE(editorOf(d).isNewNote());
        EXPECT_EQ(editorOf(d).keptText(), kOpenText);
        buttonOf(d, "2")->click();
    });
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.last().text, QStringLiteral("There is no earlier or later clinical note."));
}

TEST_F(NotesEditor, TheNoteShownIsLockedAndReleasedWhenTheEditorMoves)
{
    OtherWorkstation other(FN_NOTE_DATA);
    // In mode 2 the finds of this session take locks as well and therefore run into the editor's.
    // It is the same mode the lock-mode test reads while the dialog is open.
    ASSERT_EQ(PDB_LKISAM(other.session(), 2), 0);
    run(kOpenDay, [&other](QDialog& d) {
        EXPECT_EQ(other.findNote(kNoteClinical, kPatient, kOpenDay), 0);
        // A find also gives 0 when there is no such note, so the error number is needed to show
        // that the lock was the reason.
        EXPECT_EQ(PDB_GetLastErrorNum(other.session()), PDB_ERR_LOCKED);
        buttonOf(d, "941")->click();
        EXPECT_NE(other.findNote(kNoteClinical, kPatient, kOpenDay), 0);
        // The successful find has just locked the May note for this session. Giving it back leaves
        // the other workstation holding nothing while the editor closes.
        PDB_UnlockCurRecord(other.file());
        buttonOf(d, "1")->click();
        // Closed: the note it showed last is free too.
        EXPECT_NE(other.findNote(kNoteClinical, kPatient, kSignedDay), 0);
    });
    EXPECT_EQ(DbReadLockState(), 0);
}

TEST_F(NotesEditor, AFailedStoreKeepsTheEditorOnTheNote)
{
    testsupport::ScriptedBoxes boxes;
    boxes.answer(BoxAnswer::Ok);
    bool stayed = false;
    const uint32_t result = run(kEmptyDay, [&stayed](QDialog& d) {
        textOf(d)->setPlainText(QStringLiteral("Written here."));
        {
            // The editor opened the day as a new note, so OK tries to add one. The other
            // workstation's note is already there by then, the add fails, and the editor must keep
            // the typed text on the screen without overwriting the other note.
            OtherWorkstation w(FN_NOTE_DATA); // adds the day's note first
            ASSERT_EQ(w.addNote(kNoteClinical, kPatient, kEmptyDay, "Written elsewhere."), 0);
        }
        buttonOf(d, "1")->click();
        stayed = d.isVisible();
        EXPECT_EQ(textOf(d)->toPlainText(), QStringLiteral("Written here."));
    });
    EXPECT_TRUE(stayed);
    // The editor was never closed by OK, so the driver's Rejected ends it and the result is 0.
    EXPECT_EQ(result, 0u);
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.last().kind, platform::BoxKind::Error);
    EXPECT_EQ(stored(kPatient, kEmptyDay), "Written elsewhere.");
}

TEST_F(NotesEditor, ANoteThatCannotBeReadIsNeverStoredOver)
{
    // A single retry brings up the lock prompt without a long series of attempts at a note that
    // stays locked for the whole run.
    DbLayer().retryCount = 1;
    OtherWorkstation other(FN_NOTE_DATA);
    ASSERT_EQ(PDB_LKISAM(other.session(), 2), 0);
    ASSERT_NE(other.findNote(kNoteClinical, kPatient, kOpenDay), 0); // held by another workstation
    testsupport::ScriptedBoxes boxes;
    boxes.answer(BoxAnswer::Cancel); // the lock prompt: no retry
    run(kLatestDay, [](QDialog& d) {
        editorOf(d).showDay(kOpenDay);
        EXPECT_TRUE(textOf(d)->toPlainText().isEmpty());
        EXPECT_TRUE(editorOf(d).isReadOnlyNote());
        // Other read-only notes allow an addendum. This one must not: its real text is unknown,
        // and an addendum built on the empty screen would replace it.
        EXPECT_FALSE(buttonOf(d, "942")->isEnabled());
        buttonOf(d, "1")->click();
        EXPECT_FALSE(d.isVisible());
    });
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.last().buttons, platform::BoxButtons::RetryCancel);
    PDB_UnlockCurRecord(other.file());
    EXPECT_EQ(stored(kPatient, kOpenDay), kOpenText);
}

// ---- Date line, copying, context menu -------------------------------------------------------------------

TEST_F(NotesEditor, InsertDatelineReplacesTheSelection)
{
    run(kEmptyDay, [](QDialog& d) {
        textOf(d)->setPlainText(QStringLiteral("AB"));
        QTextCursor c = textOf(d)->textCursor();
        // The cursor stands between the two letters with nothing selected, so the first click only
        // inserts. The second click has "A" selected and must put the date line in its place.
        c.setPosition(1);
        textOf(d)->setTextCursor(c);
        buttonOf(d, "931")->click();
        EXPECT_EQ(textOf(d)->toPlainText(), QStringLiteral("A--------------- 06/15/2024 ---------------B"));
        c.setPosition(0);
        c.setPosition(1, QTextCursor::KeepAnchor);
        textOf(d)->setTextCursor(c);
        buttonOf(d, "931")->click();
        EXPECT_TRUE(textOf(d)->toPlainText().startsWith(
            QStringLiteral("--------------- 06/15/2024 ---------------")));
        EXPECT_FALSE(textOf(d)->toPlainText().contains(QLatin1Char('A')));
    });
}

TEST_F(NotesEditor, CopyAllStoresTheNoteOnScreenFirst)
{
    run(kLatestDay, [](QDialog& d) {
        textOf(d)->setPlainText(QStringLiteral("Short note, edited."));
        buttonOf(d, "935")->click();
        EXPECT_FALSE(editorOf(d).isNewNote());
        buttonOf(d, "2")->click();
    });
    const QByteArray expected =
        kClosedText + "\n\r" + kOpenText + "\n\r" + kSignedText + "\n\r" + "Short note, edited.";
    EXPECT_EQ(platform::clipboardText(), expected);
    // Stored by Copy All, so Cancel afterwards does not take it back.
    EXPECT_EQ(stored(kPatient, kLatestDay), "Short note, edited.");

    run(kOpenDay, [](QDialog& d) {
        buttonOf(d, "934")->click();
        buttonOf(d, "2")->click();
    });
    EXPECT_EQ(platform::clipboardText(), kOpenText);
}

TEST_F(NotesEditor, ContextMenuOffersWhatTheControlCanDo)
{
    testsupport::ScriptedBoxes boxes;
    boxes.answer(BoxAnswer::Yes); // the text was deleted: Cancel asks before it discards that
    run(kOpenDay, [](QDialog& d) {
        QPlainTextEdit* text = textOf(d);
        const auto menuStates = [&](bool selectAll) {
            if (selectAll)
                text->selectAll();
            // Emitting the signal opens the menu as a right click would, but without needing a
            // mouse event or a particular cursor position.
            emit text->customContextMenuRequested(QPoint(5, 5));
            auto* menu = d.findChild<QMenu*>(QStringLiteral("NoteContextMenu"));
            std::map<QString, bool> states;
            QStringList order;
            for (QAction* a : menu->actions()) {
                order << (a->isSeparator() ? QStringLiteral("-") : a->text());
                if (!a->isSeparator())
                    states[a->text()] = a->isEnabled();
            }
            EXPECT_EQ(order, (QStringList{"Undo", "-", "Cut", "Copy", "Paste", "Delete", "-", "Select All"}));
            menu->close();
            // The menu is found by name among the dialog's children, so an old one left alive
            // could be found again in place of the next one, with outdated states.
            delete menu;
            return states;
        };
        auto s = menuStates(false);
        EXPECT_FALSE(s["Undo"]);
        EXPECT_FALSE(s["Cut"]);
        EXPECT_FALSE(s["Copy"]);
        EXPECT_FALSE(s["Delete"]);
        EXPECT_TRUE(s["Select All"]);
        s = menuStates(true);
        EXPECT_TRUE(s["Cut"]);
        EXPECT_TRUE(s["Copy"]);
        EXPECT_TRUE(s["Delete"]);

        // The menu's Delete removes the selection; Undo is then offered.
        text->selectAll();
        emit text->customContextMenuRequested(QPoint(5, 5));
        auto* menu = d.findChild<QMenu*>(QStringLiteral("NoteContextMenu"));
        for (QAction* a : menu->actions()) {
            if (a->text() == QLatin1String("Delete"))
                a->trigger();
        }
        delete menu;
        // With the text gone, Undo has something to take back, while Select All has nothing left
        // to select, which is why the two states swap compared with the first menu.
        EXPECT_TRUE(text->toPlainText().isEmpty());
        s = menuStates(false);
        EXPECT_TRUE(s["Undo"]);
        EXPECT_FALSE(s["Select All"]);
        buttonOf(d, "2")->click();
    });
}

// ---- Signature ------------------------------------------------------------------------------------------

TEST_F(NotesEditor, SigningAddsTheSignedOnLineOnceAndMakesTheNoteReadOnly)
{
    int pads = 0;
    const std::map<QString, std::function<void(QDialog&)>> inkpad = {
        {QStringLiteral("InkpadSignature"), [&pads](QDialog& pad) {
             ++pads;
             // The same dialog name serves for signing and for viewing, and the handler tells them
             // apart by the OK button, which the viewer does not have. That lets one handler serve
             // both clicks on the signature button.
             if (auto* ok = pad.findChild<QPushButton*>(QStringLiteral("1"))) {
                 drawStroke(pad.findChild<QWidget*>(QStringLiteral("SignaturePad")));
                 ok->click();
             } else {
                 pad.findChild<QPushButton*>(QStringLiteral("2"))->click(); // the viewer of a signed note
             }
         }}};
    const QByteArray line = "\r\n--------------- Signed on 06/15/2024 ---------------\r\n";
    run(
        kLatestDay,
        [](QDialog& d) {
            d.findChild<QToolButton*>(QStringLiteral("880"))->click();
            ClinNoteEditDialog& e = editorOf(d);
            EXPECT_TRUE(e.isSignedNote());
            EXPECT_TRUE(e.isReadOnlyNote());
            EXPECT_EQ(buttonOf(d, "1")->text(), QStringLiteral("Close"));
            EXPECT_TRUE(buttonOf(d, "942")->isEnabled());
            // Signing again only shows the signature.
            d.findChild<QToolButton*>(QStringLiteral("880"))->click();
            d.reject(); // Cancel of a signed note stores the line
        },
        inkpad);
    // The first click opened the pad for signing and the second the viewer. The stored text is
    // then compared as a whole, so a second "Signed on" line would fail the test.
    EXPECT_EQ(pads, 2);
    EXPECT_EQ(stored(kPatient, kLatestDay), kLatestText + line);

    // Opened again: signed, and signing adds nothing.
    run(
        kLatestDay,
        [](QDialog& d) {
            EXPECT_TRUE(editorOf(d).isSignedNote());
            d.findChild<QToolButton*>(QStringLiteral("880"))->click();
            buttonOf(d, "1")->click();
        },
        inkpad);
    // The one further dialog is the viewer again: the signature is found when the note is reopened
    // and not merely remembered by the editor that made it.
    EXPECT_EQ(pads, 3);
    EXPECT_EQ(stored(kPatient, kLatestDay), kLatestText + line);
}

TEST_F(NotesEditor, AnEmptyNoteCannotBeSigned)
{
    testsupport::ScriptedBoxes boxes;
    boxes.answer(BoxAnswer::Ok);
    run(kEmptyDay, [](QDialog& d) {
        // No handler is given for the signature pad, so if it opened before the refusal the run
        // would report an unexpected dialog.
        d.findChild<QToolButton*>(QStringLiteral("880"))->click();
        EXPECT_FALSE(editorOf(d).isSignedNote());
        buttonOf(d, "2")->click();
    });
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.last().caption, QStringLiteral("Clinical Notes"));
    EXPECT_EQ(boxes.last().text,
              QStringLiteral("A Clinical Note must first be entered before adding a provider signature."));
}

// ---- Addenda --------------------------------------------------------------------------------------------

TEST_F(NotesEditor, AppendToNoteAddsADatedAddendumAfterTheQuestion)
{
    // The returned handler keeps just the pointer to the typed text, so pass string literals,
    // which outlive the run.
    const auto typeAndOk = [](const char* typed) {
        return [typed](QDialog& a) {
            EXPECT_EQ(a.windowTitle(), QStringLiteral("Append to Clinical Note"));
            a.findChild<QPlainTextEdit*>(QStringLiteral("930"))->setPlainText(QString::fromLatin1(typed));
            a.findChild<QPushButton*>(QStringLiteral("1"))->click();
        };
    };
    testsupport::ScriptedBoxes boxes;
    boxes.answer(BoxAnswer::No).answer(BoxAnswer::Yes);
    const QByteArray addendum = "\r\n--------------- Appended on 06/15/2024 ---------------\r\n";
    run(kClosedDay,
        [](QDialog& d) {
            buttonOf(d, "942")->click(); // No: nothing appended
            buttonOf(d, "942")->click(); // Yes
            EXPECT_TRUE(editorOf(d).isSaved());
            buttonOf(d, "1")->click();
        },
        {{QStringLiteral("LB_DLG_APPENDNOTE"), typeAndOk("Patient called back.")}});
    ASSERT_EQ(boxes.count(), 2u);
    EXPECT_EQ(boxes.last().caption, QStringLiteral("Append to Clinical Note"));
    EXPECT_EQ(boxes.last().icon, platform::BoxIcon::Warning);
    // The append button was pressed twice and the same words were typed, so a single addendum in
    // the store shows that the answer No left nothing behind.
    EXPECT_EQ(stored(kPatient, kClosedDay), kClosedText + addendum + "Patient called back.");

    // A closed day without a note: the addendum is the note.
    const int32_t closedEmpty = PLR_DateIn(2024, 2, 2);
    boxes.answer(BoxAnswer::Yes);
    run(closedEmpty, [](QDialog& d) { buttonOf(d, "942")->click(); },
        {{QStringLiteral("LB_DLG_APPENDNOTE"), typeAndOk("Late entry.")}});
    EXPECT_TRUE(stored(kPatient, closedEmpty).startsWith("\r\n--------------- Appended on 06/15/2024"));
    EXPECT_EQ(stored(kPatient, closedEmpty), addendum + "Late entry.");
}

TEST_F(NotesEditor, AnAddendumNeverTakesTheNotePast4000Characters)
{
    const int32_t day = PLR_DateIn(2024, 1, 5);
    {
        OtherWorkstation w(FN_NOTE_DATA);
        ASSERT_EQ(w.addNote(kNoteClinical, kPatient, day, QByteArray(3900, 'e')), 0);
        // The addendum line with its breaks takes 58 characters, so 3950 would become 4008 before
        // a word is typed. The 3900 of the note above become 3958, which still leaves room.
        ASSERT_EQ(w.addNote(kNoteClinical, kPatient, day + 1, QByteArray(3950, 'f')), 0);
    }
    testsupport::ScriptedBoxes boxes;
    boxes.answer(BoxAnswer::Ok).answer(BoxAnswer::Yes);
    run(day, [](QDialog& d) { buttonOf(d, "942")->click(); },
        {{QStringLiteral("LB_DLG_APPENDNOTE"), [](QDialog& a) {
              auto* text = a.findChild<QPlainTextEdit*>(QStringLiteral("930"));
              // 3900 + 58 for the addendum line leaves room for 42: the 43rd character is refused.
              for (int i = 0; i < 43; ++i)
                  typeKey(text, Qt::Key_G, QStringLiteral("g"));
              a.findChild<QPushButton*>(QStringLiteral("1"))->click();
          }}});
    ASSERT_EQ(boxes.count(), 2u);
    EXPECT_EQ(boxes.shown()[0].text, QStringLiteral("Note exceeds maximum size"));
    EXPECT_EQ(stored(kPatient, day).size(), 4000);

    // No room even for the addendum line: the message, and no dialog.
    boxes.answer(BoxAnswer::Ok);
    // Without a handler for the addendum dialog, its opening would count as a failure, which is
    // how the missing dialog is checked.
    run(day + 1, [](QDialog& d) { buttonOf(d, "942")->click(); });
    EXPECT_EQ(boxes.count(), 3u);
    EXPECT_EQ(stored(kPatient, day + 1), QByteArray(3950, 'f'));
}

// ---- Templates and the calendar -------------------------------------------------------------------------

TEST_F(NotesEditor, TemplatesAppendToTheStoredNoteAndTheEditorShowsIt)
{
    run(kEmptyDay,
        [](QDialog& d) {
            textOf(d)->setPlainText(QStringLiteral("Typed first."));
            buttonOf(d, "834")->click();
            EXPECT_EQ(textOf(d)->toPlainText(), QStringLiteral("Typed first.\n -- Orthodontia --"));
            // The typed text was stored before the template was added to it, so the day now has a
            // note. Cancel afterwards leaves both parts in the store, as the check after the run
            // shows.
            EXPECT_FALSE(editorOf(d).isNewNote());
            buttonOf(d, "2")->click();
        },
        {{QStringLiteral("TP_CLINICALNOTES"),
          [](QDialog& chooser) { chooser.findChild<QPushButton*>(QStringLiteral("1103"))->click(); }}});
    EXPECT_EQ(stored(kPatient, kEmptyDay), "Typed first.\r\n -- Orthodontia --");
}

TEST_F(NotesEditor, CalendarDayMovesTheEditorAfterStoring)
{
    run(kOpenDay, [this](QDialog& d) {
        textOf(d)->appendPlainText(QStringLiteral("Before the move."));
        // The calendar is not modal: the click returns at once, and its window can be examined and
        // closed from here while the editor's steps go on. It opens on the day of the note being
        // shown.
        buttonOf(d, "937")->click();
        int year = 0, month = 0, day = 0;
        ASSERT_TRUE(CalendarSelection(year, month, day));
        EXPECT_EQ(PLR_DateIn(year, month, day), kOpenDay);
        CalendarWindow()->findChild<QPushButton*>(QStringLiteral("2"))->click();
        ASSERT_EQ(CalendarWindow(), nullptr);

        // The calendar's command 1124 with a day.
        platform::WindowMessageEvent command(kWmCommand, kCalendarDayCommand, kEmptyDay);
        QApplication::sendEvent(&d, &command);
        EXPECT_EQ(stored(kPatient, kOpenDay), kOpenText + "\r\nBefore the move.");
        EXPECT_EQ(editorOf(d).day(), kEmptyDay);
        EXPECT_TRUE(editorOf(d).isNewNote());
        EXPECT_EQ(dateTextOf(d), QStringLiteral("06/12/2024"));
        EXPECT_TRUE(textOf(d)->toPlainText().isEmpty());

        platform::WindowMessageEvent back(kWmCommand, kCalendarDayCommand, kClosedDay);
        QApplication::sendEvent(&d, &back);
        EXPECT_TRUE(editorOf(d).isReadOnlyNote());
        EXPECT_EQ(editorOf(d).keptText(), kClosedText);
        buttonOf(d, "1")->click();
    });
}

} // namespace

// ---- The audit trail ------------------------------------------------------------------------------------

TEST_F(NotesEditor, EachStoreOfTheEditorIsInTheAuditTrailWithItsAction)
{
    logIn(QStringLiteral("DR1")); // the login of SetUp came after the database was initialised
    const auto signOnPad = [](QDialog& pad) {
        drawStroke(pad.findChild<QWidget*>(QStringLiteral("SignaturePad")));
        pad.findChild<QPushButton*>(QStringLiteral("1"))->click();
    };
    const auto addendum = [](QDialog& a) {
        a.findChild<QPlainTextEdit*>(QStringLiteral("930"))->setPlainText(QStringLiteral("Called back."));
        a.findChild<QPushButton*>(QStringLiteral("1"))->click();
    };
    struct Entry
    {
        const char* action;
        int type;
    };
    struct Case
    {
        const char* name;
        int32_t day;
        std::function<void(QDialog&)> steps;
        std::map<QString, std::function<void(QDialog&)>> others;
        std::vector<BoxAnswer> answers;
        std::vector<Entry> entries;
    };
    // The cases share one practice and build on one another: the edit of the May note must come
    // before the case that clears it, since afterwards there is no note left to rewrite.
    const std::vector<Case> cases = {
        {"a new note stored by OK",
         kEmptyDay,
         [](QDialog& d) {
             textOf(d)->setPlainText(QStringLiteral("New visit."));
             buttonOf(d, "1")->click();
         },
         {},
         {},
         {{"add", kNoteClinical}}},
        {"an edited note stored by OK",
         kOpenDay,
         [](QDialog& d) {
             textOf(d)->appendPlainText(QStringLiteral("Flossing advised."));
             buttonOf(d, "1")->click();
         },
         {},
         {},
         {{"rewrite", kNoteClinical}}},
        {"Clear, then OK",
         kOpenDay,
         [](QDialog& d) {
             buttonOf(d, "902")->click();
             buttonOf(d, "1")->click();
         },
         {},
         {BoxAnswer::Yes},
         {{"delete", kNoteClinical}}},
        {"an addendum to a note of a closed month",
         kClosedDay,
         [](QDialog& d) {
             buttonOf(d, "942")->click();
             buttonOf(d, "1")->click();
         },
         {{QStringLiteral("LB_DLG_APPENDNOTE"), addendum}},
         {BoxAnswer::Yes},
         {{"addendum", kNoteClinical}}},
        // The pad stores the signature note; Cancel then stores the note with its "Signed on" line.
        {"a signature",
         kLatestDay,
         [](QDialog& d) {
             d.findChild<QToolButton*>(QStringLiteral("880"))->click();
             d.reject();
         },
         {{QStringLiteral("InkpadSignature"), signOnPad}},
         {},
         {{"sign", 53}, {"rewrite", kNoteClinical}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The text is read just before each run, because an earlier case may have changed it. One
        // value is enough as long as a case makes a single clinical entry; with two, the second
        // entry's "before" would be a state this test never sees.
        const QByteArray before = storedNote(kNoteClinical, kPatient, c.day);
        testsupport::ScriptedBoxes boxes;
        for (BoxAnswer answer : c.answers)
            boxes.answer(answer);
        // The trail only grows from case to case, so its length is noted here and just the entries
        // beyond it are compared.
        const std::size_t mark = auditTrail().size();
        run(c.day, c.steps, c.others);
        const auto added = auditEntriesSince(mark);
        ASSERT_EQ(added.size(), c.entries.size());
        for (std::size_t i = 0; i < added.size(); ++i) {
            const pdb::AuditEntry& e = added[i];
            EXPECT_EQ(e.action, c.entries[i].action);
            EXPECT_EQ(e.noteType, c.entries[i].type);
            EXPECT_EQ(e.file, FN_NOTE_DATA);
            EXPECT_EQ(e.patient, kPatient);
            EXPECT_EQ(e.day, static_cast<uint32_t>(c.day));
            EXPECT_EQ(e.user, "DR1");
            EXPECT_EQ(e.overrideUser, "");
            // The note is looked up by the entry's own type, so the "sign" entry is checked
            // against the type 53 note and the "rewrite" against the clinical one. After a delete
            // the lookup is empty, and the entry must then have no "after" hash.
            const QByteArray now = storedNote(c.entries[i].type, kPatient, c.day);
            ASSERT_EQ(e.hasAfter(), !now.isEmpty());
            if (e.hasAfter()) {
                EXPECT_EQ(e.afterHash, hashOf(now));
            }
            // `before` holds the clinical note, so it says nothing about the signature entry of
            // type 53, which is left out of this comparison.
            if (c.entries[i].type == kNoteClinical) {
                ASSERT_EQ(e.hasBefore(), !before.isEmpty());
                if (e.hasBefore()) {
                    EXPECT_EQ(e.beforeHash, hashOf(before));
                }
            }
        }
    }
}

TEST_F(NotesEditor, AnEditorOpenedUnderAnOverrideNamesTheOverridingUser)
{
    // ASST lacks the notes right; DR1 authorises it.
    logIn(QStringLiteral("ASST"));
    // The run() helper does not fit here because it answers Rejected for each dialog, while this
    // test needs the password dialog's own verdict to reach the caller.
    platform::setModalDriver([](QDialog& dialog) {
        if (dialog.objectName() == QLatin1String("LB_DLG_CLINNOTEEDIT")) {
            textOf(dialog)->setPlainText(QStringLiteral("Seen by the assistant."));
            buttonOf(dialog, "1")->click();
            return static_cast<int>(QDialog::Rejected);
        }
        dialog.findChild<QLineEdit*>(QStringLiteral("userId"))->setText(QStringLiteral("DR1"));
        dialog.findChild<QLineEdit*>(QStringLiteral("password"))->setText(QStringLiteral("Molar-42"));
        dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttons"))->button(QDialogButtonBox::Ok)->click();
        // The result is whatever the OK click led to, so the editor opens only if the dialog
        // accepted the user and password typed.
        return dialog.result();
    });
    const std::size_t mark = auditTrail().size();
    EXPECT_EQ(RunClinicalNotesEditor(nullptr, nullptr, notes(), kPatient, kEmptyDay, kNoteClinical),
              kPatient);
    platform::setModalDriver({});
    const auto added = auditEntriesSince(mark);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].action, "add");
    // The logged-in user stays the one who acted, and the one who authorised it is named beside
    // them. In the entries of the previous test, where no override was in force, the second name
    // is empty.
    EXPECT_EQ(added[0].user, "ASST");
    EXPECT_EQ(added[0].overrideUser, "DR1");
}
