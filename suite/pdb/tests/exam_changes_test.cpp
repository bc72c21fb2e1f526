// The server's exam-changed notifications: another program listening on the channel hears every add,
// rewrite and delete of a saved exam that an engine committed, with its patient and day, once its commit
// has answered (also when that answer was lost and the commit settled), and nothing of a write that was
// refused or rolled back, of a reservation, or of plain SQL outside the program; what a listener reads when
// it hears has the change; a listener tells its own process's writes from others'; the in-transaction
// trigger of older practices goes when their owner opens them, and each change is told once before and after.
#include "pdb/exam_changes.h"
#include "pdb/pdb.h"
#include "pdb/pdb_testing.h"
#include "pdb/practice_db.h"
#include "pdb/schema.h"
#include "pdb/test_server.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int16_t kExams = pdb::FN_EXAM_DATA;
constexpr int16_t kExamKey = pdb::kExamKey;
constexpr int kWaitMs = 30000;

std::vector<uint8_t> examRecord(uint32_t patient, uint32_t day, uint8_t flags = 1, uint8_t marker = 0)
{
    std::vector<uint8_t> exam(pdb::kExamRecordLength, 0);
    std::memcpy(exam.data() + 2, &patient, 4);
    std::memcpy(exam.data() + 6, &day, 4);
    exam[19] = flags;
    exam[20] = marker;
    return exam;
}

// The exam key's value: the record's patient and day as they are stored.
std::vector<uint8_t> examKey(uint32_t patient, uint32_t day)
{
    const std::vector<uint8_t> exam = examRecord(patient, day);
    return {exam.begin() + 2, exam.begin() + 2 + pdb::kExamKeyLength};
}

// A practice of the real practice files in a database of its own on the tests' server, with one session.
class ExamChanges : public testing::Test
{
protected:
    void SetUp() override
    {
        if (testserver::serverUri().empty())
            GTEST_SKIP() << testserver::kSkipMessage;
        m_server = std::make_unique<testserver::ServerDatabase>();
        ASSERT_FALSE(m_server->uri().empty()) << m_server->error();
        pdb::useFilesForTesting({});
        std::string error;
        ASSERT_TRUE(pdb::createPracticeDatabase(uri(), error)) << error;
        ASSERT_EQ(PDB_InitDataBase(uri().c_str()), PDB_INIT_READY) << pdb::lastInitError();
        session = PDB_StartSession(1);
        ASSERT_NE(session, 0);
        file = PDB_OpenFile(session, kExams);
        ASSERT_NE(file, 0u);
    }
    void TearDown() override
    {
        if (peer.state() != QProcess::NotRunning) {
            peer.write("done\n");
            if (!peer.waitForFinished(5000))
                peer.kill();
            peer.waitForFinished(5000);
        }
        if (session != 0)
            PDB_EndSession(session);
    }

    const std::string& uri() const { return m_server->uri(); }
    uint16_t error() const { return PDB_GetLastErrorNum(session); }

    // Makes the exam of the key current in `handle` (no lock taken in lock mode 0).
    bool find(uint32_t handle, uint32_t patient, uint32_t day)
    {
        std::vector<uint8_t> found(pdb::kExamRecordLength);
        return PDB_FindRec(handle, kExamKey, examKey(patient, day).data(), found.data()) != 0;
    }

    // A statement on a connection of the test's own (not one of the engine's).
    std::string query(const std::string& sql)
    {
        const testserver::Connection c(PQconnectdb(uri().c_str()));
        EXPECT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
        const testserver::Result r(PQexec(c.get(), sql.c_str()));
        const ExecStatusType status = PQresultStatus(r.get());
        EXPECT_TRUE(status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) << PQresultErrorMessage(r.get());
        return status == PGRES_TUPLES_OK && PQntuples(r.get()) > 0 ? PQgetvalue(r.get(), 0, 0) : "";
    }

    // The other program: pdb_test_peer listening on the channel.
    void startListener()
    {
        peer.setProgram(PDB_TEST_PEER);
        peer.setArguments({"listen", QString::fromStdString(uri())});
        peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        peer.start();
        ASSERT_TRUE(peer.waitForStarted(10000));
        ASSERT_EQ(nextLine(), "listening");
    }
    std::string nextLine()
    {
        const QDeadlineTimer deadline(kWaitMs);
        while (!peer.canReadLine()) {
            if (deadline.hasExpired() || !peer.waitForReadyRead(int(deadline.remainingTime())))
                return "<nothing>";
        }
        return peer.readLine().trimmed().toStdString();
    }

    uint16_t session = 0;
    uint32_t file = 0;
    QProcess peer;

private:
    std::unique_ptr<testserver::ServerDatabase> m_server;
};

TEST_F(ExamChanges, AnotherProgramHearsCommittedChangesOnlyAndInOrder)
{
    startListener();
    struct Step
    {
        const char* name;
        std::function<uint16_t()> write;
        uint16_t answer;
        std::vector<std::string> heard;
    };
    const Step steps[] = {
        {"add a saved exam",
         [&] { return uint16_t(PDB_AddRec(file, examRecord(1001, 118000).data())); },
         PDB_ERR_NONE,
         {"change 1001 118000 other"}},
        {"rewrite it in place: one notice for the record before and after",
         [&] {
             EXPECT_TRUE(find(file, 1001, 118000));
             return uint16_t(PDB_WriteRec(file, examRecord(1001, 118000, 1, 7).data()));
         },
         PDB_ERR_NONE,
         {"change 1001 118000 other"}},
        {"move it to another day: both days",
         [&] {
             EXPECT_TRUE(find(file, 1001, 118000));
             return uint16_t(PDB_WriteRec(file, examRecord(1001, 118001).data()));
         },
         PDB_ERR_NONE,
         {"change 1001 118000 other", "change 1001 118001 other"}},
        {"refused: the key is taken",
         [&] { return uint16_t(PDB_AddRec(file, examRecord(1001, 118001).data())); },
         PDB_ERR_DUPLICATE_KEY,
         {}},
        {"a reservation and its release (never saved)",
         [&] {
             EXPECT_EQ(PDB_AddRec(file, examRecord(1002, 118000, 16).data()), 0);
             return uint16_t(PDB_DeleteCurRec(file));
         },
         PDB_ERR_NONE,
         {}},
        {"refused: another session holds the exam",
         [&] {
             const uint16_t other = PDB_StartSession(1);
             EXPECT_EQ(PDB_LKISAM(other, 2), 0);
             const uint32_t held = PDB_OpenFile(other, kExams);
             EXPECT_TRUE(find(held, 1001, 118001));
             EXPECT_TRUE(find(file, 1001, 118001));
             const uint16_t answer = uint16_t(PDB_WriteRec(file, examRecord(1001, 118001, 1, 9).data()));
             PDB_EndSession(other);
             return answer;
         },
         PDB_ERR_LOCKED,
         {}},
        {"the connection lost before COMMIT: rolled back, then written again on a new one, heard once",
         [&] {
             EXPECT_TRUE(find(file, 1001, 118001));
             pdb::injectCommitFaultForTesting(pdb::CommitFault::LoseBeforeCommit);
             return uint16_t(PDB_WriteRec(file, examRecord(1001, 118001, 1, 9).data()));
         },
         PDB_ERR_NONE,
         {"change 1001 118001 other"}},
        {"a rewrite by plain SQL outside the program: not told",
         [&] {
             query("UPDATE f113 SET record = record");
             return uint16_t(PDB_ERR_NONE);
         },
         PDB_ERR_NONE,
         {}},
        {"the answer of a move's commit lost, settled as committed: both days, once",
         [&] {
             EXPECT_TRUE(find(file, 1001, 118001));
             pdb::injectCommitFaultForTesting(pdb::CommitFault::LoseAfterCommitSent);
             return uint16_t(PDB_WriteRec(file, examRecord(1001, 118002).data()));
         },
         PDB_ERR_NONE,
         {"change 1001 118001 other", "change 1001 118002 other"}},
        {"the answer of an add's commit lost, settled as committed: once",
         [&] {
             pdb::injectCommitFaultForTesting(pdb::CommitFault::LoseAfterCommitSent);
             return uint16_t(PDB_AddRec(file, examRecord(1003, 118000).data()));
         },
         PDB_ERR_NONE,
         {"change 1003 118000 other"}},
        {"the answer of a delete's commit lost, settled as committed: once",
         [&] {
             EXPECT_TRUE(find(file, 1003, 118000));
             pdb::injectCommitFaultForTesting(pdb::CommitFault::LoseAfterCommitSent);
             return uint16_t(PDB_DeleteCurRec(file));
         },
         PDB_ERR_NONE,
         {"change 1003 118000 other"}},
        {"a load of records (pdbtool load): each saved exam once, a reservation not",
         [&] {
             std::size_t failed = 0;
             std::string why;
             const std::vector<pdb::RecordToAdd> records = {{kExams, examRecord(1004, 118000)},
                                                            {kExams, examRecord(1005, 118000, 16)},
                                                            {kExams, examRecord(1006, 118000)}};
             EXPECT_TRUE(pdb::addRecords(uri(), records, failed, why)) << why;
             return uint16_t(PDB_ERR_NONE);
         },
         PDB_ERR_NONE,
         {"change 1004 118000 other", "change 1006 118000 other"}},
        {"delete the saved exam",
         [&] {
             EXPECT_TRUE(find(file, 1001, 118002));
             return uint16_t(PDB_DeleteCurRec(file));
         },
         PDB_ERR_NONE,
         {"change 1001 118002 other"}},
    };
    // Every write is told once its commit has answered, before its call returns, so the notices come in
    // the order of the steps; the steps told nothing are followed by one that is heard, which would come
    // after theirs.
    std::vector<std::string> expected;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(step.write(), step.answer) << pdb::lastStorageError(session);
        expected.insert(expected.end(), step.heard.begin(), step.heard.end());
    }
    std::vector<std::string> heard;
    while (heard.size() < expected.size()) {
        const std::string line = nextLine();
        if (line == "<nothing>")
            break;
        heard.push_back(line);
    }
    EXPECT_EQ(heard, expected);
}

// What an in-process listener heard, for the test to wait on.
class HeardChanges
{
public:
    pdb::ExamChangeListener::Handler handler()
    {
        return [this](const pdb::ExamChange& change) {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_changes.push_back(change);
            m_arrived.notify_all();
        };
    }
    // Waits until `count` changes were heard (at most kWaitMs) and returns them all.
    std::vector<pdb::ExamChange> waitFor(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_arrived.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                           [&] { return m_changes.size() >= count; });
        return m_changes;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<pdb::ExamChange> m_changes;
};

TEST_F(ExamChanges, ListenerTellsItsOwnProcessesWritesFromOthers)
{
    HeardChanges heard;
    pdb::ExamChangeListener listener(uri(), heard.handler());
    ASSERT_TRUE(listener.waitUntilListening(kWaitMs));

    ASSERT_EQ(PDB_AddRec(file, examRecord(2001, 118000).data()), 0);
    // Another program's engine adds the exam of patient 2002 on day 1, then moves it to day 2.
    QProcess other;
    other.setProgram(PDB_TEST_PEER);
    other.setArguments({"exams", QString::fromStdString(uri()), "2002", "1"});
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    other.start();
    ASSERT_TRUE(other.waitForFinished(kWaitMs));
    ASSERT_EQ(other.exitCode(), 0);
    EXPECT_EQ(other.readAllStandardOutput().trimmed(), "done");
    // The engine's connection lost before COMMIT and made again (the write made again on it): its writes
    // are still this process's.
    ASSERT_TRUE(find(file, 2001, 118000));
    pdb::injectCommitFaultForTesting(pdb::CommitFault::LoseBeforeCommit);
    ASSERT_EQ(PDB_WriteRec(file, examRecord(2001, 118000, 1, 5).data()), 0);
    ASSERT_TRUE(find(file, 2001, 118000));
    ASSERT_EQ(PDB_WriteRec(file, examRecord(2001, 118000, 1, 6).data()), 0);

    struct Expected
    {
        uint32_t patient;
        uint32_t day;
        bool own;
    };
    const Expected expected[] = {{2001, 118000, true}, {2002, 1, false},     {2002, 1, false},
                                 {2002, 2, false},     {2001, 118000, true}, {2001, 118000, true}};
    const std::vector<pdb::ExamChange> changes = heard.waitFor(std::size(expected));
    ASSERT_EQ(changes.size(), std::size(expected));
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(changes[i].patient, expected[i].patient);
        EXPECT_EQ(changes[i].day, expected[i].day);
        EXPECT_EQ(changes[i].ownProcess, expected[i].own);
    }
}

// A listener that reads the exam as soon as it hears of a change finds the change there: the notice goes
// out only after the write's commit has answered.
TEST_F(ExamChanges, WhatAListenerReadsWhenItHearsHasTheChange)
{
    constexpr uint8_t kWrites = 5;
    const testserver::Connection reader(PQconnectdb(uri().c_str()));
    ASSERT_EQ(PQstatus(reader.get()), CONNECTION_OK) << PQerrorMessage(reader.get());
    std::mutex mutex;
    std::vector<int> markers;
    HeardChanges heard;
    const pdb::ExamChangeListener::Handler count = heard.handler();
    pdb::ExamChangeListener listener(uri(), [&](const pdb::ExamChange& change) {
        // The exam's marker byte as the server has it at this moment.
        const testserver::Result r(PQexec(reader.get(), "SELECT get_byte(record, 20) FROM f113"));
        {
            const std::lock_guard<std::mutex> lock(mutex);
            markers.push_back(PQresultStatus(r.get()) == PGRES_TUPLES_OK && PQntuples(r.get()) == 1
                                  ? std::atoi(PQgetvalue(r.get(), 0, 0))
                                  : -1);
        }
        count(change);
    });
    ASSERT_TRUE(listener.waitUntilListening(kWaitMs));

    ASSERT_EQ(PDB_AddRec(file, examRecord(4001, 118000, 1, 0).data()), 0);
    for (uint8_t marker = 1; marker <= kWrites; ++marker) {
        ASSERT_TRUE(find(file, 4001, 118000));
        ASSERT_EQ(PDB_WriteRec(file, examRecord(4001, 118000, 1, marker).data()), 0);
    }
    ASSERT_EQ(heard.waitFor(kWrites + 1).size(), kWrites + 1u);
    const std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(markers.size(), kWrites + 1u);
    for (std::size_t i = 0; i < markers.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(markers[i], int(i)) << "the notice of write " << i << " came before its write was there";
    }
}

// The server ends the listener's connection: the listener connects again by itself and hears what is
// committed from then on.
TEST_F(ExamChanges, ListenerConnectsAgainWhenItsConnectionIsLost)
{
    HeardChanges heard;
    pdb::ExamChangeListener listener(uri(), heard.handler());
    ASSERT_TRUE(listener.waitUntilListening(kWaitMs));
    const std::string listening =
        "SELECT pid FROM pg_stat_activity WHERE datname = current_database() AND query = 'LISTEN "
        "pellara_exam_changed'";
    const std::string first = query(listening);
    ASSERT_FALSE(first.empty());
    query("SELECT pg_terminate_backend(" + first + ")");

    const QDeadlineTimer deadline(kWaitMs);
    std::string again;
    while ((again.empty() || again == first) && !deadline.hasExpired()) {
        QThread::msleep(20);
        again = query(listening);
    }
    ASSERT_FALSE(again.empty());
    ASSERT_NE(again, first);
    ASSERT_EQ(PDB_AddRec(file, examRecord(2002, 118000).data()), 0);
    const std::vector<pdb::ExamChange> changes = heard.waitFor(1);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].patient, 2002u);
    EXPECT_TRUE(changes[0].ownProcess);
}

// The trigger that practices made by older engines carry on their exams table: a NOTIFY of each saved
// exam written, inside the writing transaction.
constexpr const char* kOldTrigger = R"(
CREATE FUNCTION pdb_exam_changed() RETURNS trigger LANGUAGE plpgsql AS $body$
DECLARE r bytea;
BEGIN
  FOREACH r IN ARRAY CASE TG_OP WHEN 'INSERT' THEN ARRAY[NEW.record] WHEN 'DELETE' THEN ARRAY[OLD.record]
                     ELSE ARRAY[OLD.record, NEW.record] END LOOP
    IF length(r) > 19 AND get_byte(r, 19) & 16 = 0 THEN
      PERFORM pg_notify('pellara_exam_changed',
        (get_byte(r, 2) + 256 * get_byte(r, 3) + 65536 * get_byte(r, 4) + 16777216::bigint * get_byte(r, 5))::text
        || ' ' ||
        (get_byte(r, 6) + 256 * get_byte(r, 7) + 65536 * get_byte(r, 8) + 16777216::bigint * get_byte(r, 9))::text);
    END IF;
  END LOOP;
  RETURN NULL;
END
$body$;
CREATE TRIGGER f113_exam_changed AFTER INSERT OR UPDATE OR DELETE ON f113 FOR EACH ROW
  EXECUTE FUNCTION pdb_exam_changed();
)";

// A role of the practice's own (the rights pdb::grantPracticeRole gives) that the engine takes on through
// its URI, as a workstation's login role would be: it does not own the tables. Dropped with its rights.
class PracticeRole
{
public:
    explicit PracticeRole(const std::string& uri)
        : m_name("exam_changes_" + std::to_string(::getpid())), m_practice(uri)
    {
        std::string error;
        m_made = testserver::execute(testserver::serverUri(), "CREATE ROLE " + m_name + " NOLOGIN", error);
        EXPECT_TRUE(m_made) << error;
        EXPECT_TRUE(pdb::grantPracticeRole(uri, m_name, error)) << error;
    }
    ~PracticeRole()
    {
        std::string error;
        if (!m_made)
            return;
        EXPECT_TRUE(testserver::execute(m_practice, "DROP OWNED BY " + m_name, error)) << error;
        EXPECT_TRUE(testserver::execute(testserver::serverUri(), "DROP ROLE " + m_name, error)) << error;
    }
    PracticeRole(const PracticeRole&) = delete;
    PracticeRole& operator=(const PracticeRole&) = delete;

    // The practice's URI with the engine's connections in this role.
    std::string uri() const
    {
        return m_practice + (m_practice.find('?') == std::string::npos ? "?" : "&") + "options=-c%20role%3D" +
               m_name;
    }

private:
    std::string m_name;
    std::string m_practice;
    bool m_made = false;
};

TEST_F(ExamChanges, OlderPracticesTriggerGoesWhenItsOwnerOpensItAndTellsOnceUntilThen)
{
    const std::string count = "SELECT count(*) FROM pg_trigger WHERE tgname = 'f113_exam_changed'";
    const std::string functions = "SELECT count(*) FROM pg_proc WHERE proname = 'pdb_exam_changed'";
    ASSERT_EQ(query(count), "0") << "a new practice has no such trigger";
    query(kOldTrigger);
    ASSERT_EQ(query(count), "1");
    PracticeRole role(uri());

    PDB_EndSession(session);
    session = 0;
    // The engine keeps the database it has open; another practice opened in between makes it open the
    // next one afresh.
    QTemporaryDir folder;
    std::string error;
    ASSERT_TRUE(pdb::createPracticeDatabase(folder.path().toStdString(), error)) << error;
    startListener();
    const auto open = [&](const std::string& path) {
        ASSERT_EQ(PDB_InitDataBase(folder.path().toUtf8().constData()), PDB_INIT_READY);
        ASSERT_EQ(PDB_InitDataBase(path.c_str()), PDB_INIT_READY) << pdb::lastInitError();
    };
    const auto add = [&](uint32_t patient) {
        const uint16_t opened = PDB_StartSession(1);
        ASSERT_NE(opened, 0);
        const uint32_t exams = PDB_OpenFile(opened, kExams);
        ASSERT_NE(exams, 0u);
        EXPECT_EQ(PDB_AddRec(exams, examRecord(patient, 118000).data()), 0) << pdb::lastStorageError(opened);
        PDB_EndSession(opened);
    };

    // A role that may not remove the trigger leaves it: the trigger tells, the engine adds nothing.
    open(role.uri());
    add(3001);
    EXPECT_EQ(query(count), "1");
    open(role.uri());
    add(3002);
    // The owner removes it (and its function): from then on the engine tells.
    open(uri());
    add(3003);
    EXPECT_EQ(query(count), "0");
    EXPECT_EQ(query(functions), "0");
    open(role.uri());
    add(3004);
    // An older engine puts it back; a role's engine opens the practice with it, then the owner removes it
    // while that engine keeps the practice open: the engine tells from its next write on.
    query(kOldTrigger);
    open(role.uri());
    add(3005);
    query("DROP TRIGGER f113_exam_changed ON f113; DROP FUNCTION pdb_exam_changed()");
    add(3006);
    add(3007);
    for (const char* heard :
         {"change 3001 118000 other", "change 3002 118000 other", "change 3003 118000 other",
          "change 3004 118000 other", "change 3005 118000 other", "change 3006 118000 other",
          "change 3007 118000 other"})
        EXPECT_EQ(nextLine(), heard);
    ASSERT_EQ(PDB_InitDataBase(folder.path().toUtf8().constData()), PDB_INIT_READY);
}

TEST(ExamChangePayload, ReadsTwoDecimalNumbersSeparatedByOneBlank)
{
    struct Case
    {
        const char* payload;
        bool read;
        uint32_t patient;
        uint32_t day;
    };
    const Case cases[] = {
        {"1001 118000", true, 1001, 118000},
        {"0 0", true, 0, 0},
        {"4294967295 1", true, 4294967295u, 1},
        {"4294967296 1", false, 0, 0},
        {"", false, 0, 0},
        {"1001", false, 0, 0},
        {"1001 ", false, 0, 0},
        {" 1 2", false, 0, 0},
        {"1  2", false, 0, 0},
        {"1 2 3", false, 0, 0},
        {"-1 2", false, 0, 0},
        {"1 2x", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        pdb::ExamChange change{7, 7, false};
        EXPECT_EQ(pdb::parseExamChangePayload(c.payload, change), c.read);
        EXPECT_EQ(change.patient, c.read ? c.patient : 7u);
        EXPECT_EQ(change.day, c.read ? c.day : 7u);
    }
    pdb::ExamChange change;
    EXPECT_FALSE(pdb::parseExamChangePayload(nullptr, change));
}

} // namespace
