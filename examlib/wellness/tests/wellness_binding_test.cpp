// The wellness module binding against stand-in modules: a missing module, missing entries, the
// readiness answer, and the calls passed through.
#include "wellness.h"

#include "exam_record.h"
#include "scripted_boxes.h"
#include "services_table.h"
#include "ui.h"
#include "wellness_test_binding.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using platform::BoxAnswer;

const QString kLoadError = QStringLiteral("Error loading the Zevara Zazadoru Zaduv module (0).");
const QString kEntryError = QStringLiteral("Error initiating the Zevara Zazadoru Zaduv.");

class WellnessBinding : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Destroying the helper unloads the bound module and clears the folder. The call after it
        // covers a test that set a folder without creating a helper.
        m_binding.reset();
        setWellnessModuleFolderForTesting({});
        // A test may end with the wait cursor still set, as the one for missing entries does.
        platform::setArrowCursor();
    }

    // Points the binding at one of the stand-ins and returns its state, cleared.
    WellnessTestModule* use(const char* variant)
    {
        // Call this once per test: an assignment over an earlier helper would destroy that one
        // after the new one is built, and its destructor would clear the folder just set.
        m_binding = std::make_unique<WellnessTestBinding>(variant);
        return m_binding->state();
    }

    testsupport::ScriptedBoxes boxes;
    std::unique_ptr<WellnessTestBinding> m_binding;
};

TEST_F(WellnessBinding, MissingModuleShowsTheLoadErrorOnEveryAttemptAndRecovers)
{
    // With a test folder set, the binding looks nowhere else, so an empty folder makes the load
    // fail even if the program folder holds a module.
    QTemporaryDir empty;
    setWellnessModuleFolderForTesting(empty.path());
    ExamRecord record{};
    // One answer for each of the three failing calls below; a failed load is not remembered, so
    // each call tries again and shows its own box.
    boxes.answer(BoxAnswer::Ok).answer(BoxAnswer::Ok).answer(BoxAnswer::Ok);

    // Set beforehand so that the check after the call proves the failed load put the arrow back.
    platform::setWaitCursor();
    EXPECT_EQ(CallWellnessIndexDisplay(nullptr, &record, true, nullptr), kWellnessModuleUnavailable);
    EXPECT_FALSE(platform::waitCursorShown());
    EXPECT_EQ(CallWellnessIndexDisplay(nullptr, &record, false, nullptr), kWellnessModuleUnavailable);
    EXPECT_EQ(CallWellnessIndexAbout(nullptr), kWellnessModuleUnavailable);
    expectErrorBoxes(boxes, 3, kLoadError);
    // Nothing bound: the exit and focus calls have nobody to tell.
    CallWelExitDLL();
    EXPECT_FALSE(CallWelSetFocus());

    // The module that appears later is loaded by the next attempt.
    WellnessTestModule* module = use(kWellnessTestModuleFull);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(CallWellnessIndexDisplay(nullptr, &record, true, nullptr), 0);
    EXPECT_EQ(module->displayCalls, std::vector<bool>{true});
    // Still the three boxes from before: neither the successful load nor the display call added
    // one.
    EXPECT_EQ(boxes.count(), 3u);
}

TEST_F(WellnessBinding, ModuleWithoutDisplayAndAboutEntriesIsReportedOnEveryCall)
{
    // This module loads without an error, so the failure comes from the unbound entry and shows
    // the other message.
    WellnessTestModule* module = use(kWellnessTestModuleNoDisplay);
    ASSERT_NE(module, nullptr);
    ExamRecord record{};
    boxes.answer(BoxAnswer::Ok).answer(BoxAnswer::Ok).answer(BoxAnswer::Ok);

    platform::setWaitCursor();
    EXPECT_EQ(CallWellnessIndexDisplay(nullptr, &record, true, nullptr), kWellnessModuleUnavailable);
    EXPECT_FALSE(platform::waitCursorShown());
    EXPECT_EQ(CallWellnessIndexDisplay(nullptr, &record, false, nullptr), kWellnessModuleUnavailable);
    // The about call reports the same but leaves the cursor alone.
    platform::setWaitCursor();
    EXPECT_EQ(CallWellnessIndexAbout(nullptr), kWellnessModuleUnavailable);
    EXPECT_TRUE(platform::waitCursorShown());

    expectErrorBoxes(boxes, 3, kEntryError);
    EXPECT_EQ(module->useDllCalls, 0) << "the readiness call comes only before a call that can be made";
    // The entries it has are bound all the same.
    module->setFocusResult = 1;
    // Focus and exit are looked up separately from display and about, so they work although those
    // two are unbound.
    EXPECT_TRUE(CallWelSetFocus());
    CallWelExitDLL();
    EXPECT_EQ(module->exitCalls, 1);
}

TEST_F(WellnessBinding, CallsPassTheirArgumentsAndResultsThrough)
{
    WellnessTestModule* module = use(kWellnessTestModuleFull);
    ASSERT_NE(module, nullptr);
    ExamRecord record{};
    HostServices services{};
    QWidget* const owner = nullptr;

    // A nonzero display result must come back unchanged, and here it goes with view mode.
    module->displayResult = 9;
    EXPECT_EQ(CallWellnessIndexDisplay(owner, &record, false, &services), 9);
    EXPECT_EQ(module->lastServices, &services);
    EXPECT_EQ(module->lastOwner, owner);
    // The unary plus hands the macro a promoted value instead of a reference to the record's
    // field.
    EXPECT_EQ(+record.score.status, kScoreNotCalculated) << "view mode does not calculate";
    module->displayResult = 0;
    EXPECT_EQ(CallWellnessIndexDisplay(owner, &record, true, &services), 0);
    EXPECT_EQ(+record.score.status, kScoreCalculated);
    EXPECT_EQ(module->displayCalls, (std::vector<bool>{false, true}));
    // The readiness question is asked again for each display call, not just once per load.
    EXPECT_EQ(module->useDllCalls, 2);

    EXPECT_EQ(CallWellnessIndexAbout(owner), 0);
    EXPECT_EQ(module->aboutCalls, 1);
    module->setFocusResult = 0;
    EXPECT_FALSE(CallWelSetFocus());
    module->setFocusResult = 1;
    EXPECT_TRUE(CallWelSetFocus());
    // Two display calls and one about call make three; the focus calls do not ask for readiness.
    EXPECT_EQ(module->useDllCalls, 3);
    CallWelExitDLL();
    EXPECT_EQ(module->exitCalls, 1);
    EXPECT_EQ(boxes.count(), 0u);
}

TEST_F(WellnessBinding, NonzeroReadinessIsTheResultAndTheModuleIsNotCalled)
{
    WellnessTestModule* module = use(kWellnessTestModuleFull);
    ASSERT_NE(module, nullptr);
    ExamRecord record{};
    // Any nonzero answer stops the call, and 4 differs from both success and
    // kWellnessModuleUnavailable, so the result can only be the module's answer.
    module->useDllResult = 4;
    EXPECT_EQ(CallWellnessIndexDisplay(nullptr, &record, true, nullptr), 4);
    EXPECT_EQ(CallWellnessIndexAbout(nullptr), 4);
    EXPECT_TRUE(module->displayCalls.empty());
    EXPECT_EQ(module->aboutCalls, 0);
    EXPECT_EQ(+record.score.status, kScoreNotCalculated);
}

TEST_F(WellnessBinding, ModuleWithoutReadinessEntryIsCalledDirectly)
{
    WellnessTestModule* module = use(kWellnessTestModuleNoUseDll);
    ASSERT_NE(module, nullptr);
    ExamRecord record{};
    // An unbound readiness entry counts as the answer 0, so the call goes ahead without an error
    // box.
    EXPECT_EQ(CallWellnessIndexDisplay(nullptr, &record, true, nullptr), 0);
    EXPECT_EQ(CallWellnessIndexAbout(nullptr), 0);
    EXPECT_EQ(module->displayCalls, std::vector<bool>{true});
    EXPECT_EQ(module->aboutCalls, 1);
    EXPECT_EQ(boxes.count(), 0u);
}

} // namespace
