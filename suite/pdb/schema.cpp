// The table of practice files: record lengths, keys and named fields of every data file the suite uses.
// doc/practice-files.md describes the same layouts for people; keep the two in step.
#include "pdb/schema.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace pdb {
namespace {

using K = SegmentKind;
using F = FieldKind;

// The notes file's length rule: a 10-byte header, then the text with its zero byte, in a text area of at
// least 26 bytes (so the fixed part is 36 bytes).
constexpr uint32_t kNoteHeader = kNoteHeaderLength;
// A text shorter than 26 bytes still takes this much, so no complete note comes out below 10 + 26
// = 36 bytes.
constexpr uint32_t kNoteTextAreaMin = kNoteMinTextArea;
// The audit trail's length rule: the whole length is the entry's first field, never below the shorter
// fixed part (a workstation's entry; a server's is 512 bytes).
constexpr uint32_t kAuditFixedPart = kAuditWorkstationFixedPart;
// Counts toward the upper bound in maxRecordLength; the checks on reading use the shorter
// workstation length, so entries of both formats pass them.
constexpr uint32_t kAuditServerFixed = kAuditServerFixedPart;

// Keys. Every integer segment is little-endian in the record and orders by value.

// File 1, procedure codes: key 2 by record id (the id the procedure log names), key 3 by code text.
constexpr KeySegment kProcCodeId[] = {{8, 4, K::Unsigned}};
// Covers the first 8 characters. A longer code keeps its rest in codeMore at byte 96, outside the
// key, so two long codes that begin alike have the same key value.
constexpr KeySegment kProcCodeText[] = {{0, 8, K::Text}};
// In a KeyDef the number comes first, then whether the key is unique, then its segments. The id is
// unique; the code text is not, so a lookup by text may meet several records.
constexpr KeyDef kProcCodeKeys[] = {{kProcCodeKey, true, kProcCodeId},
                                    {kProcCodeTextKey, false, kProcCodeText}};

// File 6, providers, staff and operatories: key 7 kind byte then the 4-character id.
constexpr KeySegment kResourceKindId[] = {{0, 1, K::Unsigned}, {1, 4, K::Text}};
// The key is 1 + 4 = 5 bytes. Because the kind comes first, a provider and a staff member may have
// the same id, and resources of one kind stand together.
constexpr KeyDef kResourceKeys[] = {{kResourceKey, true, kResourceKindId}};

// File 19, patients: key 20 by patient id, key 21 by last then first name.
constexpr KeySegment kPatientId[] = {{2, 4, K::Unsigned}};
// Offsets and lengths repeat lastName (10, 21) and firstName (31, 16) of kPatientFields, so a
// change to one must be made in the other. The key is 37 bytes and not unique, since patients can
// share a name.
constexpr KeySegment kPatientName[] = {{10, 21, K::Text}, {31, 16, K::Text}};
constexpr KeyDef kPatientKeys[] = {{kPatientKey, true, kPatientId}, {kPatientNameKey, false, kPatientName}};

// File 42, notes: key 43 type, patient id, day number; one note per key.
constexpr KeySegment kNoteTypePatientDate[] = {{0, 1, K::Unsigned}, {2, 4, K::Unsigned}, {6, 4, K::Unsigned}};
// Being unique, this key allows a patient one note of each type per day. Byte 1 of the record lies
// between the type and the patient id and is not part of the key.
constexpr KeyDef kNoteKeys[] = {{kNoteKey, true, kNoteTypePatientDate}};

// File 44, definitions: key 45 type then code, one byte each.
constexpr KeySegment kDefinitionTypeCode[] = {{0, 1, K::Unsigned}, {1, 1, K::Unsigned}};
// With one byte for the code, a type can hold codes up to 255. The alert bits of a patient record
// lead here: bit i is looked up as (2, i+1).
constexpr KeyDef kDefinitionKeys[] = {{kDefinitionKey, true, kDefinitionTypeCode}};

// File 49, wellness links: key 50 by link id, key 51 by patient.
constexpr KeySegment kLinkId[] = {{2, 4, K::Unsigned}};
constexpr KeySegment kLinkPatient[] = {{10, 4, K::Unsigned}};
// The patient key is not unique, so one patient may have several links; the link id picks out a
// single one.
constexpr KeyDef kLinkKeys[] = {{kWellnessLinkKey, true, kLinkId},
                                {kWellnessLinkPatientKey, false, kLinkPatient}};

// File 52, procedure log: key 53 patient, date, entry id, so that a set on the 4-byte patient prefix
// gives the patient's log oldest first (entries of one day in the order they were made); key 54 by
// entry id.
constexpr KeySegment kLogByPatient[] = {{2, 4, K::Unsigned}, {16, 4, K::Unsigned}, {6, 4, K::Unsigned}};
// A single segment, so an entry can be found without knowing its patient or date.
constexpr KeySegment kLogEntryId[] = {{6, 4, K::Unsigned}};
// Segments compare in the order listed, not in record order: date (byte 16) comes before entry id
// (byte 6). For one patient, an entry of day 100 with id 9 thus sorts before one of day 101 with
// id 3. The entry id is unique by itself, which makes both keys unique.
constexpr KeyDef kLogKeys[] = {{kProcLogKey, true, kLogByPatient}, {kProcLogEntryKey, true, kLogEntryId}};

// File 87, month-end: key 88 kind, year, month (three 16-bit numbers), so that less-or-equal on
// (1, 9999, 0) reaches the latest closed month.
constexpr KeySegment kMonthEndKindYearMonth[] = {
    {0, 2, K::Unsigned}, {6, 2, K::Unsigned}, {4, 2, K::Unsigned}};
// The year at byte 6 is listed before the month at byte 4. In record order, January 2024 would
// sort ahead of December 2023, and a search for the latest month would stop at the wrong record.
constexpr KeyDef kMonthEndKeys[] = {{kMonthEndKey, true, kMonthEndKindYearMonth}};

// File 90, full perio exams: key 91 patient then day number.
constexpr KeySegment kPerioPatientDate[] = {{2, 4, K::Unsigned}, {6, 4, K::Unsigned}};
// Unique, so a patient has at most one full perio exam for a day number.
constexpr KeyDef kPerioKeys[] = {{kPerioKey, true, kPerioPatientDate}};

// File 106, fee schedules: key 107 procedure code id (0 for a schedule's name record), then schedule
// number. A set on four zero bytes with prefix 4 walks the schedule names by number.
constexpr KeySegment kFeeCodeSchedule[] = {{2, 4, K::Unsigned}, {6, 2, K::Unsigned}};
// One fee per pair of code and schedule. All fees of one code stand together, ordered by schedule
// number, and the name records come first because their code id is 0.
constexpr KeyDef kFeeKeys[] = {{kFeeScheduleKey, true, kFeeCodeSchedule}};

// Files 113 and 120, exams and score records: patient then day number.
constexpr KeySegment kExamPatientDate[] = {{2, 4, K::Unsigned}, {6, 4, K::Unsigned}};
// This and kScoreKeys use the same segment array, so a change to kExamPatientDate moves the key of
// both files. An exam and its score record can be matched by the same patient and day.
constexpr KeyDef kExamKeys[] = {{kExamKey, true, kExamPatientDate}};
constexpr KeyDef kScoreKeys[] = {{kScoreKey, true, kExamPatientDate}};

// File 268, wellness programme records: key 269 by id, key 270 by patient.
constexpr KeySegment kProgramId[] = {{2, 4, K::Unsigned}};
constexpr KeySegment kProgramPatient[] = {{6, 4, K::Unsigned}};
// The id is unique and the patient is not, so a patient may have more than one programme record.
constexpr KeyDef kProgramKeys[] = {{kWellnessProgramKey, true, kProgramId},
                                   {kWellnessProgramPatientKey, false, kProgramPatient}};

// Fields. Most tables are literal; the repeated blocks (perio teeth, exam counts) are generated once.

const FieldDef kProcCodeFields[] = {
    {"code", 0, 8, F::Text,
     "procedure code, compared without surrounding blanks (e.g. \"D2391\", \"15104\")"},
    {"id", 8, 4, F::U32, "record id; procedure log entries name their code by it (key 2)"},
    {"description", 12, 61, F::Text, "description"},
    {"abbreviation", 73, 16, F::Text, "short description for charts"},
    {"category", 89, 1, F::U8,
     "category: 1 diagnostic, 2 preventive, 3 restorative, 4 periodontal, 9 condition"},
    {"defaultFee", 92, 4, F::I32, "usual fee in cents"},
    {"codeMore", 96, 8, F::Text,
     "characters 9 to 16 of a code longer than `code` holds; zero for a code of up to 8 characters"},
    {"notCaries", 192, 1, F::U8, "must be 0 for an entry to count as caries"},
    {"toothChange", 193, 1, F::U8,
     "2: the procedure changes which tooth of a successor pair is in the mouth"},
};

// Fields need not cover every byte: id ends at byte 4 and feeSchedule starts at 6, leaving byte 5
// unnamed. Such gaps are still part of the record, so a rewrite should carry them over unchanged.
const FieldDef kResourceFields[] = {
    {"kind", 0, 1, F::U8, "1 provider, 2 staff, 3 operatory"},
    {"id", 1, 4, F::Text, "4-character id, blank-padded"},
    {"feeSchedule", 6, 2, F::I16, "fee schedule index of a provider, from 0"},
    {"lastName", 8, 21, F::Text, "last name"},
    {"firstName", 29, 16, F::Text, "first name"},
    {"middleInitial", 45, 2, F::Text, "middle initial"},
    {"operatoryTitle", 47, 21, F::Text, "operatory title; also appended to the picker's name sort key"},
    {"suffix", 68, 11, F::Text, "title after the name (\"DDS\", \"RDH\")"},
    {"phone", 80, 16, F::Text, "phone number"},
    {"taxId", 154, 10, F::Text,
     "tax or social security number (9 characters); copied into the provider block"},
    {"stateLicense", 180, 16, F::Text,
     "state licence number (15 characters); copied into the provider block"},
    {"status", 256, 1, F::U8, "0 primary, 1 secondary"},
    {"npi", 296, 21, F::Text, "national provider identifier (10 digits); the picker's code filter counts it"},
    {"inactive", 419, 1, F::Bool, "nonzero: inactive"},
    {"specialty", 448, 16, F::Text, "specialty (15 characters); copied into the provider block"},
};

// Worked example for medicalAlerts: bit 10 is in byte 184 + 10 / 8 = 185, with mask 1 << 2 = 4,
// and names definition (2, 11). Dates are day numbers, and several fields use 0 for none or
// unknown.
const FieldDef kPatientFields[] = {
    {"patientId", 2, 4, F::U32, "patient id (key 20)"},
    {"guarantorId", 6, 4, F::U32, "head of the patient's account; the patient's own id when self-paying"},
    {"lastName", 10, 21, F::Text, "last name"},
    {"firstName", 31, 16, F::Text, "first name"},
    {"middleInitial", 47, 2, F::Text, "middle initial; a blank means none"},
    {"address", 49, 31, F::Text, "street address"},
    {"city", 80, 21, F::Text, "city"},
    {"state", 101, 3, F::Text, "state"},
    {"zip", 104, 11, F::Text, "postal code"},
    {"phone", 115, 16, F::Text, "phone number"},
    {"ssn", 133, 10, F::Text, "social security number (9 characters)"},
    {"providerId", 143, 5, F::Text, "the patient's provider id (4 characters, blank-padded)"},
    {"gender", 148, 2, F::Text, "\"F\" or \"M\""},
    {"insured", 151, 1, F::U8, "nonzero: primary dental insurance (class code 1 with secondaryInsured)"},
    {"secondaryInsured", 153, 1, F::U8, "nonzero: secondary dental insurance"},
    {"planLevel", 154, 1, F::U8, "plan level of a programme account: 1 or 2 (class codes 3 and 4)"},
    {"accountType", 156, 1, F::U8, "account type: 2 gives class code 2; 3 a programme account (planLevel)"},
    {"birthDate", 164, 4, F::U32, "birth date, day number; 0 unknown"},
    {"firstVisit", 168, 4, F::U32, "first visit, day number"},
    {"subscriberId", 172, 4, F::U32,
     "patient whose social security number, wellness links and privacy flag stand for this one; own id if "
     "none"},
    {"lastVisit", 176, 4, F::U32, "last visit, day number"},
    {"medicalAlerts", 184, 8, F::Bytes,
     "64 alert bits, lowest bit of byte 184 first; bit i names definition (2, i+1)"},
    {"link1", 214, 4, F::U32, "first wellness link id (file 49), 0 none"},
    {"link2", 222, 4, F::U32, "second wellness link id (file 49), 0 none"},
    {"remarks", 226, 61, F::Text, "front-desk remarks"},
    {"email", 288, 41, F::Text, "e-mail address"},
    {"privacyRequests", 519, 1, F::Bool, "nonzero: the patient made privacy requests"},
};

// The 26 bytes given for text are its share of the fixed part. A longer note has to be measured
// with variableLength, not with this field's length.
const FieldDef kNoteFields[] = {
    {"noteType", 0, 1, F::U8, "6 clinical note, 30 TMD symptoms, 53 signature"},
    {"patientId", 2, 4, F::U32, "patient id"},
    {"date", 6, 4, F::U32, "day number"},
    {"text", 10, 26, F::Text, "text up to its zero byte; runs on past the fixed part to the record's end"},
};

// File 900, the audit trail: one entry per audited write, appended by the engine itself (audit.h).
constexpr KeySegment kAuditSequence[] = {{4, 4, K::Unsigned}};
// The sequence as second segment puts one patient's entries in the order they were written. The
// key is 8 bytes, and its first 4 are enough to select a patient.
constexpr KeySegment kAuditPatient[] = {{216, 4, K::Unsigned}, {4, 4, K::Unsigned}};
// Neither key is unique: a stray row holding a sequence already used must not stop the next entry, and
// verification names a sequence used twice.
constexpr KeyDef kAuditKeys[] = {{kAuditSequenceKey, false, kAuditSequence},
                                 {kAuditPatientKey, false, kAuditPatient}};
// The last field ends at 392 + 4 = 396, the workstation's fixed part. A server entry has 116 more
// bytes that are not named here, so a kept version starts at 396 or 512 depending on format. Each
// entry repeats the hash of the one before it, so changing an old entry breaks the chain from
// there on.
const FieldDef kAuditFields[] = {
    {"length", 0, 4, F::U32, "the entry's whole length in bytes"},
    {"sequence", 4, 4, F::U32, "1 for the first entry, then one more for each"},
    {"time", 8, 24, F::Text, "UTC, YYYY-MM-DDTHH:MM:SS.mmmZ"},
    {"user", 32, 16, F::Text, "the logged-in practice user"},
    {"overrideUser", 48, 16, F::Text, "the user whose rights were used, when not the logged-in user"},
    {"workstation", 64, 64, F::Text, "host name"},
    {"program", 128, 32, F::Text, "the program that wrote"},
    {"account", 160, 32, F::Text, "the operating-system account of that program"},
    {"file", 192, 2, F::I16, "data file written; 0 for a settings change"},
    {"noteType", 194, 2, F::I16, "note type of a note; else 0"},
    {"action", 196, 16, F::Text, "add, rewrite, move, delete, reserve, release, append, ..."},
    {"recordPosition", 212, 4, F::U32, "the record's position in its file"},
    {"patientId", 216, 4, F::U32, "patient id of the record"},
    {"date", 220, 4, F::U32, "day number of the record (after the write; before it for a delete)"},
    {"fromDate", 224, 4, F::U32, "day number before the write (differs from date for a move)"},
    {"subject", 228, 32, F::Text, "what a settings change changed"},
    {"flags", 260, 1, F::U8,
     "1 a version before, 2 a version after, 4 the version before is kept, 8 a write outside the program"},
    {"format", 261, 1, F::U8, "0 written by a workstation (396-byte fixed part), 2 by the server (512)"},
    {"beforeHash", 264, 32, F::Bytes, "SHA-256 of the record before the write"},
    {"afterHash", 296, 32, F::Bytes, "SHA-256 of the record after the write"},
    {"previousHash", 328, 32, F::Bytes, "entryHash of the entry before this one (zeros for the first)"},
    {"entryHash", 360, 32, F::Bytes, "SHA-256 of this entry with this field zero"},
    {"beforeLength", 392, 4, F::U32, "length of the kept version, which follows the fixed part"},
};

// The first two bytes are the whole key; the name fills bytes 2 to 82.
const FieldDef kDefinitionFields[] = {
    {"type", 0, 1, F::U8, "2 medical alert, 11 note template line"},
    {"code", 1, 1, F::U8, "code within the type, from 1"},
    {"name", 2, 81, F::Text, "name (alerts) or text (template lines)"},
};

// A link joins a patient to a programme record: the patient's link1 or link2 gives linkId, and
// programId then leads to file 268 through key 269.
const FieldDef kLinkFields[] = {
    {"linkId", 2, 4, F::U32, "link id (key 50); the patient record names it"},
    {"programId", 6, 4, F::U32, "id of the wellness programme record (file 268)"},
    {"patientId", 10, 4, F::U32, "patient linked"},
    {"linkedOn", 14, 4, F::U32, "day number the link was made"},
};

// Primary teeth follow the 32 permanent ones, so 33 is A, 37 is E and 52 is T. Deleted and voided
// entries keep their record and are told apart by the kind letter, so a reader of the log has to
// test kind before counting an entry.
const FieldDef kLogFields[] = {
    {"patientId", 2, 4, F::U32, "patient id"},
    {"entryId", 6, 4, F::U32, "entry id, unique"},
    {"kind", 14, 1, F::Text, "entry kind letter: c completed, e existing, m condition, Z deleted, _ voided"},
    {"date", 16, 4, F::U32, "procedure date, day number"},
    {"codeId", 20, 4, F::U32, "id of the procedure code record (file 1)"},
    {"providerId", 24, 5, F::Text, "provider id"},
    {"code", 29, 8, F::Text, "procedure code text as entered"},
    {"fee", 40, 4, F::I32, "fee in cents"},
    {"description", 44, 30, F::Text, "description as entered"},
    {"tooth", 74, 1, F::U8, "tooth number 1-52 (33-52 primary A-T); 0 none"},
    {"surfaceMesial", 96, 1, F::U8, "nonzero: mesial surface involved"},
    {"surfaceOcclusal", 97, 1, F::U8, "nonzero: occlusal or incisal surface involved"},
    {"surfaceDistal", 98, 1, F::U8, "nonzero: distal surface involved"},
    {"surfaceFacial", 99, 1, F::U8, "nonzero: facial or buccal surface involved"},
    {"surfaceLingual", 100, 1, F::U8, "nonzero: lingual surface involved"},
    {"resolvedOn", 106, 4, F::U32, "m entries: day the condition was treated; 0 still open"},
};

// The month is stored before the year, the reverse of the key's order.
const FieldDef kMonthEndFields[] = {
    {"kind", 0, 2, F::U16, "1 month-end close"},
    {"month", 4, 2, F::U16, "month closed, 1-12"},
    {"year", 6, 2, F::U16, "year of the month closed"},
    {"closedOn", 8, 4, F::U32, "day number the month was closed"},
    {"closedBy", 12, 5, F::Text, "user who closed it"},
};

// Two sorts of record share this layout, told apart by codeId. With 0 the record names a schedule
// and name applies; otherwise it is a fee and the amount at byte 16 applies.
const FieldDef kFeeFields[] = {
    {"codeId", 2, 4, F::U32, "0 for a schedule's name record; else the procedure code this fee is for"},
    {"schedule", 6, 2, F::U16, "schedule number, 1-999"},
    {"name", 8, 8, F::Text, "schedule name (7 characters), on name records"},
    {"fee", 16, 4, F::I32, "fee in cents, on fee records"},
    {"description", 20, 31, F::Text, "description"},
};

// The two index values take their offsets from header constants. Status ends at byte 17 and
// indexData starts at 34, which leaves 16 bytes between them, just enough for two 8-byte numbers.
const FieldDef kScoreFields[] = {
    {"patientId", 2, 4, F::U32, "patient id"},
    {"date", 6, 4, F::U32, "exam date, day number"},
    {"providerId", 10, 5, F::Text, "provider id"},
    {"status", 16, 2, F::I16, "0 not calculated, 1 calculated, 2 outdated"},
    {"indexBaseline", kScorePointsOffset, 8, F::F64, "index value shown second in the exam list"},
    {"indexScore", kScoreIndexOffset, 8, F::F64, "index value shown first in the exam list"},
    {"indexData", 34, 534, F::Bytes, "the wellness module's index data"},
};

// The link record's programId refers to programId here, while patientId serves the second key,
// which finds a patient's programmes without a link.
const FieldDef kProgramFields[] = {
    {"programId", 2, 4, F::U32, "record id (key 269); links name it"},
    {"patientId", 6, 4, F::U32, "patient enrolled"},
    {"programName", 10, 41, F::Text, "programme name"},
    {"enrolledOn", 52, 4, F::U32, "day number of enrolment"},
    {"memberText", 192, 25, F::Text, "member text (24 characters) shown in the patient header"},
    {"active", 371, 1, F::Bool, "nonzero: enrolment active (the patient header's wellness link)"},
};

// The generated tables and the file table that points into them. Built once, never freed.
struct Tables
{
    // A deque does not move its elements when it grows at the end, so views into earlier strings
    // stay valid. In a vector, growth would move short strings along with their characters and
    // leave the views dangling.
    std::deque<std::string> names; // storage behind generated field names and meanings
    // The file table points into this vector and into exam, so neither may grow once files has
    // been filled; a reallocation would leave the file table pointing at freed memory.
    std::vector<FieldDef> perio;
    std::vector<FieldDef> exam;
    // Filled last. findFile hands out pointers to its elements, so it must not change after
    // construction.
    std::vector<FileDef> files;

    // Takes over the string and returns a view of the stored copy, valid as long as this object
    // lives. Every name put together at run time has to pass through here, as the temporary it
    // came from is gone after the statement.
    std::string_view keep(std::string s) { return names.emplace_back(std::move(s)); }

    // Yields 3 leading fields and 21 for each of 32 teeth (3 for the tooth, 3 for each of 6
    // sites), 675 in all.
    void buildPerio()
    {
        // Assigning replaces the whole vector, so these fields come first and the tooth blocks are
        // appended behind them.
        perio = {
            {"patientId", 2, 4, F::U32, "patient id"},
            {"date", 6, 4, F::U32, "exam day number"},
            {"providerId", 10, 5, F::Text, "examining provider"},
        };
        // 32 tooth blocks of 54 bytes from offset 38, teeth 1 to 32. Sites 1-3 are one side, 4-6 the other.
        for (int tooth = 1; tooth <= 32; ++tooth) {
            // Tooth 1 starts at 38, tooth 2 at 92 and tooth 32 at 38 + 31 * 54 = 1712, so the last
            // block ends at byte 1765.
            const auto base = static_cast<uint16_t>(38 + (tooth - 1) * 54);
            // Prefix of the field names, for example "tooth14.pocket3". Callers that look fields
            // up by name depend on this spelling.
            const std::string t = "tooth" + std::to_string(tooth) + ".";
            // The name is copied into names, but the meaning is kept as a bare view. Pass only
            // string literals, or text that lives as long as the tables, as the meaning.
            auto add = [&](const std::string& name, int offset, std::string_view meaning) {
                perio.push_back({keep(t + name), static_cast<uint16_t>(base + offset), 1, F::U8, meaning});
            };
            add("mobility", 0, "mobility class 1-4; other values none");
            add("plaque", 5, "plaque; above 1 counts");
            add("boneLoss", 6, "0 none, 1 mild, 2 moderate, 3 severe");
            for (int site = 0; site < 6; ++site) {
                // Each side has its own group of bytes, 18 apart, with three sites next to each
                // other in a group. Sites 0 to 2 give 0 to 2, sites 3 to 5 give 18 to 20. For
                // tooth 2 (base 92) and site index 4, side is 19, so pocket5 is at 92 + 12 + 19 =
                // 123, bleeding5 at 126 and attachment5 at 138.
                const int side = site < 3 ? site : 18 + (site - 3);
                // Names count sites from 1, the loop from 0.
                const std::string n = std::to_string(site + 1);
                add("pocket" + n, 12 + side, "pocket depth in mm");
                add("bleeding" + n, 15 + side, "nonzero: bleeding on probing");
                add("attachment" + n, 27 + side, "attachment value; above 1 counts as loss");
            }
        }
    }

    // The exam record's named fields, in record order. Long because it is one table: the layout reads
    // from top to bottom as the record does, and cutting it into pieces would only scatter the offsets.
    void buildExam()
    {
        // Starts the table afresh; the later blocks append to it, so their order in this method is
        // the order of the fields. This part ends at byte 31, where the page flags follow.
        exam = {
            {"patientId", 2, 4, F::U32, "patient id"},
            {"examDate", 6, 4, F::U32, "exam date, day number"},
            {"startDate", 10, 4, F::U32, "start date, day number; 0 none"},
            {"providerId", 14, 5, F::Text, "provider id of the exam"},
            {"flags", 19, 1, F::U8, "1 complete, 2 index complete, 4 wellness link, 16 never saved"},
            {"examType", 20, 2, F::I16, "0 Initial, 1 Recall, 2 Emergency, 3 Other"},
            {"extraDate", 22, 4, F::U32, "a further date, day number; 0 none"},
            {"quadrants", 26, 2, F::I16, "quadrants with a tooth present"},
            {"permanentTeeth", 28, 2, F::I16, "permanent teeth present"},
            {"primaryTeeth", 30, 2, F::I16, "primary teeth present"},
        };
        // The position in this array fixes the byte: Pain is at 32 and Perio at 39. Reordering the
        // names would attach them to other pages' flags.
        const char* pages[] = {"Pain",     "OralPath",  "Habits",      "Tmd",
                               "Cosmetic", "Occlusion", "Restorative", "Perio"};
        // The bound must match the number of page names. The joined name goes through keep, since
        // the field holds no copy of its own.
        for (int i = 0; i < 8; ++i)
            exam.push_back({keep(std::string("considered") + pages[i]), static_cast<uint16_t>(32 + i), 1,
                            F::Bool, "page considered"});
        // The order serves both loops below: LR has index 2, so plaqueLR is at 43 + 2 = 45 and
        // boneLossLR at 47 + 2 * 2 = 51.
        const char* quadrants[] = {"UR", "UL", "LR", "LL"};
        // One byte for each quadrant, 43 to 46.
        for (int i = 0; i < 4; ++i)
            exam.push_back({keep(std::string("plaque") + quadrants[i]), static_cast<uint16_t>(43 + i), 1,
                            F::Bool, "moderate to heavy plaque in the quadrant"});
        // Two bytes for each quadrant, so the step is 2 and the block runs from 47 to 54, right up
        // to bleedingTeeth at 55.
        for (int i = 0; i < 4; ++i)
            exam.push_back({keep(std::string("boneLoss") + quadrants[i]), static_cast<uint16_t>(47 + 2 * i),
                            2, F::I16, "0 none, 1 mild, 2 moderate, 3 severe"});
        // These numbers start at odd offsets, as the record is packed. Read them by copying bytes;
        // a pointer cast to a 16-bit or 32-bit type would be misaligned.
        const FieldDef perioCounts[] = {
            {"bleedingTeeth", 55, 2, F::I16, "teeth that bleed on probing"},
            {"pocketSites", 57, 2, F::I16, "pocket depths of 5 mm or more"},
            {"attachmentLossTeeth", 59, 2, F::I16, "teeth with loss of attached gingiva"},
            {"mobility1", 61, 2, F::I16, "teeth with class I mobility"},
            {"mobility2", 63, 2, F::I16, "teeth with class II mobility"},
            {"mobility3", 65, 2, F::I16, "teeth with class III mobility"},
            {"mobility4", 67, 2, F::I16, "teeth with class IV mobility"},
            {"perioDate", 69, 4, F::U32, "day number of the full perio exam used; 0 none"},
            {"plaqueStatus", 73, 2, F::I16, "0 Unknown, 1 Present, 2 Not Present"},
            {"pocketStatus", 75, 2, F::I16, "0 Unknown, 1 Present, 2 Not Present"},
        };
        // The entries are copied into exam, so the local array may go out of scope; the names and
        // meanings are literals and outlive it.
        exam.insert(exam.end(), std::begin(perioCounts), std::end(perioCounts));
        // The 25 restorative counts, named after the Restor. page's controls.
        const std::pair<const char*, const char*> counts[] = {
            {"MaxPstPGT1", "premature loss, maxillary posterior, over a year"},
            {"MaxAntPGT1", "premature loss, maxillary anterior, over a year"},
            {"ManPstPGT1", "premature loss, mandibular posterior, over a year"},
            {"ManAntPGT1", "premature loss, mandibular anterior, over a year"},
            {"MaxPstPLT1", "premature loss, maxillary posterior, a year or less"},
            {"MaxAntPLT1", "premature loss, maxillary anterior, a year or less"},
            {"ManPstPLT1", "premature loss, mandibular posterior, a year or less"},
            {"ManAntPLT1", "premature loss, mandibular anterior, a year or less"},
            {"MaxPstMGT1", "missing teeth, maxillary posterior, over a year"},
            {"MaxAntMGT1", "missing teeth, maxillary anterior, over a year"},
            {"ManPstMGT1", "missing teeth, mandibular posterior, over a year"},
            {"ManAntMGT1", "missing teeth, mandibular anterior, over a year"},
            {"MaxPstMLT1", "missing teeth, maxillary posterior, a year or less"},
            {"MaxAntMLT1", "missing teeth, maxillary anterior, a year or less"},
            {"ManPstMLT1", "missing teeth, mandibular posterior, a year or less"},
            {"ManAntMLT1", "missing teeth, mandibular anterior, a year or less"},
            {"SurfCaries", "surfaces with caries"},
            {"DDCCaries", "teeth with deep dentinal/cemental caries"},
            {"Periapcles", "teeth with periapical abscess"},
            {"SurfRCARst", "teeth with recurrent caries around restorations"},
            {"NonFuncRst", "non-functional teeth"},
            {"FractINRst", "fractured teeth in need of restoration"},
            {"TotFracRst", "teeth with fractured restorations"},
            {"RstOPMrgInt", "teeth with restorations with poor marginal integrity"},
            {"OpenCntact", "open contacts"},
        };
        // The array order gives the offset: MaxPstPGT1 (index 0) is at 93, SurfCaries (16) at 125
        // and OpenCntact (24) at 141. The block ends at 142, just before zeroChecked at 143, so a
        // count cannot be inserted without shifting the rest of the record. The names are literals
        // and need no keep.
        for (int i = 0; i < 25; ++i)
            exam.push_back({counts[i].first, static_cast<uint16_t>(93 + 2 * i), 2, F::I16, counts[i].second});
        // Byte blocks hold repeated entries that are not split into fields: painCodes is 12 * 2
        // bytes, oralPathRows 4 * 4, and the habit blocks 6 * 24 and 8 * 24.
        const FieldDef rest[] = {
            {"zeroChecked", 143, 1, F::Bool, "Verified above 0 values"},
            {"painCodes", 144, 24, F::Bytes, "twelve 2-character pain codes"},
            {"cosmetic", 168, 24, F::Bytes, "24 cosmetic condition flags"},
            {"stainsMaxPost", 192, 2, F::I16, "0 none, 1 Low, 2 Med, 3 High"},
            {"stainsMaxAnt", 194, 2, F::I16, "0 none, 1 Low, 2 Med, 3 High"},
            {"stainsManPost", 196, 2, F::I16, "0 none, 1 Low, 2 Med, 3 High"},
            {"stainsManAnt", 198, 2, F::I16, "0 none, 1 Low, 2 Med, 3 High"},
            {"softTissueAberration", 200, 3, F::Text, "treatability code"},
            {"softTissueLocation", 203, 21, F::Text, "location"},
            {"skeletalAberration", 224, 3, F::Text, "treatability code"},
            {"skeletalLocation", 227, 21, F::Text, "location"},
            {"functionPatient", 248, 1, F::Text, "level code"},
            {"functionDentist", 249, 1, F::Text, "level code"},
            {"aestheticsPatient", 250, 1, F::Text, "level code"},
            {"aestheticsDentist", 251, 1, F::Text, "level code"},
            {"classification", 252, 2, F::I16, "0 none, 1 I, 2 II, 3 III"},
            {"overbite", 254, 2, F::I16, "overbite in mm"},
            {"overjet", 256, 2, F::I16, "overjet in mm"},
            {"crowding", 258, 1, F::Bool, "crowding"},
            {"spacing", 259, 1, F::Bool, "spacing"},
            {"crossbite", 260, 2, F::I16, "0 none, 1 Anterior, 2 Posterior"},
            {"archLength", 262, 2, F::I16, "0 none, 1 Anterior, 2 Posterior"},
            {"intramuralHighest", 264, 2, F::I16, "highest state of the intramural habits"},
            {"intramuralHabits", 266, 144, F::Bytes, "six intramural habit entries"},
            {"extramuralHighest", 410, 2, F::I16, "highest state of the extramural habits"},
            {"extramuralHabits", 412, 192, F::Bytes, "eight extramural habit entries"},
            {"tmdDiagnosis", 604, 3, F::Text, "treatability code"},
            {"oralPathRows", 608, 16, F::Bytes, "four oral pathology rows"},
            {"oralPathToothRelated", 624, 1, F::Bool, "tooth-related oral pathology present"},
            {"uneruptedTeeth", 626, 2, F::I16, "unerupted teeth"},
            {"uneruptedThirdMolars", 628, 2, F::I16, "unerupted third molars"},
        };
        // Completes the exam table; nothing may be added to it after this point.
        exam.insert(exam.end(), std::begin(rest), std::end(rest));
    }

    // The order matters: both generated tables must be complete before files is filled, because
    // the file table refers to them instead of copying their fields.
    Tables()
    {
        buildPerio();
        buildExam();
        // Each row gives file number, name, record length, whether the length varies, keys and
        // fields. For notes and the audit trail, marked true, the length is the fixed part and the
        // real length comes from the record's content. A new file also needs its key and field
        // tables above.
        files = {
            {FN_PROC_CODE_DATA, "procedure-codes", kProcCodeRecordLength, false, kProcCodeKeys,
             kProcCodeFields},
            {FN_RESOURCE_DATA, "resources", kResourceRecordLength, false, kResourceKeys, kResourceFields},
            {FN_PATIENT_DATA, "patients", kPatientRecordLength, false, kPatientKeys, kPatientFields},
            {FN_NOTE_DATA, "notes", kNoteFixedLength, true, kNoteKeys, kNoteFields},
            {FN_DEFINITION_DATA, "definitions", kDefinitionRecordLength, false, kDefinitionKeys,
             kDefinitionFields},
            {FN_WELLNESS_LINK_DATA, "wellness-links", kWellnessLinkRecordLength, false, kLinkKeys,
             kLinkFields},
            {FN_PROC_LOG_DATA, "procedure-log", kProcLogRecordLength, false, kLogKeys, kLogFields},
            {FN_MONTH_END_DATA, "month-end", kMonthEndRecordLength, false, kMonthEndKeys, kMonthEndFields},
            {FN_PERIO_DATA, "perio-exams", kPerioRecordLength, false, kPerioKeys, perio},
            {FN_FEE_SCHEDULE_DATA, "fee-schedules", kFeeScheduleRecordLength, false, kFeeKeys, kFeeFields},
            {FN_EXAM_DATA, "exams", kExamRecordLength, false, kExamKeys, exam},
            {FN_SCORE_DATA, "scores", kScoreRecordLength, false, kScoreKeys, kScoreFields},
            {FN_WELLNESS_PROGRAM_DATA, "wellness-programs", kWellnessProgramRecordLength, false, kProgramKeys,
             kProgramFields},
            {kAuditFileNumber, "audit-trail", kAuditFixedPart, true, kAuditKeys, kAuditFields},
        };
    }
};

// Built at the first call, whichever function makes it. The language guarantees that concurrent
// first calls build it once and that the others wait. Afterwards the tables are only read, so no
// lock is needed.
const Tables& tables()
{
    static const Tables t;
    return t;
}

} // namespace

// The span refers to the shared table, not to a copy, and its entries keep their addresses from
// call to call.
std::span<const FileDef> practiceFiles()
{
    return tables().files;
}

// Searches the table from the start and returns a pointer into it, which the caller must not free.
// A number that is not in the table gives nullptr, so test the result before use.
const FileDef* findFile(int16_t fileNumber)
{
    for (const FileDef& f : practiceFiles())
        if (f.number == fileNumber)
            return &f;
    return nullptr;
}

// Looks only among the given file's keys, so a key number of another file gives nullptr even
// though it exists there.
const KeyDef* findKey(const FileDef& file, int16_t keyNumber)
{
    for (const KeyDef& k : file.keys)
        if (k.number == keyNumber)
            return &k;
    return nullptr;
}

// Adds up the segment lengths: key 53 has 4 + 4 + 4 = 12 bytes, the patient name key 21 + 16 = 37.
// Bytes between segments in the record do not count.
uint16_t keyLength(const KeyDef& key)
{
    uint16_t n = 0;
    // The sum is computed as int, hence the cast back to 16 bits.
    for (const KeySegment& s : key.segments)
        n = static_cast<uint16_t>(n + s.length);
    return n;
}

namespace {

// Needs a non-null record with at least 4 readable bytes; it checks neither, so each caller tests
// the length first.
uint32_t auditLengthField(const void* record)
{
    const auto* b = static_cast<const unsigned char*>(record);
    // Put together byte by byte, the value does not depend on the host's byte order or on
    // alignment: 8C 01 00 00 gives 0x18C = 396. Widening to unsigned before shifting keeps a top
    // byte of 0x80 or more out of the sign bit of an int.
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

} // namespace

// An audit entry may carry the earlier version of a record behind its fixed part, so its limit is
// a full record plus 512 bytes. A workstation entry, with its shorter fixed part, fits within the
// same limit.
uint32_t maxRecordLength(const FileDef& file)
{
    if (!file.variable)
        return file.recordLength;
    // A server entry's fixed part is the longer one.
    return isAuditTrail(file) ? kMaxRecordLength + kAuditServerFixed : kMaxRecordLength;
}

// Works out the length from the content and, for variable files, never returns more than
// available. Because of that cap a cut-off record looks like a shorter one; use hasTerminator or
// recordLengthWithin to tell them apart.
uint32_t variableLength(const FileDef& file, const void* record, uint32_t available)
{
    // For a fixed-length file neither record nor available is looked at, so the result can exceed
    // available.
    if (!file.variable)
        return file.recordLength;
    if (isAuditTrail(file)) {
        // Without 4 bytes the length field cannot be read. The fixed part is assumed instead, cut
        // to what is there: 3 bytes available give 3.
        if (record == nullptr || available < 4)
            return std::min<uint32_t>(available, file.recordLength);
        // Raised to the fixed part first, capped last, so the cap wins. With 600 bytes available,
        // a length field of 10 gives 396, one of 500 gives 500 and one of 5000 gives 600.
        return std::min(std::max(auditLengthField(record), kAuditFixedPart), available);
    }
    // With no byte beyond the header there is no text to search. Returning here also keeps
    // available - kNoteHeader below from wrapping round, as it is unsigned.
    if (record == nullptr || available <= kNoteHeader)
        return std::min<uint32_t>(available, file.recordLength);
    const auto* bytes = static_cast<const unsigned char*>(record);
    // The search starts after the header, because the type, patient id and day number may well
    // contain zero bytes.
    const void* zero = std::memchr(bytes + kNoteHeader, 0, available - kNoteHeader);
    // The zero byte counts as part of the text. A 30-character text has its zero at byte 40, so
    // the area is 40 - 10 + 1 = 31 and the record 41 bytes. With no zero, everything available is
    // taken as text.
    uint32_t textArea =
        zero != nullptr
            ? static_cast<uint32_t>(static_cast<const unsigned char*>(zero) - bytes) - kNoteHeader + 1
            : available - kNoteHeader;
    // A 5-character text needs 6 bytes and is raised to 26, which makes the record 36 bytes. If
    // only 20 are available, the cap in the return gives 20.
    textArea = std::max(textArea, kNoteTextAreaMin);
    return std::min(kNoteHeader + textArea, available);
}

// Tells whether a variable record is complete within length, which variableLength cannot show
// because it cuts its result to fit. In the audit test, length is compared with the fixed part
// before the length field is read, so the four bytes are known to be there.
bool hasTerminator(const FileDef& file, const void* record, uint32_t length)
{
    // A fixed-length record has no end mark to look for, so the answer is true even for a null
    // record.
    if (!file.variable)
        return true;
    // An audit entry ends where its length field says; damaged when that is past the bytes there are.
    if (isAuditTrail(file))
        return record != nullptr && length >= kAuditFixedPart &&
               auditLengthField(record) >= kAuditFixedPart && auditLengthField(record) <= length;
    // A bare header of 10 bytes has no room for a zero byte and so counts as incomplete.
    if (record == nullptr || length <= kNoteHeader)
        return false;
    // The first zero within length is enough; bytes after it do not matter.
    return std::memchr(static_cast<const unsigned char*>(record) + kNoteHeader, 0, length - kNoteHeader) !=
           nullptr;
}

// Measures a record in a space of limit bytes. For variable files 0 means that no complete record
// was found, so callers must test for it before using the result as a size.
uint32_t recordLengthWithin(const FileDef& file, const void* record, uint32_t limit)
{
    // The limit is not compared here; a caller with a fixed-length file has to make sure that the
    // record fits.
    if (!file.variable)
        return file.recordLength;
    // Has to come before variableLength, which would turn a damaged record into a plausible
    // length: an audit entry claiming 1200 bytes within a limit of 1000 would come back as 1000,
    // not as 0.
    if (!hasTerminator(file, record, limit))
        return 0;
    // For an audit entry that passed the check, this is exactly its length field, since the value
    // already lies between the fixed part and limit.
    return variableLength(file, record, limit);
}

} // namespace pdb
