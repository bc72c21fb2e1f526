// The wellness module as the exam library uses it: loaded by name from the program folder, its window
// driven through the modal runner.
#include "library.h"
#include "modal.h"
#include "plr.h"
#include "scripted_boxes.h"
#include "services_table.h"
#include "wellness_entries.h"
#include "wellness_index.h"
#include "winmsg.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>

namespace {

using namespace vitascore;

constexpr int32_t kDate = 38051; // 5 March 2004
// This is 1 March 2004, shown by the window as 03/01/2004. 2004 is a leap year, so the kDate - 9
// used further down is 25 February.
constexpr int32_t kPreviousDate = kDate - 4;

// The patient's score records by exam date, as the host's store answers slot 10: the record with the
// greatest date before the date asked.
std::map<int32_t, ScoreRecord> g_scores;
// Counts the module's reads of the store, so that a test can tell how many steps the backward
// search took and not just what it found.
int g_previousReads = 0;

int32_t readPreviousScore(QWidget*, int32_t patient, int32_t date, ScoreRecord* out)
{
    EXPECT_EQ(patient, 1234);
    EXPECT_LE(date, kDate);
    ++g_previousReads;
    // lower_bound gives the first record dated on or after the date, so the one before it is the
    // latest strictly earlier record. With records at 38042 and 38049, asking for 38051 gives
    // 38049, asking for 38049 gives 38042, and asking for 38042 lands on begin(), which means no
    // record. An empty store ends the same way.
    auto it = g_scores.lower_bound(date);
    if (it == g_scores.begin())
        return kServiceNoRecord;
    --it;
    *out = it->second;
    return kServiceOk;
}

// The index window's controls, found by name.
struct Window
{
    QDialog& dialog;
    // The name must be that of a QLabel in the open window, because the pointer found is used at
    // once.
    QString text(const char* name) const
    {
        return dialog.findChild<QLabel*>(QString::fromLatin1(name))->text();
    }
    QCheckBox* complete() const { return dialog.findChild<QCheckBox*>(QStringLiteral("IndexCompleteChk")); }
    // Typed as a plain QWidget, which is enough to read the accessible description and to grab a
    // picture.
    QWidget* chart() const { return dialog.findChild<QWidget*>(QStringLiteral("SubScoreChart")); }
};

// Loads the module and prepares a scorable exam without findings, which the tests then alter.
// GoogleTest builds a new fixture for each test, so the record and the completion count start
// afresh.
class Vitascore : public ::testing::Test
{
protected:
    Vitascore()
    {
        m_module = platform::Library::load(QStringLiteral("Vitascore.DLL"));
        // A constructor cannot use ASSERT, so a failed load only returns here and SetUp stops the
        // test before any null entry is called.
        if (!m_module)
            return;
        // Looking up an extern "C" name checks no types. The static_asserts in vitascore.cpp tie
        // these function types to the exports.
        display = m_module->entry<WellnessIndexDisplayFn>("WellnessIndexDisplay");
        about = m_module->entry<WellnessIndexAboutFn>("WellnessIndexAbout");
        useDll = m_module->entry<WelUseDllFn>("WelUseDll");
        exitDll = m_module->entry<WelExitDLLFn>("WelExitDLL");
        setFocus = m_module->entry<WelSetFocusFn>("WelSetFocus");

        record = ExamRecord{};
        record.exam.patientId = 1234;
        record.exam.examDate = kDate;
        setText(record.exam.providerId, "DDS1");
        // ScoreExam refuses an exam with a page not considered, so all of the pages are marked.
        // Together with the normal bite codes below this gives 0 points and an index of 100.0.
        std::memset(record.exam.considered, kBoolTrue, sizeof record.exam.considered);
        record.exam.classification = 1;
        record.exam.overbite = 2;
        record.exam.overjet = 2;
        services.ReadPreviousScore = readPreviousScore;
        // The store and its counter are globals and outlive the fixture, so they must be emptied
        // for each test.
        g_scores.clear();
        g_previousReads = 0;
        m_listener =
            platform::addBroadcastListener([this](std::uint32_t message, std::uintptr_t, std::intptr_t) {
                if (message == platform::registerWindowMessage(QStringLiteral("RIRCalcComplete")))
                    ++completions;
            });
    }
    ~Vitascore() override
    {
        // The listener captures this fixture, so it has to be removed before the fixture is gone.
        platform::removeBroadcastListener(m_listener);
        platform::setModalDriver({});
        plr::setTodayForTesting(0);
    }

    void SetUp() override { ASSERT_TRUE(m_module) << "libvitascore.so is not in the program folder"; }

    // Calls the display entry with `look` run on the open window; the window is then closed. The
    // module has its own copy of the window class, so the test finds its controls by name.
    int32_t show(bool calculate, const std::function<void(Window&)>& look)
    {
        // The driver holds `look` by reference, so it is good only for the display call below.
        // Each show() installs its own.
        platform::setModalDriver([&look](QDialog& dialog) {
            EXPECT_EQ(dialog.objectName(), QStringLiteral("WellnessIndexWindow"));
            Window window{dialog};
            look(window);
            // WellnessIndexDisplay ignores what runModal returns, so this answer does not affect
            // the result the tests check.
            return static_cast<int>(QDialog::Accepted);
        });
        return display(nullptr, &record, calculate ? 1 : 0, &services);
    }

    std::unique_ptr<platform::Library> m_module;
    WellnessIndexDisplayFn display = nullptr;
    WellnessIndexAboutFn about = nullptr;
    WelUseDllFn useDll = nullptr;
    WelExitDLLFn exitDll = nullptr;
    WelSetFocusFn setFocus = nullptr;
    ExamRecord record;
    HostServices services{};
    int completions = 0;
    int m_listener = 0;
};

TEST_F(Vitascore, CalculationStoresTheIndexAnnouncesItAndShowsTheChangeSinceThePreviousIndex)
{
    // Four points take 4 x 5 = 20 from the Restorative sub-score, leaving 80. At a weight of 20%
    // the index loses 4 and becomes 96.0. The eight counts of the earlier exam leave 60 and give
    // 92.0, hence the change of +4.0.
    record.exam.restorativeCounts[16] = 4; // 96.0
    ExamRecord previousExam = record;
    previousExam.exam.examDate = kPreviousDate;
    previousExam.exam.restorativeCounts[16] = 8; // 92.0
    StoreIndex(g_scores[kPreviousDate], previousExam.exam, *ScoreExam(previousExam.exam, nullptr),
               std::nullopt);

    EXPECT_EQ(useDll(), 0);
    EXPECT_EQ(setFocus(), 0) << "no window between calls";
    const int32_t result = show(true, [this](Window& w) {
        EXPECT_EQ(completions, 1) << "the calculation is announced before the window waits for the user";
        // The module remembers its window only while the call runs, so the answer is 1 in here and
        // 0 before and after.
        EXPECT_EQ(setFocus(), 1);
        EXPECT_EQ(w.text("IndexValue"), QStringLiteral("96.0"));
        EXPECT_EQ(w.text("PointsLabel"), QStringLiteral("Finding points: 4"));
        EXPECT_EQ(
            w.chart()->accessibleDescription(),
            QStringLiteral("Pain 100, Oral Pathology 100, Habits 100, TMD 100, Cosmetic 100, Occlusion 100, "
                           "Restorative 80, Perio 100"));
        // grab() paints the chart into a pixmap, so paintEvent runs here as well.
        EXPECT_FALSE(w.chart()->grab().isNull());
        EXPECT_EQ(w.text("ChangeLabel"),
                  QStringLiteral("Change since the previous index (03/01/2004, 92.0): +4.0"));
        EXPECT_FALSE(w.complete()->isChecked());
        // The click sets the flag in the record at once, which is checked after the call.
        w.complete()->click();
    });
    EXPECT_EQ(result, 0);
    // The unary plus hands EXPECT_EQ a copy of the value instead of a reference to the record's
    // field.
    EXPECT_EQ(+record.score.status, kScoreCalculated);
    EXPECT_EQ(+record.score.patientId, 1234);
    EXPECT_EQ(+record.score.examDate, kDate);
    EXPECT_TRUE(record.exam.flags & kExamFlagIndexComplete);
    const std::optional<IndexData> data = StoredIndexData(record.score);
    ASSERT_TRUE(data);
    EXPECT_DOUBLE_EQ(data->index, 96.0);
    EXPECT_DOUBLE_EQ(data->previousIndex, 92.0);
    EXPECT_EQ(data->previousDate, kPreviousDate);
    EXPECT_EQ(setFocus(), 0);
}

TEST_F(Vitascore, ThePreviousIndexIsTheLatestCalculatedOneBeforeTheExam)
{
    // A calculated score of the given date and index, or a record holding none.
    auto calculated = [this](int32_t date, int restorative) {
        // Copies the fixture's record, which has no findings yet. One restorative count costs 5 x
        // 20% = 1.0, so counts of 8, 6 and 4 store 92.0, 94.0 and 96.0.
        ExamRecord earlier = record;
        earlier.exam.examDate = date;
        earlier.exam.restorativeCounts[16] = static_cast<int16_t>(restorative);
        ScoreRecord score{};
        StoreIndex(score, earlier.exam, *ScoreExam(earlier.exam, nullptr), std::nullopt);
        return score;
    };
    auto notCalculated = [](int32_t date) {
        // Status stays 0, so StoredIndexData finds no index although patient and date are filled
        // in.
        ScoreRecord score{};
        score.patientId = 1234;
        score.examDate = date;
        return score;
    };
    auto otherLayout = [&](int32_t date) {
        ScoreRecord score = calculated(date, 0);
        // The status still says calculated. Only the version no longer matches kIndexDataVersion,
        // so this tests the layout check alone.
        std::memset(score.indexData + offsetof(IndexData, version), 0, sizeof(IndexData::version));
        return score;
    };
    struct Case
    {
        const char* name;
        std::map<int32_t, ScoreRecord> scores;
        QString change;
    };
    const QString none = QStringLiteral("No previous index for this patient.");
    // The table is built before the loop resets `record`, since calculated() copies from it. The
    // exam itself scores 100.0 in each case, so the change shown is 100 minus the earlier index.
    const Case cases[] = {
        {"no earlier score", {}, none},
        {"one calculated",
         {{kDate - 9, calculated(kDate - 9, 8)}},
         QStringLiteral("Change since the previous index (02/25/2004, 92.0): +8.0")},
        {"the latest never calculated",
         {{kDate - 9, calculated(kDate - 9, 6)}, {kDate - 2, notCalculated(kDate - 2)}},
         QStringLiteral("Change since the previous index (02/25/2004, 94.0): +6.0")},
        {"the latest of another layout",
         {{kDate - 9, calculated(kDate - 9, 4)}, {kDate - 2, otherLayout(kDate - 2)}},
         QStringLiteral("Change since the previous index (02/25/2004, 96.0): +4.0")},
        {"only records without an index",
         {{kDate - 9, notCalculated(kDate - 9)}, {kDate - 2, otherLayout(kDate - 2)}},
         none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_scores = c.scores;
        // show(true) writes a score into the record, so each case starts from a clean one.
        record = ExamRecord{};
        record.exam.patientId = 1234;
        record.exam.examDate = kDate;
        std::memset(record.exam.considered, kBoolTrue, sizeof record.exam.considered);
        record.exam.classification = 1;
        record.exam.overbite = 2;
        record.exam.overjet = 2;
        QString change;
        show(true, [&change](Window& w) { change = w.text("ChangeLabel"); });
        EXPECT_EQ(change, c.change);
    }

    // A host that answers with a record that is not earlier than the date asked is not asked for ever.
    g_scores = {{kDate - 2, notCalculated(kDate)}};
    // The cases above have already counted reads.
    g_previousReads = 0;
    QString change;
    show(true, [&change](Window& w) { change = w.text("ChangeLabel"); });
    EXPECT_EQ(change, none);
    // The record returned is dated 38051, not earlier than the 38051 asked for, so the search
    // gives up after this one read.
    EXPECT_EQ(g_previousReads, 1);
}

TEST_F(Vitascore, ExamThatCannotBeScoredIsExplainedInTheWindowAndLeavesTheScore)
{
    // Index 4 is kCosmetic in the page order of Area, hence the page named in the message.
    record.exam.considered[4] = 0;
    const int32_t result = show(true, [](Window& w) {
        EXPECT_EQ(w.text("MessageLabel"),
                  QStringLiteral("The index cannot be calculated. The Cosmetic page of the "
                                 "exam has not been considered."));
        EXPECT_FALSE(w.complete()->isEnabled());
    });
    EXPECT_NE(result, 0);
    EXPECT_EQ(+record.score.status, kScoreNotCalculated);
    // Has to be checked before the call below, which has no record but broadcasts once more
    // because calculate is 1.
    EXPECT_EQ(completions, 1) << "the progress window is told even when the calculation failed";
    EXPECT_NE(display(nullptr, nullptr, 1, &services), 0);
}

TEST_F(Vitascore, ViewShowsTheStoredIndexWithoutCalculating)
{
    // Nothing calculated yet: nothing to show.
    EXPECT_NE(show(false,
                   [](Window& w) {
                       EXPECT_EQ(w.text("MessageLabel"),
                                 QStringLiteral("No index has been calculated for this exam."));
                   }),
              0);

    // Stores 100.0 directly, not through the module, so no completion is broadcast.
    StoreIndex(record.score, record.exam, *ScoreExam(record.exam, nullptr), std::nullopt);
    record.score.status = kScoreOutdated;
    record.exam.flags |= kExamFlagIndexComplete;
    record.exam.restorativeCounts[16] = 10; // changed since: not recalculated in view mode
    const int32_t result = show(false, [](Window& w) {
        // Ten restorative counts would give 90.0, so 100.0 shows that the stored figure is used.
        EXPECT_EQ(w.text("IndexValue"), QStringLiteral("100.0"));
        // The previous index is looked up in view mode too; the store is empty here.
        EXPECT_EQ(w.text("ChangeLabel"), QStringLiteral("No previous index for this patient."));
        EXPECT_EQ(w.text("MessageLabel"),
                  QStringLiteral("The exam has changed since this index was calculated."));
        EXPECT_TRUE(w.complete()->isChecked());
        w.complete()->click();
    });
    EXPECT_EQ(result, 0);
    // Viewing and clicking the box change only the exam flag, not the score's status.
    EXPECT_EQ(+record.score.status, kScoreOutdated);
    EXPECT_FALSE(record.exam.flags & kExamFlagIndexComplete);
    EXPECT_EQ(completions, 0);
}

TEST_F(Vitascore, AboutDescribesTheIndex)
{
    testsupport::ScriptedBoxes boxes;
    // The answer must be ready before about() is called, as the box is answered from the script.
    boxes.answer(platform::BoxAnswer::Ok);
    EXPECT_EQ(about(nullptr), 0);
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.last().caption, QStringLiteral("About the Zevara Zazadoru Zaduv"));
    EXPECT_TRUE(boxes.last().text.contains(QStringLiteral("Restorative 20%")));
    exitDll(); // nothing open: nothing to do
}

} // namespace
