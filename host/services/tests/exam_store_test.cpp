// The exam record store against the real engine: exams, scores, the texts of an exam day.
#include "exam_store.h"

#include "dbsession.h"
#include "messagebox.h"
#include "pdb/pdb.h"
#include "pdb/pdb_testing.h"
#include "pdb/practice_db.h"
#include "pdb/test_server.h"
#include "scripted_boxes.h"
#include "services_fixture.h"

#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

using namespace servicestest;

namespace {

constexpr int32_t kDay1 = 45000; // exam library dates
constexpr int32_t kDay2 = 45100;

void skipWithoutServer()
{
    GTEST_SKIP() << testserver::kSkipMessage;
}

class ExamStore : public ServicesFixture
{
protected:
    // The store's key of (patient, exam library date): patient id and day number.
    static std::array<unsigned char, kExamKeyLength> keyOf(int32_t patient, int32_t date)
    {
        std::array<unsigned char, kExamKeyLength> key{};
        const int32_t day = dayOf(date);
        std::memcpy(key.data(), &patient, 4);
        std::memcpy(key.data() + 4, &day, 4);
        return key;
    }
    // The exam stored under (patient, exam library date), as on disk; empty when none.
    QByteArray storedExam(int32_t patient, int32_t date)
    {
        return findRaw(FN_EXAM_DATA, kExamKey, keyOf(patient, date).data());
    }
    // A session of another workstation that locks the stored exam in lock mode 2: it holds the exam when
    // the find answers 0 (`error`), and is the caller's to end.
    static uint16_t lockElsewhere(int32_t patient, int32_t date, uint16_t& error)
    {
        const uint16_t s = PDB_StartSession(1);
        PDB_LKISAM(s, 2);
        const uint32_t f = PDB_OpenFile(s, FN_EXAM_DATA);
        std::array<unsigned char, kExamRecordLength> record{};
        PDB_FindRec(f, kExamKey, keyOf(patient, date).data(), record.data());
        error = PDB_GetLastErrorNum(s);
        return s;
    }
    // Whether another session that locks what it reads meets a lock on the stored exam.
    bool lockedElsewhere(int32_t patient, int32_t date)
    {
        uint16_t error = 0;
        PDB_EndSession(lockElsewhere(patient, date, error));
        return error == PDB_ERR_LOCKED;
    }
    // A practice database of the test's own on the tests' server, in use by the host; false (the test
    // skipped or failed) when there is none.
    bool onOwnServer()
    {
        if (testserver::serverUri().empty()) {
            skipWithoutServer();
            return false;
        }
        m_server = std::make_unique<testserver::ServerDatabase>();
        EXPECT_FALSE(m_server->uri().empty()) << m_server->error();
        if (m_server->uri().empty())
            return false;
        useServerDatabase(m_server->uri());
        return !HasFatalFailure();
    }
    std::unique_ptr<testserver::ServerDatabase> m_server;
    std::size_t examsOf(int32_t patient)
    {
        std::array<unsigned char, kExamKeyLength> key{};
        std::memcpy(key.data(), &patient, 4);
        return rawSet(FN_EXAM_DATA, kExamKey, key.data(), 4).size();
    }
    static int32_t i32At(const QByteArray& raw, int offset)
    {
        int32_t v = 0;
        std::memcpy(&v, raw.constData() + offset, 4);
        return v;
    }
    std::string tmd(int32_t patient, int32_t date)
    {
        std::array<char, 4000> buffer{};
        if (ReadTmdSymptoms(nullptr, patient, date, buffer.data(), 3999) != 0)
            return "<none>";
        return buffer.data();
    }
};

} // namespace

TEST_F(ExamStore, ReadsTheExamOfADateAndThePreviousOne)
{
    // Patient 6 has an early exam; patient 7 two exams; patient 8 none.
    StoredExam early = examOf(6, kDay1 - 50);
    StoredExam first = examOf(7, kDay1);
    StoredExam second = examOf(7, kDay2);
    for (StoredExam* e : {&early, &first, &second})
        ASSERT_EQ(SaveExam(nullptr, e, e->examDate), 0);

    struct Case
    {
        int32_t patient;
        int32_t date;
        int32_t previous;
        int32_t result;
        int32_t foundDate;
    };
    const Case cases[] = {
        {7, kDay1, 0, 0, kDay1},         // exact
        {7, kDay1 + 1, 0, 101, 0},       // no exam that day
        {7, kDay1, -1, 101, 0},          // earliest exam on the date: nothing before (patient 6's is not his)
        {7, kDay1 + 1, -1, 0, kDay1},    // one day after an exam
        {7, kDay2, -1, 0, kDay1},        // previous of the second
        {7, kDay2 + 400, 0x100, 101, 0}, // only the low byte counts: 0x100 is "exact", and there is none
        {7, kDay2 + 400, 0x1FF, 0, kDay2},
        {8, kDay2 + 400, -1, 101, 0}, // no exams; the patient before in key order has some
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "patient " << c.patient << " date " << c.date << " flag " << c.previous);
        StoredExam out{};
        std::memset(&out, 0xAB, sizeof out);
        const StoredExam before = out;
        const int32_t expected = c.result;
        ASSERT_EQ(ReadExam(nullptr, c.patient, c.date, &out, c.previous), expected);
        if (expected == 0) {
            EXPECT_EQ(+out.patientId, c.patient);
            EXPECT_EQ(+out.examDate, c.foundDate);
        } else {
            EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0) << "a failed read leaves the record alone";
        }
    }
    EXPECT_EQ(DbReadLockState(), 5);
}

TEST_F(ExamStore, SaveAddsRewritesAndMovesAnExam)
{
    StoredExam exam = examOf(7, kDay1, kExamFlagNew);
    exam.overbite = 2;
    ASSERT_EQ(SaveExam(nullptr, &exam, kDay1), 0);
    QByteArray raw = storedExam(7, kDay1);
    ASSERT_EQ(raw.size(), kExamRecordLength);
    EXPECT_EQ(i32At(raw, 6), dayOf(kDay1)) << "day numbers on disk";
    EXPECT_EQ(raw[19] & kExamFlagNew, 0) << "the placeholder flag is cleared";
    EXPECT_EQ(+exam.flags, kExamFlagNew) << "the caller's record is not changed";
    EXPECT_EQ(+exam.examDate, kDay1);

    exam.overbite = 5;
    ASSERT_EQ(SaveExam(nullptr, &exam, kDay1), 0);
    EXPECT_EQ(examsOf(7), 1u) << "a rewrite, not a second exam";
    StoredExam read{};
    ASSERT_EQ(ReadExam(nullptr, 7, kDay1, &read, 0), 0);
    EXPECT_EQ(+read.overbite, 5);

    // The exam date changed: saved under the old key date, it moves.
    exam.examDate = kDay2;
    ASSERT_EQ(SaveExam(nullptr, &exam, kDay1), 0);
    EXPECT_TRUE(storedExam(7, kDay1).isEmpty());
    EXPECT_FALSE(storedExam(7, kDay2).isEmpty());
    EXPECT_EQ(examsOf(7), 1u);
    EXPECT_EQ(DbReadLockState(), 5);
}

TEST_F(ExamStore, ConvertsSetDatesAndLeavesZeroDatesAlone)
{
    StoredExam withDates = examOf(7, kDay1);
    withDates.startDate = kDay1 - 3;
    withDates.otherDate = kDay1 - 2;
    withDates.perio.perioDate = kDay1 - 1;
    StoredExam withoutDates = examOf(7, kDay2);
    StoredExam dateZero = examOf(9, 0); // the exam date itself is always converted, 0 included
    for (StoredExam* e : {&withDates, &withoutDates, &dateZero})
        ASSERT_EQ(SaveExam(nullptr, e, e->examDate), 0);

    const QByteArray set = storedExam(7, kDay1);
    EXPECT_EQ(i32At(set, 10), dayOf(kDay1 - 3));
    EXPECT_EQ(i32At(set, 22), dayOf(kDay1 - 2));
    EXPECT_EQ(i32At(set, 69), dayOf(kDay1 - 1));
    const QByteArray unset = storedExam(7, kDay2);
    EXPECT_EQ(i32At(unset, 10), 0);
    EXPECT_EQ(i32At(unset, 22), 0);
    EXPECT_EQ(i32At(unset, 69), 0);
    EXPECT_EQ(i32At(storedExam(9, 0), 6), 72988);

    StoredExam back{};
    ASSERT_EQ(ReadExam(nullptr, 7, kDay1, &back, 0), 0);
    EXPECT_EQ(std::memcmp(&back, &withDates, sizeof back), 0) << "a round trip gives the record back";
    ASSERT_EQ(ReadExam(nullptr, 7, kDay2, &back, 0), 0);
    EXPECT_EQ(+back.startDate, 0);
    EXPECT_EQ(+back.otherDate, 0);
    EXPECT_EQ(+back.perio.perioDate, 0);
    ASSERT_EQ(ReadExam(nullptr, 9, 0, &back, 0), 0);
    EXPECT_EQ(+back.examDate, 0);
}

TEST_F(ExamStore, ReserveTakesTheKeyAndReleaseRemovesOnlyAPlaceholder)
{
    const StoredExam fresh = examOf(7, kDay1, kExamFlagNew);
    ASSERT_EQ(ReserveExam(nullptr, &fresh, kDay1, 1), 0);
    QByteArray raw = storedExam(7, kDay1);
    ASSERT_FALSE(raw.isEmpty());
    EXPECT_NE(raw[19] & kExamFlagNew, 0) << "stored as a placeholder";
    EXPECT_EQ(DbReadLockState(), 5);

    // A second reservation finds the key taken and adds nothing.
    StoredExam other = examOf(7, kDay1);
    other.overbite = 9;
    ASSERT_EQ(ReserveExam(nullptr, &other, kDay1, 1), 0);
    EXPECT_EQ(storedExam(7, kDay1)[254], 0);

    // Never saved: the release removes it.
    ASSERT_EQ(ReleaseExam(nullptr, &fresh, kDay1), 0);
    EXPECT_TRUE(storedExam(7, kDay1).isEmpty());
    EXPECT_EQ(ReleaseExam(nullptr, &fresh, kDay1), 101);

    // Saved: the release keeps it and frees the reservation's lock for other workstations.
    ASSERT_EQ(ReserveExam(nullptr, &fresh, kDay1, 1), 0);
    ASSERT_EQ(SaveExam(nullptr, &fresh, kDay1), 0);
    EXPECT_TRUE(lockedElsewhere(7, kDay1));
    ASSERT_EQ(ReleaseExam(nullptr, &fresh, kDay1), 0);
    EXPECT_FALSE(lockedElsewhere(7, kDay1));
    raw = storedExam(7, kDay1);
    ASSERT_FALSE(raw.isEmpty());
    EXPECT_EQ(raw[19] & kExamFlagNew, 0);
    EXPECT_EQ(DbReadLockState(), 5);
}

TEST_F(ExamStore, DeleteTakesScoreAndTmdTextAndKeepsTheClinicalNote)
{
    const StoredExam exam = examOf(7, kDay1);
    ASSERT_EQ(SaveExam(nullptr, &exam, kDay1), 0);
    const ScoreRecord score = scoreOf(7, kDay1, 12.5, 3.0);
    ASSERT_EQ(SaveScore(nullptr, &score, kDay1), 0);
    ASSERT_EQ(SaveTmdSymptoms(nullptr, 7, kDay1, "clicking", kDay1), 0);
    ASSERT_EQ(SaveNote(kNoteClinical, 7, dayOf(kDay1), 4, "note", dayOf(kDay1)), 0);

    ASSERT_EQ(DeleteExam(nullptr, 7, kDay1), 0);
    StoredExam e{};
    EXPECT_EQ(ReadExam(nullptr, 7, kDay1, &e, 0), 101);
    ScoreRecord s{};
    EXPECT_EQ(ReadScore(nullptr, 7, kDay1, &s), 101);
    EXPECT_EQ(tmd(7, kDay1), "<none>");
    std::array<char, 100> note{};
    ASSERT_EQ(ReadClinicalNote(nullptr, 7, kDay1, note.data(), 99), 0);
    EXPECT_STREQ(note.data(), "note");

    EXPECT_EQ(DeleteExam(nullptr, 7, kDay1), 101);
    EXPECT_EQ(DeleteScore(nullptr, 7, kDay1), 101);
    EXPECT_EQ(DbReadLockState(), 5);
}

TEST_F(ExamStore, ScoresAreSavedReadAndFoundBeforeADate)
{
    ScoreRecord other = scoreOf(6, kDay1 - 10, 1, 1);
    ScoreRecord first = scoreOf(7, kDay1, 12.5, 3.25);
    ASSERT_EQ(SaveScore(nullptr, &other, other.examDate), 0);
    ASSERT_EQ(SaveScore(nullptr, &first, kDay1), 0);
    first.status = kScoreOutdated;
    ASSERT_EQ(SaveScore(nullptr, &first, kDay1), 0);

    ScoreRecord read{};
    ASSERT_EQ(ReadScore(nullptr, 7, kDay1, &read), 0);
    EXPECT_EQ(std::memcmp(&read, &first, sizeof read), 0);

    const QByteArray raw = findRaw(FN_SCORE_DATA, kScoreKey, keyOf(7, kDay1).data());
    ASSERT_EQ(raw.size(), kScoreRecordLength);
    EXPECT_EQ(i32At(raw, 6), dayOf(kDay1));

    ScoreRecord previous{};
    EXPECT_EQ(ReadPreviousScore(nullptr, 7, kDay1, &previous), 101) << "patient 6's score is not his";
    ASSERT_EQ(ReadPreviousScore(nullptr, 7, kDay1 + 1, &previous), 0);
    EXPECT_EQ(+previous.examDate, kDay1);
    EXPECT_EQ(+previous.status, kScoreOutdated);
}

TEST_F(ExamStore, TmdTextIsStoredEmptiedAndMoved)
{
    // Nothing to store for an exam without a text.
    ASSERT_EQ(SaveTmdSymptoms(nullptr, 7, kDay1, "", kDay1), 0);
    EXPECT_EQ(tmd(7, kDay1), "<none>");

    ASSERT_EQ(SaveTmdSymptoms(nullptr, 7, kDay1, "jaw pain", kDay1), 0);
    EXPECT_EQ(tmd(7, kDay1), "jaw pain");
    ASSERT_EQ(SaveTmdSymptoms(nullptr, 7, kDay1, "jaw pain, clicking on the left side", kDay1), 0);
    EXPECT_EQ(tmd(7, kDay1), "jaw pain, clicking on the left side");
    ASSERT_EQ(SaveTmdSymptoms(nullptr, 7, kDay1, "short", kDay1), 0);
    EXPECT_EQ(tmd(7, kDay1), "short") << "no tail of the longer text";

    // Saved with a changed exam date: found under the new date only.
    ASSERT_EQ(SaveTmdSymptoms(nullptr, 7, kDay2, "short", kDay1), 0);
    EXPECT_EQ(tmd(7, kDay1), "<none>");
    EXPECT_EQ(tmd(7, kDay2), "short");

    // Emptied by the user: deleted.
    ASSERT_EQ(SaveTmdSymptoms(nullptr, 7, kDay2, "", kDay2), 0);
    EXPECT_EQ(tmd(7, kDay2), "<none>");
}

TEST_F(ExamStore, AMoveOntoAnotherTextKeepsTheTextItHad)
{
    ASSERT_EQ(SaveTmdSymptoms(nullptr, 7, kDay1, "first", kDay1), 0);
    ASSERT_EQ(SaveTmdSymptoms(nullptr, 7, kDay2, "second", kDay2), 0);
    testsupport::ScriptedBoxes boxes;
    boxes.answer(platform::BoxAnswer::Ok);
    EXPECT_EQ(SaveTmdSymptoms(nullptr, 7, kDay2, "first", kDay1), 1);
    EXPECT_GE(boxes.count(), 1u) << "the failed add is reported";
    EXPECT_EQ(tmd(7, kDay1), "first");
    EXPECT_EQ(tmd(7, kDay2), "second");
}

TEST_F(ExamStore, TextsAreReadWithinTheirLimits)
{
    ASSERT_EQ(SaveTmdSymptoms(nullptr, 7, kDay1, "0123456789", kDay1), 0);
    std::array<char, 6> small{};
    small.fill('#');
    ASSERT_EQ(ReadTmdSymptoms(nullptr, 7, kDay1, small.data(), 4), 0);
    EXPECT_STREQ(small.data(), "0123");
    EXPECT_EQ(small[5], '#') << "nothing past maximum + 1";

    // A text field without its zero byte is read only to the field's end.
    std::array<char, 4000> full{};
    full.fill('x');
    ASSERT_EQ(SaveTmdSymptoms(nullptr, 7, kDay2, full.data(), kDay2), 0);
    std::array<char, 4001> back{};
    ASSERT_EQ(ReadTmdSymptoms(nullptr, 7, kDay2, back.data(), 4000), 0);
    EXPECT_EQ(std::strlen(back.data()), 4000u);

    std::array<char, 8> untouched{'k', 'e', 'e', 'p', 0};
    EXPECT_EQ(ReadTmdSymptoms(nullptr, 8, kDay1, untouched.data(), 7), 101);
    EXPECT_STREQ(untouched.data(), "keep");
    EXPECT_EQ(ReadTmdSymptoms(nullptr, 7, kDay1, untouched.data(), -1), 101);
    EXPECT_STREQ(untouched.data(), "keep");
}

TEST_F(ExamStore, NullRecordsAreRefused)
{
    EXPECT_EQ(ReadExam(nullptr, 7, kDay1, nullptr, 0), 1);
    EXPECT_EQ(SaveExam(nullptr, nullptr, kDay1), 1);
    EXPECT_EQ(ReserveExam(nullptr, nullptr, kDay1, 0), 1);
    EXPECT_EQ(ReleaseExam(nullptr, nullptr, kDay1), 1);
    EXPECT_EQ(ReadScore(nullptr, 7, kDay1, nullptr), 1);
    EXPECT_EQ(SaveScore(nullptr, nullptr, kDay1), 1);
    EXPECT_EQ(examsOf(7), 0u);
}

// On a server, a save whose connection is lost after COMMIT is sent, with the server out of reach
// afterwards, answers "outcome unknown" (25): a failed step with its error box. The next save reads the
// exam again by its key and rewrites what the lost save stored: never a second exam.
TEST_F(ExamStore, AnUnknownOutcomeIsAFailedStepAndTheNextSaveReadsAgain)
{
    if (!onOwnServer())
        return;

    StoredExam exam = examOf(7, kDay1);
    {
        testsupport::ScriptedBoxes boxes;
        boxes.answer(platform::BoxAnswer::Ok);
        pdb::injectCommitFaultForTesting(pdb::CommitFault::LoseAfterCommitSentAndServer);
        EXPECT_EQ(SaveExam(nullptr, &exam, kDay1), PDB_ERR_OUTCOME_UNKNOWN);
        EXPECT_EQ(boxes.shown().size(), 1u);
    }
    // The lost save was in fact stored, once the server has handled the COMMIT it was sent.
    QDeadlineTimer settled(10000);
    while (examsOf(7) == 0 && !settled.hasExpired())
        QThread::msleep(20);
    EXPECT_EQ(examsOf(7), 1u);
    setText(exam.providerId, "DR2");
    ASSERT_EQ(SaveExam(nullptr, &exam, kDay1), 0);
    EXPECT_EQ(examsOf(7), 1u);
    StoredExam read{};
    ASSERT_EQ(ReadExam(nullptr, 7, kDay1, &read, 0), 0);
    EXPECT_STREQ(read.providerId, "DR2");
}

namespace {

// The name of the database a test server URI names.
std::string databaseOf(const std::string& uri)
{
    const size_t slash = uri.find('/', uri.find("://") + 3);
    return uri.substr(slash + 1, uri.find('?', slash) - slash - 1);
}

// On a server, the connection that holds this workstation's reservation of an exam is lost (the server
// ended it, as a restart or a failover does) and another workstation opens the exam meanwhile: the save
// tells the clinician plainly that the exam is open elsewhere and that nothing entered is lost, and saves
// nothing. Once the other workstation has let the exam go, a save goes through.
TEST_F(ExamStore, AnExamTakenByAnotherWorkstationWhileTheServerWasAwayIsToldPlainly)
{
    if (!onOwnServer())
        return;
    StoredExam exam = examOf(7, kDay1, kPlaceholderFlag);
    ASSERT_EQ(ReserveExam(nullptr, &exam, kDay1, 1), 0);
    ASSERT_TRUE(lockedElsewhere(7, kDay1));

    // The server ends the connection holding the exam's lock (a record of the exams file: 113 << 40 | its
    // position, so the lock's upper half is 113 << 8).
    std::string error;
    ASSERT_TRUE(testserver::execute(
        testserver::serverUri(),
        "SELECT pg_terminate_backend(l.pid) FROM pg_locks l JOIN pg_database d ON d.oid = l.database "
        "WHERE l.locktype = 'advisory' AND l.granted AND l.objid <> 0 AND l.classid = " +
            std::to_string(FN_EXAM_DATA << 8) + " AND d.datname = '" + databaseOf(m_server->uri()) + "'",
        error))
        << error;
    // Another workstation opens the exam before this one comes back.
    QDeadlineTimer limit(10000);
    uint16_t other = 0;
    for (uint16_t found = 1; found != 0; QThread::msleep(20)) {
        other = lockElsewhere(7, kDay1, found);
        if (found == 0)
            break;
        PDB_EndSession(other);
        ASSERT_FALSE(limit.hasExpired()) << "the other workstation never got the exam";
    }

    setText(exam.providerId, "DR2");
    {
        testsupport::ScriptedBoxes boxes;
        boxes.answer(platform::BoxAnswer::Ok);
        EXPECT_EQ(SaveExam(nullptr, &exam, kDay1), kDbLockLost);
        ASSERT_EQ(boxes.count(), 1u);
        const std::string text = boxes.last().text.toStdString();
        EXPECT_EQ(text.rfind("This exam is now open on another workstation.", 0), 0u) << text;
        EXPECT_NE(text.find("Nothing you entered is lost"), std::string::npos) << text;
    }
    StoredExam read{};
    ASSERT_EQ(ReadExam(nullptr, 7, kDay1, &read, 0), 0);
    EXPECT_STREQ(read.providerId, "DR1");
    EXPECT_TRUE(read.flags & kPlaceholderFlag);

    PDB_EndSession(other);
    ASSERT_EQ(SaveExam(nullptr, &exam, kDay1), 0);
    ASSERT_EQ(ReadExam(nullptr, 7, kDay1, &read, 0), 0);
    EXPECT_STREQ(read.providerId, "DR2");
}

// On a server that cannot be reached, a read asks whether to retry: Retry makes the call again (here the
// server is back by then), Cancel gives up with no second box.
TEST_F(ExamStore, ACallThatFindsNoServerAsksToRetry)
{
    if (!onOwnServer())
        return;
    using std::chrono::milliseconds;
    pdb::setServerWaitsForTesting({milliseconds(5000), milliseconds(500), milliseconds(1000)});
    const std::string database = databaseOf(m_server->uri());
    std::string error;
    const auto allowConnections = [&](bool allow) {
        return testserver::execute(
            testserver::serverUri(),
            "ALTER DATABASE " + database + " ALLOW_CONNECTIONS " + (allow ? "true" : "false"), error);
    };
    for (const bool retry : {true, false}) {
        SCOPED_TRACE(retry ? "retry" : "cancel");
        // The practice's connections end and no new one is let in.
        ASSERT_TRUE(allowConnections(false)) << error;
        ASSERT_TRUE(testserver::execute(
            testserver::serverUri(),
            "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + database + "'",
            error))
            << error;
        std::vector<platform::MessageBoxRequest> shown;
        platform::setMessageBoxResponder([&](const platform::MessageBoxRequest& r) {
            shown.push_back(r);
            if (!retry)
                return platform::BoxAnswer::Cancel;
            allowConnections(true);
            return platform::BoxAnswer::Retry;
        });
        StoredExam read{};
        EXPECT_EQ(ReadExam(nullptr, 7, kDay1, &read, 0), retry ? kDbNoRecord : kDbNoServer);
        testsupport::installUnexpectedBoxGuard();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].text.toStdString().find("cannot be reached"), std::string::npos)
            << shown[0].text.toStdString();
        EXPECT_EQ(shown[0].buttons, platform::BoxButtons::RetryCancel);
        ASSERT_TRUE(allowConnections(true)) << error;
    }
    pdb::setServerWaitsForTesting({});
}

} // namespace
