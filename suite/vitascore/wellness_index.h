// The wellness index: a score from 0 to 100 computed from the findings of an exam's eight pages, and
// its place in the exam's ScoreRecord. doc/wellness-index.md gives the formula in full.
#pragma once

#include "exam_record.h"
#include "pdb/practice_files.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace vitascore {

// The areas of the index, one per exam page, in page order.
enum Area : int { kPain, kOralPath, kHabits, kTmd, kCosmetic, kOcclusion, kRestorative, kPerio, kAreaCount };

extern const std::array<QString, kAreaCount> kAreaNames;
// Each area's share of the index in percent; they add up to 100.
extern const std::array<int, kAreaCount> kAreaWeights;

// Each point of an area takes this much from its sub-score of 100 (never below 0).
constexpr int kPointValue = 5;

struct IndexResult
{
    std::array<int32_t, kAreaCount> points{};
    std::array<double, kAreaCount> subScores{}; // 0 to 100
    double index = 0;                           // 0.0 to 100.0, one decimal
    int32_t totalPoints = 0;
};

// The finding points of one area of the exam (0 for a healthy area).
int32_t AreaPoints(const StoredExam& exam, Area area);

// Scores the exam. Nothing when it cannot be scored: no patient or exam date, a page not considered, or
// a negative count; `reason` (may be null) then receives the sentence that says why.
std::optional<IndexResult> ScoreExam(const StoredExam& exam, QString* reason);

// The index as the ScoreRecord holds it (offsets from the start of the ScoreRecord). The exam list reads
// the index and the finding points where the data dictionary says.
#pragma pack(push, 1)
struct IndexData
{
    double totalPoints;           // +18: the exam list's second figure
    double index;                 // +26: the exam list's first figure
    double subScores[kAreaCount]; // +34
    int32_t points[kAreaCount];   // +98
    double previousIndex;         // +130: the patient's index before this exam, when there is one
    int32_t previousDate;         // +138: that index's exam date; 0 none
    uint16_t version;             // +142: kIndexDataVersion once calculated
    uint8_t spare[550 - 126];
};
#pragma pack(pop)
static_assert(sizeof(IndexData) == sizeof(ScoreRecord::indexData));
static_assert(offsetof(ScoreRecord, indexData) + offsetof(IndexData, totalPoints) == pdb::kScorePointsOffset);
static_assert(offsetof(ScoreRecord, indexData) + offsetof(IndexData, index) == pdb::kScoreIndexOffset);
static_assert(offsetof(ScoreRecord, indexData) + offsetof(IndexData, subScores) == 34);
static_assert(offsetof(ScoreRecord, indexData) + offsetof(IndexData, points) == 98);
static_assert(offsetof(ScoreRecord, indexData) + offsetof(IndexData, previousIndex) == 130);
static_assert(offsetof(ScoreRecord, indexData) + offsetof(IndexData, previousDate) == 138);
static_assert(offsetof(ScoreRecord, indexData) + offsetof(IndexData, version) == 142);

constexpr uint16_t kIndexDataVersion = 1;

// The previous index of the patient: its value and exam date.
struct PreviousIndex
{
    double index = 0;
    int32_t examDate = 0;
};

// Stores a calculation into the score: keys and provider from the exam, the index data (the rest of the
// module's bytes cleared) and score status 1.
void StoreIndex(ScoreRecord& score, const StoredExam& exam, const IndexResult& result,
                const std::optional<PreviousIndex>& previous);

// The index data of a score that holds a calculated index (status 1 or 2 and this layout); nothing
// otherwise.
std::optional<IndexData> StoredIndexData(const ScoreRecord& score);

} // namespace vitascore
