// Procedure-history and perio gathering over the host's database session.
#include "gather.h"

#include "dates.h"
#include "dbsession.h"
#include "plr.h"
#include "practice_files.h"
#include "services_table.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

namespace gather {

const std::array<const char*, kConditionCount> kConditionKeys = {
    "ToothMissGT1",      "ToothMissByDate",   "PremPrimLossGT1",    "PremPrimLossByDate",
    "DeepDenCemCaries",  "NormalCaries",      "IncipientCaries",    "RecurCariesSurfRest",
    "RestPoorMargInt",   "FracturedRest",     "FractToothNeedRest", "NonFuncTooth",
    "OpenContactMesial", "OpenContactDistal", "UneruptedTooth",     "PeriapicalAbs",
};

const std::array<const char*, kConditionCount> kConditionDefaults = {
    "15100", "15101", "15102", "15103", "15104", "15105", "15106", "15107",
    "15108", "15109", "15110", "15111", "15112", "15113", "15114", "15115",
};

ConditionCodes ReadConditionCodes()
{
    ConditionCodes codes{};
    for (int i = 0; i < kConditionCount; ++i)
        PLR_ReadSettingString("CLINICALRECORD", kConditionKeys[i], kConditionDefaults[i], codes[i].data(),
                              static_cast<int32_t>(codes[i].size()));
    return codes;
}

} // namespace gather

namespace {

using namespace gather;

// The parts of the records the gathering reads (the files, keys and record lengths are the data
// dictionary's). The code text of a procedure code record: 8 bytes at offset 0, and for a longer code its
// characters from the ninth on in the 8 bytes at offset 96 (zero when the code fits the first field).
constexpr int kCodeTextWidth = 8;
constexpr int kCodeMoreOffset = 96;
constexpr int kCodeMoreWidth = 8;
constexpr int kSetStartedFromElsewhere = 160; // a set start that still leaves a usable record

constexpr int kTeeth = 52;
constexpr int kSurfaces = 5;
constexpr int kContactPositions = 34;

int32_t int32At(const unsigned char* p)
{
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A key value for a set on the 4-byte patient id prefix. The engine reads a whole key value, so the bytes
// after the prefix are there (as zeros) though they do not select anything.
struct SetKey
{
    explicit SetKey(int32_t patientId) { std::memcpy(bytes, &patientId, sizeof patientId); }
    unsigned char bytes[16] = {};
};

using CodeRecord = std::array<unsigned char, kProcCodeRecordLength>;

struct ToothState
{
    bool present = false;
    bool missing = false;
    int32_t missingDate = 0;
    bool missingLT1 = false;
    bool missingGT1 = false;
    bool premLossLT1 = false;
    bool premLossGT1 = false;
    std::array<int16_t, kSurfaces> caries{};
    std::array<int32_t, kSurfaces> cariesDate{};
    bool deepCaries = false;
    bool periapical = false;
    bool recurrentCaries = false;
    bool nonFunctional = false;
    bool fractToothNeedRest = false;
    bool fracturedRest = false;
    bool poorMargin = false;
    bool openDistal = false;
    bool openMesial = false;
    bool unerupted = false;
};

bool isPrimary(int t)
{
    return t >= 32;
}

// The other tooth of a successor pair (A-J with teeth 4-13, K-T with teeth 20-29); -1 when none.
int partnerOf(int t)
{
    if (t >= 32 && t <= 41)
        return t - 29;
    if (t >= 42 && t <= 51)
        return t - 23;
    if (t >= 3 && t <= 12)
        return t + 29;
    if (t >= 19 && t <= 28)
        return t + 23;
    return -1;
}

bool isThirdMolar(int t)
{
    return t == 0 || t == 15 || t == 16 || t == 31;
}

// 0 maxillary posterior, 1 maxillary anterior, 2 mandibular posterior, 3 mandibular anterior.
int regionOf(int t)
{
    const int n = t + 1;
    if (n <= 32) {
        if (n <= 16)
            return (n >= 6 && n <= 11) ? 1 : 0;
        return (n >= 22 && n <= 27) ? 3 : 2;
    }
    if (n <= 42)
        return (n >= 35 && n <= 40) ? 1 : 0;
    return (n >= 45 && n <= 50) ? 3 : 2;
}

// Upper right, upper left, lower left, lower right, by permanent tooth index.
int quadrantOf(int t)
{
    return t / 8;
}

// Contact positions of a tooth: 0-16 the upper arch from the distal end of tooth 1, 17-33 the lower arch
// from the distal end of tooth 17. A primary tooth uses its successor's positions.
int distalContact(int t)
{
    if (t <= 7)
        return t;
    if (t <= 15)
        return t + 1;
    if (t <= 23)
        return t + 1;
    if (t <= 31)
        return t + 2;
    if (t <= 36)
        return t - 29;
    if (t <= 41)
        return t - 28;
    if (t <= 46)
        return t - 22;
    return t - 21;
}

int mesialContact(int t)
{
    if (t <= 7)
        return t + 1;
    if (t <= 15)
        return t;
    if (t <= 23)
        return t + 2;
    if (t <= 31)
        return t + 1;
    if (t <= 36)
        return t - 28;
    if (t <= 41)
        return t - 29;
    if (t <= 46)
        return t - 21;
    return t - 22;
}

// Text compare without regard to ASCII case.
bool sameCode(std::string_view code, const std::array<char, 10>& condition)
{
    const std::string_view c(condition.data(), strnlen(condition.data(), condition.size()));
    return std::equal(code.begin(), code.end(), c.begin(), c.end(), [](char a, char b) {
        auto lower = [](char ch) {
            return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
        };
        return lower(a) == lower(b);
    });
}

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// The whole code text of a procedure code record (up to 16 characters, blanks kept).
std::string procedureCodeText(const unsigned char* codeRecord)
{
    const char* first = reinterpret_cast<const char*>(codeRecord);
    std::string code(first, strnlen(first, kCodeTextWidth));
    if (code.size() == kCodeTextWidth) {
        const char* more = first + kCodeMoreOffset;
        code.append(more, strnlen(more, kCodeMoreWidth));
    }
    return code;
}

// Which condition codes a procedure code record's code is (its whole text, blanks around it trimmed,
// compared without regard to ASCII case).
using ConditionMatches = std::bitset<kConditionCount>;

ConditionMatches conditionsOf(const unsigned char* codeRecord, const ConditionCodes& codes)
{
    const std::string fullCode = procedureCodeText(codeRecord);
    const std::string_view code = trimmed(fullCode);
    ConditionMatches matches;
    for (int c = 0; c < kConditionCount; ++c)
        matches[c] = sameCode(code, codes[c]);
    return matches;
}

// A procedure code record as read once per gathering, with the conditions its code is.
struct KnownCode
{
    CodeRecord record;
    ConditionMatches matches;
};

// Applies one procedure log entry to the tooth states (steps of the walk after the kind and date tests).
void applyEntry(const unsigned char* entry, const KnownCode& known, int32_t examDay, int32_t oneYearBefore,
                std::array<ToothState, kTeeth>& teeth)
{
    const unsigned char* codeRecord = known.record.data();
    const char kind = static_cast<char>(entry[14]);
    const int32_t date = int32At(entry + 16);

    if (kind == 'm') {
        const int32_t resolvedOn = int32At(entry + 106);
        if (resolvedOn != 0 && resolvedOn <= examDay)
            return;
    }

    const int tooth = entry[74];
    if (tooth < 1 || tooth > kTeeth)
        return;
    const int t = tooth - 1;
    ToothState& state = teeth[t];

    if (codeRecord[193] == 2) {
        state.present = !state.present;
        const int partner = partnerOf(t);
        if (partner < 0)
            return;
        teeth[partner].present = !teeth[partner].present;
    }

    auto is = [&known](Condition c) { return known.matches[c]; };

    if (is(ToothMissByDate) && date >= oneYearBefore) {
        state.missing = state.missingLT1 = true;
        state.missingDate = date;
    } else if (is(ToothMissGT1) || is(ToothMissByDate)) {
        state.missing = state.missingGT1 = true;
        state.missingDate = date;
    }

    if (isPrimary(t)) {
        if (is(PremPrimLossByDate) && date >= oneYearBefore) {
            state.missing = state.missingLT1 = state.premLossLT1 = true;
            state.missingDate = date;
        } else if (is(PremPrimLossGT1) || is(PremPrimLossByDate)) {
            state.missing = state.missingGT1 = state.premLossGT1 = true;
            state.missingDate = date;
        }
    }

    if (kind == 'm' && is(NormalCaries) && codeRecord[192] == 0) {
        for (int s = 0; s < kSurfaces; ++s) {
            if (entry[96 + s] != 0) {
                ++state.caries[s];
                state.cariesDate[s] = date;
            }
        }
    }

    state.deepCaries |= is(DeepDenCemCaries);
    state.periapical |= is(PeriapicalAbs);
    state.recurrentCaries |= is(RecurCariesSurfRest);
    state.nonFunctional |= is(NonFuncTooth);
    state.fractToothNeedRest |= is(FractToothNeedRest);
    state.fracturedRest |= is(FracturedRest);
    state.poorMargin |= is(RestPoorMargInt);
    state.openDistal |= is(OpenContactDistal);
    state.openMesial |= is(OpenContactMesial);
    state.unerupted |= is(UneruptedTooth);
}

// Turns the tooth states into the summary's counts.
void countTeeth(const std::array<ToothState, kTeeth>& teeth, RestorativeSummary& out)
{
    std::array<bool, 4> quadrants{};
    std::array<bool, kContactPositions> contacts{};
    int16_t* counts = out.counts;

    for (int t = 0; t < kTeeth; ++t) {
        const ToothState& state = teeth[t];
        const int partner = partnerOf(t);
        if (partner >= 0 && teeth[partner].present)
            continue; // the other tooth of the pair is the one in the mouth
        const int region = regionOf(t);

        if (state.missing) {
            if (isThirdMolar(t))
                continue;
            if (state.missingGT1)
                ++counts[kMissingGT1 + region];
            else if (state.missingLT1)
                ++counts[kMissingLT1 + region];
            if (state.premLossGT1)
                ++counts[kPrematureLossGT1 + region];
            else if (state.premLossLT1)
                ++counts[kPrematureLossLT1 + region];
            continue;
        }

        if (state.present)
            ++counts[isPrimary(t) ? kPrimaryPresent : kPermanentPresent];
        if (!isPrimary(t))
            quadrants[quadrantOf(t)] = true;
        counts[kSurfCaries] += static_cast<int16_t>(
            std::count_if(state.caries.begin(), state.caries.end(), [](int16_t n) { return n != 0; }));
        counts[kDeepCaries] += state.deepCaries;
        counts[kPeriapical] += state.periapical;
        counts[kRecurrentCaries] += state.recurrentCaries;
        counts[kNonFunctional] += state.nonFunctional;
        counts[kFracturedToothNeedRest] += state.fractToothNeedRest;
        counts[kFracturedRest] += state.fracturedRest;
        counts[kPoorMargin] += state.poorMargin;
        if (state.openDistal)
            contacts[distalContact(t)] = true;
        if (state.openMesial)
            contacts[mesialContact(t)] = true;
        if (state.unerupted) {
            ++counts[kUnerupted];
            if (isThirdMolar(t))
                ++counts[kUnerupted3M];
        }
    }
    counts[kOpenContacts] = static_cast<int16_t>(std::count(contacts.begin(), contacts.end(), true));
    counts[kQuadrantsPresent] = static_cast<int16_t>(std::count(quadrants.begin(), quadrants.end(), true));
}

} // namespace

int GatherProcedureHistory(QWidget* window, int32_t patientId, int32_t examDay, RestorativeSummary& out)
{
    const ConditionCodes codes = ReadConditionCodes();
    const int32_t oneYearBefore = hostdb::DateShift(examDay, 1);

    std::array<ToothState, kTeeth> teeth{};
    for (int t = 0; t < 32; ++t)
        teeth[t].present = true;

    const DbFileDesc& logFile = *DbFileForKey(kProcLogKey);
    const DbFileDesc& codeFile = *DbFileForKey(kProcCodeKey);
    DbOpenChecked(logFile);
    DbOpenChecked(codeFile);

    unsigned char entry[kProcLogRecordLength];
    // A log names a few codes many times: each code record is read once per gathering (and a lock prompt
    // or failure for it is met once, not once per entry), and its code compared with the condition codes
    // once.
    std::unordered_map<uint32_t, KnownCode> codeRecords;
    const SetKey patientKey(patientId);
    int result = DbStartSet(kProcLogKey, patientKey.bytes, entry, 4);
    if (result == kSetStartedFromElsewhere)
        result = 0;
    while (result == 0) {
        const char kind = static_cast<char>(entry[14]);
        if (kind != 'Z' && kind != '_' && int32At(entry + 16) <= examDay) {
            const uint32_t codeId = static_cast<uint32_t>(int32At(entry + 20));
            auto known = codeRecords.find(codeId);
            if (known == codeRecords.end()) {
                // A code record that cannot be read leaves an empty code (and no code flags).
                CodeRecord record{};
                if (DbFindPrompted(window, codeFile, kProcCodeKey, entry + 20, 4, record.data()) != 0)
                    record.fill(0);
                known =
                    codeRecords.emplace(codeId, KnownCode{record, conditionsOf(record.data(), codes)}).first;
            }
            applyEntry(entry, known->second, examDay, oneYearBefore, teeth);
        }
        result = DbNextRecInSet(kProcLogKey, entry);
    }

    DbCloseChecked(logFile);
    DbCloseChecked(codeFile);

    countTeeth(teeth, out);
    return 1;
}

int GatherPerioData(QWidget* /*window*/, int32_t patientId, int32_t examDay, PerioSummary& out)
{
    const DbFileDesc& perioFile = *DbFileForKey(kPerioKey);
    DbOpenChecked(perioFile);

    std::array<unsigned char, kPerioRecordLength> exam{};
    const SetKey patientKey(patientId);
    int result = DbStartSetLast(kPerioKey, patientKey.bytes, exam.data(), 4);
    while (result == 0) {
        const int32_t day = int32At(exam.data() + 6);
        if (day >= examDay - 30 && day <= examDay)
            break;
        result = DbPrevRecInSet(kPerioKey, exam.data());
    }
    if (result != 0) {
        DbCloseChecked(perioFile);
        return result;
    }

    out.perioDate = DayToExamDate(int32At(exam.data() + 6));
    // Summary quadrant order: upper right, upper left, lower right, lower left.
    constexpr int kSummaryQuadrant[4] = {0, 1, 3, 2};
    for (int n = 1; n <= 32; ++n) {
        const unsigned char* block = exam.data() + 38 + (n - 1) * 54;
        const int quadrant = kSummaryQuadrant[(n - 1) / 8];
        bool bleeds = false;
        bool lostAttachment = false;
        for (int side : {0, 18}) {
            for (int site = 0; site < 3; ++site) {
                if (block[12 + side + site] >= 5)
                    ++out.pocketDepth;
                bleeds |= block[15 + side + site] != 0;
                lostAttachment |= block[27 + side + site] > 1;
            }
        }
        out.totalBleed += bleeds;
        out.attachmentLoss += lostAttachment;
        const int mobility = block[0];
        if (mobility >= 1 && mobility <= 4)
            ++out.mobility[mobility - 1];
        if (block[5] > 1)
            out.plaque[quadrant] = 1;
        if (block[6] > out.boneLoss[quadrant])
            out.boneLoss[quadrant] = block[6];
    }

    DbCloseChecked(perioFile);
    return 0;
}

int32_t GatherRestorativePerio(QWidget* window, int32_t patientId, int32_t date, PerioSummary* perioOut,
                               RestorativeSummary* restorativeOut)
{
    const int32_t day = ExamDateToDay(date);
    RestorativeSummary restorative{};
    PerioSummary perio{};

    GatherProcedureHistory(window, patientId, day, restorative);
    *restorativeOut = restorative;

    const int result = GatherPerioData(window, patientId, day, perio);
    if (result == 0) {
        // The host writes the gathered part only; the status fields after it are the exam form's.
        std::memcpy(perioOut, &perio, offsetof(PerioSummary, plaqueStatus));
    } else if (result == kDbNoRecord) {
        perioOut->perioDate = 0;
    }
    return result;
}
