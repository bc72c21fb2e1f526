// The exam form's pages: record <-> controls round trips and the page rules.
#include "form_fixture.h"

#include "exam_codes.h"
#include "exam_errors.h"
#include "ui_colours.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>

#include <cstring>

using namespace formtest;
using platform::BoxAnswer;

namespace {

// Checks the form's pages by moving data both ways between an exam record and the controls.
// UpdateControls shows a record on a page's controls, GatherPage reads the controls back into a
// record, and PageChange gathers the page being left and can refuse to leave it. The fixture
// member form is built anew for each test, so nothing carries over between tests, though cases
// looped inside one test share it. Tests that depend on page rules first edit currentExam(), then
// call showPage, then work the controls. An answer for an expected message box is queued with
// boxes.answer before the action that opens it.
class PagesTest : public FormTest
{
protected:
    // A form on a new exam of today, its page controls ready for the user.
    std::unique_ptr<TClExamForm> form = create();

    // Looks the control up by its object name and its type together; a name that does not exist,
    // or one of another type, gives null.
    template <typename T> T* control(const char* name) { return form->findChild<T*>(QLatin1String(name)); }
    // click() toggles the box and emits clicked as a user's click would, and does nothing on a
    // disabled box; setChecked would not emit clicked.
    void click(QCheckBox* box) { box->click(); }
    // setText emits textChanged, which is enough to run the form's check while typing: the range
    // tests below get their message from this call alone.
    void typeInto(QLineEdit* edit, const QString& text) { edit->setText(text); }
    void choose(QComboBox* combo, int index)
    {
        combo->setCurrentIndex(index);
        // Qt emits activated only for a choice made by the user, so setCurrentIndex alone would
        // not look like one; the signal is sent by hand after the index is in place.
        emit combo->activated(index);
    }
    // Shows the page with its rules as the notebook does after a page change.
    void showPage(int page)
    {
        form->ui.ExamTabbedNotebook->setCurrentIndex(page);
        // The controls are refilled from the current exam here, so a test must change the record
        // before calling showPage; control changes not yet gathered are replaced by the record's
        // values.
        form->UpdateControls(form->currentExam(), page);
        form->SetAllTabsConsidered();
    }
};

// Every field that a gather writes, filled with values the controls can show.
ExamRecord filledRecord()
{
    ExamRecord r;
    // Gives the fields not set below the same cleared values that the round trip's receiving
    // record starts with; the two are later compared byte by byte.
    ClearExamRecord(r);
    setText(r.header.medicalAlert, "Penicillin");
    StoredExam& e = r.exam;
    e.examType = 2;
    for (int i = 0; i < 8; ++i)
        e.considered[i] = i % 2 ? kBoolTrue : 0;
    // Runs through the pain choices 0 to 4 again and again: entry 4 gets choice 4, entry 5 starts
    // over at 0 and entry 11 gets 1.
    for (int i = 0; i < 12; ++i)
        e.pain[i] = EncodePain(i % 5);
    for (int i = 0; i < 4; ++i) {
        e.oralPath[i].present = kBoolTrue;
        e.oralPath[i].biopsy = i % 2 ? kBoolTrue : 0;
        e.oralPath[i].morbidity = EncodeLevel(i);
    }
    e.opToothRelated = kBoolTrue;
    e.unerupted = 3;
    e.unerupted3M = 1;
    e.intramural[1].state = 1;
    setText(e.intramural[1].note, "at night");
    // Must be the largest state among the intramural entries, here the 1 set above, just as the
    // extramural value below must be 2. A gather computes both itself, so other values here would
    // fail the comparison.
    e.intramuralHighest = 1;
    e.extramural[1].state = 2;
    setText(e.extramural[1].note, "daily");
    e.extramuralHighest = 2;
    setText(e.tmdDiagnosis, "TP");
    // Line ends are CR LF in the record, while a Qt text edit hands back plain LF. The round trip
    // therefore also proves that the gather puts the CR back.
    setText(r.tmdSymptoms, "clicking\r\nwhen chewing");
    for (int i = 0; i < 24; i += 3)
        e.cosmetic[i] = kBoolTrue;
    for (int i = 0; i < 4; ++i)
        e.stains[i] = static_cast<int16_t>(i);
    setText(e.softTissueAber, "TD");
    setText(e.softTissueAberLoc, "palate");
    setText(e.skeletalAber, "NT");
    setText(e.skeletalAberLoc, "mandible");
    e.malFuncPat = 'G';
    e.malFuncPro = 'F';
    e.malAestPat = 'P';
    e.malAestPro = ' ';
    e.classification = 3;
    // A negative value, so that the sign has to survive the spin box and the gather.
    e.overbite = -3;
    e.overjet = 4;
    e.crowding = kBoolTrue;
    e.crossbite = 2;
    e.archLength = 1;
    // Gives the 25 counts the distinct values 1 to 25, so a count shown from one entry and
    // gathered into another breaks the comparison.
    for (int i = 0; i < 25; ++i)
        e.restorativeCounts[i] = static_cast<int16_t>(i + 1);
    e.zeroVerified = kBoolTrue;
    e.perio.plaque[0] = kBoolTrue;
    e.perio.plaque[3] = kBoolTrue;
    for (int i = 0; i < 4; ++i) {
        // Bone loss runs 3, 2, 1, 0 while mobility runs 0, 1, 2, 3, so the two sets differ in each
        // quadrant and cannot be swapped unnoticed.
        e.perio.boneLoss[i] = static_cast<int16_t>(3 - i);
        e.perio.mobility[i] = static_cast<int16_t>(i);
    }
    // 32 is the highest bleeding count the range check accepts, so showing it opens no message
    // box.
    e.perio.totalBleed = 32;
    e.perio.pocketDepth = 999;
    e.perio.attachmentLoss = 7;
    // Status 1 is "Present", which agrees with the plaque boxes and the pocket depth set above.
    // The page derives these statuses from such findings, so a contradicting value might not come
    // back unchanged.
    e.perio.plaqueStatus = 1;
    e.perio.pocketDepthStatus = 1;
    setText(r.clinicalNote, "first line\r\nsecond line");
    return r;
}

TEST_F(PagesTest, FilledAndClearedRecordsSurviveARoundTrip)
{
    ExamRecord cleared;
    ClearExamRecord(cleared);
    // The cleared record goes second, onto controls still holding the filled one, so showing it
    // must also empty what the first pass left behind.
    for (const ExamRecord& original : {filledRecord(), cleared}) {
        // UpdateControls takes the record by reference and may write to it, so it works on a copy
        // and the original stays available for comparison.
        ExamRecord shown = original;
        form->UpdateControls(shown, kPageAll);
        ExamRecord gathered;
        ClearExamRecord(gathered);
        form->GatherPage(gathered, kPageAll);
        // The first comparison proves that the controls carried the whole record; the second, that
        // showing the record did not alter it.
        EXPECT_EQ(std::memcmp(&gathered, &shown, sizeof shown), 0);
        EXPECT_EQ(std::memcmp(&shown, &original, sizeof shown), 0);
    }
}

TEST_F(PagesTest, ClearedRecordShowsNoneEverywhere)
{
    ExamRecord r;
    ClearExamRecord(r);
    form->UpdateControls(r, kPageAll);
    for (const char* name :
         {"MaxPosDen", "ManAntMyo", "OPDevlMrbd", "MaxAStains", "MalFuncPat", "BLosManLQd", "CrossbiteCombo"})
        EXPECT_EQ(control<QComboBox>(name)->currentIndex(), 0) << name;
    EXPECT_EQ(form->ui.TMDDiagnosis->itemIndex(), 0);
    EXPECT_EQ(form->ui.SofTisAber->currentText(), QStringLiteral("Not Present"));
    EXPECT_EQ(form->ui.ExamType->currentText(), QStringLiteral("Initial"));
    EXPECT_EQ(form->ui.PlaqueStatus->currentText(), QStringLiteral("Unknown"));
    EXPECT_EQ(form->ui.PckDepth4Status->currentText(), QStringLiteral("Unknown"));
    // A radio group with no choice reports -1, unlike the combos above, whose entry 0 stands for
    // none.
    EXPECT_EQ(form->ui.ClassifGrp->itemIndex(), -1);
    EXPECT_TRUE(control<QRadioButton>("ChewGumNoCM")->isChecked());
    EXPECT_EQ(form->ui.SurfCaries->text(), QStringLiteral("0"));
}

TEST_F(PagesTest, CodesOutsideTheirValuesShowAsNone)
{
    ExamRecord r;
    ClearExamRecord(r);
    r.exam.pain[0] = PainCode{'L', 'X'};
    setText(r.exam.tmdDiagnosis, "XX");
    // Habit states run from 0 to 2, so 5 matches none of a row's three buttons and the row has to
    // fall back to its "NoCM" button.
    r.exam.intramural[0].state = 5;
    form->UpdateControls(r, kPageAll);
    EXPECT_EQ(form->ui.MaxPosDen->currentIndex(), 0);
    EXPECT_EQ(form->ui.TMDDiagnosis->itemIndex(), 0);
    EXPECT_TRUE(control<QRadioButton>("ClenchTeethNoCM")->isChecked());
    // The highest state stays 0: the invalid 5 must not be carried into it. The unary plus makes
    // an int copy, so EXPECT_EQ does not bind a reference to the record's own field.
    EXPECT_EQ(+r.exam.intramuralHighest, 0);
}

TEST_F(PagesTest, GatheringHabitsComputesTheHighestStates)
{
    // "CM" stands for state 2 and "PforCM" for state 1. With the other rows untouched, the
    // extramural highest becomes 2 and the intramural highest 1.
    control<QRadioButton>("PipeCM")->setChecked(true);
    control<QRadioButton>("BiteCheekPforCM")->setChecked(true);
    ExamRecord& r = form->currentExam();
    form->GatherPage(r, 2);
    EXPECT_EQ(+r.exam.extramuralHighest, 2);
    EXPECT_EQ(+r.exam.intramuralHighest, 1);
    EXPECT_EQ(+r.exam.extramural[1].state, 2);
}

// Every habit row: its entry shows on the row's own buttons and note, comes back from them, and the
// row follows the page's enabling; the note takes at most 20 characters.
TEST_F(PagesTest, EveryHabitRowShowsGathersAndEnablesItsOwnControls)
{
    struct Row
    {
        const char* name;
        bool intramural;
        int index;
    };
    // The index is the row's place in the record's intramural or extramural array, so the order of
    // these entries is that of the stored data, and changing an index tests a different field.
    const Row rows[] = {
        {"ClenchTeeth", true, 0},     {"BiteCheek", true, 1},
        {"TongueThrust", true, 2},    {"MouthBreather", true, 3},
        {"BulemiaAnorexia", true, 4}, {"IntramuralOther", true, 5},
        {"Cigar", false, 0},          {"Pipe", false, 1},
        {"BiteNails", false, 2},      {"SmklessTobacco", false, 3},
        {"ThumbFinger", false, 4},    {"ToothpickStim", false, 5},
        {"ChewGum", false, 6},        {"ExtramuralOther", false, 7},
    };
    // The position of a suffix is the state it stands for: 0, 1 or 2. The button check below
    // relies on this order.
    const char* const suffixes[] = {"NoCM", "PforCM", "CM"};
    auto entryOf = [](ExamRecord& r, const Row& row) -> HabitEntry& {
        return row.intramural ? r.exam.intramural[row.index] : r.exam.extramural[row.index];
    };
    auto named = [](const Row& row, const char* suffix) { return QByteArray(row.name).append(suffix); };
    ExamRecord& r = form->currentExam();
    int n = 0;
    for (const Row& row : rows) {
        HabitEntry& e = entryOf(r, row);
        // States alternate 1, 2, 1, 2 and the notes are numbered from "note 0" to "note 13", so
        // neighbouring rows differ. Later loops restart n at 0 and walk the rows in the same order
        // to work out the same values again.
        e.state = int16_t(1 + n % 2);
        setText(e.note, ("note " + std::to_string(n++)).c_str());
    }
    form->UpdateControls(r, 2);
    // Disabling comes after the values are shown, so the loop below also proves that a disabled
    // row still displays its state and note.
    form->EnablePage(false, 2);
    n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int state = 1 + n % 2;
        const QString note = QStringLiteral("note %1").arg(n++);
        for (int i = 0; i < 3; ++i) {
            auto* button = control<QRadioButton>(named(row, suffixes[i]).constData());
            ASSERT_NE(button, nullptr);
            // Exactly one of the three buttons may be on. For the second row n is 1, so the state
            // is 2 and just the "CM" button is checked.
            EXPECT_EQ(button->isChecked(), i == state);
            EXPECT_FALSE(button->isEnabled());
        }
        auto* edit = control<QLineEdit>(named(row, "Note").constData());
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), note);
        EXPECT_EQ(edit->maxLength(), 20);
        EXPECT_FALSE(edit->isEnabled());
    }
    form->EnablePage(true, 2);
    ExamRecord back{};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(control<QRadioButton>(named(row, "CM").constData())->isEnabled());
        EXPECT_TRUE(control<QLineEdit>(named(row, "Note").constData())->isEnabled());
        // Index 2 goes to none and the other rows to "CM". In an exclusive group, unchecking the
        // checked button has no effect, so the setChecked(true) of each pair does the work and the
        // setChecked(false) changes nothing.
        control<QRadioButton>(named(row, "NoCM").constData())->setChecked(row.index == 2);
        control<QRadioButton>(named(row, "CM").constData())->setChecked(row.index != 2);
    }
    // Gathers into an empty record and not the one shown, so what is found there can have come
    // only from the controls.
    form->GatherPage(back, 2);
    n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(entryOf(back, row).state, row.index == 2 ? 0 : 2);
        EXPECT_EQ(textOf(entryOf(back, row).note), "note " + std::to_string(n++));
    }
    // One row at none in each group does not lower the maximum, as the other rows stand at 2.
    EXPECT_EQ(+back.exam.intramuralHighest, 2);
    EXPECT_EQ(+back.exam.extramuralHighest, 2);
}

TEST_F(PagesTest, TextsAreCutToTheirFields)
{
    ExamRecord& r = form->currentExam();
    // The control holds 150 characters, more than the field can take; the cut to 100 shows in the
    // gathered record.
    form->ui.PatMedAlert->setPlainText(QString(150, QLatin1Char('a')));
    form->GatherPage(r, kPageHeader);
    EXPECT_EQ(textOf(r.header.medicalAlert).size(), 100u);

    // 3999 characters must pass whole in both directions, with nothing cut by the gather or by
    // showing the text again.
    const QString symptoms(3999, QLatin1Char('s'));
    form->ui.TMDSymptomsMemo->setPlainText(symptoms);
    form->GatherPage(r, 3);
    EXPECT_EQ(textOf(r.tmdSymptoms).size(), 3999u);
    form->UpdateControls(r, 3);
    EXPECT_EQ(form->ui.TMDSymptomsMemo->toPlainText(), symptoms);
}

TEST_F(PagesTest, CountThatIsNotANumberFailsTheGather)
{
    boxes.answer(BoxAnswer::Ok); // the range check while typing
    form->ui.TotLosGva->setText(QStringLiteral("x1"));
    EXPECT_EQ(boxes.count(), 1u);
    try {
        // The message while typing does not remove the bad text, so the gather meets it and throws
        // instead of storing a number. Page 7 is the Perio page. FAIL leaves the test if no
        // exception comes.
        form->GatherPage(form->currentExam(), 7);
        FAIL() << "no conversion error";
    } catch (const EConvertError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("'x1' is not a valid integer value"));
    }
}

TEST_F(PagesTest, RestorativeConsideredNeedsVerifiedZeroValues)
{
    showPage(6);
    // isVisibleTo asks whether the box would show if the form did, so the answer does not depend
    // on the form being on screen.
    ASSERT_TRUE(form->ui.ZeroChk->isVisibleTo(form.get()));
    boxes.answer(BoxAnswer::Ok);
    click(form->ui.RestrtvChk);
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.last().caption, QStringLiteral("Information"));
    EXPECT_TRUE(boxes.last().text.startsWith(
        QStringLiteral("0 values must be verified before 'Considered' is checked.")));
    // The click had turned the box on; the refusal must turn it back off and leave the tab caption
    // without its star.
    EXPECT_FALSE(form->ui.RestrtvChk->isChecked());
    EXPECT_EQ(form->ui.ExamTabbedNotebook->tabText(6), QStringLiteral("Restor."));

    // Order matters: once the zero values are verified, the same click that was refused above goes
    // through without a message.
    click(form->ui.ZeroChk);
    click(form->ui.RestrtvChk);
    EXPECT_EQ(boxes.count(), 1u);
    EXPECT_TRUE(form->ui.RestrtvChk->isChecked());
    EXPECT_EQ(form->ui.ExamTabbedNotebook->tabText(6), QStringLiteral("Restor.*"));
    EXPECT_EQ(form->ui.ExamTabbedNotebook->tabBar()->tabTextColor(6), kClGreen);
    EXPECT_FALSE(form->ui.ZeroChk->isEnabled());
}

TEST_F(PagesTest, RestorativeWithAllWatchedCountsNeedsNoVerification)
{
    // Entries 16 to 24 are the nine counts whose zeros need verifying. With each of them at 1
    // there is no zero left to confirm, so the verification box is hidden, whatever the earlier
    // entries hold.
    for (int i = 16; i < 25; ++i)
        form->currentExam().exam.restorativeCounts[i] = 1;
    showPage(6);
    EXPECT_FALSE(form->ui.ZeroChk->isVisibleTo(form.get()));
    click(form->ui.RestrtvChk);
    EXPECT_EQ(boxes.count(), 0u);
    EXPECT_TRUE(form->ui.RestrtvChk->isChecked());
}

TEST_F(PagesTest, PerioConsideredRefusesUnknownStatuses)
{
    struct Case
    {
        int plaque;
        int pocket;
        bool fullPerio;
        const char* text; // null: accepted
    };
    // Status 0 is "Unknown", 1 "Present" and 2 "Not Present". Without a full perio exam the
    // message names the status at fault; with one it names both and points to the chart alone.
    const Case cases[] = {
        {0, 1, false,
         "'Plaque' status cannot be 'Unknown'.  Select 'Not Present' or specify the appropriate condition "
         "here on "
         "the Perio page under 'Plaque' (or in the Pellara Perio Chart)."},
        {2, 0, false,
         "'Pocket Depth' status cannot be 'Unknown'.  Select 'Not Present' or specify the appropriate "
         "condition "
         "here on the Perio page under 'Pocket Depth' (or in the Pellara Perio Chart)."},
        {0, 0, true,
         "'Plaque' or 'Pocket Depth' cannot be 'Unknown'.  Select 'Not Present' or specify the appropriate "
         "condition(s) in the Pellara Perio Chart."},
        {2, 2, false, nullptr},
    };
    for (const Case& c : cases) {
        ExamRecord& r = form->currentExam();
        // The form is shared by the cases, so the considered mark is cleared before each one;
        // otherwise the click could uncheck the box instead of checking it.
        r.exam.considered[7] = 0;
        r.exam.perio.plaqueStatus = static_cast<int16_t>(c.plaque);
        r.exam.perio.pocketDepthStatus = static_cast<int16_t>(c.pocket);
        // "Present" needs a finding behind it, so a pocket count of 3 goes with status 1 and 0
        // with the others.
        r.exam.perio.pocketDepth = static_cast<int16_t>(c.pocket == 1 ? 3 : 0);
        r.exam.perio.perioDate = c.fullPerio ? kToday - 30 : 0;
        showPage(7);
        // The count of boxes keeps growing from case to case, so each case is measured against its
        // own starting value.
        const std::size_t before = boxes.count();
        if (c.text)
            boxes.answer(BoxAnswer::Ok);
        click(form->ui.PerioChk);
        if (c.text) {
            ASSERT_EQ(boxes.count(), before + 1);
            EXPECT_EQ(boxes.last().text, QString::fromLatin1(c.text));
            EXPECT_FALSE(form->ui.PerioChk->isChecked());
            // Bit n of the mask belongs to page n: 0x80 is bit 7, the Perio page.
            EXPECT_EQ(form->consideredMask() & 0x80, 0);
        } else {
            EXPECT_EQ(boxes.count(), before);
            EXPECT_TRUE(form->ui.PerioChk->isChecked());
            EXPECT_EQ(form->consideredMask() & 0x80, 0x80);
        }
    }
}

TEST_F(PagesTest, PlaqueBoxesDriveThePlaqueStatus)
{
    showPage(7);
    // A single plaque box is enough to force "Present", and the status is locked as long as a box
    // contradicts any other choice.
    click(form->ui.PlqMaxRQd);
    EXPECT_EQ(form->ui.PlaqueStatus->currentText(), QStringLiteral("Present"));
    EXPECT_FALSE(form->ui.PlaqueStatus->isEnabled());
    EXPECT_EQ(fontColor(form->ui.PlaqueStatus), clGrayText());
    // With the last box off, the status becomes "Not Present" and not "Unknown", and the user may
    // choose again.
    click(form->ui.PlqMaxRQd);
    EXPECT_EQ(form->ui.PlaqueStatus->currentText(), QStringLiteral("Not Present"));
    EXPECT_TRUE(form->ui.PlaqueStatus->isEnabled());
}

TEST_F(PagesTest, PocketDepthCountDrivesItsStatus)
{
    showPage(7);
    // A count above zero works on its status as a plaque box does: it sets "Present" and locks it.
    // Going back to 0 gives "Not Present" and unlocks it.
    typeInto(form->ui.PcktDepth, QStringLiteral("5"));
    EXPECT_EQ(form->ui.PckDepth4Status->currentText(), QStringLiteral("Present"));
    EXPECT_FALSE(form->ui.PckDepth4Status->isEnabled());
    typeInto(form->ui.PcktDepth, QStringLiteral("0"));
    EXPECT_EQ(form->ui.PckDepth4Status->currentText(), QStringLiteral("Not Present"));
    EXPECT_TRUE(form->ui.PckDepth4Status->isEnabled());
    EXPECT_EQ(boxes.count(), 0u);
}

TEST_F(PagesTest, PresentWithoutFindingsIsRefusedAndUnconsidersPerio)
{
    form->currentExam().exam.perio.perioDate = 0;
    showPage(7);
    boxes.answer(BoxAnswer::Ok);
    // No plaque box is on, so "Present" has no finding to support it; the choice is refused and
    // the combo returns to "Unknown".
    choose(form->ui.PlaqueStatus, 1);
    EXPECT_EQ(
        boxes.last().text,
        QStringLiteral("'Present' cannot be selected.  Select 'Not Present' or specify the appropriate "
                       "condition here on the Perio page under 'Plaque' (or in the Pellara Perio Chart)."));
    EXPECT_EQ(form->ui.PlaqueStatus->currentText(), QStringLiteral("Unknown"));
    EXPECT_FALSE(form->ui.PerioChk->isChecked());

    boxes.answer(BoxAnswer::Ok);
    choose(form->ui.PckDepth4Status, 1);
    EXPECT_TRUE(boxes.last().text.contains(QStringLiteral("under 'Pocket Depth'")));
    EXPECT_EQ(form->ui.PckDepth4Status->currentText(), QStringLiteral("Unknown"));
}

TEST_F(PagesTest, CountOutOfRangeIsReportedAtOnceAndBlocksLeavingThePage)
{
    showPage(7);
    boxes.answer(BoxAnswer::Ok);
    // 33 is one above the limit, and the message comes from the text change itself, before any
    // gather.
    typeInto(form->ui.TotalBleed, QStringLiteral("33"));
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.last().text, QStringLiteral("This value must be between 0 and 32."));
    boxes.answer(BoxAnswer::Ok);
    // The bad count is still in the control, so leaving reports it a second time and is refused;
    // hence two boxes and a second queued answer.
    EXPECT_FALSE(form->PageChange(7, 0));
    EXPECT_EQ(boxes.count(), 2u);
    typeInto(form->ui.TotalBleed, QStringLiteral("32"));
    // The upper limit is included. Leaving succeeds and gathers the page, which is how 32 reaches
    // the record.
    EXPECT_TRUE(form->PageChange(7, 0));
    EXPECT_EQ(+form->currentExam().exam.perio.totalBleed, 32);
}

TEST_F(PagesTest, ConsideringAllPagesCompletesTheExam)
{
    ExamRecord& r = form->currentExam();
    // Has to run before the clicks: no answers are queued below, so no page may object with a
    // message as the Restorative and Perio tests above show they can.
    readyToConsider(*form);
    const char* boxesInOrder[] = {"PainChk",     "OrlPathChk",   "HabitsChk",  "TMDChk",
                                  "CosmeticChk", "OcclusionChk", "RestrtvChk", "PerioChk"};
    for (const char* name : boxesInOrder) {
        // Checked before each click, the eighth included, so the exam must stay incomplete with
        // seven pages considered.
        EXPECT_TRUE(form->ui.ExamCompletedLb->text().contains(QStringLiteral("Exam Incomplete")));
        click(control<QCheckBox>(name));
    }
    EXPECT_EQ(form->consideredMask(), 0xFF);
    EXPECT_TRUE(r.exam.flags & kExamFlagComplete);
    EXPECT_EQ(form->ui.ExamCompletedLb->text(),
              QStringLiteral("\u2013\u2013\u2013\u2013 Exam Completed \u2013\u2013\u2013\u2013"));
    EXPECT_EQ(form->ui.ExamCompletedLb->textColor(), kClGreen);
    // Considering a page locks its controls; taking the mark away, as done next for the TMD page,
    // unlocks them and also withdraws the completed state of the whole exam.
    EXPECT_FALSE(form->ui.MaxPosDen->isEnabled());

    click(form->ui.TMDChk);
    EXPECT_FALSE(r.exam.flags & kExamFlagComplete);
    EXPECT_TRUE(form->ui.ExamCompletedLb->text().contains(QStringLiteral("Exam Incomplete")));
    EXPECT_TRUE(form->ui.TMDSymptomsMemo->isEnabled());
}

TEST_F(PagesTest, RecentFullPerioExamLocksThePerioData)
{
    // Dates count in days: 30 days before 03/05/2004, across the 29 February of a leap year, is
    // the 02/04/2004 expected on the label.
    form->currentExam().exam.perio.perioDate = kToday - 30;
    showPage(7);
    EXPECT_EQ(form->ui.FullPerioLabel->text(), QStringLiteral("Recent Full Perio Exam"));
    EXPECT_EQ(form->ui.PerioDateLabel->text(), QStringLiteral("02/04/2004"));
    for (QWidget* w :
         std::initializer_list<QWidget*>{form->ui.PlqMaxRQd, form->ui.BLosMaxRQd, form->ui.TotalBleed,
                                         form->ui.PcktDepth, form->ui.TotC4Mblty})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    // The two statuses stay open to the user even while the measured perio data is locked.
    EXPECT_TRUE(form->ui.PlaqueStatus->isEnabled());
    EXPECT_TRUE(form->ui.PckDepth4Status->isEnabled());

    // A date of 0 means there is no full perio exam; showing the page again is what applies the
    // change and unlocks the data.
    form->currentExam().exam.perio.perioDate = 0;
    showPage(7);
    EXPECT_EQ(form->ui.FullPerioLabel->text(), QStringLiteral("No Recent Full Perio Exam"));
    EXPECT_EQ(fontColor(form->ui.FullPerioLabel), kClRed);
    EXPECT_TRUE(form->ui.TotalBleed->isEnabled());
}

TEST_F(PagesTest, OverbiteAndOverjetMoveTheirPictures)
{
    const int leftTop = form->ui.ImageOverbiteLeft->y();
    const int topTop = form->ui.ImageOverbiteTop->y();
    const int botTop = form->ui.ImageOverbiteBot->y();
    const int jetLeft = form->ui.ImageOverjetTop->x();
    // The new exam shows the default overbite and overjet of 2.
    form->ShowOverbite(0);
    form->ShowOverjet(0);
    const int designLeftTop = form->ui.ImageOverbiteLeft->y();
    const int designJet = form->ui.ImageOverjetTop->x();
    EXPECT_EQ(leftTop, designLeftTop + 1);
    EXPECT_EQ(jetLeft, designJet - 1);
    EXPECT_EQ(topTop, form->ui.ImageOverbiteTop->y() + 1);
    EXPECT_EQ(botTop, form->ui.ImageOverbiteBot->y() - 1);

    struct Case
    {
        int value, down, up;
    };
    // A value is split between two pictures, the odd step going to the first: 3 gives 2 and 1, -3
    // gives -2 and -1, 1 gives 1 and 0. Positions are compared with the design position after each
    // value, so moves must not add up from one call to the next.
    for (const Case c : {Case{4, 2, 2}, Case{3, 2, 1}, Case{-3, -2, -1}, Case{1, 1, 0}, Case{0, 0, 0}}) {
        form->ui.OverbiteSpin->setValue(c.value);
        form->ShowOverbite(c.value);
        EXPECT_EQ(form->ui.ImageOverbiteLeft->y(), designLeftTop + c.down) << c.value;
        // Screen y grows downwards, so one side moves down by adding and the other up by
        // subtracting. The overjet does the same sideways: the top picture goes left and the
        // bottom one right.
        EXPECT_EQ(form->ui.ImageOverbiteRight->y(), designLeftTop - c.up) << c.value;
        form->ShowOverjet(c.value);
        EXPECT_EQ(form->ui.ImageOverjetTop->x(), designJet - c.down) << c.value;
        EXPECT_EQ(form->ui.ImageOverjetBottom->x(), designJet + c.up) << c.value;
    }
}

TEST_F(PagesTest, ChangingPagesGathersTheLeftPage)
{
    form->ui.ExamTabbedNotebook->setCurrentIndex(0);
    form->ui.MaxAntMuc->setCurrentIndex(3);
    // PageChange is called directly with the page left and the page entered; true means the page
    // may be left, and by then its controls are in the record.
    ASSERT_TRUE(form->PageChange(0, 1));
    // Entry 5 belongs to the MaxAntMuc combo. Decoding the stored code gives back the chosen index
    // 3.
    EXPECT_EQ(DecodePain(form->currentExam().exam.pain[5]), 3);
}

} // namespace
