// The demo practice: a small dental office whose records exercise every count of the exam module's
// restorative and perio summaries, its patient header, notes, exams and scores.
#include "demo_practice.h"

#include "exam_codes.h"
#include "exam_record.h"
#include "pdb/practice_files.h"
#include "services_table.h"
#include "wellness_index.h"

#include <QDate>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pdbtool {
namespace {

// The practice files, note and definition types (the data dictionary) and exam flags (the exam record's),
// by the short names the seeder uses.
constexpr int16_t kProcCodes = pdb::FN_PROC_CODE_DATA;
constexpr int16_t kResources = pdb::FN_RESOURCE_DATA;
constexpr int16_t kPatients = pdb::FN_PATIENT_DATA;
constexpr int16_t kNotes = pdb::FN_NOTE_DATA;
constexpr int16_t kDefinitions = pdb::FN_DEFINITION_DATA;
constexpr int16_t kLinks = pdb::FN_WELLNESS_LINK_DATA;
constexpr int16_t kProcLog = pdb::FN_PROC_LOG_DATA;
constexpr int16_t kMonthEnd = pdb::FN_MONTH_END_DATA;
constexpr int16_t kPerio = pdb::FN_PERIO_DATA;
constexpr int16_t kFees = pdb::FN_FEE_SCHEDULE_DATA;
constexpr int16_t kExams = pdb::FN_EXAM_DATA;
constexpr int16_t kScores = pdb::FN_SCORE_DATA;
constexpr int16_t kPrograms = pdb::FN_WELLNESS_PROGRAM_DATA;

constexpr int kClinicalNote = pdb::kNoteClinical;
constexpr int kTmdSymptoms = pdb::kNoteTmdSymptoms;
constexpr int kSignature = pdb::kNoteSignature;
constexpr int kAlertDefinition = pdb::kDefinitionMedicalAlert;
constexpr int kTemplateDefinition = pdb::kDefinitionNoteTemplate;

constexpr int kExamComplete = kExamFlagComplete;
constexpr int kIndexComplete = kExamFlagIndexComplete;
constexpr int kWellnessLink = kExamFlagWellnessLink;

// Exams and scores are stored as the exam record holds them.
static_assert(sizeof(StoredExam) == pdb::kExamRecordLength);
static_assert(sizeof(ScoreRecord) == pdb::kScoreRecordLength);

// Primary teeth A to T are tooth numbers 33 to 52.
constexpr int primary(char letter)
{
    return 33 + (letter - 'A');
}

struct ProcCode
{
    uint32_t id;
    const char* code;
    const char* description;
    int category;
    int fee; // cents
    int notCaries;
    int toothChange;
};

// The sixteen default condition codes, then the practice's procedures. Code "15105" appears twice: the
// second record is excluded from the caries count (its byte 192 is set), as a watch-only caries entry.
const ProcCode kCodes[] = {
    {1, "15100", "Tooth missing more than 1 year", 9, 0, 0, 0},
    {2, "15101", "Tooth missing (dated)", 9, 0, 0, 0},
    {3, "15102", "Premature loss of primary tooth > 1 year", 9, 0, 0, 0},
    {4, "15103", "Premature loss of primary tooth (dated)", 9, 0, 0, 0},
    {5, "15104", "Deep dentinal/cemental caries", 9, 0, 0, 0},
    {6, "15105", "Caries", 9, 0, 0, 0},
    {7, "15106", "Incipient caries", 9, 0, 0, 0},
    {8, "15107", "Recurrent caries around restoration", 9, 0, 0, 0},
    {9, "15108", "Restoration with poor marginal integrity", 9, 0, 0, 0},
    {10, "15109", "Fractured restoration", 9, 0, 0, 0},
    {11, "15110", "Fractured tooth in need of restoration", 9, 0, 0, 0},
    {12, "15111", "Non-functional tooth", 9, 0, 0, 0},
    {13, "15112", "Open contact mesial", 9, 0, 0, 0},
    {14, "15113", "Open contact distal", 9, 0, 0, 0},
    {15, "15114", "Unerupted tooth", 9, 0, 0, 0},
    {16, "15115", "Periapical abscess", 9, 0, 0, 0},
    {17, "15105", "Caries - watch only", 9, 0, 1, 0},
    {101, "D0120", "Periodic oral evaluation", 1, 6500, 0, 0},
    {102, "D0150", "Comprehensive oral evaluation", 1, 9500, 0, 0},
    {103, "D0210", "Intraoral complete series of radiographs", 1, 14000, 0, 0},
    {104, "D1110", "Prophylaxis - adult", 2, 11000, 0, 0},
    {105, "D1120", "Prophylaxis - child", 2, 7500, 0, 0},
    {106, "D2140", "Amalgam - one surface, primary or permanent", 3, 15000, 0, 0},
    {107, "D2391", "Resin-based composite - one surface, posterior", 3, 19500, 0, 0},
    {108, "D2740", "Crown - porcelain/ceramic", 3, 125000, 0, 0},
    {109, "D3310", "Endodontic therapy, anterior tooth", 3, 85000, 0, 0},
    {110, "D4341", "Periodontal scaling and root planing, per quadrant", 4, 24000, 0, 0},
    {111, "D7140", "Extraction, erupted tooth or exposed root", 3, 18500, 0, 0},
    {112, "XCHG", "Tooth change: primary tooth / successor in the mouth", 9, 0, 0, 2},
};

struct Person
{
    int kind;
    const char* id;
    const char* lastName;
    const char* firstName;
    const char* middle;
    const char* suffix;
    int status;
    bool inactive;
    int feeSchedule;
    const char* npi;
    const char* specialty;
};

const Person kPeople[] = {
    {1, "DR1 ", "Moreno", "Alice", "J", "DDS", 0, false, 0, "1234567893", "General"},
    {1, "DR2 ", "Okafor", "Brian", "", "DMD", 1, false, 1, "1245319599", "Periodontics"},
    {1, "DR3 ", "Lindqvist", "Carol", "M", "DDS", 0, true, 0, "1093817465", "General"},
    {1, "HY1 ", "Price", "Dana", "", "RDH", 0, false, 0, "1184629375", "Hygiene"},
    {2, "ST1 ", "Ross", "Evan", "T", "", 0, false, 0, "", ""},
    {2, "ST2 ", "Blake", "Fiona", "", "", 0, false, 0, "", ""},
    {3, "OP1 ", "", "", "", "", 0, false, 0, "", ""},
    {3, "OP2 ", "", "", "", "", 0, false, 0, "", ""},
};

const char* const kAlerts[] = {
    "Penicillin allergy",
    "Latex allergy",
    "Heart condition - consult physician",
    "Diabetes",
    "Anticoagulant therapy (blood thinners)",
    "Hypertension",
    "Pregnant",
    "Asthma",
    "Artificial joint - premedicate",
    "Bisphosphonate therapy",
    "Codeine intolerance",
    "Local anesthetic sensitivity (epinephrine)",
    "Hepatitis history",
    "Seizure disorder",
    "Sleep apnea",
    "Smoker",
};

const char* const kTemplateLines[] = {
    "Patient tolerated procedure well.",        "Post-operative instructions given verbally and in writing.",
    "Oral hygiene instructions reviewed.",      "Fluoride varnish applied.",
    "Referred to periodontist for evaluation.", "Next visit: six-month recall.",
};

// The demo's writer: numbering, the code map and the id list it prints.
class Seeder
{
public:
    Seeder(PracticeSession& db, int32_t today, QTextStream& out) : m_db(db), m_today(today), m_out(out) {}

    void run();

private:
    struct Patient
    {
        uint32_t id;
        const char* last;
        const char* first;
        const char* middle;
        const char* gender;
        int birthYear;
        const char* provider;
        uint32_t guarantor = 0;  // 0: self
        uint32_t subscriber = 0; // 0: self
        std::vector<int> alerts = {};
        uint32_t link1 = 0;
        uint32_t link2 = 0;
        bool privacy = false;
        int insured = 1;
        int secondary = 0;
        int accountType = 1;
        int planLevel = 0;
    };

    int32_t day(int offset) const { return m_today + offset; }
    void add(const RecordBuilder& r) { m_db.add(r); }

    void codes();
    void people();
    void definitions();
    void feeSchedules();
    void monthEnd();
    void programs();
    void patients();
    void patient(const Patient& p);
    void histories();
    void adultHistory();
    void missingAndPrimaryTeethHistories();
    void restorationHistories();
    void contactAndUneruptedHistories();
    void youngChildHistory();
    void routineVisits();
    void benchmarkLog();
    void perioExams();
    void exams();
    void notes();

    // One procedure log entry. `surfaces` holds letters of M, O, D, F, L.
    void entry(uint32_t patient, char kind, int offset, const char* code, int tooth = 0,
               const char* surfaces = "", int resolvedOffset = 0, uint32_t codeId = 0);
    // A full perio exam; `severity` 0 healthy, 1 gingivitis, 2 moderate, 3 advanced periodontitis.
    void perio(uint32_t patient, int offset, int severity);
    // An exam as the exam module holds it before saving (exam library dates), with the demo's findings.
    ExamRecord examRecord(uint32_t patient, int offset, int flags, int type, const char* provider) const;
    // The wellness module's calculation into the record's score, after the patient's `previous` scored
    // exam (may be null).
    void scored(ExamRecord& record, const ExamRecord* previous);
    // Stores the exam and a score record the way the host's SaveExam and SaveScore store them.
    void store(const StoredExam& exam);
    void store(const ScoreRecord& score);
    void note(int type, uint32_t patient, int offset, const QByteArray& text);

    PracticeSession& m_db;
    int32_t m_today;
    QTextStream& m_out;
    std::map<std::string, uint32_t> m_codeIds;
    uint32_t m_nextEntry = 1;
    int m_entries = 0;
    int m_notes = 0;
    int m_perioExams = 0;
    int m_exams = 0;
    std::vector<uint32_t> m_patients;
};

void Seeder::codes()
{
    for (const ProcCode& c : kCodes) {
        add(RecordBuilder(kProcCodes)
                .setText("code", c.code)
                .set("id", c.id)
                .setText("description", c.description)
                .setText("abbreviation", QByteArray(c.description).left(15))
                .set("category", c.category)
                .set("defaultFee", c.fee)
                .set("notCaries", c.notCaries)
                .set("toothChange", c.toothChange));
        m_codeIds.emplace(c.code, c.id); // the first record of a code is the one entries name
    }
    m_out << "procedure codes: 15100-15115 (ids 1-16), watch-only caries 15105 (id 17), D0120-D7140 (ids "
             "101-111), XCHG tooth change (id 112)\n";
}

void Seeder::people()
{
    QStringList providers, staff, operatories;
    int operatory = 1;
    for (const Person& p : kPeople) {
        RecordBuilder r(kResources);
        r.set("kind", p.kind).setText("id", p.id).set("status", p.status).set("inactive", p.inactive ? 1 : 0);
        if (p.kind == 3) {
            r.setText("operatoryTitle", QByteArray("Operatory ") + QByteArray::number(operatory++));
            operatories << QString::fromLatin1(p.id).trimmed();
        } else {
            r.setText("lastName", p.lastName)
                .setText("firstName", p.firstName)
                .setText("middleInitial", p.middle)
                .setText("suffix", p.suffix)
                .setText("phone", "555-0100")
                .set("feeSchedule", p.feeSchedule)
                .setText("npi", p.npi)
                .setText("specialty", p.specialty);
            if (p.kind == 1) {
                r.setText("taxId", "98765432" + QByteArray::number(p.feeSchedule + 1))
                    .setText("stateLicense", QByteArray("DL-") + QByteArray(p.id).trimmed() + "-2009");
                const char* role = p.inactive ? "inactive" : p.status == 0 ? "primary" : "secondary";
                providers << QStringLiteral("%1 (%2)").arg(QString::fromLatin1(p.id).trimmed(),
                                                           QLatin1String(role));
            } else {
                staff << QString::fromLatin1(p.id).trimmed();
            }
        }
        add(r);
    }
    m_out << "providers: " << providers.join(QStringLiteral(", ")) << "\n";
    m_out << "staff: " << staff.join(QStringLiteral(", "))
          << "; operatories: " << operatories.join(QStringLiteral(", ")) << "\n";
}

void Seeder::definitions()
{
    int code = 1;
    for (const char* name : kAlerts)
        add(RecordBuilder(kDefinitions)
                .set("type", kAlertDefinition)
                .set("code", code++)
                .setText("name", name));
    code = 1;
    for (const char* line : kTemplateLines)
        add(RecordBuilder(kDefinitions)
                .set("type", kTemplateDefinition)
                .set("code", code++)
                .setText("name", line));
    m_out << "definitions: medical alerts (type 2) codes 1-16, note template lines (type 11) codes 1-6\n";
}

void Seeder::feeSchedules()
{
    const char* names[] = {"UCR", "PPO-A", "MEDCAID"};
    for (int i = 0; i < 3; ++i)
        add(RecordBuilder(kFees)
                .set("codeId", 0)
                .set("schedule", i + 1)
                .setText("name", names[i])
                .setText("description", QByteArray("Fee schedule ") + names[i]));
    // Fees of the practice's procedures: the usual fee, 85 % and 70 % of it.
    for (const ProcCode& c : kCodes) {
        if (c.fee == 0)
            continue;
        for (int i = 0; i < 3; ++i)
            add(RecordBuilder(kFees)
                    .set("codeId", c.id)
                    .set("schedule", i + 1)
                    .set("fee", c.fee * (100 - 15 * i) / 100)
                    .setText("description", c.code));
    }
    m_out << "fee schedules: 1 UCR, 2 PPO-A, 3 MEDCAID\n";
}

void Seeder::monthEnd()
{
    // The month two months before this one is the last closed; the two before it were closed too.
    const QDate today = QDate(1700, 3, 1).addDays(m_today - 1);
    for (int back = 4; back >= 2; --back) {
        const QDate month = today.addMonths(-back);
        const QDate closedOn = QDate(month.year(), month.month(), 1).addMonths(1).addDays(4);
        add(RecordBuilder(kMonthEnd)
                .set("kind", 1)
                .set("month", month.month())
                .set("year", month.year())
                .set("closedOn", dayNumber(closedOn.year(), closedOn.month(), closedOn.day()))
                .setText("closedBy", "ST1"));
    }
    const QDate last = today.addMonths(-2);
    m_out << "month-end: last closed month " << last.month() << "/" << last.year() << "\n";
}

void Seeder::programs()
{
    struct Program
    {
        uint32_t id;
        uint32_t patient;
        const char* name;
        const char* member;
        bool active;
    };
    const Program programs[] = {
        {501, 1001, "Healthy Smiles Wellness", "WELL-1001 Gold", true},
        {502, 1003, "Healthy Smiles Wellness", "WELL-1003 Lapsed", false},
        {503, 1003, "Family Prevention Plan", "FAM-1003 Family", true},
        {504, 1010, "Healthy Smiles Wellness", "WELL-1010 Silver", true},
    };
    for (const Program& p : programs) {
        add(RecordBuilder(kPrograms)
                .set("programId", p.id)
                .set("patientId", p.patient)
                .setText("programName", p.name)
                .set("enrolledOn", day(-300))
                .setText("memberText", p.member)
                .set("active", p.active ? 1 : 0));
        add(RecordBuilder(kLinks)
                .set("linkId", p.id - 400)
                .set("programId", p.id)
                .set("patientId", p.patient)
                .set("linkedOn", day(-300)));
    }
    m_out << "wellness links (file 49): 101-104 -> programmes (file 268) 501-504\n";
}

void Seeder::patient(const Patient& p)
{
    QByteArray alerts(8, '\0');
    for (int bit : p.alerts)
        alerts[bit / 8] = static_cast<char>(alerts[bit / 8] | (1 << (bit % 8)));
    const QByteArray id = QByteArray::number(p.id);
    add(RecordBuilder(kPatients)
            .set("patientId", p.id)
            .set("guarantorId", p.guarantor ? p.guarantor : p.id)
            .setText("lastName", p.last)
            .setText("firstName", p.first)
            .setText("middleInitial", p.middle)
            .setText("address", QByteArray::number(100 + p.id % 900) + " Harbor Street")
            .setText("city", "Millbrook")
            .setText("state", "OR")
            .setText("zip", "97035")
            .setText("phone", "555-01" + id.right(2))
            .setText("ssn", "50000" + id)
            .setText("providerId", p.provider)
            .setText("gender", p.gender)
            .set("insured", p.insured)
            .set("secondaryInsured", p.secondary)
            .set("planLevel", p.planLevel)
            .set("accountType", p.accountType)
            .set("birthDate", dayNumber(p.birthYear, 1 + p.id % 12, 1 + p.id % 28))
            .set("firstVisit", day(-2000 + static_cast<int>(p.id % 50)))
            .set("subscriberId", p.subscriber ? p.subscriber : p.id)
            .set("lastVisit", day(-20))
            .setBytes("medicalAlerts", alerts)
            .setText("email",
                     QByteArray(p.first).toLower() + "." + QByteArray(p.last).toLower() + "@example.org")
            .set("link1", p.link1)
            .set("link2", p.link2)
            .set("privacyRequests", p.privacy ? 1 : 0));
    m_patients.push_back(p.id);
}

void Seeder::patients()
{
    // 1001 the demo patient: two insurances (class code 1), two alerts, an active wellness link.
    patient({1001, "Walker", "Margaret", "A", "F", 1968, "DR1 ", 0, 0, {0, 3}, 101, 0, false, 1, 1});
    patient({1002, "Chen", "David", "", "M", 1950, "DR1 ", 0, 0, {5}});
    // 1003: every alert (the alert text overflows), privacy requests, a lapsed and an active programme.
    patient({1003,
             "Alvarez",
             "Rosa",
             "M",
             "F",
             1985,
             "DR2 ",
             0,
             0,
             {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
             102,
             103,
             true,
             1,
             0,
             2});
    // 1004: a child whose record names the parent (offset 172): the header takes 1003's number, links,
    // privacy.
    patient({1004, "Alvarez", "Mateo", "", "M", 2017, "DR2 ", 1003, 1003, {7}, 0, 0, false, 0, 0, 3, 1});
    patient({1005, "Novak", "Peter", "", "M", 1992, "DR1 ", 0, 0, {}, 0, 0, false, 0, 0, 3, 2});
    patient({1006, "Osei", "Grace", "N", "F", 1979, "DR1 "});
    patient({1007, "Fischer", "Hans", "", "M", 1958, "DR2 ", 0, 0, {2, 4}});
    patient({1008, "Kim", "Soo-jin", "", "F", 1990, "DR1 "});
    patient({1009, "Brown", "Tyler", "", "M", 2001, "DR1 "});
    patient({1010, "Patel", "Anika", "R", "F", 1988, "DR1 ", 0, 0, {1}, 104, 0, true});
    patient({1011, "O'Brien", "Liam", "", "M", 1975, "DR1 "});
    patient({1012, "Rossi", "Giulia", "", "F", 2006, "DR2 "});
    patient({1013, "Nguyen", "Bao", "", "M", 1983, "DR1 "});
    patient({1014, "Schmidt", "Anna", "K", "F", 1949, "DR2 ", 0, 0, {4, 8}});
    patient({1015, "Haddad", "Omar", "", "M", 1996, "DR1 "});
    patient({1016, "Johansson", "Erik", "", "M", 1940, "DR3 ", 0, 0, {2}});
    patient({1017, "Dubois", "Claire", "", "F", 1972, "DR1 ", 0, 0, {13}});
    patient({1018, "Wright", "Samuel", "", "M", 2020, "DR1 ", 1017, 1018});
    patient({1019, "Tanaka", "Yuki", "", "F", 1986, "HY1 "});
    patient({1020, "Mensah", "Kofi", "", "M", 1964, "DR1 "});
    patient({kBenchmarkPatient, "Benchmark", "Bench", "", "M", 1960, "DR1 "});
    m_out << "patients: 1001-1020 (demo patient 1001), " << kBenchmarkPatient << " (benchmark)\n";
}

void Seeder::entry(uint32_t patient, char kind, int offset, const char* code, int tooth, const char* surfaces,
                   int resolvedOffset, uint32_t codeId)
{
    const auto it = m_codeIds.find(code);
    const uint32_t id = codeId != 0 ? codeId : (it == m_codeIds.end() ? 0 : it->second);
    if (id == 0)
        throw ToolError(QStringLiteral("demo: no procedure code %1").arg(QLatin1String(code)));
    const QByteArray s(surfaces);
    RecordBuilder r(kProcLog);
    r.set("patientId", patient)
        .set("entryId", m_nextEntry++)
        .setText("kind", QByteArray(1, kind))
        .set("date", day(offset))
        .set("codeId", id)
        .setText("providerId", "DR1")
        .setText("code", code)
        .set("tooth", tooth)
        .set("surfaceMesial", s.contains('M') ? 1 : 0)
        .set("surfaceOcclusal", s.contains('O') ? 1 : 0)
        .set("surfaceDistal", s.contains('D') ? 1 : 0)
        .set("surfaceFacial", s.contains('F') ? 1 : 0)
        .set("surfaceLingual", s.contains('L') ? 1 : 0)
        .set("resolvedOn", resolvedOffset == 0 ? 0 : day(resolvedOffset));
    for (const ProcCode& c : kCodes)
        if (c.id == id) {
            r.setText("description", QByteArray(c.description).left(29)).set("fee", kind == 'c' ? c.fee : 0);
            break;
        }
    add(r);
    ++m_entries;
}

// The procedure logs of the demo patients, in the order their entry ids run.
void Seeder::histories()
{
    adultHistory();
    missingAndPrimaryTeethHistories();
    restorationHistories();
    contactAndUneruptedHistories();
    youngChildHistory();
    routineVisits();
}

void Seeder::adultHistory()
{
    // 1001, typical adult: every kind of finding once, plus entries the gathering must pass over.
    entry(1001, 'c', -400, "D0150");
    entry(1001, 'c', -400, "D0210");
    entry(1001, 'm', -1500, "15100", 1);     // missing third molar: in no count
    entry(1001, 'm', -600, "15101", 30);     // missing over a year, mandibular posterior
    entry(1001, 'm', -200, "15101", 19);     // missing within a year, mandibular posterior
    entry(1001, 'm', -90, "15105", 3, "MO"); // caries on two surfaces
    entry(1001, 'm', -90, "15105", 14, "D"); // the same surface twice counts once
    entry(1001, 'm', -60, "15105", 14, "D");
    entry(1001, 'm', -90, "15104", 3);              // deep caries
    entry(1001, 'm', -45, "15115", 12);             // periapical abscess
    entry(1001, 'm', -200, "15107", 18);            // recurrent caries
    entry(1001, 'm', -200, "15108", 2);             // poor margin
    entry(1001, 'm', -120, "15109", 15);            // fractured restoration
    entry(1001, 'm', -30, "15110", 5);              // fractured tooth needing restoration
    entry(1001, 'm', -700, "15111", 31);            // non-functional
    entry(1001, 'm', -90, "15113", 12);             // open contact distal of 12 ...
    entry(1001, 'm', -90, "15112", 13);             // ... and mesial of 13: one contact
    entry(1001, 'm', -3000, "15114", 32);           // unerupted third molar
    entry(1001, 'm', -90, "15106", 4, "O");         // incipient: read, not counted
    entry(1001, 'm', -90, "15105", 28, "F", 0, 17); // watch-only caries code: not counted
    entry(1001, 'Z', -80, "15105", 20, "MOD");      // deleted entry
    entry(1001, '_', -80, "15104", 21);             // voided entry
    entry(1001, 'm', 5, "15101", 8);                // after the exam day
    entry(1001, 'm', -150, "15105", 9, "F", -30);   // caries treated 30 days ago: passed over
    entry(1001, 'c', -30, "D2391", 9, "F");
    entry(1001, 'c', -200, "D1110");
    entry(1001, 'c', -20, "D0120");
}

void Seeder::missingAndPrimaryTeethHistories()
{
    // 1002: missing teeth in every region, within and over a year; third molars in no count.
    const int recent[] = {2, 7, 18, 24}, old[] = {3, 10, 20, 25}, thirds[] = {1, 16, 17, 32};
    for (int t : recent)
        entry(1002, 'm', -100, "15101", t);
    for (int t : old)
        entry(1002, 'm', -900, "15101", t);
    for (int t : {14, 23})
        entry(1002, 'm', -2000, "15100", t);
    for (int t : thirds)
        entry(1002, 'm', -5000, "15100", t);
    entry(1002, 'c', -100, "D7140", 2);

    // 1004, child: primary teeth in the mouth (tooth changes), premature loss within and over a year.
    for (int t : {4, 5, 12, 13, 20, 21, 28, 29})
        entry(1004, 'e', -1500, "XCHG", t);
    for (int t : {2, 15, 18, 31, 1, 16, 17, 32})
        entry(1004, 'm', -1500, "15114", t);            // unerupted second and third molars
    entry(1004, 'm', -100, "15103", primary('B'));      // within a year, maxillary posterior
    entry(1004, 'm', -600, "15103", primary('L'));      // dated over a year, mandibular posterior
    entry(1004, 'm', -500, "15102", primary('S'));      // over a year, mandibular posterior
    entry(1004, 'm', -60, "15105", primary('A'), "OD"); // primary caries
    entry(1004, 'm', -60, "15113", primary('J'));       // lands on the contact of its successor (tooth 13)
    entry(1004, 'c', -60, "D1120");
}

void Seeder::restorationHistories()
{
    // 1007: failed restorations and a non-functional tooth.
    entry(1007, 'm', -300, "15107", 3);
    entry(1007, 'm', -300, "15107", 14);
    entry(1007, 'm', -250, "15108", 19);
    entry(1007, 'm', -250, "15108", 30);
    entry(1007, 'm', -100, "15109", 4);
    entry(1007, 'm', -100, "15110", 12);
    entry(1007, 'm', -100, "15111", 2);
    entry(1007, 'm', -20, "15115", 8);
    entry(1007, 'c', -100, "D2740", 4);

    // 1008: caries on every surface of one tooth, and on several teeth.
    entry(1008, 'm', -40, "15105", 19, "MODFL");
    entry(1008, 'm', -40, "15105", 30, "O");
    entry(1008, 'm', -40, "15105", 7, "ML");
    entry(1008, 'm', -40, "15104", 19);

    // 1009: only entries the gathering passes over.
    entry(1009, 'Z', -50, "15101", 3);
    entry(1009, '_', -50, "15105", 14, "O");
    entry(1009, 'm', 10, "15104", 19);
    entry(1009, 'm', -50, "15105", 30, "M", -10);
}

void Seeder::contactAndUneruptedHistories()
{
    // 1011: open contacts, one shared by two neighbours, one alone; a tooth change without a partner.
    entry(1011, 'm', -70, "15112", 4);
    entry(1011, 'm', -70, "15113", 5); // mesial of 4 and distal of 5 face each other: one contact
    entry(1011, 'm', -70, "15112", 23);
    entry(1011, 'm', -70, "XCHG", 1); // third molar has no partner: only tooth 1 changes

    // 1012: all four third molars unerupted, one other tooth unerupted.
    for (int t : {1, 16, 17, 32})
        entry(1012, 'm', -800, "15114", t);
    entry(1012, 'm', -800, "15114", 11);

    // 1014 and 1016: deep caries, abscesses; an older mouth with long-missing teeth.
    for (int t : {3, 14, 19, 30})
        entry(1014, 'm', -25, "15104", t);
    entry(1014, 'm', -25, "15115", 19);
    for (int t : {18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31})
        entry(1016, 'm', -3000, "15100", t);
    entry(1016, 'm', -3000, "15101", 6);
}

void Seeder::youngChildHistory()
{
    // 1018, five years old: every successor pair holds its primary tooth; permanent molars unerupted.
    for (int t : {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29})
        entry(1018, 'e', -1000, "XCHG", t);
    for (int t : {1, 2, 3, 14, 15, 16, 17, 18, 19, 30, 31, 32})
        entry(1018, 'm', -1000, "15114", t);
    // Premature loss in the anterior regions and once more in the posterior ones.
    entry(1018, 'm', -100, "15103", primary('E')); // maxillary anterior, within a year
    entry(1018, 'm', -500, "15102", primary('D')); // maxillary anterior, over a year
    entry(1018, 'm', -100, "15103", primary('O')); // mandibular anterior, within a year
    entry(1018, 'm', -500, "15102", primary('P')); // mandibular anterior, over a year
    entry(1018, 'm', -100, "15103", primary('K')); // mandibular posterior, within a year
}

void Seeder::routineVisits()
{
    // A few routine visits for the others.
    for (uint32_t p : {1006u, 1010u, 1013u, 1015u, 1017u, 1019u, 1020u}) {
        entry(p, 'c', -380, "D0120");
        entry(p, 'c', -380, "D1110");
        entry(p, 'c', -15, "D0120");
    }
    entry(1015, 'm', -365 - 30, "15101", 13); // about thirteen months ago: over a year
    entry(1015, 'm', -365 + 30, "15101", 12); // about eleven months ago: within a year
    entry(1020, 'e', -900, "D2740", 30);
}

void Seeder::benchmarkLog()
{
    // 10,000 entries over the past 27 years, oldest first, cycling through codes, teeth and kinds.
    const char* cycle[] = {"D0120", "D1110", "D2391", "15105", "D2140", "15101", "D0210", "15108", "D4341"};
    const char kinds[] = {'c', 'c', 'c', 'm', 'e', 'm', 'c', 'm', 'c', 'Z'};
    for (int i = 0; i < kBenchmarkLogEntries; ++i) {
        const int offset = -10000 + i;
        const char* code = cycle[i % 9];
        const bool condition = code[0] == '1';
        const char kind = condition ? 'm' : kinds[i % 10];
        entry(kBenchmarkPatient, kind, offset, code, 1 + (i * 7) % 32, (i % 3 == 0) ? "MO" : "D",
              condition && i % 5 == 0 ? offset + 30 : 0);
    }
}

void Seeder::perio(uint32_t patient, int offset, int severity)
{
    RecordBuilder r(kPerio);
    r.set("patientId", patient).set("date", day(offset)).setText("providerId", severity >= 2 ? "DR2" : "HY1");
    for (int tooth = 1; tooth <= 32; ++tooth) {
        const std::string t = "tooth" + std::to_string(tooth) + ".";
        auto put = [&](const char* name, int value) { r.set((t + name).c_str(), value); };
        const bool molar = tooth % 8 <= 3 || tooth % 8 == 0;
        // Healthy 2-3 mm; gingivitis 3-4 mm with bleeding; periodontitis 4-6 mm, worse on molars.
        for (int site = 1; site <= 6; ++site) {
            const int depth =
                2 + (site + tooth) % 2 + severity + ((molar && severity >= 2 && site % 3 == 1) ? 1 : 0);
            put(("pocket" + std::to_string(site)).c_str(), depth);
            put(("bleeding" + std::to_string(site)).c_str(),
                severity >= 1 && (site + tooth) % 3 == 0 ? 1 : 0);
            put(("attachment" + std::to_string(site)).c_str(),
                severity >= 2 ? depth - 2 : (site == 1 ? 1 : 0));
        }
        put("plaque", severity >= 1 && tooth % 4 == 0 ? 2 : (tooth % 5 == 0 ? 1 : 0));
        put("boneLoss", severity >= 2 && molar ? severity - 1 + (tooth > 16 ? 1 : 0) : 0);
        put("mobility", severity >= 3 ? 1 + tooth % 4 : (severity == 2 && tooth == 24 ? 1 : 0));
    }
    add(r);
    ++m_perioExams;
}

void Seeder::perioExams()
{
    perio(1001, -10, 2); // inside the 30 days: used
    perio(1001, -45, 1); // outside
    perio(1001, -400, 1);
    perio(1002, -40, 2); // only one, outside: no perio exam in range
    perio(1006, 3, 3);   // after the exam day: passed over
    perio(1006, -25, 1); // used
    perio(1006, -31, 2);
    perio(1014, -5, 3);  // mobility of every class, severe bone loss
    perio(1019, -30, 0); // exactly 30 days: still in range
    perio(1020, -200, 0);
    m_out << "full perio exams: " << m_perioExams << " (patients 1001, 1002, 1006, 1014, 1019, 1020)\n";
}

ExamRecord Seeder::examRecord(uint32_t patient, int offset, int flags, int type, const char* provider) const
{
    // As the exam module holds an exam it saves: a cleared record's "none" codes, Boolean bytes of 255,
    // exam library dates.
    ExamRecord record;
    ClearExamRecord(record);
    StoredExam& e = record.exam;
    const bool complete = flags & kExamComplete;
    e.patientId = static_cast<int32_t>(patient);
    e.examDate = DayToExamDate(day(offset));
    e.startDate = e.examDate;
    setText(e.providerId, provider);
    e.flags = static_cast<uint8_t>(flags);
    e.examType = static_cast<int16_t>(type);
    // A complete exam has every page considered; an unfinished one the first three.
    for (int page = 0; page < 8; ++page)
        e.considered[page] = complete || page < 3 ? kBoolTrue : 0;
    PerioSummary& perio = e.perio;
    perio.plaque[0] = kBoolTrue;
    perio.boneLoss[3] = 1;
    perio.totalBleed = 6;
    perio.pocketDepth = 4;
    perio.attachmentLoss = 3;
    perio.mobility[0] = 1;
    perio.perioDate = DayToExamDate(day(offset - 3));
    perio.plaqueStatus = 1;
    perio.pocketDepthStatus = 1;
    // The counts as the host's gathering hands them to a new exam.
    RestorativeSummary summary{};
    summary.counts[kQuadrantsPresent] = 4;
    summary.counts[kPermanentPresent] = 30;
    summary.counts[kMissingGT1] = 1; // maxillary posterior
    summary.counts[kSurfCaries] = 3;
    summary.counts[kDeepCaries] = 1;
    summary.counts[kOpenContacts] = 1;
    summary.counts[kUnerupted] = 1;
    summary.counts[kUnerupted3M] = 1;
    ApplyRestorativeSummary(e, summary);
    e.zeroVerified = kBoolTrue;
    e.stains[1] = 1; // maxillary anterior
    setText(e.softTissueAber, EncodeTreatability(1));
    setText(e.softTissueAberLoc, "Lower labial frenum");
    e.malFuncPat = EncodeLevel(1);
    e.malFuncPro = EncodeLevel(1);
    e.malAestPat = EncodeLevel(2);
    e.malAestPro = EncodeLevel(1);
    e.classification = 1;
    e.overbite = 3;
    e.overjet = 2;
    e.crowding = kBoolTrue;
    return record;
}

void Seeder::store(const StoredExam& exam)
{
    // The host keys and stores every date of an exam as a day number (its SaveExam).
    StoredExam stored = exam;
    stored.examDate = ExamDateToDay(stored.examDate);
    stored.startDate = stored.startDate != 0 ? ExamDateToDay(stored.startDate) : 0;
    stored.otherDate = stored.otherDate != 0 ? ExamDateToDay(stored.otherDate) : 0;
    stored.perio.perioDate = stored.perio.perioDate != 0 ? ExamDateToDay(stored.perio.perioDate) : 0;
    m_db.add(kExams, QByteArray(reinterpret_cast<const char*>(&stored), sizeof stored));
    ++m_exams;
}

void Seeder::store(const ScoreRecord& score)
{
    ScoreRecord stored = score;
    stored.examDate = ExamDateToDay(stored.examDate);
    m_db.add(kScores, QByteArray(reinterpret_cast<const char*>(&stored), sizeof stored));
}

void Seeder::scored(ExamRecord& record, const ExamRecord* previous)
{
    // The wellness module's calculation, with the patient's previous index when there is one.
    const std::optional<vitascore::IndexResult> result = vitascore::ScoreExam(record.exam, nullptr);
    if (!result)
        throw ToolError(
            QStringLiteral("demo: the exam of patient %1 cannot be scored").arg(record.exam.patientId));
    std::optional<vitascore::PreviousIndex> before;
    if (previous)
        if (const std::optional<vitascore::IndexData> data = vitascore::StoredIndexData(previous->score))
            before = vitascore::PreviousIndex{data->index, previous->score.examDate};
    vitascore::StoreIndex(record.score, record.exam, *result, before);
}

void Seeder::exams()
{
    // 1001: an index-complete exam, a complete exam whose index went out of date with a later change,
    // then an unfinished one.
    ExamRecord first = examRecord(1001, -400, kExamComplete | kIndexComplete | kWellnessLink, 0, "DR1 ");
    scored(first, nullptr);
    store(first.exam);
    store(first.score);
    ExamRecord second = examRecord(1001, -200, kExamComplete | kWellnessLink, 1, "DR1 ");
    second.exam.perio.totalBleed = 2;
    scored(second, &first);
    // Changed after the calculation and saved: the module marks the score outdated.
    second.exam.perio.totalBleed = 4;
    second.score.status = kScoreOutdated;
    store(second.exam);
    store(second.score);
    store(examRecord(1001, -60, kWellnessLink, 1, "DR2 ").exam);

    ExamRecord indexed = examRecord(1007, -100, kExamComplete | kIndexComplete, 1, "DR2 ");
    indexed.exam.malFuncPat = EncodeLevel(3);
    scored(indexed, nullptr);
    store(indexed.exam);
    store(indexed.score);
    store(examRecord(1010, -15, kExamComplete | kWellnessLink, 1, "DR1 ").exam);
    store(examRecord(1013, -30, 0, 2, "DR1 ").exam); // an emergency exam left unfinished
    ExamRecord complete = examRecord(1020, -200, kExamComplete, 1, "DR1 ");
    scored(complete, nullptr);
    store(complete.exam);
    store(complete.score);
    m_out << "exams: " << m_exams
          << " (1001 complete+index at day-400, complete at day-200, unfinished at day-60; "
          << "1007, 1010, 1013, 1020), score records for 1001, 1007, 1020\n";
}

void Seeder::note(int type, uint32_t patient, int offset, const QByteArray& text)
{
    add(RecordBuilder(kNotes)
            .set("noteType", type)
            .set("patientId", patient)
            .set("date", day(offset))
            .setText("text", text));
    ++m_notes;
}

void Seeder::notes()
{
    // 1001's clinical notes: two in closed months, one signed, one open for editing.
    note(kClinicalNote, 1001, -110,
         "Periodic exam. Patient reports sensitivity to cold on the upper right.\r\nRadiographs reviewed.");
    note(kClinicalNote, 1001, -75, "Prophylaxis. Moderate plaque on lower anteriors.");
    note(kClinicalNote, 1001, -20,
         "Recall exam. Caries on #3 MO and #14 D confirmed.\r\n--------------- Signed on (demo) "
         "---------------");
    note(kSignature, 1001, -20, "DR1");
    note(kClinicalNote, 1001, -7, "Short note."); // 11 characters: stored in the fixed part
    note(kTmdSymptoms, 1001, -400, "Occasional clicking of the left joint on wide opening.");
    note(kTmdSymptoms, 1001, -200, "Clicking resolved. Mild morning muscle tenderness reported.");
    // 1008: a clinical note of the longest length the editor keeps.
    QByteArray longText;
    while (longText.size() < 4000)
        longText += "Lorem ipsum treatment discussion; options reviewed with the patient. ";
    longText.truncate(4000);
    note(kClinicalNote, 1008, -40, longText);
    for (int offset : {-380, -200, -15})
        note(kClinicalNote, 1017, offset, "Routine visit, no changes to medical history.");
    note(kClinicalNote, 1010, -15, "Wellness programme review; patient enrolled in the Silver plan.");
    m_out << "notes: " << m_notes
          << " (1001 clinical notes on day-110, -75 (closed month), -20 (signed), -7; "
          << "TMD texts on 1001's exam days; a 4000-character note for 1008)\n";
}

void Seeder::run()
{
    codes();
    people();
    definitions();
    feeSchedules();
    monthEnd();
    programs();
    patients();
    histories();
    const int demoEntries = m_entries;
    benchmarkLog();
    perioExams();
    exams();
    notes();
    m_out << "procedure log: " << demoEntries << " entries for the demo patients, " << kBenchmarkLogEntries
          << " for patient " << kBenchmarkPatient << "\n";
    m_out << "today is day " << m_today << "\n";
}

} // namespace

int32_t dayNumber(int year, int month, int day)
{
    return static_cast<int32_t>(QDate(1700, 3, 1).daysTo(QDate(year, month, day)) + 1);
}

QDate calendarDate(int32_t dayNumber)
{
    return QDate(1700, 3, 1).addDays(qint64(dayNumber) - 1);
}

int32_t todayDayNumber()
{
    const QDate today = QDate::currentDate();
    return dayNumber(today.year(), today.month(), today.day());
}

void seedDemoPractice(PracticeSession& db, int32_t today, QTextStream& out)
{
    Seeder(db, today, out).run();
}

} // namespace pdbtool
