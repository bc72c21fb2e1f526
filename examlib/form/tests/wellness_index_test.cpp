// The exam form's index commands: the feature switch, the consideration warning, Calculate, View and
// About with stand-in modules and with the real module, the outdated logic, the index-completed
// display, the focus request and the condition-code setup.
#include "form_fixture.h"

#include "cl_ada.h"
#include "modal.h"
#include "ui.h"
#include "wel_calc.h"
#include "wel_warng.h"
#include "wellness.h"
#include "wellness_test_binding.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QTemporaryDir>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>

using namespace formtest;
using platform::BoxAnswer;

namespace {

const QString kDashes(4, QChar(0x2013));

// The progress window while one exists.
TCalculating* progressWindow()
{
    // Hidden windows are in this list too, so a null result means that the window is gone, not
    // just out of sight. Visibility needs its own check.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<TCalculating*>(widget))
            return window;
    return nullptr;
}

class WellnessIndexTest : public FormTest
{
protected:
    // Every test starts with the feature on; the switch test overwrites or removes the value for
    // each of its cases.
    WellnessIndexTest() { setSetting("DWIscorecard", 1); }
    ~WellnessIndexTest() override
    {
        // The driver installed by driveDialogs captures this fixture, so it must be removed before
        // the fixture is destroyed.
        platform::setModalDriver({});
        m_binding.reset();
        setWellnessModuleFolderForTesting({});
        // A test that fails while the wait cursor is up would otherwise pass it on to the next
        // test.
        platform::setArrowCursor();
    }

    // Binds the form to a stand-in module and returns its state, cleared.
    WellnessTestModule* use(const char* variant)
    {
        // The result can be null, so tests assert it before use. Assignment builds the new binding
        // before it destroys an old one; a test that binds repeatedly has to reset m_binding in
        // between.
        m_binding = std::make_unique<WellnessTestBinding>(variant);
        return m_binding->state();
    }

    // A stored exam of today with every page considered (so marked complete), and its score in the given
    // status.
    void storeReviewedExam(int16_t status, uint8_t flags = 0)
    {
        StoredExam& exam = host.addExam(kPatient, kToday, flags | kExamFlagComplete);
        // Sets all eight page bytes to 255, in step with the complete flag passed above.
        std::memset(exam.considered, kBoolTrue, sizeof exam.considered);
        ScoreRecord score{};
        score.patientId = kPatient;
        score.examDate = kToday;
        score.status = status;
        // Uses the same patient and date key as the exam. Assigning replaces the score of an
        // earlier case, whereas the exams are cleared by the tests that loop.
        host.scores[{kPatient, kToday}] = score;
    }

    // Answers modal dialogs: the consideration warning's page names go to `warned`; other dialogs are
    // handed to `other`.
    void driveDialogs(std::function<void(QDialog&)> other = {})
    {
        // `other` is captured by value because the driver outlives this call and runs only when a
        // dialog opens.
        platform::setModalDriver([this, other](QDialog& dialog) {
            if (auto* warning = qobject_cast<TCalcWarning*>(&dialog)) {
                QStringList names;
                for (int i = 0; i < warning->ListBox1->count(); ++i)
                    names << warning->ListBox1->item(i)->text();
                // Replaces the names of an earlier warning, so `warned` holds the last one only.
                warned = names;
                warning->Button1->click();
            } else if (other) {
                other(dialog);
            } else {
                // Fails the test but still returns an answer, so a surprise dialog does not leave
                // the run waiting for a person.
                ADD_FAILURE() << "unexpected dialog " << dialog.objectName().toStdString();
            }
            // Each dialog ends as Rejected, whatever the callback did. What a test changes in a
            // dialog must come from the controls it clicks, not from the dialog's result.
            return static_cast<int>(QDialog::Rejected);
        });
    }

    static bool baselineMatches(TClExamForm& form)
    {
        // A byte comparison works because StoredExam is packed and has no padding. It covers the
        // 730 bytes of the stored exam, flags included, but not the score or the notes. The
        // baseline must hold at least that many bytes.
        return std::memcmp(form.indexBaseline().data(), &form.currentExam().exam, sizeof(StoredExam)) == 0;
    }

    // Empty until a warning has appeared, which tells "no warning" apart from a warning that lists
    // no pages.
    std::optional<QStringList> warned;
    std::unique_ptr<WellnessTestBinding> m_binding;
};

TEST_F(WellnessIndexTest, FeatureSwitchShowsOrHidesTheGroupAndOffNeverLoadsTheModule)
{
    // An empty module folder: any load attempt would show the load error, which no test answers.
    QTemporaryDir empty;
    // The cases pin down that only the low byte of the setting counts here: 256 is 0x100 with low
    // byte 0 and reads as off, 257 is 0x101 with low byte 1 and reads as on. No value at all is
    // off too.
    const struct
    {
        std::optional<int> value;
        bool on;
    } cases[] = {{std::nullopt, false}, {0, false}, {256, false}, {1, true}, {257, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value.value() : -1);
        // The fixture's constructor has already written 1, so the case without a value rewrites
        // the file with an empty section.
        if (c.value)
            setSetting("DWIscorecard", *c.value);
        else
            home.write(QStringLiteral("PELLARA.INI"), "[CLINICALRECORD]\n");
        setWellnessModuleFolderForTesting(empty.path());
        host.exams.clear();
        storeReviewedExam(kScoreCalculated);
        auto form = create();
        EXPECT_EQ(form->wellnessFeature(), c.on);
        EXPECT_EQ(form->ui.WellIndexGroup->isHidden(), !c.on);
        EXPECT_EQ(form->ui.CalculateIndex->isEnabled(), c.on);
        EXPECT_EQ(form->ui.ViewIndex->isEnabled(), c.on);
        EXPECT_TRUE(form->ui.ADACodesMItem->isEnabled());
        // The handlers are called directly because click() does nothing on a disabled button. This
        // way their own check of the switch is tested.
        if (!c.on) {
            form->CalculateIndexClick();
            form->ViewIndexClick();
            form->WellnessAboutBtnClick();
        }
        form.reset();
    }
    EXPECT_EQ(boxes.count(), 0u);
}

TEST_F(WellnessIndexTest, CalculateWithAPageNotConsideredListsExactlyThatPage)
{
    WellnessTestModule* module = use(kWellnessTestModuleFull);
    ASSERT_NE(module, nullptr);
    storeReviewedExam(kScoreNotCalculated);
    // Clears the second page only. The stored complete flag stays set, so that flag alone must not
    // silence the warning.
    host.exams[{kPatient, kToday}].considered[1] = 0;
    auto form = create();
    driveDialogs();
    form->ui.CalculateIndex->click();
    // Must be an ASSERT, since the next line reads the optional.
    ASSERT_TRUE(warned);
    EXPECT_EQ(*warned, QStringList{QStringLiteral("Oral Pathology")});
    EXPECT_TRUE(module->displayCalls.empty());
    EXPECT_EQ(form->ui.CalculateIndex->text(), QStringLiteral("Calculate"));
}

TEST_F(WellnessIndexTest, CalculateRunsTheModuleBehindTheProgressWindowAndTakesItsResult)
{
    WellnessTestModule* module = use(kWellnessTestModuleFull);
    ASSERT_NE(module, nullptr);
    storeReviewedExam(kScoreNotCalculated);
    auto form = create();
    EXPECT_FALSE(form->ui.ViewIndex->isEnabled());
    EXPECT_EQ(form->ui.IndexCompletedLb->text(), kDashes + QStringLiteral(" Index Incomplete ") + kDashes);

    module->indexBit = WellnessTestModule::IndexBit::Set;
    // Runs inside the click below, while the module's display call is in progress. An ASSERT that
    // fails in here leaves only the callback, not the test.
    module->duringDisplay = [&form](ExamRecord& record, bool) {
        // The module gets the form's own record, not a copy, so what it writes is in the form at
        // once.
        EXPECT_EQ(&record, &form->currentExam());
        EXPECT_FALSE(form->isEnabled());
        TCalculating* progress = progressWindow();
        ASSERT_NE(progress, nullptr);
        EXPECT_TRUE(progress->isVisible());
        EXPECT_EQ(progress->ProgressBar->value(), 35) << "the module's completion message reached it";
    };
    form->ui.CalculateIndex->click();

    // One call with true, which asks for a calculation; View passes false.
    EXPECT_EQ(module->displayCalls, std::vector<bool>{true});
    EXPECT_EQ(module->lastOwner, nullptr);
    EXPECT_NE(module->lastServices, nullptr);
    EXPECT_EQ(module->lastServices->ReadScore, services.ReadScore) << "the host's table, untouched";
    EXPECT_TRUE(form->isEnabled());
    EXPECT_EQ(progressWindow(), nullptr);
    EXPECT_EQ(form->ui.CalculateIndex->text(), QStringLiteral("Recalculate"));
    EXPECT_TRUE(form->ui.ViewIndex->isEnabled());
    // The index-complete bit lies in the compared bytes, so a match shows that the baseline was
    // taken after the module had set it.
    EXPECT_TRUE(baselineMatches(*form));
    // The module marked the index complete: the banner and the locks follow.
    EXPECT_EQ(form->ui.IndexCompletedLb->text(), kDashes + QStringLiteral(" Index Completed ") + kDashes);
    EXPECT_EQ(form->ui.RefreshMItem->text(),
              QStringLiteral("&Refresh (excluding exam info--index completed)"));
    EXPECT_FALSE(form->ui.ExamType->isEnabled());
    EXPECT_FALSE(form->ui.CalculateIndex->isEnabled());
    EXPECT_FALSE(form->ui.ProviderMItem->isEnabled());
    EXPECT_FALSE(form->ui.DeleteMItem->isEnabled());
    EXPECT_FALSE(form->ui.PainChk->isEnabled());
    EXPECT_EQ(boxes.count(), 0u);
}

TEST_F(WellnessIndexTest, FailingModuleChangesNothingOfTheForm)
{
    WellnessTestModule* module = use(kWellnessTestModuleFull);
    ASSERT_NE(module, nullptr);
    storeReviewedExam(kScoreNotCalculated);
    auto form = create();
    // A copy, so that the comparison after the failed run can see a change.
    const auto baseline = form->indexBaseline();
    // Any result that the form takes as failure would do; the bit is requested as well to show
    // that a failed run does not turn the label to completed.
    module->displayResult = 5;
    module->indexBit = WellnessTestModule::IndexBit::Set;
    form->ui.CalculateIndex->click();
    EXPECT_EQ(module->displayCalls, std::vector<bool>{true});
    EXPECT_EQ(form->ui.CalculateIndex->text(), QStringLiteral("Calculate"));
    EXPECT_FALSE(form->ui.ViewIndex->isEnabled());
    EXPECT_EQ(form->indexBaseline(), baseline);
    EXPECT_EQ(form->ui.IndexCompletedLb->text(), kDashes + QStringLiteral(" Index Incomplete ") + kDashes);
    EXPECT_TRUE(form->isEnabled());
    EXPECT_EQ(progressWindow(), nullptr);
}

TEST_F(WellnessIndexTest, AbsentModuleShowsZeroAndTheNextClickTriesAgain)
{
    QTemporaryDir empty;
    setWellnessModuleFolderForTesting(empty.path());
    storeReviewedExam(kScoreCalculated);
    auto form = create();
    // One answer for each of the two clicks. The second box shows that the failed load is not
    // remembered and the next command tries again.
    boxes.answer(BoxAnswer::Ok).answer(BoxAnswer::Ok);
    form->ui.CalculateIndex->click();
    EXPECT_TRUE(form->isEnabled());
    EXPECT_FALSE(platform::waitCursorShown());
    form->ui.ViewIndex->click();
    expectErrorBoxes(boxes, 2, QStringLiteral("Error loading the Zevara Zazadoru Zaduv module (0)."));
    EXPECT_TRUE(form->isEnabled());
    // The unary plus makes a temporary int, because EXPECT_EQ takes references and a field of a
    // packed record may be unaligned.
    EXPECT_EQ(+form->currentExam().score.status, kScoreCalculated);
}

TEST_F(WellnessIndexTest, ModuleWithoutDisplayEntryIsReportedOnEveryCalculateAndView)
{
    ASSERT_NE(use(kWellnessTestModuleNoDisplay), nullptr);
    storeReviewedExam(kScoreCalculated);
    auto form = create();
    // Two Calculate clicks and one View click, each with its own box. The text differs from that
    // of a module that cannot be loaded.
    boxes.answer(BoxAnswer::Ok).answer(BoxAnswer::Ok).answer(BoxAnswer::Ok);
    form->ui.CalculateIndex->click();
    form->ui.CalculateIndex->click();
    form->ui.ViewIndex->click();
    expectErrorBoxes(boxes, 3, QStringLiteral("Error initiating the Zevara Zazadoru Zaduv."));
    EXPECT_FALSE(platform::waitCursorShown());
    EXPECT_TRUE(form->isEnabled());
}

TEST_F(WellnessIndexTest, ViewOfAnUnchangedCalculatedExamShowsItWithoutAQuestion)
{
    WellnessTestModule* module = use(kWellnessTestModuleFull);
    ASSERT_NE(module, nullptr);
    storeReviewedExam(kScoreCalculated);
    auto form = create();
    EXPECT_EQ(form->ui.CalculateIndex->text(), QStringLiteral("Recalculate"));
    module->indexBit = WellnessTestModule::IndexBit::Set;
    // Unlike Calculate, View covers the module's run with the wait cursor and opens no progress
    // window.
    module->duringDisplay = [&form](ExamRecord&, bool) {
        EXPECT_FALSE(form->isEnabled());
        EXPECT_TRUE(platform::waitCursorShown());
        EXPECT_EQ(progressWindow(), nullptr);
    };
    form->ui.ViewIndex->click();
    EXPECT_EQ(module->displayCalls, std::vector<bool>{false});
    EXPECT_EQ(boxes.count(), 0u);
    EXPECT_FALSE(platform::waitCursorShown());
    // Marking the index complete in the module's window does not make it outdated.
    EXPECT_TRUE(baselineMatches(*form));
    EXPECT_EQ(form->ui.IndexCompletedLb->text(), kDashes + QStringLiteral(" Index Completed ") + kDashes);
}

TEST_F(WellnessIndexTest, ViewAfterAChangeAsksWhetherToRecalculate)
{
    // Yes recalculates (true), takes a new baseline and leaves the status calculated. No shows the
    // stored index (false) and Cancel calls nothing; both leave the old baseline and the status
    // outdated.
    const struct
    {
        BoxAnswer answer;
        std::vector<bool> calls;
        bool baselineTaken;
    } cases[] = {
        {BoxAnswer::Yes, {true}, true},
        {BoxAnswer::No, {false}, false},
        {BoxAnswer::Cancel, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        WellnessTestModule* module = use(kWellnessTestModuleFull);
        ASSERT_NE(module, nullptr);
        host.exams.clear();
        storeReviewedExam(kScoreCalculated);
        auto form = create();
        // An answer changed on the page on screen (Pain).
        form->ui.ExamTabbedNotebook->setCurrentIndex(0);
        form->findChild<QComboBox*>(QStringLiteral("MaxPosDen"))->setCurrentIndex(3);
        boxes.answer(c.answer);
        // The list of boxes grows over the cases, so the count is compared with its value before
        // the click.
        const std::size_t before = boxes.count();
        form->ui.ViewIndex->click();
        ASSERT_EQ(boxes.count(), before + 1);
        EXPECT_EQ(boxes.last().caption, QStringLiteral("Confirm"));
        EXPECT_EQ(boxes.last().text,
                  QStringLiteral("The Zevara Zazadoru Zaduv for this exam may be outdated.  Would "
                                 "you like to recalculate it?"));
        EXPECT_EQ(boxes.last().buttons, platform::BoxButtons::YesNoCancel);
        EXPECT_EQ(module->displayCalls, c.calls);
        EXPECT_EQ(baselineMatches(*form), c.baselineTaken);
        EXPECT_EQ(+form->currentExam().score.status, c.baselineTaken ? kScoreCalculated : kScoreOutdated);
        EXPECT_EQ(progressWindow(), nullptr);
        // The form ends first, while its module is still bound; then the binding goes, before
        // use() makes the next one.
        form.reset();
        m_binding.reset();
    }
}

TEST_F(WellnessIndexTest, ViewExplainsWhatItCannotDo)
{
    WellnessTestModule* module = use(kWellnessTestModuleFull);
    ASSERT_NE(module, nullptr);
    // Not calculated yet.
    storeReviewedExam(kScoreNotCalculated);
    auto form = create();
    boxes.answer(BoxAnswer::Ok);
    // Called directly, since the View button is disabled while no index is calculated.
    form->ViewIndexClick();
    EXPECT_EQ(boxes.last().caption, QStringLiteral("Information"));
    EXPECT_EQ(boxes.last().text,
              QStringLiteral("The Zevara Zazadoru Zaduv for this exam has not been calculated.You "
                             "must first calculate the score to view it."));
    EXPECT_TRUE(module->displayCalls.empty());
    form.reset();

    // Outdated while marked complete: explained, then shown as stored.
    host.exams.clear();
    storeReviewedExam(kScoreOutdated, kExamFlagIndexComplete);
    form = create();
    boxes.answer(BoxAnswer::Ok);
    form->ui.ViewIndex->click();
    EXPECT_EQ(boxes.last().text,
              QStringLiteral("The Zevara Zazadoru Zaduv for this exam may be outdated.  In order "
                             "to recalculate the index, you must first mark it as 'incomplete'."));
    // False means shown as stored, without a recalculation.
    EXPECT_EQ(module->displayCalls, std::vector<bool>{false});
}

TEST_F(WellnessIndexTest, AboutCallsTheModuleWithoutDisablingTheForm)
{
    WellnessTestModule* module = use(kWellnessTestModuleFull);
    ASSERT_NE(module, nullptr);
    storeReviewedExam(kScoreNotCalculated);
    auto form = create();
    form->ui.WellnessAboutBtn->click();
    EXPECT_EQ(module->aboutCalls, 1);
    EXPECT_EQ(module->lastOwner, nullptr);
    EXPECT_TRUE(module->displayCalls.empty());
}

TEST_F(WellnessIndexTest, FocusRequestWhileTheModuleRunsGoesToTheModule)
{
    WellnessTestModule* module = use(kWellnessTestModuleFull);
    ASSERT_NE(module, nullptr);
    storeReviewedExam(kScoreCalculated);
    auto form = create();
    std::vector<int> answers;
    // Both requests arrive while the click on View is still running. With the module answering 1,
    // SwitchPatient returns 255 even for patient 0; with 0 it returns 0 and shows the error box,
    // even for the patient on screen. So the module's answer decides, and one box is expected.
    module->duringDisplay = [&](ExamRecord&, bool) {
        module->setFocusResult = 1;
        answers.push_back(form->SwitchPatient(1, 0, 0));
        module->setFocusResult = 0;
        answers.push_back(form->SwitchPatient(1, kPatient, kToday));
    };
    boxes.answer(BoxAnswer::Ok);
    form->ui.ViewIndex->click();
    EXPECT_EQ(answers, (std::vector<int>{255, 0}));
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.last().text,
              QStringLiteral("Error, unable to switch to the Clinical Record or Zevara Zazadoru Zaduv."));
}

TEST_F(WellnessIndexTest, RealModuleCalculatesShowsAndMarksTheIndexComplete)
{
    setWellnessModuleFolderForTesting({}); // the program folder
    storeReviewedExam(kScoreNotCalculated);
    host.exams[{kPatient, kToday}].overbite = 2;
    host.exams[{kPatient, kToday}].overjet = 2;
    host.exams[{kPatient, kToday}].classification = 1;
    auto form = create();
    driveDialogs([](QDialog& window) {
        EXPECT_EQ(window.objectName(), QStringLiteral("WellnessIndexWindow"));
        EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("IndexValue"))->text(), QStringLiteral("100.0"));
        TCalculating* progress = progressWindow();
        ASSERT_NE(progress, nullptr);
        EXPECT_EQ(progress->phase(), TCalculating::kCompleting);
        window.findChild<QCheckBox*>(QStringLiteral("IndexCompleteChk"))->click();
    });
    form->ui.CalculateIndex->click();
    const ExamRecord& exam = form->currentExam();
    EXPECT_EQ(+exam.score.status, kScoreCalculated);
    EXPECT_EQ(+exam.score.patientId, kPatient);
    double index = 0;
    // The index is a double at +26 of the score, 8 bytes into the module's own data that starts at
    // +18. It is copied out because that address need not be aligned for a double.
    std::memcpy(&index, reinterpret_cast<const unsigned char*>(&exam.score) + 26, sizeof index);
    EXPECT_DOUBLE_EQ(index, 100.0);
    EXPECT_TRUE(exam.exam.flags & kExamFlagIndexComplete);
    EXPECT_EQ(form->ui.IndexCompletedLb->text(), kDashes + QStringLiteral(" Index Completed ") + kDashes);
    EXPECT_TRUE(baselineMatches(*form));

    // Viewing it again asks nothing; unmarking it in the window unlocks the form.
    driveDialogs(
        [](QDialog& window) { window.findChild<QCheckBox*>(QStringLiteral("IndexCompleteChk"))->click(); });
    // The box was ticked in the first run, so this click clears it, and the module takes the
    // index-complete bit away again.
    form->ui.ViewIndex->click();
    EXPECT_FALSE(form->currentExam().exam.flags & kExamFlagIndexComplete);
    EXPECT_TRUE(form->ui.CalculateIndex->isEnabled());
    EXPECT_TRUE(form->ui.PainChk->isEnabled());
    EXPECT_EQ(boxes.count(), 0u);
}

TEST_F(WellnessIndexTest, ConditionCodesMenuShowsTheSetupModally)
{
    storeReviewedExam(kScoreNotCalculated);
    auto form = create();
    // Stays empty if no dialog opens, so the final comparison also proves that one did. The name
    // is copied because the dialog may be gone by then.
    QString shown;
    driveDialogs([&shown](QDialog& dialog) {
        shown = dialog.objectName();
        EXPECT_TRUE(dialog.isModal());
    });
    form->ui.ADACodesMItem->trigger();
    EXPECT_EQ(shown, QStringLiteral("ADAForm"));
}

} // namespace
