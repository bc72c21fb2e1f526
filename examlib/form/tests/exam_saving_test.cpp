// The exam form's saving and maintenance against the in-memory host: the save prompt, refresh, the date
// change, deletion, provider, notes, startup options, and the replacing of the exam.
#include "form_fixture.h"

#include "exam_errors.h"
#include "modal.h"
#include "plr.h"
#include "winmsg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>

#include <algorithm>
#include <cstring>
#include <initializer_list>

using namespace formtest;
using platform::BoxAnswer;

namespace {

// Date serial 38047 when kToday is 38051, four days earlier.
// NewExamAsksBeforeLoadingAnExistingDate spells this date out as 03/01/2004 and as "Release 1234
// 38047", so a different offset needs both literals changed too.
constexpr int32_t kPrevious = kToday - 4;

// Tests act through the form's menu items and controls, then look at three places: host.calls for
// the order of service calls, the host's maps for what is stored, and boxes for the messages
// shown. The fixture adds a count of the broadcasts that announce a changed exam.
class SavingTest : public FormTest
{
protected:
    SavingTest()
    {
        // The lambda holds `this`, so the registration must not outlive the fixture; the returned
        // id is kept for the destructor to remove it.
        m_listener = platform::addBroadcastListener([this](uint32_t message, uintptr_t, intptr_t) {
            if (message == RegExamRecMessages())
                ++examChangedMessages;
        });
    }
    ~SavingTest() override
    {
        platform::removeBroadcastListener(m_listener);
        // The modal driver is set through a platform function, not held by the fixture, so one
        // that a test installs would otherwise still answer the dialogs of the next test.
        platform::setModalDriver({});
    }
    // Counts the recorded calls that begin with `prefix`; rfind with position 0 matches at the
    // start alone. "SaveExam" counts one kind of call, while "Save" takes in SaveExam, SaveScore
    // and SaveTmdSymptoms together.
    int count(const std::string& prefix) const
    {
        return static_cast<int>(std::count_if(host.calls.begin(), host.calls.end(),
                                              [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
    }
    // A saved exam of today, loaded on a shown form.
    std::unique_ptr<TClExamForm> savedExamForm()
    {
        // The exam has to be in the host before create(), which loads it; otherwise the form would
        // open on a new exam. The calls made while loading and showing are cleared at the end, so
        // a test sees just those it causes itself.
        host.addExam(kPatient, kToday);
        auto form = create();
        form->show();
        host.calls.clear();
        return form;
    }

    // Starts at 0 for each test, since the framework builds a fresh fixture object every time.
    int examChangedMessages = 0;

private:
    int m_listener = 0;
};

// An unchanged exam must cause neither a write nor a broadcast. One changed value then writes the
// exam and its TMD text, and sends a single broadcast.
TEST_F(SavingTest, SaveWithNothingChangedWritesNothing)
{
    auto form = savedExamForm();
    form->ui.SaveExamMItem->trigger();
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(examChangedMessages, 0);

    form->ui.OverbiteSpin->setValue(4);
    // The value is set on both sides of the page switch, so the control holds 4 when the save
    // runs, whatever the switch put into it.
    form->ui.ExamTabbedNotebook->setCurrentIndex(5);
    form->ui.OverbiteSpin->setValue(4);
    form->ui.SaveExamMItem->trigger();
    // Each entry is the call's name, the patient and the date serial. SaveScore is absent because
    // savedExamForm stores no score for this exam.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"SaveExam 1234 38051", "SaveTmdSymptoms 1234 38051"}));
    EXPECT_EQ(examChangedMessages, 1);
    // The unary plus hands the macro a promoted copy of the field instead of a reference to the
    // field inside the record, and makes a small integer print as a number.
    EXPECT_EQ(+host.exams.at({kPatient, kToday}).overbite, 4);
    EXPECT_FALSE(form->examChanged());
}

// After the first save the new flag must be gone in the form's own copy as well as in the stored
// exam, and the title and the delete command must follow it.
TEST_F(SavingTest, SavingANewExamMakesItASavedOne)
{
    auto form = create();
    form->show();
    ASSERT_TRUE(form->isNewExam());
    EXPECT_FALSE(form->ui.DeleteMItem->isEnabled());
    form->ui.SaveExamMItem->trigger();
    EXPECT_FALSE(form->isNewExam());
    EXPECT_FALSE(form->currentExam().exam.flags & kExamFlagNew);
    EXPECT_FALSE(host.exams.at({kPatient, kToday}).flags & kExamFlagNew);
    EXPECT_FALSE(form->windowTitle().contains(QStringLiteral("(NEW)")));
    EXPECT_TRUE(form->ui.DeleteMItem->isEnabled());
}

// The save runs in a fixed order: exam, score, TMD symptoms. An error ends it at that step with a
// message of its own, and later steps are not called.
TEST_F(SavingTest, FailedSaveStopsAtItsStepAndKeepsTheExamChanged)
{
    struct Case
    {
        const char* slot;
        const char* message;
        std::vector<std::string> written;
    };
    // Each list is one call longer than the one before. The failing call is in it as well, because
    // the host records a call even when it answers with an error.
    const Case cases[] = {
        {"SaveExam", "Error attempting to save exam information (Error No. 42).", {"SaveExam 1234 38051"}},
        {"SaveScore",
         "Error attempting to save score information (Error No. 42).",
         {"SaveExam 1234 38051", "SaveScore 1234 38051"}},
        {"SaveTmdSymptoms",
         "Error attempting to save exam TMD Symptoms (Error No. 42).",
         {"SaveExam 1234 38051", "SaveScore 1234 38051", "SaveTmdSymptoms 1234 38051"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        host.exams.clear(); // what an earlier case wrote
        auto form = create();
        // The score is written straight into the form's record, as calculated and keyed to this
        // exam, so that the save has a score step that can fail.
        form->currentExam().score.patientId = kPatient;
        form->currentExam().score.examDate = kToday;
        form->currentExam().score.status = kScoreCalculated;
        host.calls.clear();
        // Maps a call's name to the error number it returns; 42 reappears in the message text.
        host.failures = {{c.slot, 42}};
        boxes.answer(BoxAnswer::Ok);
        form->ui.SaveExamMItem->trigger();
        EXPECT_EQ(boxes.last().text, QString::fromLatin1(c.message));
        EXPECT_EQ(host.calls, c.written);
        // Holds even where SaveExam itself had succeeded, as in the second and third case: the
        // exam counts as saved once every step went through, so a further save starts again from
        // the first step.
        EXPECT_TRUE(form->isNewExam());
        EXPECT_TRUE(form->examChanged());
        host.failures.clear();
        boxes.answer(BoxAnswer::No); // the close query when the form goes
        form->close();
    }
}

// The stored score begins as calculated. Ticking a box on page 5 alters the exam it was based on,
// so the save must write the score back as outdated and not leave it looking current.
TEST_F(SavingTest, ScoreBecomesOutdatedWhenTheExamChangedAfterTheCalculation)
{
    host.addExam(kPatient, kToday);
    ScoreRecord score{};
    score.patientId = kPatient;
    score.examDate = kToday;
    score.status = kScoreCalculated;
    host.scores[{kPatient, kToday}] = score;
    auto form = create();
    form->ui.ExamTabbedNotebook->setCurrentIndex(5);
    form->ui.CrowdingChk->setChecked(true);
    form->ui.SaveExamMItem->trigger();
    EXPECT_EQ(+host.scores.at({kPatient, kToday}).status, kScoreOutdated);
}

// A new exam brings up the question although no field was touched. No closes with Rejected, Yes
// saves and closes with Accepted, and Cancel leaves the form open.
TEST_F(SavingTest, ClosingANewExamAlwaysAsks)
{
    { // No: closes without writing; the placeholder goes with the form.
        auto form = create();
        form->show();
        boxes.answer(BoxAnswer::No);
        EXPECT_TRUE(form->close());
        EXPECT_EQ(boxes.last().caption, QStringLiteral("Clinical Record"));
        EXPECT_EQ(boxes.last().text,
                  QStringLiteral("A new exam was created.  Do you want to save this exam?"));
        EXPECT_EQ(form->result(), QDialog::Rejected);
    }
    EXPECT_EQ(count("SaveExam"), 0);
    EXPECT_TRUE(host.exams.empty());

    // The same form takes both answers in turn: Cancel must leave it usable enough that a second
    // close asks again.
    auto form = create();
    form->show();
    boxes.answer(BoxAnswer::Cancel);
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    boxes.answer(BoxAnswer::Yes);
    EXPECT_TRUE(form->close());
    EXPECT_EQ(form->result(), QDialog::Accepted);
    // host.calls was not cleared since the first form, so the total of 1 also confirms that
    // neither No nor Cancel wrote the exam.
    EXPECT_EQ(count("SaveExam"), 1);
}

// Choosing Yes does not force the save: 40 is above the limit of 32, so the close is called off,
// nothing is written and the record keeps its old count.
TEST_F(SavingTest, YesWithACountOutOfRangeStays)
{
    auto form = create();
    form->show();
    form->ui.ExamTabbedNotebook->setCurrentIndex(7);
    boxes.answer(BoxAnswer::Ok); // the range message while typing
    form->ui.TotalBleed->setText(QStringLiteral("40"));
    // Answers are used up in the order they are queued: Yes for the save question, then Ok for the
    // range message that follows it.
    boxes.answer(BoxAnswer::Yes).answer(BoxAnswer::Ok);
    EXPECT_FALSE(form->close());
    EXPECT_EQ(boxes.last().text, QStringLiteral("This value must be between 0 and 32."));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(count("SaveExam"), 0);
    // The exam is as it was before the prompt.
    EXPECT_EQ(+form->currentExam().exam.perio.totalBleed, 0);
}

TEST_F(SavingTest, CountThatIsNotANumberAtThePromptRestoresTheExamAndStays)
{
    auto form = savedExamForm();
    form->ui.ExamTabbedNotebook->setCurrentIndex(7);
    boxes.answer(BoxAnswer::Ok);
    form->ui.TotLosGva->setText(QStringLiteral("x"));
    // Copied after the bad text was typed, so the comparison below covers what SaveExitWell does
    // and not what typing did.
    const ExamRecord before = form->currentExam();
    boxes.answer(BoxAnswer::Ok);
    EXPECT_EQ(form->SaveExitWell(), TClExamForm::kStay);
    EXPECT_EQ(boxes.last().text, QStringLiteral("'x' is not a valid integer value"));
    // Compares the whole record byte by byte, so a change in any field shows up, not just one in
    // the count that could not be converted.
    EXPECT_EQ(std::memcmp(&form->currentExam(), &before, sizeof before), 0);
}

// A key pressed in `control` on the form, as the keyboard delivers it.
void pressKey(QWidget* control, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Moves the focus first, so that the control handles the key as the focused one. An event the
    // control ignores is passed on by Qt to its parents, which is how the key can reach the form.
    control->setFocus(Qt::OtherFocusReason);
    // sendEvent runs the handlers before it returns and does not take ownership, so the events can
    // live on the stack.
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(control, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(control, &release);
}

// The form on the screen and active, so that focus and keys behave as for the user.
std::unique_ptr<TClExamForm> activated(std::unique_ptr<TClExamForm> form)
{
    form->activateWindow();
    // activateWindow is a request to the window system; this call makes the window active for Qt
    // itself, and processEvents then delivers what is pending. In an inactive window setFocus
    // would not give the control the keyboard focus.
    QApplication::setActiveWindow(form.get());
    QApplication::processEvents();
    return form;
}

// A QDialog normally rejects itself on Escape, which here would put an unfinished exam at risk.
// The key is tried on the form and on several kinds of control, as each may handle or ignore it
// differently.
TEST_F(SavingTest, EscapeDoesNothingOnTheFormAndRejectStillAsks)
{
    auto form = activated(savedExamForm());
    form->ui.ExamTabbedNotebook->setCurrentIndex(5);
    for (QWidget* control :
         std::initializer_list<QWidget*>{form.get(), form->ui.ExamType, form->ui.SpacingChk,
                                         form->ui.OverbiteSpin, form->ui.TxNotesMemo}) {
        SCOPED_TRACE(control->objectName().toStdString());
        pressKey(control, Qt::Key_Escape);
        EXPECT_TRUE(form->isVisible());
    }
    EXPECT_EQ(boxes.count(), 0u);
    EXPECT_TRUE(host.calls.empty());

    // Ending the dialog by program still runs the close query: unchanged, so no question, closed.
    form->reject();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(boxes.count(), 0u);
}

// A QDialog normally turns Return in a field into a click on its default button, which would open
// the notes editor while the user is typing. The fields must therefore swallow it, yet the focused
// button must still react.
TEST_F(SavingTest, ReturnInAFieldOpensNothingButClicksAFocusedButton)
{
    auto form = activated(savedExamForm());
    EXPECT_FALSE(form->ui.TxEditBtn->isDefault());
    struct Case
    {
        int page;
        QWidget* control;
    };
    const Case cases[] = {
        {4, form->ui.SofTisAberLoc}, // a line edit
        {0, form->ui.ExamType},      // a combo of the header
        {5, form->ui.SpacingChk},    // a check box
        {5, form->ui.OverbiteSpin},  // a spin editor
        {0, form->ui.MaxAntDen},     // a combo of a page
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control->objectName().toStdString());
        // The page has to be showing before a control on it can take the focus; the header's combo
        // is tried with page 0.
        form->ui.ExamTabbedNotebook->setCurrentIndex(c.page);
        for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter)})
            pressKey(c.control, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_TRUE(host.calls.empty());
        EXPECT_TRUE(form->isVisible());
    }
    EXPECT_EQ(boxes.count(), 0u);

    // The button itself, when it has the focus, takes Return as a click.
    pressKey(form->ui.TxEditBtn, Qt::Key_Return);
    // Exactly one entry: the press and release sent by pressKey together make one click, not two.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"EditClinicalNotes 1234 38051"}));
}

// The memo shows a line break as one character but it is stored as CR LF, two bytes, so the limit
// of 3999 has to be measured on the stored form. Measured on the shown text, a memo with many
// breaks would be accepted and then lose its end on saving.
TEST_F(SavingTest, TmdMemoFilledWithLineBreaksStoresEveryCharacterItHolds)
{
    struct Case
    {
        const char* name;
        QString typed;
        bool keptWhole;
    };
    const QString line = QStringLiteral("pain on opening\n");
    // In the second case the extra break costs two bytes, 3999 + 2 = 4001, so it is cut. The third
    // has 400 lines of 16 characters, 6400 shown and 6800 stored. The fourth exceeds the limit
    // without breaks.
    const Case cases[] = {
        {"exactly the limit as stored", QStringLiteral("x\n").repeated(1333), true}, // 2666 + 1333 = 3999
        {"one more line break", QStringLiteral("x\n").repeated(1333) + QLatin1Char('\n'), false},
        {"far beyond, many breaks", line.repeated(400), false},
        {"no breaks", QString(4100, QLatin1Char('y')), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.exams.clear();
        host.tmd.clear();
        auto form = savedExamForm();
        form->ui.ExamTabbedNotebook->setCurrentIndex(3);
        form->ui.TMDSymptomsMemo->setPlainText(c.typed);
        const QString held = form->ui.TMDSymptomsMemo->toPlainText();
        EXPECT_EQ(held == c.typed, c.keptWhole);
        // Builds the text expected in the store from what the memo really held, so the same checks
        // serve both the whole and the shortened texts.
        QString stored = held;
        stored.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
        EXPECT_LE(stored.size(), 3999);
        // Shortening may take text off the end, but must not drop or alter anything before the
        // cut.
        EXPECT_TRUE(c.typed.startsWith(held));
        form->ui.SaveExamMItem->trigger();
        EXPECT_EQ(QString::fromLatin1(host.tmd.at({kPatient, kToday}).c_str()), stored);
    }
}

// Memo texts another program stored with bare LF line breaks: one that fits its field is shown whole and
// saved whole, unchanged or edited; an edited text stores CR LF breaks when it then still fits.
TEST_F(SavingTest, MemoWithBareLineFeedsIsShownAndSavedWhole)
{
    // 3,999 bytes: 99 lines of 39 letters and a bare LF, then 39 letters.
    const std::string line = std::string(39, 'p') + "\n";
    // 99 lines of 40 bytes plus 39 make 3960 + 39 = 3999. With CR LF breaks the same text would
    // need 99 bytes more, 4098, and not fit; this is why its bare line feeds have to be kept.
    std::string full;
    for (int i = 0; i < 99; ++i)
        full += line;
    full += std::string(39, 'q');
    ASSERT_EQ(full.size(), 3999u);
    struct Case
    {
        const char* name;
        std::string stored;
        // The memo's text replaced by the user (empty: left as it is).
        QString edited;
        std::string saved;
    };
    // The second case swaps the last letter and stays at 3999 bytes, so the edit is kept. The
    // third would be 4000 bytes; the added Z is dropped and the stored text comes out unchanged.
    // The short text has room for CR LF and changes to it once edited.
    const Case cases[] = {
        {"3,999 bytes, left as stored", full, {}, full},
        {"3,999 bytes, its last letter changed", full,
         QString::fromStdString(full).chopped(1) + QLatin1Char('Z'), full.substr(0, 3998) + "Z"},
        {"3,999 bytes, a letter typed beyond the limit", full,
         QString::fromStdString(full) + QLatin1Char('Z'), full},
        {"short, edited: CR LF breaks from then on", "pain\nclicking", QStringLiteral("pain\nclicking\nnone"),
         "pain\r\nclicking\r\nnone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.exams.clear();
        host.tmd.clear();
        host.notes.clear();
        // Both texts must be in the host before savedExamForm creates the form, as they are read
        // while the exam loads.
        host.tmd[{kPatient, kToday}] = c.stored;
        host.notes[{kPatient, kToday}] = full;
        auto form = savedExamForm();
        EXPECT_EQ(form->ui.TMDSymptomsMemo->toPlainText().toStdString(), c.stored);
        EXPECT_EQ(form->ui.TxNotesMemo->toPlainText().toStdString(), full);
        // Loading a text with unusual breaks must not count as an edit, or merely opening such an
        // exam would bring up the save question.
        EXPECT_FALSE(form->examChanged());

        form->ui.ExamTabbedNotebook->setCurrentIndex(3);
        if (!c.edited.isEmpty())
            form->ui.TMDSymptomsMemo->setPlainText(c.edited);
        ASSERT_TRUE(form->ui.ExamTabbedNotebook->requestPage(5)); // the page left is gathered
        // A change on another page makes the save write in the case where the memo was left alone;
        // with nothing changed the save would write nothing, and the TMD text would not be put to
        // the test.
        form->ui.OverbiteSpin->setValue(form->ui.OverbiteSpin->value() + 1);
        form->ui.SaveExamMItem->trigger();
        EXPECT_EQ(host.tmd.at({kPatient, kToday}), c.saved);
        EXPECT_FALSE(form->examChanged());
    }
    // No case shows a message, not even the one whose extra letter is dropped.
    EXPECT_EQ(boxes.count(), 0u);
}

// Exam, score and TMD text are stored separately under the same patient and date, so a date change
// has to move all three. Today's date must be free for it, since one patient has at most one exam
// per date.
TEST_F(SavingTest, ChangeToTodayMovesTheExamOrRefusesWhenTodayHasOne)
{
    host.addExam(kPatient, kPrevious);
    host.tmd[{kPatient, kPrevious}] = "symptoms";
    ScoreRecord score{};
    score.patientId = kPatient;
    score.examDate = kPrevious;
    score.status = kScoreCalculated;
    host.scores[{kPatient, kPrevious}] = score;
    auto form = create(kPatient, kPrevious);
    ASSERT_TRUE(form->ui.ChangeTodayMItem->isEnabled());
    host.calls.clear();
    boxes.answer(BoxAnswer::Yes);
    form->ui.ChangeTodayMItem->trigger();
    EXPECT_EQ(boxes.last().caption, QStringLiteral("Confirm"));
    // Checks both keys: the exam must have left the old date as well as arrived at the new one, or
    // it would exist twice.
    EXPECT_EQ(host.exams.count({kPatient, kPrevious}), 0u);
    EXPECT_EQ(host.exams.count({kPatient, kToday}), 1u);
    EXPECT_EQ(host.scores.count({kPatient, kToday}), 1u);
    EXPECT_EQ(host.tmd.at({kPatient, kToday}), "symptoms");
    EXPECT_EQ(form->currentExam().filedDate, kToday);
    EXPECT_EQ(form->ui.EndDateLb->text(), QStringLiteral("03/05/2004"));
    EXPECT_FALSE(form->ui.ChangeTodayMItem->isEnabled()); // dated today now

    // Another exam of the patient, while today has one: nothing is written.
    host.addExam(kPatient, kPrevious - 10);
    auto older = create(kPatient, kPrevious - 10);
    host.calls.clear();
    // Yes confirms the change; Ok then dismisses the refusal.
    boxes.answer(BoxAnswer::Yes).answer(BoxAnswer::Ok);
    older->ui.ChangeTodayMItem->trigger();
    EXPECT_EQ(boxes.last().text,
              QStringLiteral("An exam already exists for this date.  An exam date cannot be "
                             "changed to a date on which the patient already has an existing "
                             "exam."));
    EXPECT_EQ(count("Save"), 0);
}

// The steps chosen to fail come after SaveExam, so the exam has already been written when the
// error arrives. It must be put back under the old date, in the host and in the form's record,
// with the score and the TMD text still there.
TEST_F(SavingTest, FailedChangeToTodayLeavesTheStoreAsItWas)
{
    host.addExam(kPatient, kPrevious);
    ScoreRecord score{};
    score.patientId = kPatient;
    score.examDate = kPrevious;
    score.status = kScoreCalculated;
    host.scores[{kPatient, kPrevious}] = score;
    host.tmd[{kPatient, kPrevious}] = "symptoms";
    struct Case
    {
        const char* slot;
        const char* message;
    };
    for (const Case c :
         {Case{"SaveScore", "Error attempting to save score information (Error No. 42).  No change "
                            "was made."},
          Case{"SaveTmdSymptoms", "Error attempting to save exam TMD Symptoms (Error No. 42).  No "
                                  "change was made."}}) {
        SCOPED_TRACE(c.slot);
        auto form = create(kPatient, kPrevious);
        host.failures = {{c.slot, 42}};
        boxes.answer(BoxAnswer::Yes).answer(BoxAnswer::Ok);
        form->ui.ChangeTodayMItem->trigger();
        EXPECT_EQ(boxes.last().text, QString::fromLatin1(c.message));
        // What the failed save had moved is back under the old date.
        EXPECT_EQ(host.exams.count({kPatient, kToday}), 0u);
        EXPECT_EQ(host.exams.count({kPatient, kPrevious}), 1u);
        EXPECT_EQ(host.scores.count({kPatient, kToday}), 0u);
        EXPECT_EQ(host.scores.count({kPatient, kPrevious}), 1u);
        EXPECT_EQ(host.tmd.at({kPatient, kPrevious}), "symptoms");
        EXPECT_EQ(form->currentExam().exam.examDate, kPrevious);
        EXPECT_EQ(form->currentExam().filedDate, kPrevious);
        // Removed before the next pass, so that each pass fails at one step alone.
        host.failures.clear();
        form->reject(); // unchanged: closes without a question
    }
}

// Two separate reasons disable the command: the exam is already dated today, or it has a start
// date later than today.
TEST_F(SavingTest, ChangeToTodayIsDisabledOnTheExamDayAndBeforeTheStart)
{
    auto today = savedExamForm();
    EXPECT_FALSE(today->ui.ChangeTodayMItem->isEnabled());
    StoredExam& future = host.addExam(kPatient, kPrevious);
    // addExam returns a reference to the stored exam, so this changes the host's copy; it has to
    // happen before create() loads it.
    future.startDate = kToday + 1;
    auto form = create(kPatient, kPrevious);
    EXPECT_FALSE(form->ui.ChangeTodayMItem->isEnabled());
}

// The stored exam draws on perio data from 100 days ago. Refresh finds an exam from 2 days ago,
// takes over its date and clears the considered mark, so that the user looks at the new data.
// Nothing is saved by this; the exam is just marked as changed.
TEST_F(SavingTest, RefreshWithANewerFullPerioExamUnconsidersPerio)
{
    StoredExam& stored = host.addExam(kPatient, kToday);
    stored.considered[7] = kBoolTrue;
    stored.perio.plaqueStatus = 2;
    stored.perio.pocketDepthStatus = 2;
    stored.perio.perioDate = kToday - 100;
    stored.zeroVerified = kBoolTrue;
    auto form = create();
    ASSERT_TRUE(form->ui.PerioChk->isChecked());
    // Set after the form was created, so the newer perio exam first turns up at the refresh and
    // not during loading.
    host.perio.perioDate = kToday - 2;
    host.perio.plaque[0] = kBoolTrue;
    boxes.answer(BoxAnswer::Ok);
    form->ui.RefreshMItem->trigger();
    EXPECT_EQ(boxes.last().caption, QStringLiteral("Information"));
    EXPECT_EQ(boxes.last().text,
              QStringLiteral(
                  "A new (or more recent) 'Recent Full Perio Exam' was found.  All data will now come from "
                  "this perio exam.  The Perio Summary's 'Considered' checkbox has been unchecked, to "
                  "allow you to review the new data."));
    EXPECT_FALSE(form->ui.PerioChk->isChecked());
    EXPECT_EQ(+form->currentExam().exam.perio.perioDate, kToday - 2);
    EXPECT_EQ(+form->currentExam().exam.zeroVerified, kBoolTrue);
    EXPECT_TRUE(form->examChanged());
    EXPECT_EQ(count("Save"), 0);
}

// Here the host has no full perio exam, so the page stays tied to the exam's own values. Pocket
// depth has a value, 3, and its status goes from 2 to 1; the plaque status stays 2. The same
// refresh also brings in the restorative counts.
TEST_F(SavingTest, RefreshOfAConsideredPerioPageSetsTheStatusesFromTheData)
{
    StoredExam& stored = host.addExam(kPatient, kToday);
    stored.considered[7] = kBoolTrue;
    stored.perio.plaqueStatus = 2;
    stored.perio.pocketDepthStatus = 2;
    auto form = create();
    host.perioResult = kServiceNoRecord;
    host.restorative.counts[kSurfCaries] = 4;
    form->currentExam().exam.perio.pocketDepth = 3;
    form->ui.RefreshMItem->trigger();
    EXPECT_EQ(+form->currentExam().exam.perio.pocketDepthStatus, 1);
    EXPECT_EQ(+form->currentExam().exam.perio.plaqueStatus, 2);
    // The host's count under kSurfCaries arrives at index 16 of the exam's array; the two arrays
    // are numbered differently.
    EXPECT_EQ(+form->currentExam().exam.restorativeCounts[16], 4);
}

// Deleting starts the form over in the mode the run began with. The previous exam's overbite of 7
// acts as a marker: had the newly chosen mode been applied, 7 would be carried over instead of the
// 2 of an all new exam.
TEST_F(SavingTest, DeleteReinitialisesWithTheStartupModeOfTheRun)
{
    setSetting("DWIscorecard", 1);
    host.addExam(kPatient, kToday);
    StoredExam& previous = host.addExam(kPatient, kPrevious, kExamFlagComplete | kExamFlagIndexComplete);
    previous.overbite = 7;
    auto form = create();
    // The option chosen now applies from the next start, not to this run's reinitialisation.
    form->ui.StartupNewPrevMItem->trigger();
    // The fallback passed here is 0, so reading 1 shows that the choice was really written to the
    // settings at once.
    EXPECT_EQ(PLR_GetPrivateProfileInt("CLINICALRECORD", "StartupMode", 0, "PELLARA"), 1);
    EXPECT_TRUE(form->ui.StartupNewPrevMItem->isChecked());
    EXPECT_FALSE(form->ui.StartupNewMItem->isChecked());

    boxes.answer(BoxAnswer::Yes);
    form->ui.DeleteMItem->trigger();
    EXPECT_EQ(boxes.last().caption, QStringLiteral("Confirm"));
    EXPECT_EQ(
        boxes.last().text,
        QStringLiteral("Are you sure you want to delete this exam?  ALL Clinical Record exam data and "
                       "associated Zevara Zazadoru Zaduv data will be deleted.  (The Clinical Record module "
                       "will be reinitialized as if you just entered the module from Chart.)"));
    EXPECT_EQ(examChangedMessages, 1);
    EXPECT_TRUE(form->isNewExam());
    EXPECT_EQ(+form->currentExam().exam.overbite, 2); // all new, not the previous exam's 7
    EXPECT_EQ(form->ui.ExamTabbedNotebook->currentIndex(), 0);
}

// Error 101 has a message of its own for an exam that is not there; another number, such as 42,
// gets the general one. After either, the form still holds the saved exam.
TEST_F(SavingTest, DeleteFailuresSayWhy)
{
    auto form = savedExamForm();
    host.failures["DeleteExam"] = 101;
    boxes.answer(BoxAnswer::Yes).answer(BoxAnswer::Ok);
    form->ui.DeleteMItem->trigger();
    EXPECT_EQ(boxes.last().text, QStringLiteral("Could not find exam to delete."));
    host.failures["DeleteExam"] = 42;
    boxes.answer(BoxAnswer::Yes).answer(BoxAnswer::Ok);
    form->ui.DeleteMItem->trigger();
    EXPECT_EQ(boxes.last().text, QStringLiteral("Error deleting exam."));
    EXPECT_FALSE(form->isNewExam());
}

// The exam takes the chosen provider at once. The score takes it when it has been calculated;
// otherwise it keeps its DDS1.
TEST_F(SavingTest, ProviderChoiceReachesTheScoreOnlyOnceCalculated)
{
    ProviderBlock other{};
    setText(other.providerId, "HYG2");
    host.providers["HYG2"] = other;
    host.chosenProvider = "HYG2";
    for (const int16_t status : {kScoreNotCalculated, kScoreCalculated}) {
        auto form = create();
        form->currentExam().score.status = status;
        setText(form->currentExam().score.providerId, "DDS1");
        form->ui.ProviderMItem->trigger();
        EXPECT_EQ(textOf(form->currentExam().exam.providerId), "HYG2");
        EXPECT_TRUE(form->windowTitle().contains(QStringLiteral("[HYG2]")));
        // Uses the status as a truth value, which relies on kScoreNotCalculated being 0.
        EXPECT_EQ(textOf(form->currentExam().score.providerId), status ? "HYG2" : "DDS1");
        boxes.answer(BoxAnswer::No);
        form->close();
    }
}

TEST_F(SavingTest, ClinicalNotesAreReadBackAfterTheEditor)
{
    auto form = savedExamForm();
    form->ui.TxEditBtn->click();
    // front() is the first call since savedExamForm cleared the list: the editor runs first, and
    // the notes are read back after it.
    EXPECT_EQ(host.calls.front(), "EditClinicalNotes 1234 38051");
    EXPECT_EQ(form->ui.TxNotesMemo->toPlainText(), QStringLiteral("edited note"));
    EXPECT_TRUE(form->examChanged());
}

// The notes command refreshes the memo while the exam type chosen in the header has not been saved
// yet. The choice must survive that and still reach the store with the next save.
TEST_F(SavingTest, HeaderChoicesSurviveTheNotesCommand)
{
    auto form = savedExamForm();
    ASSERT_EQ(form->ui.ExamType->currentIndex(), 0);
    form->ui.ExamType->setCurrentIndex(1); // "Recall"
    form->ui.VeiwEditNotesMItem->trigger();
    EXPECT_EQ(form->ui.ExamType->currentText(), QStringLiteral("Recall"));
    EXPECT_EQ(form->ui.TxNotesMemo->toPlainText(), QStringLiteral("edited note"));
    form->ui.SaveExamMItem->trigger();
    EXPECT_EQ(host.exams.at({kPatient, kToday}).examType, 1);
}

// A patient of 0 means the current one and a date of 0 means none given. The result is 0 when the
// switch is refused and 255 otherwise, including when there was nothing to do.
TEST_F(SavingTest, SwitchPatientFollowsTheHost)
{
    host.addPatient(5678);
    host.addExam(kPatient, kPrevious);
    auto form = savedExamForm();

    EXPECT_EQ(form->SwitchPatient(0, kPatient, 0), 255); // same patient, no date: nothing to do
    EXPECT_TRUE(host.calls.empty());

    EXPECT_EQ(form->SwitchPatient(0, 0, kPrevious), 255); // the current patient's exam of that date
    EXPECT_EQ(form->currentExam().exam.examDate, kPrevious);
    EXPECT_FALSE(form->isNewExam());

    // A dialog open over the form: refused with the reason.
    QDialog dialog(form.get());
    // show() returns at once, unlike exec(), so the modal dialog blocks the form while the test
    // goes on calling it.
    dialog.setModal(true);
    dialog.show();
    boxes.answer(BoxAnswer::Ok);
    EXPECT_EQ(form->SwitchPatient(1, 5678, 0), 0);
    EXPECT_TRUE(boxes.last().text.startsWith(
        QStringLiteral("The Clinical Record window must be enabled/active to change patients")));
    boxes.answer(BoxAnswer::Ok);
    EXPECT_EQ(form->SwitchPatient(1, 0, kToday), 0);
    EXPECT_TRUE(boxes.last().text.startsWith(
        QStringLiteral("The Clinical Record window must be enabled/active to change to another exam")));
    // Only a focus request: the index window is asked, and there is none.
    boxes.answer(BoxAnswer::Ok);
    EXPECT_EQ(form->SwitchPatient(1, 0, 0), 0);
    EXPECT_EQ(boxes.last().text,
              QStringLiteral("Error, unable to switch to the Clinical Record or Zevara Zazadoru Zaduv."));
    dialog.close();

    // The user keeps the changed exam: the chart's patient is not taken.
    form->ui.ExamTabbedNotebook->setCurrentIndex(5);
    form->ui.SpacingChk->setChecked(true);
    // Cancel answers the save question about the changed exam; Ok dismisses the notice that the
    // patient stayed the same.
    boxes.answer(BoxAnswer::Cancel).answer(BoxAnswer::Ok);
    EXPECT_EQ(form->SwitchPatient(1, 5678, 0), 0);
    EXPECT_TRUE(boxes.last().text.startsWith(
        QStringLiteral("The patient in the Clinical Record was not changed to match the Pellara Chart.")));
    EXPECT_EQ(form->currentExam().exam.patientId, kPatient);

    // No gives up the change, and the switch goes through. Patient 5678 was added without an exam,
    // so the form ends up with a new one.
    boxes.answer(BoxAnswer::No);
    EXPECT_EQ(form->SwitchPatient(1, 5678, 0), 255);
    EXPECT_EQ(form->currentExam().exam.patientId, 5678);
    EXPECT_TRUE(form->isNewExam());
}

// 9999 was never added to the host, so the read fails after the form has begun to switch. The
// specific message comes before the general one, and the form closes. The result is still 255, so
// that value alone does not tell that the patient was loaded.
TEST_F(SavingTest, SwitchThatCannotLoadClosesTheForm)
{
    auto form = savedExamForm();
    boxes.answer(BoxAnswer::Ok).answer(BoxAnswer::Ok);
    EXPECT_EQ(form->SwitchPatient(0, 9999, 0), 255); // no such patient
    EXPECT_EQ(boxes.shown()[0].text, QStringLiteral("Error reading patient information."));
    EXPECT_EQ(boxes.shown()[1].text, QStringLiteral("Error in initializing Clinical Record data."));
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->currentExam().exam.patientId, kPatient); // the kept exam is back for the destroy step
}

TEST_F(SavingTest, NewExamAsksBeforeLoadingAnExistingDate)
{
    host.addExam(kPatient, kPrevious);
    auto form = savedExamForm();
    // The driver stands in for the user at a modal dialog: it fills in the date, presses OK and
    // supplies the dialog's result. It finds the controls by object name, so renaming them breaks
    // this test. It stays installed for both commands below.
    platform::setModalDriver([](QDialog& dialog) {
        auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("DateEdit"));
        edit->setText(QStringLiteral("03/01/2004"));
        dialog.findChild<QAbstractButton*>(QStringLiteral("OKBtn"))->click();
        return int(QDialog::Accepted);
    });
    boxes.answer(BoxAnswer::Cancel);
    form->ui.NewExam1->trigger();
    EXPECT_EQ(boxes.last().text, QStringLiteral("This exam already exists.  Select 'OK' to load this exam."));
    EXPECT_EQ(form->currentExam().exam.examDate, kToday);
    EXPECT_EQ(count("Release 1234 38047"), 1); // the reservation taken for the question is given back

    // The second command meets the same existing date; this time Ok loads that exam instead of
    // creating a new one.
    boxes.answer(BoxAnswer::Ok);
    form->ui.NewPrevMItem->trigger();
    EXPECT_EQ(form->currentExam().exam.examDate, kPrevious);
    EXPECT_FALSE(form->isNewExam());
}

// The list of exams comes before the save question, so backing out of the list costs the user
// nothing. The question is asked once an exam has really been chosen.
TEST_F(SavingTest, OpenExistingExamCancelledDoesNothing)
{
    host.addExam(kPatient, kPrevious);
    auto form = savedExamForm();
    form->ui.ExamTabbedNotebook->setCurrentIndex(5);
    form->ui.SpacingChk->setChecked(true); // changed, yet no save prompt when the list is cancelled
    // A date of 0 is how the host reports that no exam was picked.
    host.chosenExamDate = 0;
    form->ui.LoadExam1->trigger();
    EXPECT_EQ(boxes.count(), 0u);
    EXPECT_EQ(form->currentExam().exam.examDate, kToday);

    host.chosenExamDate = kPrevious;
    boxes.answer(BoxAnswer::No);
    form->ui.LoadExam1->trigger();
    EXPECT_EQ(form->currentExam().exam.examDate, kPrevious);
    // The form was on page 5; loading another exam returns it to the first page.
    EXPECT_EQ(form->ui.ExamTabbedNotebook->currentIndex(), 0);
}

} // namespace
