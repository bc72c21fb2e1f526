// The exam form's saving against the real host services and practice database: what a save, the save
// prompt, the date change and a deletion leave in the store, byte for byte.
#include "store_fixture.h"

#include "desktop_bus.h"
#include "exam_store.h"
#include "session_bus.h"

#include <QAction>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <cstring>

using namespace storetest;
using platform::BoxAnswer;

namespace {

constexpr char kStoredTmd[] = "Clicking on opening\r\nno pain";

class StoreForm : public StoreFormFixture
{
protected:
    // The exam as the host hands it back (exam library dates), or a zeroed record when there is none.
    static StoredExam readBack(int32_t date)
    {
        StoredExam exam{};
        EXPECT_EQ(ReadExam(nullptr, kPatient, date, &exam, 0), 0);
        return exam;
    }

    // The patient's saved exam of `date` (with kStoredTmd), on a shown form.
    std::unique_ptr<TClExamForm> shownSavedExam(int32_t date)
    {
        storeSavedExam(date, kStoredTmd);
        auto form = createForm(date);
        form->show();
        return form;
    }

    // Nothing of the exam day at `date` is left: no exam, no score, no TMD symptoms.
    void expectNothingStoredAt(int32_t date)
    {
        EXPECT_TRUE(storedExam(date).isEmpty());
        EXPECT_TRUE(storedScore(date).isEmpty());
        EXPECT_EQ(storedTmd(date), "<none>");
    }

    testsupport::ScriptedBoxes boxes;
};

TEST_F(StoreForm, SaveWithNothingChangedWritesNothingOnAnyPage)
{
    storeSavedExam(kEarlier, kStoredTmd);
    const QByteArray exam = storedExam(kEarlier);
    const QByteArray score = storedScore(kEarlier);
    {
        auto form = createForm(kEarlier);
        form->show();
        for (int page = 0; page < kPageCount; ++page) {
            SCOPED_TRACE(page);
            // As the user turns the page: the page left is checked and gathered.
            if (page > 0) {
                ASSERT_TRUE(form->ui.ExamTabbedNotebook->requestPage(page));
            }
            form->ui.SaveExamMItem->trigger();
            EXPECT_FALSE(form->examChanged());
        }
        EXPECT_TRUE(form->close()); // unchanged: no question
    }
    EXPECT_EQ(boxes.count(), 0u);
    EXPECT_EQ(examChangedMessages, 0);
    EXPECT_EQ(storedExam(kEarlier), exam);
    EXPECT_EQ(storedScore(kEarlier), score);
    EXPECT_EQ(storedTmd(kEarlier), kStoredTmd);
}

TEST_F(StoreForm, ChangedExamIsStoredExactlyWithItsScoreAndTmdSymptoms)
{
    auto form = shownSavedExam(kEarlier);
    ASSERT_TRUE(form->ui.ExamTabbedNotebook->requestPage(5));
    form->ui.OverbiteSpin->setValue(5);
    form->ui.CrowdingChk->setChecked(true);
    ASSERT_TRUE(form->ui.ExamTabbedNotebook->requestPage(3));
    form->ui.TMDSymptomsMemo->setPlainText(QStringLiteral("Clicking on opening\nPain on the left side"));
    form->ui.SaveExamMItem->trigger();

    EXPECT_EQ(boxes.count(), 0u);
    EXPECT_EQ(examChangedMessages, 1);
    EXPECT_FALSE(form->examChanged());
    const ExamRecord& shown = form->currentExam();
    const StoredExam exam = readBack(kEarlier);
    EXPECT_EQ(std::memcmp(&exam, &shown.exam, sizeof exam), 0);
    EXPECT_EQ(+exam.overbite, 5);
    EXPECT_NE(exam.crowding, 0);
    EXPECT_EQ(flagsOf(storedExam(kEarlier)) & kExamFlagNew, 0);

    // The stored exam changed after the index was calculated: the score is stored as outdated.
    ScoreRecord score{};
    ASSERT_EQ(ReadScore(nullptr, kPatient, kEarlier, &score), 0);
    EXPECT_EQ(std::memcmp(&score, &shown.score, sizeof score), 0);
    EXPECT_EQ(+score.status, kScoreOutdated);
    EXPECT_EQ(storedTmd(kEarlier), "Clicking on opening\r\nPain on the left side");
    EXPECT_EQ(storedExamCount(), 1u);
}

TEST_F(StoreForm, NewExamIsReservedAndItsSaveClearsThePlaceholderFlag)
{
    auto form = createForm(kToday);
    form->show();
    ASSERT_TRUE(form->isNewExam());
    EXPECT_EQ(flagsOf(storedExam(kToday)) & kExamFlagNew, kExamFlagNew);
    EXPECT_TRUE(examLockedElsewhere(kToday));

    form->ui.SaveExamMItem->trigger();
    EXPECT_EQ(examChangedMessages, 1);
    EXPECT_FALSE(form->isNewExam());
    EXPECT_FALSE(form->windowTitle().endsWith(QStringLiteral(" (NEW)")));
    EXPECT_EQ(flagsOf(storedExam(kToday)) & kExamFlagNew, 0);
    const StoredExam exam = readBack(kToday);
    EXPECT_EQ(std::memcmp(&exam, &form->currentExam().exam, sizeof exam), 0);

    // Leaving a saved exam keeps it and gives its lock back.
    EXPECT_TRUE(form->close());
    form.reset();
    EXPECT_EQ(storedExamCount(), 1u);
    EXPECT_FALSE(examLockedElsewhere(kToday));
}

TEST_F(StoreForm, ClosingANewExamWithNoReleasesItsPlaceholder)
{
    auto form = createForm(kToday);
    form->show();
    ASSERT_EQ(storedExamCount(), 1u);

    boxes.answer(BoxAnswer::Cancel); // stays, still reserved
    EXPECT_FALSE(form->close());
    EXPECT_EQ(flagsOf(storedExam(kToday)) & kExamFlagNew, kExamFlagNew);

    boxes.answer(BoxAnswer::No);
    EXPECT_TRUE(form->close());
    EXPECT_EQ(boxes.last().text, QStringLiteral("A new exam was created.  Do you want to save this exam?"));
    form.reset();
    EXPECT_EQ(storedExamCount(), 0u);
    EXPECT_EQ(storedTmd(kToday), "<none>");
    EXPECT_EQ(examChangedMessages, 0);
}

TEST_F(StoreForm, ChangeToTodayMovesTheExamScoreAndTmdSymptoms)
{
    auto form = shownSavedExam(kEarlier);
    boxes.answer(BoxAnswer::Yes);
    form->ui.ChangeTodayMItem->trigger();
    ASSERT_EQ(boxes.count(), 1u) << boxes.last().text.toStdString();

    expectNothingStoredAt(kEarlier);
    EXPECT_EQ(storedExamCount(), 1u);
    EXPECT_EQ(+readBack(kToday).examDate, kToday);
    ScoreRecord score{};
    EXPECT_EQ(ReadScore(nullptr, kPatient, kToday, &score), 0);
    EXPECT_EQ(+score.examDate, kToday);
    EXPECT_EQ(storedTmd(kToday), kStoredTmd);
    EXPECT_EQ(examChangedMessages, 1);
    EXPECT_EQ(form->currentExam().filedDate, kToday);

    // The moved exam stays reserved by this form until the form lets it go.
    EXPECT_TRUE(examLockedElsewhere(kToday));
    form.reset();
    EXPECT_FALSE(examLockedElsewhere(kToday));
    EXPECT_EQ(storedExamCount(), 1u);
}

TEST_F(StoreForm, ChangeToTodayWritesNothingWhenTodayHasAnExam)
{
    storeSavedExam(kEarlier, kStoredTmd);
    storeSavedExam(kToday, "");
    const QByteArray earlier = storedExam(kEarlier);
    const QByteArray today = storedExam(kToday);
    auto form = createForm(kEarlier);
    form->show();
    boxes.answer(BoxAnswer::Yes).answer(BoxAnswer::Ok);
    form->ui.ChangeTodayMItem->trigger();
    EXPECT_TRUE(boxes.last().text.startsWith(QStringLiteral("An exam already exists for this date.")));
    EXPECT_EQ(storedExam(kEarlier), earlier);
    EXPECT_EQ(storedExam(kToday), today);
    EXPECT_EQ(storedTmd(kEarlier), kStoredTmd);
    EXPECT_EQ(examChangedMessages, 0);
}

TEST_F(StoreForm, DeleteRemovesTheExamItsScoreAndTmdSymptomsAndStartsANewExam)
{
    auto form = shownSavedExam(kEarlier);
    // The clinical note of the exam day is the patient's: it stays.
    const char note[] = "Patient reports sensitivity";
    const int32_t day = servicestest::dayOf(kEarlier);
    ASSERT_EQ(SaveNote(kNoteClinical, kPatient, day, static_cast<int32_t>(std::strlen(note)), note, day), 0);
    boxes.answer(BoxAnswer::Yes);
    form->ui.DeleteMItem->trigger();
    ASSERT_EQ(boxes.count(), 1u) << boxes.last().text.toStdString();

    expectNothingStoredAt(kEarlier);
    std::array<char, kServiceTextBufferSize> kept{};
    EXPECT_EQ(ReadClinicalNote(nullptr, kPatient, kEarlier, kept.data(), kServiceTextBufferSize - 1), 0);
    EXPECT_STREQ(kept.data(), note);
    EXPECT_EQ(examChangedMessages, 1);

    // Reinitialised as if just started: today's new exam, reserved by a placeholder.
    EXPECT_TRUE(form->isNewExam());
    EXPECT_EQ(form->currentExam().exam.examDate, kToday);
    EXPECT_TRUE(form->windowTitle().endsWith(QStringLiteral(" (NEW)")));
    EXPECT_EQ(flagsOf(storedExam(kToday)) & kExamFlagNew, kExamFlagNew);
    boxes.answer(BoxAnswer::No);
    EXPECT_TRUE(form->close());
    form.reset();
    EXPECT_EQ(storedExamCount(), 0u);
}

// Another program on the desktop, listening on the session bus, hears each save and each delete once,
// with the exam's patient and day, and nothing of a save that wrote nothing.
TEST_F(StoreForm, DesktopListenerHearsEachSaveAndDeleteOnce)
{
    testsupport::PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << bus.error().toStdString();
    const testsupport::ScopedEnvironment address("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    testsupport::ExamChangedMonitor monitor(bus.address());
    ASSERT_TRUE(monitor.ready());

    auto form = shownSavedExam(kEarlier);
    form->ui.SaveExamMItem->trigger(); // nothing changed: nothing written, nothing told
    ASSERT_TRUE(form->ui.ExamTabbedNotebook->requestPage(5));
    form->ui.OverbiteSpin->setValue(6);
    form->ui.SaveExamMItem->trigger();
    boxes.answer(BoxAnswer::Yes);
    form->ui.DeleteMItem->trigger();
    ASSERT_EQ(boxes.count(), 1u) << boxes.last().text.toStdString();
    EXPECT_EQ(examChangedMessages, 2);
    // Signals leave in the order they are sent: one sent after the form's closes the list.
    platform::announceExamChanged({0, 0, -1, -1, false});

    const std::vector<testsupport::ExamChangedSignal> seen = monitor.waitFor(3);
    ASSERT_EQ(seen.size(), 3u);
    const int32_t day = servicestest::dayOf(kEarlier);
    for (const std::size_t i : {0u, 1u}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].member, QStringLiteral("ExamChanged"));
        EXPECT_EQ(seen[i].signature, QStringLiteral("uiiib"));
        EXPECT_EQ(seen[i].wParam, 0u);
        EXPECT_EQ(seen[i].lParam, 0);
        EXPECT_EQ(seen[i].patientId, kPatient);
        EXPECT_EQ(seen[i].examDay, day);
        EXPECT_FALSE(seen[i].fromOtherWorkstation);
    }
    EXPECT_EQ(seen[2].patientId, -1);
    EXPECT_TRUE(storedExam(kEarlier).isEmpty());
    boxes.answer(BoxAnswer::No);
    EXPECT_TRUE(form->close());
}

// Without a bus a save works as before and says nothing: no box, nothing logged.
TEST_F(StoreForm, SaveWithoutABusSaysNothing)
{
    const testsupport::ScopedEnvironment noBus("DBUS_SESSION_BUS_ADDRESS", QByteArray(""));
    auto form = shownSavedExam(kEarlier);
    ASSERT_TRUE(form->ui.ExamTabbedNotebook->requestPage(5));
    form->ui.OverbiteSpin->setValue(6);
    const testsupport::CapturedLog log;
    form->ui.SaveExamMItem->trigger();
    EXPECT_TRUE(platform::waitForDesktopBusForTesting(30000));
    EXPECT_EQ(boxes.count(), 0u);
    EXPECT_EQ(examChangedMessages, 1);
    EXPECT_EQ(+readBack(kEarlier).overbite, 6);
    const std::vector<QString> messages = log.messages();
    EXPECT_TRUE(messages.empty()) << messages.front().toStdString();
}

} // namespace
