// The exam record and the records that cross the host services table, byte for byte: the layout shared by
// the host, the exam library and the wellness module (header only; the exam library's code converters and
// operations on these records are in exam_codes.h).
//
// Every structure here is a wire format: packed, little-endian, sizes and offsets fixed (checked below at
// compile time). Texts are zero-terminated Windows-1252 bytes inside fixed fields; a field of width w holds
// at most w - 1 characters. Read text fields with textOf(), which never reads past the field even when its
// terminator is missing.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// The records are copied to and from storage as raw bytes, so the integer byte order must be the format's.
static_assert(std::endian::native == std::endian::little, "the exam records are little-endian byte images");

// ---- Exam flags (StoredExam::flags) and score status (ScoreRecord::status) ----------------------------
constexpr uint8_t kExamFlagComplete = 1;      // all eight pages considered
constexpr uint8_t kExamFlagIndexComplete = 2; // set and cleared by the wellness module
constexpr uint8_t kExamFlagWellnessLink = 4;  // the patient is linked to a wellness programme
constexpr uint8_t kExamFlagNew = 16;          // never saved; also the host's placeholder mark

constexpr int16_t kScoreNotCalculated = 0;
constexpr int16_t kScoreCalculated = 1;
constexpr int16_t kScoreOutdated = 2;

// Boolean bytes: 0 false, anything else true; the exam library writes 255.
constexpr uint8_t kBoolTrue = 255;

#pragma pack(push, 1)

// 201 bytes, filled by the host's ReadPatientInfo.
struct PatientHeader
{
    int32_t patientId;
    char ssn[10];       // social security number, 9 characters
    char linkedSsn[10]; // the same field of the patient the patient record links to
    int32_t birthDate;  // exam library date
    char firstName[16];
    char middleInitial[2]; // empty when none
    char lastName[21];
    uint8_t classCode; // 0 to 4, derived by the host
    char medicalAlert[101];
    char providerId[5];   // the patient's own provider; the provider of a new exam
    char linkText[25];    // text of the linked wellness programme record
    uint8_t wellnessLink; // Boolean
    uint8_t privacy;      // Boolean: privacy requests
};

// 89 bytes, filled by the host's ReadProviderInfo.
struct ProviderBlock
{
    char providerId[5]; // up to 4 characters
    char taxId[10];     // resource record field at 154
    char license[16];   // resource record field at 180
    char name[41];      // "Last, First M."
    char specialty[17]; // resource record field at 448; last byte zero
};

// 50 bytes: the Perio page's values. The host's gathering fills the first 30 bytes.
struct PerioSummary
{
    uint8_t plaque[4];      // Boolean per quadrant: upper right, upper left, lower right, lower left
    int16_t boneLoss[4];    // per quadrant, same order: 0 none, 1 mild, 2 moderate, 3 severe
    int16_t totalBleed;     // teeth that bleed on probing
    int16_t pocketDepth;    // sites with a pocket depth of 5 mm or more
    int16_t attachmentLoss; // teeth with loss of attached gingiva
    int16_t mobility[4];    // teeth with mobility class I, II, III, IV
    int32_t perioDate;      // exam library date of the full perio exam used; 0 none
    int16_t plaqueStatus;   // 0 unknown, 1 present, 2 not present
    int16_t pocketDepthStatus;
    uint8_t spare[16];
};

// 60 bytes: the second output of the host's gathering; ApplyRestorativeSummary copies it into an exam.
// Indexes of `counts` are the RestorativeCount values.
struct RestorativeSummary
{
    int16_t counts[30];
};

// Indexes into RestorativeSummary::counts. Regions run maxillary posterior, maxillary anterior,
// mandibular posterior, mandibular anterior.
enum RestorativeCount : int {
    kQuadrantsPresent = 0,
    kPermanentPresent = 1,
    kPrimaryPresent = 2,
    kPrematureLossGT1 = 3, // 3 to 6, by region
    kPrematureLossLT1 = 7, // 7 to 10
    kMissingGT1 = 11,      // 11 to 14
    kMissingLT1 = 15,      // 15 to 18
    kSurfCaries = 19,
    kDeepCaries = 20,
    kPeriapical = 21,
    kRecurrentCaries = 22,
    kNonFunctional = 23,
    kFracturedToothNeedRest = 24,
    kFracturedRest = 25,
    kPoorMargin = 26,
    kOpenContacts = 27,
    kUnerupted = 28,
    kUnerupted3M = 29,
};

// A pain code: 'L' or 'H', then 'A' or 'C'; two blanks for none.
struct PainCode
{
    char severity;
    char duration;
};

// 24 bytes: one habit row of the Habits page.
struct HabitEntry
{
    int16_t state; // 0 N, 1 P, 2 M; anything else reads as N
    char note[21];
    uint8_t spare;
};

// 4 bytes: one oral pathology row.
struct OralPathRow
{
    uint8_t present; // Boolean
    uint8_t biopsy;  // Boolean: biopsy or treatment indicated
    char morbidity;  // level code
    uint8_t spare;
};

// 730 bytes: the exam as the host stores it.
struct StoredExam
{
    int16_t spare0;
    int32_t patientId; // key
    int32_t examDate;  // key; also called the end date
    int32_t startDate;
    char providerId[5];
    uint8_t flags;     // kExamFlag* bits
    int16_t examType;  // 0 Initial, 1 Recall, 2 Emergency, 3 Other
    int32_t otherDate; // converted by the host; cleared when an exam is built from a previous one
    int16_t quadrantsPresent;
    int16_t permanentPresent;
    int16_t primaryPresent;
    uint8_t considered[8]; // Boolean per page: Pain, Oral Path, Habits, TMD, Cosmetic, Occl., Restor., Perio
    uint8_t spare40[3];
    PerioSummary perio;
    int16_t restorativeCounts[25]; // MaxPstPGT1 ... OpenCntact, in the exam form's order
    uint8_t zeroVerified;          // Boolean: "Verified above 0 values."
    PainCode pain[12];             // MaxPosDen ... ManAntMyo
    uint8_t cosmetic[24];          // Boolean, six rows of four regions
    int16_t stains[4];             // 0 (none), 1 Low, 2 Med, 3 High
    char softTissueAber[3];        // treatability code
    char softTissueAberLoc[21];
    char skeletalAber[3]; // treatability code
    char skeletalAberLoc[21];
    char malFuncPat; // level codes
    char malFuncPro;
    char malAestPat;
    char malAestPro;
    int16_t classification; // 1 I, 2 II, 3 III; 0 none
    int16_t overbite;       // millimetres
    int16_t overjet;
    uint8_t crowding;   // Boolean
    uint8_t spacing;    // Boolean
    int16_t crossbite;  // 0 (none), 1 Anterior, 2 Posterior
    int16_t archLength; // same items
    int16_t intramuralHighest;
    HabitEntry intramural[6];
    int16_t extramuralHighest;
    HabitEntry extramural[8];
    char tmdDiagnosis[3]; // treatability code
    uint8_t spare607;
    OralPathRow oralPath[4]; // Developmental, Systemic, Surface, Deep
    uint8_t opToothRelated;  // Boolean
    uint8_t spare625;
    int16_t unerupted;
    int16_t unerupted3M;
    uint8_t spare630[100];
};

// 568 bytes: the stored wellness score of an exam. Bytes from +18 belong to the wellness module.
struct ScoreRecord
{
    int16_t spare0;
    int32_t patientId; // key
    int32_t examDate;  // key
    char providerId[5];
    uint8_t spare15;
    int16_t status; // kScore* values
    uint8_t indexData[550];
};

// 9592 bytes: the exam the form shows, the unit of exchange of the whole exam module.
struct ExamRecord
{
    PatientHeader header;
    ProviderBlock provider;
    StoredExam exam;
    ScoreRecord score;
    char clinicalNote[4000];
    char tmdSymptoms[4000];
    int32_t filedDate; // exam library date under which the exam was loaded or last saved
};

#pragma pack(pop)

// ---- Layout checks ---------------------------------------------------------------------------------
static_assert(sizeof(PatientHeader) == 201);
static_assert(offsetof(PatientHeader, ssn) == 4);
static_assert(offsetof(PatientHeader, linkedSsn) == 14);
static_assert(offsetof(PatientHeader, birthDate) == 24);
static_assert(offsetof(PatientHeader, firstName) == 28);
static_assert(offsetof(PatientHeader, middleInitial) == 44);
static_assert(offsetof(PatientHeader, lastName) == 46);
static_assert(offsetof(PatientHeader, classCode) == 67);
static_assert(offsetof(PatientHeader, medicalAlert) == 68);
static_assert(offsetof(PatientHeader, providerId) == 169);
static_assert(offsetof(PatientHeader, linkText) == 174);
static_assert(offsetof(PatientHeader, wellnessLink) == 199);
static_assert(offsetof(PatientHeader, privacy) == 200);

static_assert(sizeof(ProviderBlock) == 89);
static_assert(offsetof(ProviderBlock, taxId) == 5);
static_assert(offsetof(ProviderBlock, license) == 15);
static_assert(offsetof(ProviderBlock, name) == 31);
static_assert(offsetof(ProviderBlock, specialty) == 72);

static_assert(sizeof(PerioSummary) == 50);
static_assert(offsetof(PerioSummary, boneLoss) == 4);
static_assert(offsetof(PerioSummary, totalBleed) == 12);
static_assert(offsetof(PerioSummary, pocketDepth) == 14);
static_assert(offsetof(PerioSummary, attachmentLoss) == 16);
static_assert(offsetof(PerioSummary, mobility) == 18);
static_assert(offsetof(PerioSummary, perioDate) == 26);
static_assert(offsetof(PerioSummary, plaqueStatus) == 30);
static_assert(offsetof(PerioSummary, pocketDepthStatus) == 32);
static_assert(offsetof(PerioSummary, spare) == 34);

static_assert(sizeof(RestorativeSummary) == 60);
static_assert(sizeof(PainCode) == 2);
static_assert(sizeof(HabitEntry) == 24);
static_assert(offsetof(HabitEntry, note) == 2);
static_assert(sizeof(OralPathRow) == 4);

static_assert(sizeof(StoredExam) == 730);
static_assert(offsetof(StoredExam, patientId) == 2);
static_assert(offsetof(StoredExam, examDate) == 6);
static_assert(offsetof(StoredExam, startDate) == 10);
static_assert(offsetof(StoredExam, providerId) == 14);
static_assert(offsetof(StoredExam, flags) == 19);
static_assert(offsetof(StoredExam, examType) == 20);
static_assert(offsetof(StoredExam, otherDate) == 22);
static_assert(offsetof(StoredExam, quadrantsPresent) == 26);
static_assert(offsetof(StoredExam, permanentPresent) == 28);
static_assert(offsetof(StoredExam, primaryPresent) == 30);
static_assert(offsetof(StoredExam, considered) == 32);
static_assert(offsetof(StoredExam, spare40) == 40);
static_assert(offsetof(StoredExam, perio) == 43);
static_assert(offsetof(StoredExam, restorativeCounts) == 93);
static_assert(offsetof(StoredExam, zeroVerified) == 143);
static_assert(offsetof(StoredExam, pain) == 144);
static_assert(offsetof(StoredExam, cosmetic) == 168);
static_assert(offsetof(StoredExam, stains) == 192);
static_assert(offsetof(StoredExam, softTissueAber) == 200);
static_assert(offsetof(StoredExam, softTissueAberLoc) == 203);
static_assert(offsetof(StoredExam, skeletalAber) == 224);
static_assert(offsetof(StoredExam, skeletalAberLoc) == 227);
static_assert(offsetof(StoredExam, malFuncPat) == 248);
static_assert(offsetof(StoredExam, malFuncPro) == 249);
static_assert(offsetof(StoredExam, malAestPat) == 250);
static_assert(offsetof(StoredExam, malAestPro) == 251);
static_assert(offsetof(StoredExam, classification) == 252);
static_assert(offsetof(StoredExam, overbite) == 254);
static_assert(offsetof(StoredExam, overjet) == 256);
static_assert(offsetof(StoredExam, crowding) == 258);
static_assert(offsetof(StoredExam, spacing) == 259);
static_assert(offsetof(StoredExam, crossbite) == 260);
static_assert(offsetof(StoredExam, archLength) == 262);
static_assert(offsetof(StoredExam, intramuralHighest) == 264);
static_assert(offsetof(StoredExam, intramural) == 266);
static_assert(offsetof(StoredExam, extramuralHighest) == 410);
static_assert(offsetof(StoredExam, extramural) == 412);
static_assert(offsetof(StoredExam, tmdDiagnosis) == 604);
static_assert(offsetof(StoredExam, spare607) == 607);
static_assert(offsetof(StoredExam, oralPath) == 608);
static_assert(offsetof(StoredExam, opToothRelated) == 624);
static_assert(offsetof(StoredExam, unerupted) == 626);
static_assert(offsetof(StoredExam, unerupted3M) == 628);
static_assert(offsetof(StoredExam, spare630) == 630);

static_assert(sizeof(ScoreRecord) == 568);
static_assert(offsetof(ScoreRecord, patientId) == 2);
static_assert(offsetof(ScoreRecord, examDate) == 6);
static_assert(offsetof(ScoreRecord, providerId) == 10);
static_assert(offsetof(ScoreRecord, status) == 16);
static_assert(offsetof(ScoreRecord, indexData) == 18);

static_assert(sizeof(ExamRecord) == 9592);
static_assert(offsetof(ExamRecord, provider) == 201);
static_assert(offsetof(ExamRecord, exam) == 290);
static_assert(offsetof(ExamRecord, score) == 1020);
static_assert(offsetof(ExamRecord, clinicalNote) == 1588);
static_assert(offsetof(ExamRecord, tmdSymptoms) == 5588);
static_assert(offsetof(ExamRecord, filedDate) == 9588);
// Offsets of the exam form's named fields, from the start of the exam record.
static_assert(offsetof(ExamRecord, header.medicalAlert) == 68);
static_assert(offsetof(ExamRecord, exam.perio.perioDate) == 359);
static_assert(offsetof(ExamRecord, exam.perio.plaqueStatus) == 363);
static_assert(offsetof(ExamRecord, exam.perio.pocketDepthStatus) == 365);
static_assert(offsetof(ExamRecord, exam.restorativeCounts) == 383);
static_assert(offsetof(ExamRecord, exam.pain) == 434);
static_assert(offsetof(ExamRecord, exam.intramural) == 556);
static_assert(offsetof(ExamRecord, exam.extramural) == 702);
static_assert(offsetof(ExamRecord, exam.tmdDiagnosis) == 894);
static_assert(offsetof(ExamRecord, exam.oralPath) == 898);
static_assert(offsetof(ExamRecord, exam.unerupted) == 916);
static_assert(offsetof(ExamRecord, exam.unerupted3M) == 918);

// ---- Text fields ------------------------------------------------------------------------------------

// The text of a fixed field: up to its first zero byte, never beyond the field.
template <std::size_t N> std::string_view textOf(const char (&field)[N])
{
    const void* end = std::memchr(field, 0, N);
    return {field, end ? static_cast<std::size_t>(static_cast<const char*>(end) - field) : N};
}

// Writes bytes into a fixed field: at most N - 1 of them, then zero bytes to the end of the field.
template <std::size_t N> void setText(char (&field)[N], std::string_view text)
{
    static_assert(N > 0);
    const std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
    if (n > 0)
        std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, N - n);
}
