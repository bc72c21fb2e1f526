// The exam form's fixture on the real host services and practice database.
#include "store_fixture.h"

#include "dbsession.h"
#include "exam_codes.h"
#include "exam_store.h"
#include "pdb/pdb.h"
#include "pdb/practice_db.h"
#include "pdb/session.h"
#include "plr.h"
#include "short_date.h"
#include "winmsg.h"

#include <array>
#include <cstring>

using namespace servicestest;
using namespace storetest;

namespace storetest {

uint8_t flagsOf(const QByteArray& storedExam)
{
    // The size test is strict because the byte at that offset must exist before at() reads it. The
    // cast to unsigned keeps a flag in the top bit from turning the value negative where char is
    // signed.
    return storedExam.size() > static_cast<int>(offsetof(StoredExam, flags))
               ? static_cast<uint8_t>(storedExam.at(offsetof(StoredExam, flags)))
               : 0;
}

} // namespace storetest

namespace {

// Builds the key the exam and score lookups share: the patient in bytes 0 to 3, the day in bytes 4
// to 7, both in memory order. The date goes through dayOf first, since the stored key holds a day
// number and not an exam library date.
std::array<unsigned char, kExamKeyLength> keyOf(int32_t patient, int32_t date)
{
    std::array<unsigned char, kExamKeyLength> key{};
    const int32_t day = dayOf(date);
    std::memcpy(key.data(), &patient, 4);
    std::memcpy(key.data() + 4, &day, 4);
    return key;
}

} // namespace

void StoreFormFixture::SetUp()
{
    if (m_onServer) {
        if (testserver::serverUri().empty())
            GTEST_SKIP() << testserver::kSkipMessage;
        m_server = std::make_unique<testserver::ServerDatabase>();
        ASSERT_FALSE(m_server->uri().empty()) << m_server->error();
        std::string error;
        ASSERT_TRUE(pdb::createPracticeDatabase(m_server->uri(), error)) << error;
        // Written before the base set-up, so that it already runs with the server database as the
        // data path.
        setSetting("GENERAL", "DataPath", m_server->uri().c_str());
    }
    ServicesFixture::SetUp();
    PatientRecord patient = patientRecord(kPatient, "Whitfield", "Marguerite");
    // The same provider code goes into the patient and the resource record, so the patient's
    // provider can be found.
    putText(patient, 143, kProvider);
    addRecord(FN_PATIENT_DATA, patient.data());
    addRecord(FN_RESOURCE_DATA, resourceRecord(kResourceProvider, kProvider, "Okafor", "Ada").data());

    plr::setTodayForTesting(dayOf(kToday));
    SetShortDateFormat(QStringLiteral("mm/dd/yyyy"));
    FillHostServices(m_table);
    // The callback captures this fixture, so TearDown has to remove it before the fixture is
    // destroyed.
    m_listener = platform::addBroadcastListener([this](uint32_t message, uintptr_t, intptr_t) {
        if (message == RegExamRecMessages())
            ++examChangedMessages;
    });
}

QString StoreFormFixture::practicePath() const
{
    return m_server ? QString::fromStdString(m_server->uri()) : dataPath();
}

void StoreFormFixture::TearDown()
{
    platform::removeBroadcastListener(m_listener);
    plr::setTodayForTesting(0);
    ServicesFixture::TearDown();
}

std::unique_ptr<TClExamForm> StoreFormFixture::createForm(int32_t date)
{
    return std::make_unique<TClExamForm>(nullptr, kPatient, static_cast<double>(date), m_table);
}

// Both records get the same patient and date, so one key finds exam and score. A failed ASSERT
// leaves only this function; the calling test goes on.
void StoreFormFixture::storeSavedExam(int32_t date, const char* tmdSymptoms)
{
    ExamRecord record;
    ClearExamRecord(record);
    StoredExam& exam = record.exam;
    ScoreRecord& score = record.score;
    exam.patientId = score.patientId = kPatient;
    exam.examDate = exam.startDate = score.examDate = date;
    setText(exam.providerId, kProvider);
    setText(score.providerId, kProvider);
    score.status = kScoreCalculated;
    exam.classification = 2;
    exam.overbite = 3;
    exam.overjet = 2;
    ASSERT_EQ(SaveExam(nullptr, &exam, date), 0);
    ASSERT_EQ(SaveScore(nullptr, &record.score, date), 0);
    ASSERT_EQ(SaveTmdSymptoms(nullptr, kPatient, date, tmdSymptoms, date), 0);
    // The saves lock what they wrote for this session; a workstation starting afresh holds nothing.
    ASSERT_EQ(DbLockISAM(0), 0);
    ASSERT_EQ(DbLockISAM(5), 0);
}

QByteArray StoreFormFixture::storedExam(int32_t date)
{
    const auto key = keyOf(kPatient, date);
    return findRaw(FN_EXAM_DATA, kExamKey, key.data());
}

QByteArray StoreFormFixture::storedScore(int32_t date)
{
    const auto key = keyOf(kPatient, date);
    return findRaw(FN_SCORE_DATA, kScoreKey, key.data());
}

std::string StoreFormFixture::storedTmd(int32_t date)
{
    std::array<char, kServiceTextBufferSize> text{};
    if (ReadTmdSymptoms(nullptr, kPatient, date, text.data(), kServiceTextBufferSize - 1) != 0)
        return "<none>";
    return text.data();
}

std::size_t StoreFormFixture::storedExamCount()
{
    std::array<unsigned char, kExamKeyLength> prefix{};
    std::memcpy(prefix.data(), &kPatient, 4);
    // Only the first four key bytes are compared, so exams of 1001 on two different days count as
    // 2.
    return rawSet(FN_EXAM_DATA, kExamKey, prefix.data(), 4).size();
}

// A session of its own is needed because the host's session would not be stopped by its own locks.
// Only PDB_ERR_LOCKED gives true: a missing exam or a session that fails to open also gives false.
bool StoreFormFixture::examLockedElsewhere(int32_t date)
{
    const pdb::Session session;
    if (!session)
        return false;
    PDB_LKISAM(session.id(), 2);
    const pdb::OpenFile file(session, FN_EXAM_DATA);
    const auto key = keyOf(kPatient, date);
    std::array<unsigned char, sizeof(StoredExam)> record{};
    PDB_FindRec(file.handle(), kExamKey, key.data(), record.data());
    return session.lastError() == PDB_ERR_LOCKED;
}

void StoreFormFixture::setLockRetry(int retries, int pauseMs)
{
    setSetting("PLCTREEM", "RETRY", QByteArray::number(retries).constData());
    setSetting("PLCTREEM", "PAUSE", QByteArray::number(pauseMs).constData());
    // Both settings must be written before this call, which selects the session already in use.
    DbUseSession(DbLayer().session); // reloads the retry settings
}
