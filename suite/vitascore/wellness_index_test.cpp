// The wellness index formula on a table of small exams, the exams it refuses, and where it is stored.
#include "wellness_index.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

using namespace vitascore;

// An exam without findings: every page considered, normal bite (zero codes count as no finding).
StoredExam healthyExam()
{
    // Value-initialised, so every code and count not set below is zero. The exam is returned as a
    // copy, so the reference into this local record does not outlive it.
    ExamRecord record{};
    StoredExam& e = record.exam;
    e.patientId = 1234;
    e.examDate = 38051;
    setText(e.providerId, "DDS1");
    std::memset(e.considered, kBoolTrue, sizeof e.considered);
    e.classification = 1;
    e.overbite = 2;
    e.overjet = 2;
    return e;
}

// One change to a healthy exam and what it must give. `points` is checked both for the area and as
// the exam's total, so a change may touch one area only.
struct Case
{
    std::string name;
    std::function<void(StoredExam&)> change;
    Area area;  // the area the change touches
    int points; // its points
    double index;
};

TEST(WellnessIndex, FindingsOfEachAreaGiveItsPointsAndTheWeightedIndex)
{
    const Case cases[] = {
        {"healthy", [](StoredExam&) {}, kPain, 0, 100.0},
        {"high chronic pain",
         [](StoredExam& e) {
             // 3 points take 15 from the sub-score. At 15% that is 2.25 off the index, and 97.75
             // is rounded to 97.8.
             e.pain[3] = PainCode{'H', 'C'};
         },
         kPain, 3, 97.8},
        {"oral pathology present, biopsy, poor, tooth related",
         [](StoredExam& e) {
             // 7 points take 35, or 5.25 at 15%, so 94.75 becomes 94.8.
             e.oralPath[0] = {kBoolTrue, kBoolTrue, 'P', 0};
             e.opToothRelated = kBoolTrue;
         },
         kOralPath, 7, 94.8},
        {"pipe manifested, cheek biting potential",
         [](StoredExam& e) {
             e.extramural[1].state = 2;
             e.intramural[1].state = 1;
         },
         kHabits, 3, 98.5},
        {"TMD not treatable", [](StoredExam& e) { setText(e.tmdDiagnosis, "NT"); }, kTmd, 6, 97.0},
        {"three cosmetic boxes, high stains, soft tissue for a physician",
         [](StoredExam& e) {
             // 9 points take 45, but Cosmetic weighs only 5%, so the index loses 2.25, as much as
             // 3 points of Pain cost.
             e.cosmetic[0] = e.cosmetic[5] = e.cosmetic[23] = kBoolTrue;
             e.stains[2] = 3;
             setText(e.softTissueAber, "TP");
         },
         kCosmetic, 9, 97.8},
        {"class II, deep bite, posterior crossbite, poor function, crowding",
         [](StoredExam& e) {
             e.classification = 2;
             e.overbite = 6;
             e.crossbite = 2;
             e.malFuncPat = 'P';
             e.crowding = kBoolTrue;
         },
         kOcclusion, 8, 96.0},
        {"caries, abscesses, a missing tooth",
         [](StoredExam& e) {
             // Counts are not all worth the same. These 4 surfaces give 4 points, as the storage
             // test below shows, so the other three findings make up the remaining 7 of the 11.
             e.restorativeCounts[16] = 4; // surfaces with caries
             e.restorativeCounts[18] = 2; // periapical abscesses
             e.restorativeCounts[8] = 1;  // missing for more than a year
         },
         kRestorative, 11, 89.0},
        {"plaque, severe bone loss, bleeding, class III mobility",
         [](StoredExam& e) {
             // 13 points take 65, or 9.75 at 15%, so 90.25 becomes 90.3.
             e.perio.plaque[0] = e.perio.plaque[3] = kBoolTrue;
             e.perio.boneLoss[1] = 3;
             e.perio.totalBleed = 5;
             e.perio.mobility[2] = 1;
         },
         kPerio, 13, 90.3},
        {"an area's sub-score stops at zero", [](StoredExam& e) { e.restorativeCounts[16] = 30; },
         kRestorative, 30, 80.0},
        {"values outside their codes are no findings",
         [](StoredExam& e) {
             // Unknown codes add no points and the exam is still scored, whereas a negative count
             // makes ScoreExam refuse it.
             e.pain[0] = {'L', 'X'};
             e.malAestPro = 'Z';
             e.intramural[0].state = 5;
             e.stains[0] = 7;
             setText(e.tmdDiagnosis, "XX");
         },
         kPain, 0, 100.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh exam for each case, so the changes do not add up.
        StoredExam exam = healthyExam();
        c.change(exam);
        QString reason;
        const std::optional<IndexResult> result = ScoreExam(exam, &reason);
        // The result is dereferenced below, so the test has to stop here when there is none; the
        // reason then appears in the failure text.
        ASSERT_TRUE(result) << reason.toStdString();
        EXPECT_EQ(result->points[c.area], c.points);
        EXPECT_EQ(result->totalPoints, c.points) << "no other area has points";
        // For the case with 30 points this is max(0, -50) = 0, so the area loses its whole 20% and
        // the index is 80.0.
        EXPECT_DOUBLE_EQ(result->subScores[c.area], std::max(0, 100 - 5 * c.points));
        // The comparison allows only a tiny floating-point difference, so the index must come
        // already rounded to one decimal.
        EXPECT_DOUBLE_EQ(result->index, c.index);
    }
}

TEST(WellnessIndex, ExamsThatCannotBeScoredSayWhy)
{
    const struct
    {
        std::string name;
        // Each change breaks a single condition, so the sentence expected can come from that
        // condition alone.
        std::function<void(StoredExam&)> change;
        QString reason;
    } cases[] = {
        {"no patient", [](StoredExam& e) { e.patientId = 0; },
         QStringLiteral("The exam has no patient or no exam date.")},
        {"no date", [](StoredExam& e) { e.examDate = 0; },
         QStringLiteral("The exam has no patient or no exam date.")},
        {"oral path not considered", [](StoredExam& e) { e.considered[1] = 0; },
         QStringLiteral("The Oral Pathology page of the exam has not been considered.")},
        {"negative restorative count", [](StoredExam& e) { e.restorativeCounts[24] = -1; },
         QStringLiteral("A count on the Restorative page is below zero.")},
        {"negative mobility count", [](StoredExam& e) { e.perio.mobility[3] = -2; },
         QStringLiteral("A count on the Perio page is below zero.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoredExam exam = healthyExam();
        c.change(exam);
        // Empty at the start of each case, so the text compared must have been written by this
        // call.
        QString reason;
        EXPECT_FALSE(ScoreExam(exam, &reason));
        EXPECT_EQ(reason, c.reason);
    }
}

// Reads a double by its byte offset, without going through IndexData, so the test checks the
// position itself. memcpy is needed because 18 and 26 are not multiples of 8 and the value may be
// misaligned.
double doubleAt(const ScoreRecord& score, std::size_t offset)
{
    double value = 0;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&score) + offset, sizeof value);
    return value;
}

TEST(WellnessIndex, StoredIndexHasTheExamListFiguresAtTwentySixAndEighteen)
{
    StoredExam exam = healthyExam();
    exam.restorativeCounts[16] = 4;
    const std::optional<IndexResult> result = ScoreExam(exam, nullptr);
    ASSERT_TRUE(result);
    ScoreRecord score{};
    // Filled with non-zero bytes so that the check of `spare` below can tell that StoreIndex
    // clears what it does not use. Status is still 0, so these bytes are not taken for an index.
    std::memset(score.indexData, 0xAB, sizeof score.indexData);
    EXPECT_FALSE(StoredIndexData(score)) << "status 0 holds no index";

    StoreIndex(score, exam, *result, PreviousIndex{91.5, 38000});
    EXPECT_EQ(+score.status, kScoreCalculated);
    EXPECT_EQ(+score.patientId, 1234);
    EXPECT_EQ(+score.examDate, 38051);
    EXPECT_EQ(textOf(score.providerId), "DDS1");
    EXPECT_DOUBLE_EQ(doubleAt(score, 26), 96.0);
    // The total is stored as a double, although IndexResult holds it as an integer.
    EXPECT_DOUBLE_EQ(doubleAt(score, 18), 4.0);
    const std::optional<IndexData> data = StoredIndexData(score);
    ASSERT_TRUE(data);
    EXPECT_DOUBLE_EQ(data->subScores[kRestorative], 80.0);
    EXPECT_EQ(data->points[kRestorative], 4);
    EXPECT_DOUBLE_EQ(data->previousIndex, 91.5);
    EXPECT_EQ(data->previousDate, 38000);
    EXPECT_EQ(data->spare[0], 0) << "the module's other bytes are cleared";

    // The index data is left as it was; only the status changes, and StoredIndexData accepts both
    // the calculated and the outdated status.
    score.status = kScoreOutdated;
    EXPECT_TRUE(StoredIndexData(score)) << "an outdated index is still shown";
}

} // namespace
