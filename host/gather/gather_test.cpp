// Tests of the procedure-history and perio gathering against a fresh practice database.
#include "gather.h"

#include "dates.h"
#include "dbsession.h"
#include "practice_fixture.h"
#include "scripted_boxes.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

using Counts = std::vector<std::pair<int, int>>; // (count index, value); every other count must be 0

// Condition code record ids: 15100 + i has id 1 + i.
constexpr uint32_t conditionId(gather::Condition c)
{
    // The enum position plus 1, so ids run from 1 (ToothMissGT1) to 16 (PeriapicalAbs, position
    // 15) and stay clear of the special records from 50 up.
    return 1 + static_cast<uint32_t>(c);
}
// The ids of these extra code records must differ from the condition ids and from each other,
// since a log entry refers to its code record by id alone.
constexpr uint32_t kPairChangeId = 50;   // "D9999", changes which tooth of a pair is in the mouth
constexpr uint32_t kProcedureId = 51;    // "D2391", no condition
constexpr uint32_t kWatchCariesId = 52;  // "15105" that must not count as caries (byte 192 = 1)
constexpr uint32_t kNonFuncPairId = 53;  // "15111" that is also a pair change
constexpr uint32_t kMissingCodeId = 999; // no such code record

// The add helpers build raw records byte by byte and store them through the database layer;
// gatherHistory then runs the real gathering over them and expectCounts checks the whole result.
// Tests give each scenario its own patient number, so entries of one scenario cannot change the
// counts of another. The byte offsets here must match the record layout that the gathering reads.
class GatherTest : public PracticeFixture
{
protected:
    // The base SetUp comes first because the code records below are written into the practice
    // database. The exam day is set here too, since addEntry and the perio helpers date their
    // records relative to it.
    void SetUp() override
    {
        PracticeFixture::SetUp();
        m_examDay = hostdb::DateIn(2024, 6, 15);
        // Running to kConditionCount gives each condition a code record holding its default code,
        // so a test can log a condition by its enum value alone.
        for (int c = 0; c < gather::kConditionCount; ++c)
            addCode(conditionId(static_cast<gather::Condition>(c)), gather::kConditionDefaults[c]);
        // The last two arguments end up in bytes 192 and 193 of the code record: 2 in byte 193
        // makes it a pair change, 1 in byte 192 keeps a caries code from counting as caries.
        addCode(kPairChangeId, "D9999", 0, 2);
        addCode(kProcedureId, "D2391");
        addCode(kWatchCariesId, "15105", 1);
        addCode(kNonFuncPairId, "15111", 0, 2);
    }

    // Opens and closes the file around a single insert. A failed ASSERT leaves only this helper,
    // not the calling test, so a count mismatch reported after such a failure is usually its
    // consequence.
    void add(int file, const unsigned char* record)
    {
        const DbFileDesc& desc = *DbFileForKey(file);
        ASSERT_EQ(DbOpenFile(desc), 0);
        ASSERT_EQ(DbAddRec(file, record), 0);
        DbCloseFile(desc);
    }

    void addCode(uint32_t id, const char* code, uint8_t notCaries = 0, uint8_t toothChange = 0)
    {
        // Starting from zeros means that each byte not set below reads as empty or off, so a test
        // states only what it cares about.
        unsigned char record[256] = {};
        // The code field is 8 bytes wide and the id follows at byte 8, so longer codes are cut. A
        // code of exactly 8 characters fills the field and has no terminating zero.
        std::memcpy(record, code, std::min<std::size_t>(std::strlen(code), 8));
        std::memcpy(record + 8, &id, 4);
        record[192] = notCaries;
        record[193] = toothChange;
        add(1, record);
    }

    // A procedure log entry of `patient`, dated `daysBefore` days before the exam day.
    void addEntry(uint32_t patient, char kind, int32_t daysBefore, uint32_t codeId, int tooth,
                  const char* surfaces = "", int32_t resolvedOn = 0)
    {
        unsigned char record[128] = {};
        // One counter serves all patients of a test, so two entries with the same patient, tooth,
        // code and date are still distinct records.
        const uint32_t entryId = ++m_entries;
        // A negative `daysBefore` dates the entry after the exam: -1 is the day after it.
        const int32_t date = m_examDay - daysBefore;
        std::memcpy(record + 2, &patient, 4);
        std::memcpy(record + 6, &entryId, 4);
        record[14] = static_cast<unsigned char>(kind);
        std::memcpy(record + 16, &date, 4);
        std::memcpy(record + 20, &codeId, 4);
        // The tooth is stored in one byte without a range check, which lets tests store 0, 53 or
        // 255 and see them skipped.
        record[74] = static_cast<unsigned char>(tooth);
        // Each surface has its own flag byte from 96 on, in the order M, O, D, F, L: "MO" sets
        // bytes 96 and 97, "L" sets byte 100. `surfaces` may hold only these five letters, because
        // the result of find is used as an index unchecked.
        for (const char* s = surfaces; *s; ++s)
            record[96 + std::string("MODFL").find(*s)] = 1;
        // 0 in this field means the entry has not been resolved; otherwise it is a day number.
        std::memcpy(record + 106, &resolvedOn, 4);
        add(52, record);
    }
    // Logs the condition as kind 'm', unresolved. The default of 10 days before the exam lies well
    // within a year, so the ByDate codes fall into the less-than-a-year counts unless a test gives
    // an older date.
    void addCondition(uint32_t patient, gather::Condition c, int tooth, int32_t daysBefore = 10,
                      const char* surfaces = "")
    {
        addEntry(patient, 'm', daysBefore, conditionId(c), tooth, surfaces);
    }

    // A full perio exam `daysBefore` days before the exam day; `fill` sets its tooth blocks.
    void addPerio(uint32_t patient, int32_t daysBefore)
    {
        addPerioWith(patient, daysBefore, [](unsigned char*) {});
    }
    // `fill` runs after the patient and date are in place and before the record is stored, so it
    // can set any tooth block but must leave the first 10 bytes alone.
    void addPerioWith(uint32_t patient, int32_t daysBefore, const std::function<void(unsigned char*)>& fill)
    {
        // 1766 bytes are the 38 bytes ahead of the tooth blocks plus 32 blocks of 54 bytes (1728).
        std::vector<unsigned char> record(1766, 0);
        const int32_t day = m_examDay - daysBefore;
        std::memcpy(record.data() + 2, &patient, 4);
        std::memcpy(record.data() + 6, &day, 4);
        fill(record.data());
        add(90, record.data());
    }
    // Teeth count from 1 to 32: tooth 1 starts at byte 38, tooth 2 at 92, and tooth 32 at 1712,
    // ending exactly at the record's end. Another tooth number would point outside the blocks.
    static unsigned char* toothBlock(unsigned char* record, int tooth)
    {
        return record + 38 + (tooth - 1) * 54;
    }

    // The summary is zeroed here because the gathering counts into what it is given. The return
    // value is 1 on each path, so it says nothing about whether the log could be read.
    RestorativeSummary gatherHistory(uint32_t patient)
    {
        RestorativeSummary out{};
        EXPECT_EQ(GatherProcedureHistory(nullptr, static_cast<int32_t>(patient), m_examDay, out), 1);
        return out;
    }

    // The summary of a mouth without history changed by `changes`.
    static void expectCounts(const RestorativeSummary& summary, const Counts& changes,
                             const std::string& what)
    {
        // All 30 counts are compared, so a count that a scenario should not touch fails the test
        // as well as a wrong one.
        std::array<int, 30> expected{};
        expected[kQuadrantsPresent] = 4;
        expected[kPermanentPresent] = 32;
        // A change replaces the baseline value and is not added to it: one lost permanent tooth is
        // written as {kPermanentPresent, 31}, not as -1.
        for (const auto& [index, value] : changes)
            expected[index] = value;
        for (int i = 0; i < 30; ++i)
            EXPECT_EQ(int{summary.counts[i]}, expected[i]) << what << ": count " << i;
    }

    int32_t m_examDay = 0;
    // GoogleTest builds a new fixture object for each test, so the numbering starts again at 1 in
    // each.
    uint32_t m_entries = 0;
};

TEST_F(GatherTest, ConditionCodesComeFromTheSettingsWithDefaults)
{
    // One setting that fits and one that is too long; the other fourteen keys stay unset and must
    // give their defaults.
    setSetting("CLINICALRECORD", "NormalCaries", "abc12");
    setSetting("CLINICALRECORD", "PeriapicalAbs", "123456789012");
    const gather::ConditionCodes codes = gather::ReadConditionCodes();
    EXPECT_STREQ(codes[gather::ToothMissGT1].data(), "15100");
    EXPECT_STREQ(codes[gather::IncipientCaries].data(), "15106");
    EXPECT_STREQ(codes[gather::NormalCaries].data(), "abc12");
    // The 12 characters are cut to 9, which leaves the tenth byte of the buffer for the
    // terminating zero.
    EXPECT_STREQ(codes[gather::PeriapicalAbs].data(), "123456789");
}

// The log holds an entry, but for patient 2000 only. Gathering patient 1000 must not pick it up,
// and the second check proves that the entry does count for its owner.
TEST_F(GatherTest, NoHistoryGivesFourQuadrantsAndThirtyTwoTeeth)
{
    addCondition(2000, gather::DeepDenCemCaries, 3); // another patient's history
    expectCounts(gatherHistory(1000), {}, "no entries");
    expectCounts(gatherHistory(2000), {{kDeepCaries, 1}}, "the other patient");
}

TEST_F(GatherTest, IgnoredEntriesChangeNothing)
{
    struct Case
    {
        const char* what;
        char kind;
        int32_t daysBefore;
        uint32_t codeId;
        int tooth;
        int32_t resolvedDaysBefore; // kOpen: not resolved
        bool counts;
    };
    const uint32_t deep = conditionId(gather::DeepDenCemCaries);
    // 0 and negative values are real cases here (resolved on the exam day, resolved after it), so
    // "not resolved" needs a value no case can use.
    constexpr int32_t kOpen = INT32_MIN;
    // The cases sit on both sides of each limit: the exam day itself still counts while the next
    // day does not, and a condition resolved on the exam day is already gone while one resolved
    // two days later still counts.
    const Case cases[] = {
        {"dated the day after the exam", 'm', -1, deep, 3, kOpen, false},
        {"dated on the exam day", 'm', 0, deep, 3, kOpen, true},
        {"deleted entry", 'Z', 10, deep, 3, kOpen, false},
        {"voided entry", '_', 10, deep, 3, kOpen, false},
        {"resolved before the exam day", 'm', 10, deep, 3, 5, false},
        {"resolved on the exam day", 'm', 10, deep, 3, 0, false},
        {"resolved after the exam day", 'm', 10, deep, 3, -2, true},
        {"completed entry resolved before (only 'm' entries are resolved)", 'c', 10, deep, 3, 5, true},
        {"tooth 0", 'm', 10, deep, 0, kOpen, false},
        {"tooth 53", 'm', 10, deep, 53, kOpen, false},
        {"tooth 255", 'm', 10, deep, 255, kOpen, false},
        {"unknown code record", 'm', 10, kMissingCodeId, 3, kOpen, false},
        {"procedure that is no condition", 'c', 10, kProcedureId, 3, kOpen, false},
    };
    uint32_t patient = 3000;
    for (const Case& c : cases) {
        ++patient;
        // kOpen is tested before the subtraction, because subtracting INT32_MIN from the exam day
        // would overflow.
        const int32_t resolvedOn = c.resolvedDaysBefore == kOpen ? 0 : m_examDay - c.resolvedDaysBefore;
        addEntry(patient, c.kind, c.daysBefore, c.codeId, c.tooth, "", resolvedOn);
        expectCounts(gatherHistory(patient), c.counts ? Counts{{kDeepCaries, 1}} : Counts{}, c.what);
    }
}

TEST_F(GatherTest, AnUnreadableCodeRecordMatchesOnlyAnEmptyConditionCode)
{
    addEntry(3100, 'm', 10, kMissingCodeId, 3);
    expectCounts(gatherHistory(3100), {}, "default codes");
    // The log entry is the same as before and only the setting changes, so the second result
    // depends on the codes being read again for each gathering.
    setSetting("CLINICALRECORD", "NonFuncTooth", "");
    expectCounts(gatherHistory(3100), {{kNonFunctional, 1}}, "empty NonFuncTooth code");
}

TEST_F(GatherTest, MissingTeethByDateAndRegion)
{
    // The span comes from DateShift and not from a fixed 365, because the year up to 15 June 2024
    // contains 29 February and has 366 days.
    const int32_t oneYear = m_examDay - hostdb::DateShift(m_examDay, 1);
    struct Case
    {
        const char* what;
        gather::Condition code;
        int tooth;
        int32_t daysBefore;
        // The count index is a base plus a region: 0 maxillary posterior, 1 maxillary anterior, 2
        // mandibular posterior, 3 mandibular anterior. Tooth 19 lost within a year is therefore
        // kMissingLT1 + 2.
        int count;
    };
    // A tooth missing for exactly one year still counts as less than a year, and one day more
    // moves it to the other group. The GT1 code overrides the date: tooth 8 dated yesterday is
    // still counted as more than a year. Teeth 27 and 28 mark the edge between the mandibular
    // regions.
    const Case cases[] = {
        {"dated exactly one year before", gather::ToothMissByDate, 19, oneYear, kMissingLT1 + 2},
        {"dated one day earlier", gather::ToothMissByDate, 19, oneYear + 1, kMissingGT1 + 2},
        {"dated yesterday", gather::ToothMissByDate, 8, 1, kMissingLT1 + 1},
        {"more than a year, whatever the date", gather::ToothMissGT1, 8, 1, kMissingGT1 + 1},
        {"maxillary posterior", gather::ToothMissGT1, 5, 400, kMissingGT1 + 0},
        {"maxillary posterior, left side", gather::ToothMissGT1, 12, 400, kMissingGT1 + 0},
        {"mandibular anterior", gather::ToothMissByDate, 22, 10, kMissingLT1 + 3},
        {"mandibular anterior, last", gather::ToothMissByDate, 27, 10, kMissingLT1 + 3},
        {"mandibular posterior", gather::ToothMissByDate, 28, 10, kMissingLT1 + 2},
    };
    uint32_t patient = 4000;
    for (const Case& c : cases) {
        ++patient;
        addCondition(patient, c.code, c.tooth, c.daysBefore);
        // Each missing tooth shows up twice: the permanent teeth drop from 32 to 31, and one
        // region count rises by 1.
        expectCounts(gatherHistory(patient), {{kPermanentPresent, 31}, {c.count, 1}}, c.what);
    }

    // A missing tooth takes no part in the other counts; a whole quadrant missing leaves three.
    for (int tooth = 9; tooth <= 16; ++tooth)
        addCondition(4100, gather::ToothMissGT1, tooth, 500);
    addCondition(4100, gather::DeepDenCemCaries, 10);
    // Eight teeth are gone, which leaves 24, but the region counts add up to only 7: teeth 12 to
    // 15 give 4 posterior and 9 to 11 give 3 anterior, while third molar 16 belongs to no region
    // count.
    expectCounts(
        gatherHistory(4100),
        {{kQuadrantsPresent, 3}, {kPermanentPresent, 24}, {kMissingGT1 + 0, 4}, {kMissingGT1 + 1, 3}},
        "upper left quadrant missing");
}

TEST_F(GatherTest, ThirdMolars)
{
    // The four third molars lower the permanent teeth to 28 but must not raise any of the
    // missing-tooth region counts.
    for (int tooth : {1, 16, 17, 32})
        addCondition(5000, gather::ToothMissByDate, tooth, 30);
    expectCounts(gatherHistory(5000), {{kPermanentPresent, 28}}, "missing third molars");

    // Teeth 1 and 17 are third molars and 5 is not, so the third-molar count of 2 is a part of the
    // total of 3, not an addition to it. Unerupted teeth still count among the 32 permanent ones.
    for (int tooth : {1, 17, 5})
        addCondition(5001, gather::UneruptedTooth, tooth);
    expectCounts(gatherHistory(5001), {{kUnerupted, 3}, {kUnerupted3M, 2}}, "unerupted");
}

TEST_F(GatherTest, PrematureLossCountsAsMissingAndAsPrematureLoss)
{
    const int32_t oneYear = m_examDay - hostdb::DateShift(m_examDay, 1);
    // Tooth A (33) in the mouth instead of tooth 4, then lost within a year.
    addEntry(6000, 'c', 800, kPairChangeId, 4);
    addCondition(6000, gather::PremPrimLossByDate, 33, oneYear);
    // Tooth 4 has left the permanent count (31) when A took its place. A is then lost, so no
    // primary tooth is present, and the loss appears in both the missing count and the
    // premature-loss count of the same region.
    expectCounts(gatherHistory(6000),
                 {{kPermanentPresent, 31}, {kMissingLT1 + 0, 1}, {kPrematureLossLT1 + 0, 1}},
                 "A within a year");

    // Tooth K (43) instead of tooth 20, lost more than a year ago by date; P (48) instead of 25.
    addEntry(6001, 'c', 900, kPairChangeId, 43);
    addCondition(6001, gather::PremPrimLossByDate, 43, oneYear + 1);
    addEntry(6001, 'c', 900, kPairChangeId, 25);
    // Dated only 5 days before the exam, yet counted as more than a year, because the GT1 code
    // decides without looking at the date.
    addCondition(6001, gather::PremPrimLossGT1, 48, 5);
    expectCounts(gatherHistory(6001),
                 {{kPermanentPresent, 30},
                  {kMissingGT1 + 2, 1},
                  {kPrematureLossGT1 + 2, 1},
                  {kMissingGT1 + 3, 1},
                  {kPrematureLossGT1 + 3, 1}},
                 "K and P more than a year");

    // Premature loss codes on a permanent tooth only mark it missing; on a primary tooth that is not in
    // the mouth (its successor is) they count nothing.
    addCondition(6002, gather::PremPrimLossGT1, 7);
    addCondition(6002, gather::PremPrimLossGT1, 36);
    expectCounts(gatherHistory(6002), {}, "premature loss codes without a primary tooth in the mouth");
}

TEST_F(GatherTest, PairChangesFlipTheTeethOfAPair)
{
    addEntry(7000, 'c', 100, kPairChangeId, 4);
    expectCounts(gatherHistory(7000), {{kPermanentPresent, 31}, {kPrimaryPresent, 1}}, "A instead of 4");
    // The same entry a second time flips the pair back, so what counts is whether the number of
    // pair changes for a pair is odd or even.
    addEntry(7000, 'c', 50, kPairChangeId, 4);
    expectCounts(gatherHistory(7000), {}, "4 again");

    // All twenty primary teeth in the mouth.
    for (int tooth = 33; tooth <= 52; ++tooth)
        addEntry(7001, 'c', 100, kPairChangeId, tooth);
    // Twenty of the 32 permanent teeth have a primary partner. The 12 left are those without one:
    // 1 to 3, 14 to 19 and 30 to 32.
    expectCounts(gatherHistory(7001), {{kPermanentPresent, 12}, {kPrimaryPresent, 20}}, "primary dentition");

    // A tooth without a partner flips alone and the entry ends there; a primary tooth's entry goes on.
    addEntry(7002, 'c', 100, kNonFuncPairId, 1);
    expectCounts(gatherHistory(7002), {{kPermanentPresent, 31}}, "pair change on tooth 1");
    addEntry(7003, 'c', 100, kNonFuncPairId, 33);
    expectCounts(gatherHistory(7003), {{kPermanentPresent, 31}, {kPrimaryPresent, 1}, {kNonFunctional, 1}},
                 "pair change on tooth A");
}

TEST_F(GatherTest, CariesCountsSurfaces)
{
    // Two surfaces on tooth 3 and one on tooth 14 make 3; the second entry for 14 names the same
    // surface and adds nothing. The remaining three entries must not count: incipient caries, the
    // code with byte 192 set, and a caries code of kind 'c'. Each has a tooth of its own with a
    // surface marked, so counting any of them would raise the total.
    addCondition(8000, gather::NormalCaries, 3, 20, "MO");
    addCondition(8000, gather::NormalCaries, 14, 20, "D");
    addCondition(8000, gather::NormalCaries, 14, 10, "D");
    addCondition(8000, gather::IncipientCaries, 15, 10, "F");
    addEntry(8000, 'm', 10, kWatchCariesId, 16, "L");
    addEntry(8000, 'c', 10, conditionId(gather::NormalCaries), 17, "L");
    expectCounts(gatherHistory(8000), {{kSurfCaries, 3}}, "caries");

    addCondition(8001, gather::NormalCaries, 30, 20, "MODFL");
    expectCounts(gatherHistory(8001), {{kSurfCaries, 5}}, "five surfaces");
}

TEST_F(GatherTest, CodesCompareWithoutCaseAndSurroundingBlanks)
{
    setSetting("CLINICALRECORD", "NormalCaries", "abc12");
    // One leading and two trailing blanks bring the code to exactly 8 characters, so the stored
    // field has no terminating zero and the comparison has to stop at the field's end.
    addCode(60, " ABC12  ");
    addEntry(8100, 'm', 10, 60, 3, "M");
    addCondition(8100, gather::NormalCaries, 4, 10, "M"); // "15105" is no longer a caries code
    expectCounts(gatherHistory(8100), {{kSurfCaries, 1}}, "configured caries code");
}

TEST_F(GatherTest, ToothFlagsCountOncePerTooth)
{
    const std::pair<gather::Condition, int> flags[] = {
        {gather::DeepDenCemCaries, kDeepCaries},
        {gather::PeriapicalAbs, kPeriapical},
        {gather::RecurCariesSurfRest, kRecurrentCaries},
        {gather::NonFuncTooth, kNonFunctional},
        {gather::FractToothNeedRest, kFracturedToothNeedRest},
        {gather::FracturedRest, kFracturedRest},
        {gather::RestPoorMargInt, kPoorMargin},
    };
    uint32_t patient = 9000;
    for (const auto& [code, count] : flags) {
        ++patient;
        // Tooth 3 gets the condition twice, on different days, and tooth 30 once: three entries,
        // two teeth, a count of 2.
        addCondition(patient, code, 3);
        addCondition(patient, code, 3, 5);
        addCondition(patient, code, 30);
        expectCounts(gatherHistory(patient), {{count, 2}}, gather::kConditionKeys[code]);
    }
}

TEST_F(GatherTest, OpenContactsCountPositions)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<gather::Condition, int>> contacts;
        // Teeth whose pair is flipped before the contacts are logged, since a contact of a primary
        // tooth counts only while that tooth is in the mouth.
        std::vector<int> pairChanges;
        int expected;
    };
    using G = gather::Condition;
    // A contact is a position between two neighbours, and reporting it from both sides still gives
    // one. Mesial points to the midline, so the mesial side of 4 faces the distal side of 5, while
    // at the midline two mesial sides meet (8 and 9, 24 and 25). A primary tooth uses the
    // positions of the permanent tooth it stands in for: with A in place of 4, A mesial and 5
    // distal are one position, but A mesial and 3 mesial are two.
    const Case cases[] = {
        {"facing sides of 4 and 5", {{G::OpenContactMesial, 4}, {G::OpenContactDistal, 5}}, {}, 1},
        {"both sides of 4", {{G::OpenContactMesial, 4}, {G::OpenContactDistal, 4}}, {}, 2},
        {"midline above", {{G::OpenContactMesial, 8}, {G::OpenContactMesial, 9}}, {}, 1},
        {"facing sides of 12 and 13", {{G::OpenContactDistal, 12}, {G::OpenContactMesial, 13}}, {}, 1},
        {"midline below", {{G::OpenContactMesial, 24}, {G::OpenContactMesial, 25}}, {}, 1},
        {"facing sides of 20 and 21", {{G::OpenContactMesial, 20}, {G::OpenContactDistal, 21}}, {}, 1},
        {"facing sides of 29 and 28", {{G::OpenContactMesial, 29}, {G::OpenContactDistal, 28}}, {}, 1},
        {"distal ends of 1, 16, 17, 32",
         {{G::OpenContactDistal, 1},
          {G::OpenContactDistal, 16},
          {G::OpenContactDistal, 17},
          {G::OpenContactDistal, 32}},
         {},
         4},
        {"A mesial lands on 4's mesial, facing 5",
         {{G::OpenContactMesial, 33}, {G::OpenContactDistal, 5}},
         {4},
         1},
        {"A distal lands on 4's distal, facing 3",
         {{G::OpenContactDistal, 33}, {G::OpenContactMesial, 3}},
         {4},
         1},
        // A alone: its contact counts by itself (a skipped A would leave nothing).
        {"A mesial alone, on 4's mesial", {{G::OpenContactMesial, 33}}, {4}, 1},
        {"A distal alone, on 4's distal", {{G::OpenContactDistal, 33}}, {4}, 1},
        {"A mesial and 3's mesial are two positions",
         {{G::OpenContactMesial, 33}, {G::OpenContactMesial, 3}},
         {4},
         2},
        // F is in the mouth in place of its successor 9.
        {"F mesial alone, at the midline", {{G::OpenContactMesial, 38}}, {9}, 1},
        {"F mesial lands at the midline", {{G::OpenContactMesial, 38}, {G::OpenContactMesial, 8}}, {9}, 1},
        {"F distal lands on 9's distal, facing 10",
         {{G::OpenContactDistal, 38}, {G::OpenContactMesial, 10}},
         {9},
         1},
        {"K and T distal", {{G::OpenContactDistal, 43}, {G::OpenContactDistal, 52}}, {20, 29}, 2},
        {"T distal lands on 29's distal, facing 30",
         {{G::OpenContactDistal, 52}, {G::OpenContactMesial, 30}},
         {29},
         1},
        {"P mesial lands on 25's mesial", {{G::OpenContactMesial, 48}, {G::OpenContactMesial, 24}}, {25}, 1},
        {"an open contact of a primary tooth not in the mouth", {{G::OpenContactMesial, 33}}, {}, 0},
    };
    uint32_t patient = 10000;
    for (const Case& c : cases) {
        ++patient;
        // These entries are dated 100 days before the exam, the contacts 10, so the flip precedes
        // the contacts in date as well as in entry number.
        for (int tooth : c.pairChanges)
            addEntry(patient, 'c', 100, kPairChangeId, tooth);
        for (const auto& [code, tooth] : c.contacts)
            addCondition(patient, code, tooth);
        const RestorativeSummary summary = gatherHistory(patient);
        // Only this count is compared, because the pair changes also move the permanent and
        // primary tooth counts.
        EXPECT_EQ(int{summary.counts[kOpenContacts]}, c.expected) << c.what;
    }
}

TEST_F(GatherTest, PerioUsesTheNewestExamOfTheLastThirtyDays)
{
    struct Case
    {
        const char* what;
        std::vector<int32_t> examsDaysBefore; // each exam gets its age as tooth 1's mobility marker
        int result;
        // Age of the exam that must be chosen; not used when the expected result is 101.
        int32_t usedDaysBefore;
    };
    // The window includes both ends: 30 days old and the exam day itself are accepted, 31 days old
    // and any later date are not. An exam after the exam day must not hide an older one that
    // qualifies.
    const Case cases[] = {
        {"10 and 40 days old", {40, 10}, 0, 10},
        {"only 31 days old", {31}, 101, 0},
        {"exactly 30 days old", {30}, 0, 30},
        {"on the exam day", {0}, 0, 0},
        {"after the exam day is passed over", {20, -1}, 0, 20},
        {"only after the exam day", {-5}, 101, 0},
        {"none", {}, 101, 0},
    };
    uint32_t patient = 11000;
    for (const Case& c : cases) {
        ++patient;
        // The marker goes into byte 6 of tooth 1, which comes back as boneLoss[0] and so tells
        // which exam was read. Adding 10 keeps it above zero for exams on or after the exam day: 0
        // gives 10, -1 gives 9.
        for (int32_t days : c.examsDaysBefore)
            addPerioWith(patient, days,
                         [&](unsigned char* r) { toothBlock(r, 1)[6] = static_cast<uint8_t>(days + 10); });
        PerioSummary out{};
        EXPECT_EQ(GatherPerioData(nullptr, static_cast<int32_t>(patient), m_examDay, out), c.result)
            << c.what;
        if (c.result == 0) {
            // The summary holds the exam library date, which is the day number less 72988.
            EXPECT_EQ(int{out.perioDate}, m_examDay - c.usedDaysBefore - 72988) << c.what;
            EXPECT_EQ(int{out.boneLoss[0]}, c.usedDaysBefore + 10) << c.what;
        } else {
            // With result 101 nothing is written, so the zero from the initialisation must still
            // be there.
            EXPECT_EQ(int{out.perioDate}, 0) << c.what;
        }
    }
    // Another patient's exams are not this patient's.
    PerioSummary out{};
    // Patient 10999 has no exams, but the next higher patient numbers do, so a search that ran
    // past the patient would find one of theirs.
    EXPECT_EQ(GatherPerioData(nullptr, 10999, m_examDay, out), 101);
}

TEST_F(GatherTest, PerioCountsSitesTeethAndQuadrants)
{
    addPerioWith(12000, 3, [](unsigned char* r) {
        // Pocket depths: 4 is healthy, 5 and more count per site (tooth 2: two sites, tooth 31: one).
        toothBlock(r, 2)[12] = 4;
        // Depths count by site, so the 5 and the 9 on this tooth add 2, and the 5 on tooth 31
        // brings the total to 3.
        toothBlock(r, 2)[13] = 5;
        toothBlock(r, 2)[32] = 9;
        toothBlock(r, 31)[30] = 5;
        toothBlock(r, 31)[14] = 4;
        // Bleeding: one tooth with two marks, one with a mark on the other side.
        toothBlock(r, 3)[15] = 1;
        toothBlock(r, 3)[17] = 1;
        toothBlock(r, 20)[35] = 2;
        // Attachment: above 1 counts, 1 does not.
        toothBlock(r, 4)[27] = 2;
        // Attachment counts by tooth, so tooth 4 adds 1 although two of its sites are above 1;
        // with tooth 21 the total is 2.
        toothBlock(r, 4)[47] = 3;
        toothBlock(r, 5)[45] = 1;
        toothBlock(r, 21)[47] = 2;
        // Mobility classes 1 to 4, and 5 which is none.
        toothBlock(r, 6)[0] = 1;
        toothBlock(r, 7)[0] = 2;
        toothBlock(r, 8)[0] = 2;
        toothBlock(r, 9)[0] = 4;
        toothBlock(r, 10)[0] = 5;
        toothBlock(r, 11)[0] = 3;
        // Plaque above 1: upper right (tooth 8) and lower left (tooth 17); 1 in lower right does not count.
        toothBlock(r, 8)[5] = 2;
        toothBlock(r, 17)[5] = 3;
        toothBlock(r, 25)[5] = 1;
        // Bone loss: the largest per quadrant; lower right (25-32) and lower left (17-24) in summary order.
        toothBlock(r, 1)[6] = 1;
        toothBlock(r, 2)[6] = 3;
        toothBlock(r, 3)[6] = 2;
        toothBlock(r, 24)[6] = 1;
        toothBlock(r, 32)[6] = 2;
    });
    PerioSummary out{};
    ASSERT_EQ(GatherPerioData(nullptr, 12000, m_examDay, out), 0);
    EXPECT_EQ(int{out.pocketDepth}, 3);
    // Three bleeding marks, but on two teeth (3 and 20): this count is by tooth, unlike the pocket
    // depths.
    EXPECT_EQ(int{out.totalBleed}, 2);
    EXPECT_EQ(int{out.attachmentLoss}, 2);
    // The index is the mobility class less 1. Class 1 holds tooth 6, class 2 teeth 7 and 8, class
    // 3 tooth 11 and class 4 tooth 9; the 5 on tooth 10 falls outside and is dropped.
    EXPECT_EQ(int{out.mobility[0]}, 1);
    EXPECT_EQ(int{out.mobility[1]}, 2);
    EXPECT_EQ(int{out.mobility[2]}, 1);
    EXPECT_EQ(int{out.mobility[3]}, 1);
    // Quadrants are ordered upper right, upper left, lower right, lower left. That is not tooth
    // order below: 25 to 32 go to index 2 and 17 to 24 to index 3, which is where tooth 17 lands.
    EXPECT_EQ(int{out.plaque[0]}, 1);
    EXPECT_EQ(int{out.plaque[1]}, 0);
    EXPECT_EQ(int{out.plaque[2]}, 0);
    EXPECT_EQ(int{out.plaque[3]}, 1);
    // The largest of 1, 3 and 2 on teeth 1 to 3, not their sum.
    EXPECT_EQ(int{out.boneLoss[0]}, 3);
    EXPECT_EQ(int{out.boneLoss[1]}, 0);
    EXPECT_EQ(int{out.boneLoss[2]}, 2);
    EXPECT_EQ(int{out.boneLoss[3]}, 1);
    EXPECT_EQ(int{out.perioDate}, m_examDay - 3 - 72988);
    EXPECT_EQ(int{out.plaqueStatus}, 0);
}

TEST_F(GatherTest, CombinedEntryDeliversRestorativeCountsAndThePerioResult)
{
    addCondition(13000, gather::DeepDenCemCaries, 3);
    const int32_t examDate = m_examDay - 72988;

    // No perio exam: 101, the restorative counts delivered, only the perio date cleared.
    PerioSummary perio;
    // A fill pattern in place of zeros shows which bytes the call writes and which it leaves to
    // the caller.
    std::memset(&perio, 0x33, sizeof perio);
    PerioSummary before = perio;
    RestorativeSummary restorative;
    // Unlike GatherProcedureHistory, the combined call may not rely on a zeroed summary, so it
    // gets one full of leftovers.
    std::memset(&restorative, 0x44, sizeof restorative);
    EXPECT_EQ(GatherRestorativePerio(nullptr, 13000, examDate, &perio, &restorative), 101);
    expectCounts(restorative, {{kDeepCaries, 1}}, "without perio exam");
    EXPECT_EQ(int{perio.perioDate}, 0);
    // The copy taken before the call gets the one permitted change, and comparing the whole
    // structure then proves that no other byte was touched.
    before.perioDate = 0;
    EXPECT_EQ(std::memcmp(&perio, &before, sizeof perio), 0);

    // With one: the gathered 30 bytes replace the caller's, the status fields after them stay.
    addPerioWith(13000, 2, [](unsigned char* r) { toothBlock(r, 5)[0] = 3; });
    std::memset(&perio, 0x33, sizeof perio);
    EXPECT_EQ(GatherRestorativePerio(nullptr, 13000, examDate, &perio, &restorative), 0);
    EXPECT_EQ(int{perio.perioDate}, examDate - 2);
    EXPECT_EQ(int{perio.mobility[2]}, 1);
    // A zero here and not 0x33: gathered zeros also replace the caller's bytes, not just the
    // values that were found.
    EXPECT_EQ(int{perio.mobility[0]}, 0);
    EXPECT_EQ(int{perio.plaque[0]}, 0);
    EXPECT_EQ(int{perio.pocketDepth}, 0);
    EXPECT_EQ(int{perio.plaqueStatus}, 0x3333);
    EXPECT_EQ(int{perio.pocketDepthStatus}, 0x3333);
    EXPECT_EQ(int{perio.spare[15]}, 0x33);
}

TEST_F(GatherTest, UnreadableFilesGiveAMouthWithoutHistoryAndThePerioError)
{
    // The patient has both a history and a recent perio exam, so the empty results below can come
    // only from the failed database access.
    addCondition(14000, gather::DeepDenCemCaries, 3);
    addPerio(14000, 2);
    const uint16_t session = DbLayer().session;
    // The session number is kept above and put back before the test ends, so that whatever uses
    // the database afterwards has its session again.
    DbLayer().session = 0; // no session: every open and set start fails
    RestorativeSummary restorative{};
    PerioSummary perio{};
    {
        testsupport::ScriptedBoxes boxes;
        // Failures are reported in message boxes; the queued answers close them so the test does
        // not wait for a user. Six are provided, but only at least one box is required below.
        for (int i = 0; i < 6; ++i)
            boxes.answer(platform::BoxAnswer::Ok);
        EXPECT_EQ(GatherProcedureHistory(nullptr, 14000, m_examDay, restorative), 1);
        // The database error is passed on as it is and must not turn into 101, which would mean
        // that the patient has no recent exam.
        EXPECT_EQ(GatherPerioData(nullptr, 14000, m_examDay, perio), kDbNoSession);
        EXPECT_GE(boxes.count(), 1u) << "the failed opens are reported";
    }
    DbLayer().session = session;
    expectCounts(restorative, {}, "no session");
    EXPECT_EQ(int{perio.perioDate}, 0);
}

} // namespace
