// The signature-pad module: the signature text, and the dialog loaded by name against the real engine.
#include "signature_dialog.h"
#include "signature_text.h"

#include "library.h"
#include "modal.h"
#include "pdb/pdb.h"
#include "pdb/practice_db.h"
#include "plr.h"
#include "scripted_boxes.h"
#include "temp_home.h"
#include "users.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using inkpad::Signature;
using inkpad::Stroke;
using platform::BoxAnswer;

namespace {

using SignatureEntry = int32_t (*)(QWidget*, int32_t, uint32_t, const char*, int32_t);

// Today lies ten days after the note's day, so a test can tell the day of signing, kept in the
// signature text, from the note's day, kept in the key.
constexpr int32_t kToday = 118000;
constexpr int32_t kNoteDay = 117990;
constexpr uint32_t kPatient = 1001;

// The first point of a stroke is written as it is and each later one as the step from the point
// before: 10,200 to 15,190 gives 5,-10, and 12,180 to 400,20 gives 388,-160. A slash parts the
// strokes, and a stroke of a single point has no steps.
TEST(SignatureText, RoundTripsStrokesWithNegativeSteps)
{
    Signature s;
    s.signer = QStringLiteral("DR1");
    s.day = kToday;
    s.time = QTime(14, 32, 5);
    s.strokes = {Stroke{{10, 200}, {15, 190}, {12, 180}, {400, 20}}, Stroke{{999, 299}},
                 Stroke{{0, 0}, {0, 1}}};
    const QByteArray text = inkpad::encodeSignature(s);
    EXPECT_EQ(text, "INK1|DR1|118000|143205|10,200;5,-10;-3,-10;388,-160/999,299/0,0;0,1");
    const auto back = inkpad::decodeSignature(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->signer, s.signer);
    EXPECT_EQ(back->day, s.day);
    EXPECT_EQ(back->time, s.time);
    EXPECT_EQ(back->strokes, s.strokes);
}

// Points are clamped before the steps are taken: -5,400 becomes 0,299 and 2000,-3 becomes 999,0,
// which gives the step 999,-299. Separators in the signer turn into underscores, as they would
// otherwise shift the fields, and the empty stroke is dropped.
TEST(SignatureText, ClampsPointsAndKeepsSeparatorsOutOfTheSigner)
{
    Signature s;
    s.signer = QStringLiteral("A|B/C");
    s.day = 5;
    s.time = QTime(0, 0, 0);
    s.strokes = {Stroke{{-5, 400}, {2000, -3}}, Stroke{}};
    const QByteArray text = inkpad::encodeSignature(s);
    EXPECT_EQ(text, "INK1|A_B_C|5|000000|0,299;999,-299");
    const auto back = inkpad::decodeSignature(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->strokes, (QList<Stroke>{Stroke{{0, 299}, {999, 0}}}));

    // A signature with no strokes at all is valid, unlike the empty stroke after a slash that the
    // next test expects to be refused.
    Signature none = s;
    none.strokes.clear();
    const auto empty = inkpad::decodeSignature(inkpad::encodeSignature(none));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->strokes.isEmpty());
}

// Decoding is all or nothing: one bad field or point refuses the whole text. In 126100 the minutes
// are 61, and in 1,1;-5,0 the step leads from x 1 to x -4, off the pad.
TEST(SignatureText, RefusesTextOfAnotherFormOrHalfBroken)
{
    const char* bad[] = {
        "DR1",                         // an older signature note: the signer only
        "",                            // nothing
        "INK2|DR1|1|120000|1,1",       // another version
        "INK1|DR1|x|120000|1,1",       // no day number
        "INK1|DR1|1|126100|1,1",       // no time of day
        "INK1|DR1|1|120000|1,1;2",     // a point without its y
        "INK1|DR1|1|120000|1,1;-5,0",  // a step leaving the pad
        "INK1|DR1|1|120000|1,1/",      // an empty stroke
        "INK1|DR1|1|120000|1,1|extra", // a field too many
    };
    for (const char* text : bad)
        EXPECT_FALSE(inkpad::decodeSignature(text).has_value()) << text;
    // signerOf is more lenient than decodeSignature: it also takes the older text that is just a
    // signer, and drops the blank after it.
    EXPECT_EQ(inkpad::signerOf("DR1 "), QStringLiteral("DR1"));
    EXPECT_EQ(inkpad::signerOf("INK1|DR2|1|120000|"), QStringLiteral("DR2"));
}

// Draws a stroke through the points (widget coordinates) as the mouse would.
void drawStroke(QWidget* pad, const QList<QPoint>& points)
{
    // sendEvent delivers at once, so the pad has handled the whole stroke before drawStroke
    // returns and a button can be clicked right after it.
    const auto send = [pad](QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(p), QPointF(pad->mapToGlobal(p)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(pad, &event);
    };
    // The list must hold at least one point. A single point makes a press and a release without a
    // move, which the pad keeps as a dot.
    send(QEvent::MouseButtonPress, points.front(), Qt::LeftButton, Qt::LeftButton);
    for (qsizetype i = 1; i < points.size(); ++i)
        send(QEvent::MouseMove, points[i], Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, points.back(), Qt::LeftButton, Qt::NoButton);
}

// A fresh practice database, DR1 logged in, and the module loaded by its Windows name.
class Inkpad : public ::testing::Test
{
protected:
    // The order matters: the database files must exist before the engine is initialised on them,
    // and the module expects an initialised database and a logged-in user when its entry is
    // called.
    void SetUp() override
    {
        const QString data = m_home.file(QStringLiteral("data"));
        QDir().mkpath(data);
        ASSERT_TRUE(pdb::createPracticeDatabase(data.toStdString()));
        ASSERT_EQ(PDB_InitDataBase(data.toUtf8().constData()), PDB_INIT_READY);
        ASSERT_TRUE(plr::setLoggedInUserId(QStringLiteral("DR1")));
        plr::setTodayForTesting(kToday);
        m_library = platform::Library::load(QStringLiteral("Inkpad.dll"));
        ASSERT_TRUE(m_library);
        m_entry = m_library->entry<SignatureEntry>("TabletSignatureDialog");
        ASSERT_TRUE(m_entry);
    }
    // The driver and the fixed day are set outside the fixture and would carry over into the next
    // test. The driver also holds references to locals of the test that has just ended.
    void TearDown() override
    {
        platform::setModalDriver({});
        plr::setTodayForTesting(0);
    }

    // Runs the steps in place of a user, then answers Rejected, as if the window were closed. The
    // OK test still expects 1, so an accept() made during the steps has to win over this answer.
    void drive(std::function<void(QDialog&)> steps)
    {
        platform::setModalDriver([steps](QDialog& dialog) {
            steps(dialog);
            return static_cast<int>(QDialog::Rejected);
        });
    }

    // Declared first and so destroyed last, after the library is released, because the data folder
    // lies inside it.
    testsupport::TempHome m_home;
    std::unique_ptr<platform::Library> m_library;
    // Points into the loaded library, so it may be called only while m_library is held.
    SignatureEntry m_entry = nullptr;
};

TEST_F(Inkpad, OkStoresTheSignatureNoteAndAnswersNonzero)
{
    QList<QPoint> drawn;
    // A failed ASSERT in here leaves just the lambda. The driver then answers Rejected, and the
    // check on the entry's result fails as well.
    drive([&](QDialog& dialog) {
        EXPECT_EQ(dialog.objectName(), QStringLiteral("InkpadSignature"));
        auto* pad = dialog.findChild<QWidget*>(QStringLiteral("SignaturePad"));
        ASSERT_NE(pad, nullptr);
        ASSERT_GT(pad->width(), 10);
        // The points follow the pad's actual size, which the layout decides, so they stay inside
        // it and apart from each other.
        drawn = {{5, 5}, {pad->width() / 2, pad->height() / 2}, {pad->width() - 5, 10}};
        drawStroke(pad, drawn);
        dialog.findChild<QPushButton*>(QStringLiteral("1"))->click();
    });
    EXPECT_EQ(m_entry(nullptr, 0, kPatient, "", kNoteDay), 1);

    // Read back through the database rather than from the dialog, which is gone by now.
    const auto stored = inkpad::readSignatureNote(kPatient, kNoteDay);
    ASSERT_TRUE(stored.has_value());
    const auto signature = inkpad::decodeSignature(*stored);
    ASSERT_TRUE(signature.has_value()) << stored->toStdString();
    EXPECT_EQ(signature->signer, QStringLiteral("DR1"));
    EXPECT_EQ(signature->day, kToday);
    ASSERT_EQ(signature->strokes.size(), 1);
    // The press adds the first point and the two moves one each; the release adds none.
    EXPECT_EQ(signature->strokes.front().size(), 3);
    // Another day of the patient stays unsigned.
    EXPECT_FALSE(inkpad::readSignatureNote(kPatient, kNoteDay + 1).has_value());
}

TEST_F(Inkpad, CancelAndAnEmptyPadStoreNothing)
{
    drive([](QDialog& dialog) {
        drawStroke(dialog.findChild<QWidget*>(QStringLiteral("SignaturePad")), {{5, 5}, {50, 40}});
        dialog.findChild<QPushButton*>(QStringLiteral("2"))->click();
    });
    EXPECT_EQ(m_entry(nullptr, 0, kPatient, nullptr, kNoteDay), 0);
    EXPECT_FALSE(inkpad::readSignatureNote(kPatient, kNoteDay).has_value());

    // OK on an empty pad asks for a signature and stays open; the driver then closes it.
    testsupport::ScriptedBoxes boxes;
    // The answer has to be queued before the click, because the box opens inside it.
    boxes.answer(BoxAnswer::Ok);
    bool stayedOpen = false;
    drive([&](QDialog& dialog) {
        dialog.findChild<QPushButton*>(QStringLiteral("1"))->click();
        // Accepting or rejecting would hide the dialog, so being visible shows that OK did not
        // close it.
        stayedOpen = dialog.isVisible();
    });
    EXPECT_EQ(m_entry(nullptr, 0, kPatient, nullptr, kNoteDay), 0);
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_FALSE(inkpad::readSignatureNote(kPatient, kNoteDay).has_value());
}

TEST_F(Inkpad, SignedNoteShowsWhoSignedAndWhenAndStoresNothing)
{
    Signature s;
    s.signer = QStringLiteral("DR2");
    s.day = kNoteDay;
    s.time = QTime(9, 15, 0);
    s.strokes = {Stroke{{100, 100}, {200, 150}}};
    // Stored directly under DR2, not the logged-in DR1, so the label can be right only if the
    // signer comes from the note.
    ASSERT_EQ(inkpad::addSignatureNote(kPatient, kNoteDay, inkpad::encodeSignature(s)), 0);

    QString shown;
    QString heading;
    // Starts as true so that the check below fails if the driver never ran.
    bool hasOk = true;
    drive([&](QDialog& dialog) {
        shown = dialog.findChild<QLabel*>(QStringLiteral("SignedBy"))->text();
        heading = dialog.findChild<QLabel*>(QStringLiteral("Heading"))->text();
        hasOk = dialog.findChild<QPushButton*>(QStringLiteral("1")) != nullptr;
        dialog.findChild<QPushButton*>(QStringLiteral("2"))->click();
    });
    EXPECT_EQ(m_entry(nullptr, 1, kPatient, "Rivera, Ana M", kNoteDay), 0);
    char date[16] = {};
    PLR_FormatNDate2000(kNoteDay, date);
    EXPECT_EQ(shown, QStringLiteral("Signed by DR2 on %1 at 09:15").arg(QLatin1String(date)));
    EXPECT_TRUE(heading.contains(QStringLiteral("Rivera, Ana M"))) << heading.toStdString();
    EXPECT_FALSE(hasOk);
    EXPECT_EQ(*inkpad::readSignatureNote(kPatient, kNoteDay), inkpad::encodeSignature(s));

    // An older signature note that holds only the signer still names them.
    ASSERT_EQ(inkpad::addSignatureNote(kPatient, kNoteDay + 1, "DR1"), 0);
    // Cleared so that the text of the first run cannot pass for that of the second; the driver is
    // still the same one.
    shown.clear();
    EXPECT_EQ(m_entry(nullptr, 1, kPatient, "", kNoteDay + 1), 0);
    EXPECT_EQ(shown, QStringLiteral("Signed by DR1"));
}

TEST_F(Inkpad, NoteSignedMeanwhileIsNotSignedTwice)
{
    // The note is signed already while the call below says it is not, as when someone else signs
    // after the host has looked.
    ASSERT_EQ(inkpad::addSignatureNote(kPatient, kNoteDay, "DR2"), 0);
    testsupport::ScriptedBoxes boxes;
    boxes.answer(BoxAnswer::Ok);
    drive([](QDialog& dialog) {
        drawStroke(dialog.findChild<QWidget*>(QStringLiteral("SignaturePad")), {{5, 5}, {60, 30}});
        dialog.findChild<QPushButton*>(QStringLiteral("1"))->click();
    });
    EXPECT_EQ(m_entry(nullptr, 0, kPatient, "", kNoteDay), 0);
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.last().kind, platform::BoxKind::Error);
    EXPECT_EQ(*inkpad::readSignatureNote(kPatient, kNoteDay), QByteArray("DR2"));
}

} // namespace
