// The wellness index formula: finding points per area, sub-scores, the weighted index, and its storage.
#include "wellness_index.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

namespace vitascore {

// Turns the findings of an exam into one figure and keeps it in the score record. ScoreExam first
// refuses incomplete or negative input, then takes the points of each area from AreaPoints, turns
// them into sub-scores and weighs these into the index. StoreIndex copies the result into the
// record as a block of bytes with a version, and StoredIndexData reads it back if status and
// version fit. Names, weights, points, sub-scores and the exam's considered pages all share one
// area order, so a change to that order must be made in all of them.
const std::array<QString, kAreaCount> kAreaNames = {
    QStringLiteral("Pain"),        QStringLiteral("Oral Pathology"), QStringLiteral("Habits"),
    QStringLiteral("TMD"),         QStringLiteral("Cosmetic"),       QStringLiteral("Occlusion"),
    QStringLiteral("Restorative"), QStringLiteral("Perio"),
};

// The weights add up to 100, so eight sub-scores of 100 give 10000 hundredths, an index of 100.0.
const std::array<int, kAreaCount> kAreaWeights = {15, 15, 10, 10, 5, 10, 20, 15};

namespace {

// Restorative counts in record order (premature loss and missing teeth, 16 counts, then the nine
// condition counts from surface caries to open contacts) and their points per unit.
constexpr std::array<int, 25> kRestorativeWeights = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                                     // caries, deep caries, periapical, recurrent,
                                                     1, 2, 3, 1,
                                                     // non-functional, fractured tooth, fractured
                                                     // restoration, poor margin, open contacts
                                                     2, 2, 1, 1, 1};

// A code counts when both letters are valid: L with A gives 1, H with C gives 2 + 1 = 3, and H
// without a valid duration gives 0.
int painPoints(PainCode code)
{
    const int severity = code.severity == 'L' ? 1 : code.severity == 'H' ? 2 : 0;
    if (severity == 0 || (code.duration != 'A' && code.duration != 'C'))
        return 0;
    return severity + (code.duration == 'C' ? 1 : 0);
}

// F costs one point and P two; any other character, a blank included, costs nothing.
int levelPoints(char code)
{
    return code == 'F' ? 1 : code == 'P' ? 2 : 0;
}

// Treatability codes: not present 0, then by how hard the finding is to treat.
int treatabilityPoints(const char (&code)[3], int dentist, int specialist, int untreatable)
{
    // The caller supplies the points because areas differ: TP costs 5 for the TMD diagnosis but 3
    // for a soft tissue finding. Unknown codes cost nothing.
    const std::string_view text = textOf(code);
    return text == "TD" ? dentist : text == "TP" ? specialist : text == "NT" ? untreatable : 0;
}

int habitPoints(const HabitEntry& entry)
{
    // States 1 and 2 are their own point values; others count as none.
    return entry.state == 1 || entry.state == 2 ? entry.state : 0;
}

// The number of the chosen item is also its points. With a highest of 3, item 3 gives 3, while 0,
// 4 and negative values give 0.
int itemPoints(int16_t item, int highest)
{
    return item >= 1 && item <= highest ? item : 0;
}

// Both limits are normal: 1 and 4 cost nothing, 0 and 5 do. A field left at zero therefore counts
// as a finding.
bool outsideNormal(int16_t millimetres)
{
    return millimetres < 1 || millimetres > 4;
}

} // namespace

// Sums the points of one area without an upper limit; ScoreExam keeps the sub-score from going
// below zero. Negative counts are taken as zero, although ScoreExam refuses them beforehand.
int32_t AreaPoints(const StoredExam& e, Area area)
{
    int32_t p = 0;
    switch (area) {
    case kPain:
        for (const PainCode& code : e.pain)
            p += painPoints(code);
        break;
    case kOralPath:
        // A row can cost up to six points: two if present, two for a biopsy and up to two for
        // morbidity.
        for (const OralPathRow& row : e.oralPath)
            p += (row.present ? 2 : 0) + (row.biopsy ? 2 : 0) + levelPoints(row.morbidity);
        // Counted once for the whole exam, not per row.
        p += e.opToothRelated ? 1 : 0;
        break;
    case kHabits:
        for (const HabitEntry& entry : e.intramural)
            p += habitPoints(entry);
        for (const HabitEntry& entry : e.extramural)
            p += habitPoints(entry);
        break;
    case kTmd:
        p += treatabilityPoints(e.tmdDiagnosis, 3, 5, 6);
        break;
    case kCosmetic:
        p += static_cast<int32_t>(
            std::count_if(std::begin(e.cosmetic), std::end(e.cosmetic), [](uint8_t b) { return b != 0; }));
        // Read by index, as the counts in ScoreExam are, because these are 16-bit fields of the
        // packed record.
        for (std::size_t i = 0; i < sizeof e.stains / sizeof(int16_t); ++i)
            p += itemPoints(e.stains[i], 3);
        p += treatabilityPoints(e.softTissueAber, 2, 3, 4) + treatabilityPoints(e.skeletalAber, 2, 3, 4);
        break;
    case kOcclusion:
        for (char level : {e.malFuncPat, e.malFuncPro, e.malAestPat, e.malAestPro})
            p += levelPoints(level);
        p += (e.classification == 2 || e.classification == 3) ? 2 : 0;
        p += (outsideNormal(e.overbite) ? 1 : 0) + (outsideNormal(e.overjet) ? 1 : 0);
        p += (e.crowding ? 1 : 0) + (e.spacing ? 1 : 0);
        // Here the item number only has to be valid: item 1 and item 2 both cost a flat two
        // points.
        p += (itemPoints(e.crossbite, 2) ? 2 : 0) + (itemPoints(e.archLength, 2) ? 2 : 0);
        break;
    case kRestorative:
        // Walks the weight table, so the record's counts must keep its order. Three units at index
        // 18, with weight 3, give 9 points.
        for (std::size_t i = 0; i < kRestorativeWeights.size(); ++i)
            p += kRestorativeWeights[i] * std::max<int32_t>(0, e.restorativeCounts[i]);
        break;
    case kPerio: {
        const PerioSummary& s = e.perio;
        for (uint8_t plaque : s.plaque)
            p += plaque ? 1 : 0;
        for (std::size_t i = 0; i < sizeof s.boneLoss / sizeof(int16_t); ++i)
            p += itemPoints(s.boneLoss[i], 3);
        p += std::max<int32_t>(0, s.totalBleed) + std::max<int32_t>(0, s.pocketDepth) +
             std::max<int32_t>(0, s.attachmentLoss);
        // Higher classes weigh more: the entry at index 0 costs one point per unit and the one at
        // index 3 costs four, so two units there give 8.
        for (int mobilityClass = 0; mobilityClass < 4; ++mobilityClass)
            p += (mobilityClass + 1) * std::max<int32_t>(0, s.mobility[mobilityClass]);
        break;
    }
    case kAreaCount:
        break;
    }
    return p;
}

std::optional<IndexResult> ScoreExam(const StoredExam& e, QString* reason)
{
    // Shared exit for each refusal. The reason pointer may be null, as when the tests score an
    // exam directly, and it is written only on refusal.
    auto refuse = [reason](const QString& why) -> std::optional<IndexResult> {
        if (reason)
            *reason = why;
        return std::nullopt;
    };
    if (e.patientId == 0 || e.examDate == 0)
        return refuse(QStringLiteral("The exam has no patient or no exam date."));
    // Stops at the first page not considered, so the message names one page even when several are
    // missing.
    for (int page = 0; page < kAreaCount; ++page)
        if (e.considered[page] == 0)
            return refuse(
                QStringLiteral("The %1 page of the exam has not been considered.").arg(kAreaNames[page]));
    // The counts sit unaligned in the packed record: read them by index, never through references.
    for (std::size_t i = 0; i < sizeof e.restorativeCounts / sizeof(int16_t); ++i)
        if (e.restorativeCounts[i] < 0)
            return refuse(QStringLiteral("A count on the Restorative page is below zero."));
    const PerioSummary& s = e.perio;
    // The braces copy the values into a list, so the loop does not bind references to fields of
    // the packed record.
    for (int16_t count : {s.totalBleed, s.pocketDepth, s.attachmentLoss, s.mobility[0], s.mobility[1],
                          s.mobility[2], s.mobility[3]})
        if (count < 0)
            return refuse(QStringLiteral("A count on the Perio page is below zero."));

    IndexResult r;
    int32_t weighted = 0; // sum of weight x sub-score, in hundredths of an index point
    for (int a = 0; a < kAreaCount; ++a) {
        r.points[a] = AreaPoints(e, static_cast<Area>(a));
        // A sub-score cannot go below zero, so further findings in an area that has reached it
        // raise the total points but no longer lower the index.
        const int32_t sub = std::max<int32_t>(0, 100 - kPointValue * r.points[a]);
        r.subScores[a] = sub;
        r.totalPoints += r.points[a];
        // One cosmetic point makes that sub-score 95, and 5 x 95 + 95 x 100 = 9975. The rounding
        // below adds 5 and divides by 10 to get 998, shown as 99.8.
        weighted += kAreaWeights[a] * sub;
    }
    // Rounded half up to tenths in whole numbers, so that the same exam always gives the same figure.
    r.index = static_cast<double>((weighted + 5) / 10) / 10.0;
    return r;
}

void StoreIndex(ScoreRecord& score, const StoredExam& exam, const IndexResult& result,
                const std::optional<PreviousIndex>& previous)
{
    score.patientId = exam.patientId;
    score.examDate = exam.examDate;
    std::memcpy(score.providerId, exam.providerId, sizeof score.providerId);
    // Zeroed first, so without a previous index its value and date are stored as 0.
    IndexData data{};
    data.totalPoints = result.totalPoints;
    data.index = result.index;
    for (int a = 0; a < kAreaCount; ++a) {
        data.subScores[a] = result.subScores[a];
        data.points[a] = result.points[a];
    }
    if (previous) {
        data.previousIndex = previous->index;
        data.previousDate = previous->examDate;
    }
    data.version = kIndexDataVersion;
    // The block is copied as raw bytes, so a change to the layout of IndexData needs a new version
    // number, or old records would be misread.
    std::memcpy(score.indexData, &data, sizeof data);
    score.status = kScoreCalculated;
}

std::optional<IndexData> StoredIndexData(const ScoreRecord& score)
{
    // An outdated index is still returned; the window shows it with a notice that the exam has
    // changed.
    if (score.status != kScoreCalculated && score.status != kScoreOutdated)
        return std::nullopt;
    IndexData data;
    // Copying into a local gives the fields proper alignment, whatever the position of the bytes
    // in the record.
    std::memcpy(&data, score.indexData, sizeof data);
    // Data with another version is treated as if no index had been calculated.
    if (data.version != kIndexDataVersion)
        return std::nullopt;
    return data;
}

} // namespace vitascore
