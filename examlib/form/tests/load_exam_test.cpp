// The exam form's loading: new and existing exams, the unfinished previous exam, a new exam from the
// previous one, reservations, failures and the caption.
#include "form_fixture.h"

#include "exam_errors.h"

#include <QCheckBox>
#include <QLabel>

#include <cstring>

using namespace formtest;
using platform::BoxAnswer;

namespace {

// Checks what the form holds, shows, asks and reserves after loading an exam, through its
// constructor and through LoadExam on an open form. The constructor loads at once and may raise
// boxes, so records, settings, failures and answers for that load are put in place first. A date
// of 0.0 means the defaulted date and brings in the check of the previous exam, while create()
// passes an explicit one. LoadFailureTest breaks one service per row and expects creation to throw
// with no placeholder left. Day 38051 minus 4 gives 38047.
constexpr int32_t kPrevious = kToday - 4; // 1 March 2004

class LoadExamTest : public FormTest
{
};

TEST_F(LoadExamTest, NewExamForTodayGetsDefaultsProviderSummariesAndReservation)
{
    // Distinct values show where each summary lands: the caries count of 3 appears in
    // restorativeCounts[16] and the unerupted count of 2 in a field of its own.
    host.restorative.counts[kSurfCaries] = 3;
    host.restorative.counts[kUnerupted] = 2;
    host.perio.totalBleed = 4;
    host.perio.perioDate = kToday - 10;
    auto form = create();
    const ExamRecord& r = form->currentExam();
    EXPECT_TRUE(form->isNewExam());
    // The unary plus hands the macro a value instead of a reference to the field, and a one-byte
    // field then prints as a number.
    EXPECT_EQ(+r.exam.flags, kExamFlagNew);
    EXPECT_EQ(+r.exam.patientId, kPatient);
    EXPECT_EQ(+r.exam.examDate, kToday);
    EXPECT_EQ(+r.exam.startDate, kToday);
    EXPECT_EQ(textOf(r.exam.providerId), "DDS1");
    EXPECT_EQ(textOf(r.provider.name), "Jones, Ann");
    EXPECT_EQ(+r.exam.classification, 1);
    EXPECT_EQ(+r.exam.overbite, 2);
    EXPECT_EQ(+r.exam.overjet, 2);
    EXPECT_EQ(+r.exam.restorativeCounts[16], 3);
    EXPECT_EQ(+r.exam.unerupted, 2);
    EXPECT_EQ(+r.exam.perio.totalBleed, 4);
    EXPECT_EQ(+r.exam.perio.perioDate, kToday - 10);
    EXPECT_EQ(+r.filedDate, kToday);
    // Comparing the whole log also proves that loading a new exam makes no other logged call, such
    // as a save or a release.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"Reserve 1234 38051"}));
    EXPECT_EQ(form->windowTitle(),
              QStringLiteral("Pellara Clinical Record - Smith, John Q [DDS1] 03/05/2004 (NEW)"));
    EXPECT_EQ(form->ui.StartDateLb->text(), QStringLiteral("03/05/2004"));
    // A new exam always counts as changed: its baseline is the cleared record.
    EXPECT_TRUE(form->examChanged());
    EXPECT_EQ(boxes.count(), 0u);
}

TEST_F(LoadExamTest, ExistingExamBringsProviderScoreTmdAndNote)
{
    // This is a reference into the host's map, so setting overbite changes what the form will
    // read.
    StoredExam& stored = host.addExam(kPatient, kToday);
    stored.overbite = 5;
    ScoreRecord score{};
    score.patientId = kPatient;
    score.examDate = kToday;
    score.status = kScoreCalculated;
    host.scores[{kPatient, kToday}] = score;
    host.tmd[{kPatient, kToday}] = "clicking";
    host.notes[{kPatient, kToday}] = "note text";
    host.patients[kPatient].privacy = 1;
    auto form = create();
    const ExamRecord& r = form->currentExam();
    EXPECT_FALSE(form->isNewExam());
    EXPECT_EQ(+r.exam.overbite, 5);
    EXPECT_EQ(+r.score.status, kScoreCalculated);
    EXPECT_EQ(textOf(r.tmdSymptoms), "clicking");
    EXPECT_EQ(textOf(r.clinicalNote), "note text");
    EXPECT_EQ(form->windowTitle(),
              QStringLiteral("Pellara Clinical Record - Smith, John Q [DDS1] 03/05/2004 - PRIVACY REQUESTS"));
    EXPECT_EQ(form->ui.CalculateIndex->text(), QStringLiteral("Recalculate"));
    // Unlike a new exam, a stored one is its own baseline, so nothing counts as changed until it
    // is edited.
    EXPECT_FALSE(form->examChanged());
    // The index has a separate baseline, which must start out byte for byte equal to the exam's.
    EXPECT_EQ(std::memcmp(form->indexBaseline().data(), &form->baseline().exam, sizeof(StoredExam)), 0);
}

TEST_F(LoadExamTest, UnfinishedPreviousExamIsOfferedOnlyForTheDefaultedDate)
{
    // Flags of 0 lack kExamFlagComplete, which is what makes this exam count as unfinished.
    host.addExam(kPatient, kPrevious, 0);

    { // Yes: the previous exam is loaded as it stands.
        boxes.answer(BoxAnswer::Yes);
        auto form = std::make_unique<TClExamForm>(nullptr, kPatient, 0.0, services);
        ASSERT_EQ(boxes.count(), 1u);
        EXPECT_EQ(boxes.last().caption, QStringLiteral("Clinical Record"));
        EXPECT_EQ(boxes.last().text,
                  QStringLiteral("The previous exam for John Q Smith has not been completed.  "
                                 "Would you like to retrieve this exam dated 03/01/2004?"));
        EXPECT_FALSE(form->isNewExam());
        EXPECT_EQ(+form->currentExam().exam.examDate, kPrevious);
        EXPECT_FALSE(form->windowTitle().contains(QStringLiteral("(NEW)")));
    }
    { // No: a new exam for today.
        // The first form has gone by now and released the previous exam, which stays stored
        // because it is not flagged new. The same question can therefore come up again.
        boxes.answer(BoxAnswer::No);
        auto form = std::make_unique<TClExamForm>(nullptr, kPatient, 0.0, services);
        EXPECT_EQ(boxes.count(), 2u);
        EXPECT_TRUE(form->isNewExam());
        EXPECT_EQ(+form->currentExam().exam.examDate, kToday);
    }
    { // An explicit date never asks.
        auto form = create(kPatient, kToday);
        // The box count adds up over the test, so still 2 means that this creation asked nothing.
        // Today's placeholder from the block above was erased on release, so the exam is new
        // again.
        EXPECT_EQ(boxes.count(), 2u);
        EXPECT_TRUE(form->isNewExam());
    }
}

TEST_F(LoadExamTest, CompletePreviousExamAsksAboutTheIndexOnlyWithTheFeatureOn)
{
    // The exam is complete but its index is not, since kExamFlagIndexComplete is missing. With the
    // feature off that alone raises no question.
    host.addExam(kPatient, kPrevious, kExamFlagComplete);
    {
        auto form = std::make_unique<TClExamForm>(nullptr, kPatient, 0.0, services);
        EXPECT_EQ(boxes.count(), 0u);
    }
    // 257 is 256 + 1 and turns the feature on, as the switch test at the end shows; 256 alone does
    // not.
    setSetting("DWIscorecard", 257);
    boxes.answer(BoxAnswer::No);
    auto form = std::make_unique<TClExamForm>(nullptr, kPatient, 0.0, services);
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_TRUE(boxes.last().text.startsWith(QStringLiteral("The previous index for John Q Smith")));
}

TEST_F(LoadExamTest, PreviousExamCheckErrorAsksWhetherToGoOn)
{
    // The failure stays set for both forms, so the two outcomes differ only by the answer: Yes
    // goes on to a new exam, No makes the constructor throw.
    host.failures["ReadExamPrevious"] = 42;
    boxes.answer(BoxAnswer::Yes);
    {
        auto form = std::make_unique<TClExamForm>(nullptr, kPatient, 0.0, services);
        EXPECT_EQ(boxes.last().caption, QStringLiteral("Error"));
        EXPECT_TRUE(form->isNewExam());
    }
    boxes.answer(BoxAnswer::No);
    EXPECT_THROW(std::make_unique<TClExamForm>(nullptr, kPatient, 0.0, services), EIncompleteInit);
}

TEST_F(LoadExamTest, NewExamWithPreviousDataKeepsPagesAndTakesFreshSummaries)
{
    // With StartupMode 1 a new exam starts from the patient's previous one instead of from the
    // defaults.
    setSetting("StartupMode", 1);
    StoredExam& previous = host.addExam(kPatient, kPrevious, kExamFlagComplete);
    previous.overbite = 6;
    previous.crowding = kBoolTrue;
    // The values from here on belong to the old visit, so each is set to something other than its
    // expected result; a field carried over by mistake would show.
    std::memset(previous.considered, kBoolTrue, 8);
    previous.zeroVerified = kBoolTrue;
    previous.perio.plaqueStatus = 2;
    previous.perio.pocketDepthStatus = 2;
    previous.otherDate = 123;
    previous.examType = 2;
    // The new exam must take the patient's provider, DDS1, and not the previous exam's.
    setText(previous.providerId, "OTHR");
    previous.restorativeCounts[16] = 9;
    host.tmd[{kPatient, kPrevious}] = "old symptoms";
    // The stored count of 9 and the fresh count of 1 show which source wins: restorative data
    // comes from the host's current summary.
    host.restorative.counts[kSurfCaries] = 1;

    auto form = create();
    const StoredExam& e = form->currentExam().exam;
    EXPECT_TRUE(form->isNewExam());
    EXPECT_EQ(+e.overbite, 6);
    EXPECT_EQ(+e.classification, 2); // no occlusion defaults
    EXPECT_EQ(+e.crowding, kBoolTrue);
    for (uint8_t considered : e.considered)
        EXPECT_EQ(considered, 0);
    EXPECT_EQ(+e.zeroVerified, 0);
    EXPECT_EQ(+e.perio.plaqueStatus, 0);
    EXPECT_EQ(+e.perio.pocketDepthStatus, 0);
    EXPECT_EQ(+e.otherDate, 0);
    EXPECT_EQ(+e.examType, 0);
    EXPECT_EQ(textOf(e.providerId), "DDS1");
    EXPECT_EQ(+e.restorativeCounts[16], 1);
    EXPECT_EQ(+e.examDate, kToday);
    // The symptoms are stored under the previous date only, so finding them here proves they were
    // read with that exam's key.
    EXPECT_EQ(textOf(form->currentExam().tmdSymptoms), "old symptoms");
}

TEST_F(LoadExamTest, NewExamWithPreviousDataButNoPreviousExamGetsTheDefaults)
{
    setSetting("StartupMode", 1);
    // The host answers that there is no earlier exam. This is not an error: no box is scripted and
    // the new-exam defaults apply.
    auto form = create();
    EXPECT_EQ(+form->currentExam().exam.classification, 1);
    EXPECT_EQ(+form->currentExam().exam.overbite, 2);
    EXPECT_EQ(+form->currentExam().exam.overjet, 2);
}

TEST_F(LoadExamTest, PlaceholderOfANeverSavedExamLoadsAsNew)
{
    // The flag decides, not the presence of a row: the read succeeds, yet the exam must still be
    // treated as new.
    host.addExam(kPatient, kToday, kExamFlagNew);
    auto form = create();
    EXPECT_TRUE(form->isNewExam());
    EXPECT_TRUE(form->windowTitle().endsWith(QStringLiteral("(NEW)")));
}

TEST_F(LoadExamTest, ProviderErrorIsNotFatal)
{
    // The patient still names DDS1, so the lookup finds no record. The form reports it and keeps
    // the id without the provider's other data.
    host.providers.clear();
    boxes.answer(BoxAnswer::Ok);
    auto form = create();
    EXPECT_EQ(boxes.last().text, QStringLiteral("Error reading provider information."));
    EXPECT_EQ(textOf(form->currentExam().provider.providerId), "DDS1");
    EXPECT_TRUE(form->windowTitle().contains(QStringLiteral("[DDS1]")));
}

struct FailureCase
{
    const char* slot;
    int32_t result;
    bool existing;       // an exam is stored for the date
    const char* message; // null: no message
    bool lockError;      // ELockNotObtained instead of EIncompleteInit
};

class LoadFailureTest : public FormTest, public ::testing::WithParamInterface<FailureCase>
{
};

// Breaks one service, then checks the exception type, the message and the host's remaining exams.
// A row without a message must show no box at all.
TEST_P(LoadFailureTest, CreationRaisesAfterItsMessageAndLeavesNothingReserved)
{
    const FailureCase& c = GetParam();
    // The score and TMD rows store an exam first, so that their failure hits the loading of an
    // existing exam.
    if (c.existing)
        host.addExam(kPatient, kToday);
    host.failures[c.slot] = c.result;
    if (c.message)
        boxes.answer(BoxAnswer::Ok);
    if (c.lockError)
        EXPECT_THROW(create(), ELockNotObtained);
    else
        EXPECT_THROW(create(), EIncompleteInit);
    if (c.message) {
        // ASSERT stops the test here when no box came up, so last() is not asked for one that does
        // not exist.
        ASSERT_EQ(boxes.count(), 1u);
        EXPECT_EQ(boxes.last().caption, QStringLiteral("Error"));
        EXPECT_EQ(boxes.last().text, QString::fromLatin1(c.message));
    } else {
        EXPECT_EQ(boxes.count(), 0u);
    }
    // The stored exam is not flagged new and survives a release; a placeholder must have been
    // given back before the exception left the constructor.
    EXPECT_EQ(host.exams.size(), c.existing ? 1u : 0u); // no placeholder left behind
}

// The refused reservation is the one case without a box and with its own exception type, so a
// caller can tell a locked exam from a broken load. The exam read is the one whose message carries
// the error number.
INSTANTIATE_TEST_SUITE_P(
    Steps, LoadFailureTest,
    ::testing::Values(
        FailureCase{"ReadPatientInfo", 101, false, "Error reading patient information.", false},
        FailureCase{"ReadExam", 42, false, "Error reading exam information. (Error No. 42)", false},
        FailureCase{"GatherRestorativePerio", 42, false, "Error reading restorative/perio data.", false},
        FailureCase{"ReadScore", 42, true, "Error reading score data.", false},
        FailureCase{"ReadTmdSymptoms", 42, true, "Error reading TMD Symptoms.", false},
        FailureCase{"ReadClinicalNote", 42, false, "Error reading clinical note.", false},
        FailureCase{"ReserveExam", 42, false, nullptr, true}));

// No record is a normal answer for these three, while the error 42 in the table above makes the
// load fail.
TEST_F(LoadExamTest, NoRecordOfScoreTmdOrNoteLeavesThemEmpty)
{
    host.addExam(kPatient, kToday);
    auto form = create();
    EXPECT_EQ(+form->currentExam().score.status, 0);
    EXPECT_EQ(textOf(form->currentExam().tmdSymptoms), "");
    EXPECT_EQ(textOf(form->currentExam().clinicalNote), "");
}

TEST_F(LoadExamTest, PreviousExamReadErrorInModeOneFails)
{
    setSetting("StartupMode", 1);
    // The date is explicit here, so the failing read is the one that fetches data for the new
    // exam. Unlike the check for an unfinished exam, it offers no choice and ends the creation.
    host.failures["ReadExamPrevious"] = 42;
    boxes.answer(BoxAnswer::Ok);
    EXPECT_THROW(create(), EIncompleteInit);
    EXPECT_EQ(boxes.last().text, QStringLiteral("Error reading previous exam."));
}

TEST_F(LoadExamTest, ReloadOfAnotherExamReleasesTheKeptOne)
{
    host.addExam(kPatient, kPrevious);
    auto form = create();
    // Drops the reservation logged by the creation, so the comparison below covers the reload
    // alone.
    host.calls.clear();
    EXPECT_EQ(form->LoadExam(kPatient, -1, kPrevious, {.reload = true}), TClExamForm::kLoaded);
    // The order matters: the new exam is reserved before the old one is released, so a refused or
    // failed reload still has the shown exam reserved.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"Reserve 1234 38047", "Release 1234 38051"}));
    EXPECT_EQ(host.exams.count({kPatient, kToday}), 0u); // today's placeholder is gone
    EXPECT_EQ(+form->currentExam().filedDate, kPrevious);
}

TEST_F(LoadExamTest, FailedReloadRestoresTheShownExam)
{
    auto form = create();
    const ExamRecord before = form->currentExam();
    // Set after the creation, so it hits the reload and not the first load. LoadExam reports the
    // failure by its result where the constructor would throw.
    host.failures["ReadExam"] = 42;
    boxes.answer(BoxAnswer::Ok);
    EXPECT_EQ(form->LoadExam(kPatient, 0, kPrevious, {.reload = true}), TClExamForm::kLoadFailed);
    // Compares the whole record bytewise, so a single field left over from the failed load would
    // be noticed.
    EXPECT_EQ(std::memcmp(&form->currentExam(), &before, sizeof before), 0);
    EXPECT_TRUE(form->isNewExam());
}

TEST_F(LoadExamTest, CancelledConfirmationKeepsTheShownExamAndReservesNothing)
{
    host.addExam(kPatient, kPrevious);
    auto form = create();
    host.calls.clear();
    boxes.answer(BoxAnswer::Cancel);
    EXPECT_EQ(form->LoadExam(kPatient, 0, kPrevious, {.reload = true, .confirmExisting = true}),
              TClExamForm::kCanceled);
    EXPECT_EQ(boxes.last().caption, QStringLiteral("Warning"));
    EXPECT_EQ(boxes.last().text, QStringLiteral("This exam already exists.  Select 'OK' to load this exam."));
    EXPECT_EQ(+form->currentExam().exam.examDate, kToday);
    // The exam reserved for the question is given back; the shown one keeps its reservation.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"Reserve 1234 38047", "Release 1234 38047"}));
    // Today's row is an unsaved placeholder, so its presence proves that the shown exam was not
    // released.
    EXPECT_EQ(host.exams.count({kPatient, kToday}), 1u);
}

TEST_F(LoadExamTest, DestroyingTheFormReleasesItsExam)
{
    {
        auto form = create();
    }
    // The form went out of scope above, and its release is the last call. The exam was never
    // saved, so the placeholder goes and the host is empty.
    EXPECT_EQ(host.calls.back(), "Release 1234 38051");
    EXPECT_TRUE(host.exams.empty());
}

TEST_F(LoadExamTest, WellnessFeatureSwitchShowsOrHidesTheIndexControls)
{
    struct Case
    {
        int setting;
        bool on;
    };
    // The pairs show that the low byte decides: 0 and 256 have a low byte of 0 and are off, 1 and
    // 257 have 1 and are on.
    for (const Case c : {Case{0, false}, Case{256, false}, Case{1, true}, Case{257, true}}) {
        setSetting("DWIscorecard", c.setting);
        auto form = create();
        SCOPED_TRACE(c.setting);
        EXPECT_EQ(form->wellnessFeature(), c.on);
        // The form is never shown, so isVisible() would be false in each case; isVisibleTo() tells
        // whether the control would appear once the form does.
        EXPECT_EQ(form->ui.WellIndexGroup->isVisibleTo(form.get()), c.on);
        EXPECT_EQ(form->ui.IndexCompletedLb->isVisibleTo(form.get()), c.on);
    }
}

} // namespace
