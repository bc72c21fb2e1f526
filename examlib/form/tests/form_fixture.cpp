// The exam form's test fixture: an in-memory host with the store's rules (placeholders, previous exams).
#include "form_fixture.h"

#include "exam_codes.h"
#include "exam_record.h"
#include "plr.h"
#include "short_date.h"
#include "users.h"

#include <cstring>

namespace formtest {

// Answers the form's service calls from in-memory maps, so a test can prepare data, force a result
// and read back what was called. FakeHost::table() hands out free functions that have no object of
// their own and reach the live host through this static pointer, so one host exists at a time and
// must outlive the forms using it. Reserving adds a placeholder flagged kExamFlagNew, saving
// clears that flag, and releasing removes a row still flagged. FormTest joins the table to a fixed
// day and a default patient.
FakeHost* FakeHost::current = nullptr;

namespace {

FakeHost& fake()
{
    return *FakeHost::current;
}

// Looks the slot up in the failures a test has set. `result` is written only when the slot is
// listed, so callers must not read it after false. A listed result of 0 still counts: the service
// then answers 0 without doing its work.
bool failing(const char* slot, int32_t* result)
{
    const auto it = fake().failures.find(slot);
    if (it == fake().failures.end())
        return false;
    *result = it->second;
    return true;
}

template <std::size_t N> void copyText(char* buffer, int32_t maximum, const std::string& text)
{
    // Cuts the text to `maximum` characters and puts the terminator after them, so the buffer
    // needs maximum + 1 bytes. Ten characters with a maximum of 4 give n = 4 and the zero goes to
    // buffer[4].
    const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(maximum));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

int32_t readPatient(QWidget*, int32_t patient, PatientHeader* out)
{
    int32_t r;
    if (failing("ReadPatientInfo", &r))
        return r;
    const auto it = fake().patients.find(patient);
    if (it == fake().patients.end())
        return kServiceNoRecord;
    *out = it->second;
    return kServiceOk;
}

int32_t readProvider(QWidget*, const char* id, ProviderBlock* out)
{
    int32_t r;
    if (failing("ReadProviderInfo", &r))
        return r;
    // The id may fill its four characters with no terminator, so the length is bounded before the
    // string is built.
    const auto it = fake().providers.find(std::string(id, strnlen(id, 4)));
    if (it == fake().providers.end())
        return kServiceNoRecord;
    *out = it->second;
    return kServiceOk;
}

// Shared lookup for notes and TMD texts. A missing row leaves the buffer untouched and is told
// apart from an empty text by its result.
int32_t readText(std::map<FakeHost::Key, std::string>& texts, const char* slot, int32_t patient, int32_t date,
                 char* buffer, int32_t maximum)
{
    int32_t r;
    if (failing(slot, &r))
        return r;
    const auto it = texts.find({patient, date});
    if (it == texts.end())
        return kServiceNoRecord;
    copyText<0>(buffer, maximum, it->second);
    return kServiceOk;
}

int32_t readNote(QWidget*, int32_t patient, int32_t date, char* buffer, int32_t maximum)
{
    return readText(fake().notes, "ReadClinicalNote", patient, date, buffer, maximum);
}

int32_t readTmd(QWidget*, int32_t patient, int32_t date, char* buffer, int32_t maximum)
{
    return readText(fake().tmd, "ReadTmdSymptoms", patient, date, buffer, maximum);
}

int32_t readExam(QWidget*, int32_t patient, int32_t date, StoredExam* out, int32_t previous)
{
    int32_t r;
    // The two kinds of read have separate failure slots, so a test can break the previous-exam
    // lookup while the plain read still works. Only the low byte of `previous` decides: 256 counts
    // as a plain read.
    if (failing((previous & 0xFF) ? "ReadExamPrevious" : "ReadExam", &r))
        return r;
    auto& exams = fake().exams;
    if ((previous & 0xFF) == 0) {
        const auto it = exams.find({patient, date});
        if (it == exams.end())
            return kServiceNoRecord;
        *out = it->second;
        return kServiceOk;
    }
    // lower_bound finds the first key not below (patient, date), so the entry before it is
    // strictly earlier. With an exam at 38047 and one at 38051, asking for 38051 steps back to
    // 38047.
    auto it = exams.lower_bound({patient, date});
    if (it == exams.begin())
        return kServiceNoRecord;
    --it;
    // Keys sort by patient first, so the step back may land on the last exam of a lower patient
    // number, which is not an answer.
    if (it->first.first != patient)
        return kServiceNoRecord;
    *out = it->second;
    return kServiceOk;
}

int32_t readScore(QWidget*, int32_t patient, int32_t date, ScoreRecord* out)
{
    int32_t r;
    if (failing("ReadScore", &r))
        return r;
    const auto it = fake().scores.find({patient, date});
    if (it == fake().scores.end())
        return kServiceNoRecord;
    *out = it->second;
    return kServiceOk;
}

// The restorative counts are filled before the failure check, so they reach the caller even when
// the call fails. The perio part depends on perioResult: a found exam is copied, and otherwise
// only its date is zeroed, leaving the other fields as the caller had them.
int32_t gather(QWidget*, int32_t, int32_t, PerioSummary* perio, RestorativeSummary* restorative)
{
    *restorative = fake().restorative;
    int32_t r;
    if (failing("GatherRestorativePerio", &r))
        return r;
    if (fake().perioResult == kServiceOk) {
        std::memcpy(perio, &fake().perio, 30);
    } else {
        perio->perioDate = 0;
    }
    return fake().perioResult;
}

int32_t reserve(QWidget*, const StoredExam* record, int32_t keyDate, int32_t)
{
    // Logged before the failure check, so a refused reservation still shows in the call log.
    fake().calls.push_back("Reserve " + std::to_string(record->patientId) + " " + std::to_string(keyDate));
    int32_t r;
    if (failing("ReserveExam", &r))
        return r;
    auto& exams = fake().exams;
    // A row already stored under the key is left as it is, so reserving a saved exam neither
    // overwrites it nor marks it new. The braces make plain int32_t values for the map key.
    if (!exams.count({int32_t{record->patientId}, keyDate})) {
        StoredExam placeholder = *record;
        placeholder.flags |= kExamFlagNew;
        exams[{int32_t{record->patientId}, keyDate}] = placeholder;
    }
    return kServiceOk;
}

int32_t release(QWidget*, const StoredExam* record, int32_t keyDate)
{
    fake().calls.push_back("Release " + std::to_string(record->patientId) + " " + std::to_string(keyDate));
    auto& exams = fake().exams;
    const auto it = exams.find({int32_t{record->patientId}, keyDate});
    if (it == exams.end())
        return kServiceNoRecord;
    // A saved exam has lost the flag and survives its release; a placeholder that was never saved
    // disappears here.
    if (it->second.flags & kExamFlagNew)
        exams.erase(it);
    return kServiceOk;
}

// Writes one log entry such as "SaveExam 1234 38051". Tests compare these strings literally, so
// the spacing and order matter.
void log(const std::string& what, int32_t patient, int32_t date)
{
    fake().calls.push_back(what + " " + std::to_string(patient) + " " + std::to_string(date));
}

int32_t saveExam(QWidget*, const StoredExam* record, int32_t keyDate)
{
    log("SaveExam", record->patientId, keyDate);
    int32_t r;
    if (failing("SaveExam", &r))
        return r;
    auto& exams = fake().exams;
    // The exam is removed from the key it was opened under and stored under its own examDate, so a
    // changed date moves the row instead of leaving a copy. Opened at 38051 and saved with 38047,
    // it ends up at 38047 alone.
    exams.erase({int32_t{record->patientId}, keyDate});
    StoredExam stored = *record;
    // Without clearing the flag, the later release would take the saved exam for a placeholder and
    // erase it.
    stored.flags &= static_cast<uint8_t>(~kExamFlagNew);
    exams[{int32_t{record->patientId}, int32_t{record->examDate}}] = stored;
    return kServiceOk;
}

int32_t saveScore(QWidget*, const ScoreRecord* record, int32_t keyDate)
{
    log("SaveScore", record->patientId, keyDate);
    int32_t r;
    if (failing("SaveScore", &r))
        return r;
    fake().scores.erase({int32_t{record->patientId}, keyDate});
    fake().scores[{int32_t{record->patientId}, int32_t{record->examDate}}] = *record;
    return kServiceOk;
}

int32_t saveTmd(QWidget*, int32_t patient, int32_t date, const char* text, int32_t keyDate)
{
    log("SaveTmdSymptoms", patient, keyDate);
    int32_t r;
    if (failing("SaveTmdSymptoms", &r))
        return r;
    fake().tmd.erase({patient, keyDate});
    // Saving an empty text deletes the row, so the next read answers that there is no record.
    if (*text)
        fake().tmd[{patient, date}] = text;
    return kServiceOk;
}

int32_t deleteExam(QWidget*, int32_t patient, int32_t keyDate)
{
    log("DeleteExam", patient, keyDate);
    int32_t r;
    if (failing("DeleteExam", &r))
        return r;
    // The exam decides the outcome: when it is missing, score and TMD rows stay untouched.
    // Clinical notes are not removed in either case.
    if (fake().exams.erase({patient, keyDate}) == 0)
        return kServiceNoRecord;
    fake().scores.erase({patient, keyDate});
    fake().tmd.erase({patient, keyDate});
    return kServiceOk;
}

int32_t selectProvider(QWidget*, char* out)
{
    if (fake().chosenProvider.empty())
        return 1;
    // The output is treated as a five-byte array, so the caller must provide that much room.
    setText(*reinterpret_cast<char(*)[5]>(out), fake().chosenProvider);
    return kServiceOk;
}

int32_t selectExam(QWidget*, int32_t)
{
    return fake().chosenExamDate;
}

int32_t editNotes(QWidget*, int32_t patient, int32_t date)
{
    log("EditClinicalNotes", patient, date);
    // Stands in for the user's editing: the fixed text replaces the note, so a test can recognise
    // that the form read it again.
    fake().notes[{patient, date}] = "edited note";
    return kServiceOk;
}

} // namespace

FakeHost::FakeHost()
{
    // Must be set before a service is called, because fake() dereferences it without a check.
    current = this;
    ProviderBlock dds1{};
    setText(dds1.providerId, "DDS1");
    setText(dds1.name, "Jones, Ann");
    providers["DDS1"] = dds1;
    for (int16_t& count : restorative.counts)
        count = 0;
}

FakeHost::~FakeHost()
{
    current = nullptr;
}

HostServices FakeHost::table() const
{
    HostServices t{};
    t.ReadPatientInfo = readPatient;
    t.ReadProviderInfo = readProvider;
    t.ReadClinicalNote = readNote;
    t.ReadExam = readExam;
    t.ReadScore = readScore;
    t.ReadTmdSymptoms = readTmd;
    t.GatherRestorativePerio = gather;
    t.ReserveExam = reserve;
    t.ReleaseExam = release;
    t.SaveExam = saveExam;
    t.SaveScore = saveScore;
    t.SaveTmdSymptoms = saveTmd;
    t.DeleteExam = deleteExam;
    t.SelectProvider = selectProvider;
    t.SelectExam = selectExam;
    t.EditClinicalNotes = editNotes;
    return t;
}

PatientHeader& FakeHost::addPatient(int32_t id)
{
    PatientHeader header{};
    header.patientId = id;
    setText(header.firstName, "John");
    setText(header.middleInitial, "Q");
    setText(header.lastName, "Smith");
    setText(header.providerId, "DDS1");
    // Returns the map's own entry, so a test can go on changing the patient before it creates a
    // form.
    return patients[id] = header;
}

StoredExam& FakeHost::addExam(int32_t patient, int32_t date, uint8_t flags)
{
    ExamRecord record;
    ClearExamRecord(record);
    StoredExam& exam = record.exam;
    exam.patientId = patient;
    exam.examDate = date;
    exam.startDate = date;
    setText(exam.providerId, "DDS1");
    exam.flags = flags;
    // Differs from the 1 that a new exam gets by default, so a test can tell stored data from
    // defaults.
    exam.classification = 2;
    return exams[{patient, date}] = exam;
}

FormTest::FormTest()
{
    services = host.table();
    // Fixes today at 5 March 2004, which the tests' captions, keys and default dates rely on.
    plr::setTodayForTesting(ExamDateToDay(kToday));
    SetShortDateFormat(QStringLiteral("mm/dd/yyyy"));
    host.addPatient();
}

FormTest::~FormTest()
{
    plr::setTodayForTesting(0);
}

void FormTest::setSetting(const char* key, int value)
{
    PLR_WritePrivateProfileInt("CLINICALRECORD", key, value, "PELLARA");
}

void FormTest::logInWithRights(const QList<int>& rights)
{
    plr::UserStore store;
    store.load();
    plr::PracticeUser user;
    user.id = QStringLiteral("DR1");
    user.name = QStringLiteral("Dr One");
    user.rights = rights;
    store.put(user);
    EXPECT_TRUE(store.save());
    EXPECT_TRUE(plr::setLoggedInUserId(QStringLiteral("DR1")));
}

// Edits the form's record directly, so UpdateControls must follow to bring the pages in line with
// it before they are marked as considered.
void FormTest::readyToConsider(TClExamForm& form)
{
    ExamRecord& record = form.currentExam();
    record.exam.zeroVerified = kBoolTrue;
    record.exam.perio.plaqueStatus = 2;
    record.exam.perio.pocketDepthStatus = 2;
    form.UpdateControls(record, kPageAll);
    form.SetAllTabsConsidered();
}

// The form loads in its constructor, so an exception there leaves the caller with no form. The
// date goes in as a double; tests of the defaulted date bypass this helper and pass 0.0.
std::unique_ptr<TClExamForm> FormTest::create(int32_t patient, int32_t date)
{
    return std::make_unique<TClExamForm>(nullptr, patient, static_cast<double>(date), services);
}

} // namespace formtest
