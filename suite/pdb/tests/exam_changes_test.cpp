// The server's exam-changed notifications: another program listening on the channel hears every committed
// add, rewrite and delete of a saved exam, with its patient and day, and nothing of a write that was
// refused or rolled back or of a reservation; a listener tells its own process's writes from others';
// a practice made before the notifications gets them when it is opened.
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
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int16_t kExams = 113;
constexpr int16_t kExamKey = 114;
constexpr int kWaitMs = 30000;

std::vector<uint8_t> examRecord(uint32_t patient, uint32_t day, uint8_t flags = 1, uint8_t marker = 0)
{
    std::vector<uint8_t> exam(730, 0);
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
    return {exam.begin() + 2, exam.begin() + 10};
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
        std::vector<uint8_t> found(730);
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
        {"delete the saved exam",
         [&] {
             EXPECT_TRUE(find(file, 1001, 118001));
             return uint16_t(PDB_DeleteCurRec(file));
         },
         PDB_ERR_NONE,
         {"change 1001 118001 other"}},
    };
    // Every notice comes in commit order, so what a step heard is read before the next step writes; the
    // refused and rolled-back steps are followed by one that is heard, which would come after theirs.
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
    // The same exam rewritten by another program (a connection that is not the engine's).
    query("UPDATE f113 SET record = record");
    // The engine's connection lost before COMMIT and made again (the write made again on it): its writes
    // are still this process's.
    ASSERT_TRUE(find(file, 2001, 118000));
    pdb::injectCommitFaultForTesting(pdb::CommitFault::LoseBeforeCommit);
    ASSERT_EQ(PDB_WriteRec(file, examRecord(2001, 118000, 1, 5).data()), 0);
    ASSERT_TRUE(find(file, 2001, 118000));
    ASSERT_EQ(PDB_WriteRec(file, examRecord(2001, 118000, 1, 6).data()), 0);

    const std::vector<pdb::ExamChange> changes = heard.waitFor(4);
    ASSERT_EQ(changes.size(), 4u);
    const bool own[] = {true, false, true, true};
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(changes[i].patient, 2001u);
        EXPECT_EQ(changes[i].day, 118000u);
        EXPECT_EQ(changes[i].ownProcess, own[i]);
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

TEST_F(ExamChanges, PracticeWithoutTheTriggerGetsItWhenOpened)
{
    const std::string count = "SELECT count(*) FROM pg_trigger WHERE tgname = 'f113_exam_changed'";
    ASSERT_EQ(query(count), "1");
    query("DROP TRIGGER f113_exam_changed ON f113");
    ASSERT_EQ(query(count), "0");

    PDB_EndSession(session);
    session = 0;
    // The engine keeps the database it has open; another practice opened in between makes it open this
    // one afresh.
    QTemporaryDir folder;
    std::string error;
    ASSERT_TRUE(pdb::createPracticeDatabase(folder.path().toStdString(), error)) << error;
    const auto reopen = [&] {
        ASSERT_EQ(PDB_InitDataBase(folder.path().toUtf8().constData()), PDB_INIT_READY);
        ASSERT_EQ(PDB_InitDataBase(uri().c_str()), PDB_INIT_READY) << pdb::lastInitError();
    };
    reopen();
    EXPECT_EQ(query(count), "1");

    // Opened again with the trigger in place: nothing is made twice.
    reopen();
    EXPECT_EQ(query(count), "1");
    session = PDB_StartSession(1);
    ASSERT_NE(session, 0);
    file = PDB_OpenFile(session, kExams);
    startListener();
    ASSERT_EQ(PDB_AddRec(file, examRecord(3001, 118000).data()), 0);
    EXPECT_EQ(nextLine(), "change 3001 118000 other");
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
