// A practice on a primary server with a streaming standby (scripts/test-postgres.sh start --standby): writer
// processes save exams and notes through the engine while the primary is killed with SIGKILL and the
// standby promoted. Afterwards the new primary is checked against every answer the writers were given: an
// acknowledged write is there exactly once, a write answered as not written is not, the audit trail's chain
// verifies, every writer went on on the new primary, and a lock held across the failover is either held
// again or reported lost, never shared. With asynchronous replication, and the standby held back for a
// moment before the primary dies, the acknowledged commits it never received are lost: the run shows which.
#include "failover_peer.h"
#include "fixture_files.h"
#include "pdb/audit.h"
#include "pdb/pdb.h"
#include "pdb/pdb_testing.h"
#include "pdb/practice_db.h"
#include "pdb/schema.h"
#include "pdb/test_server.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

long long monotonicMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// Runs scripts/test-postgres.sh with `arguments`; its standard output, or nullopt when it failed.
std::optional<std::string> testPostgres(const QStringList& arguments)
{
    QProcess script;
    script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    script.start(PELLARA_TEST_POSTGRES, arguments);
    if (!script.waitForFinished(180000) || script.exitStatus() != QProcess::NormalExit ||
        script.exitCode() != 0)
        return std::nullopt;
    return script.readAllStandardOutput().trimmed().toStdString();
}

// A primary and its standby on loopback (or the primary alone, without a mode), stopped and removed with
// the object. Sets PGPASSFILE for this process and the writers it starts (restored afterwards).
class ServerPair
{
public:
    explicit ServerPair(const char* mode)
    {
        const auto folder =
            testPostgres(mode ? QStringList{"start", "--standby", mode} : QStringList{"start"});
        if (!folder)
            return;
        m_folder = *folder;
        QFile env(QString::fromStdString(m_folder + "/env"));
        if (!env.open(QIODevice::ReadOnly))
            return;
        for (const QByteArray& line : env.readAll().split('\n')) {
            const QByteArray assignment = line.mid(line.indexOf(' ') + 1);
            const QByteArray name = assignment.left(assignment.indexOf('='));
            QByteArray value = assignment.mid(assignment.indexOf('=') + 1);
            if (value.startsWith('\'') && value.endsWith('\''))
                value = value.mid(1, value.size() - 2);
            m_env[name.toStdString()] = value.toStdString();
        }
        const char* before = std::getenv("PGPASSFILE");
        m_passFileBefore = before ? std::optional<std::string>(before) : std::nullopt;
        ::setenv("PGPASSFILE", m_env["PGPASSFILE"].c_str(), 1);
    }
    ~ServerPair()
    {
        if (m_folder.empty())
            return;
        testPostgres({"stop", QString::fromStdString(m_folder)});
        if (m_passFileBefore)
            ::setenv("PGPASSFILE", m_passFileBefore->c_str(), 1);
        else
            ::unsetenv("PGPASSFILE");
    }
    ServerPair(const ServerPair&) = delete;
    ServerPair& operator=(const ServerPair&) = delete;

    bool started() const { return !m_folder.empty() && !uri().empty(); }
    // Both servers, whichever accepts writes; and each alone.
    std::string uri() const { return value("PELLARA_TEST_PG_URI"); }
    std::string primaryUri() const { return value("PELLARA_TEST_PG_PRIMARY_URI"); }
    std::string standbyUri() const { return value("PELLARA_TEST_PG_STANDBY_URI"); }
    bool run(const char* command) const
    {
        return testPostgres({command, QString::fromStdString(m_folder)}).has_value();
    }

private:
    std::string value(const char* name) const
    {
        const auto it = m_env.find(name);
        return it == m_env.end() ? std::string() : it->second;
    }

    std::string m_folder;
    std::map<std::string, std::string> m_env;
    std::optional<std::string> m_passFileBefore;
};

// The practice's server processes: those of the engine's connections to `database`.
std::vector<pid_t> engineProcesses(const std::string& adminUri, const std::string& database)
{
    std::vector<pid_t> pids;
    const testserver::Connection c(PQconnectdb(adminUri.c_str()));
    const testserver::Result r(PQexec(c.get(), ("SELECT pid FROM pg_stat_activity WHERE datname = '" +
                                                database + "' AND application_name = 'pellara'")
                                                   .c_str()));
    for (int i = 0; PQresultStatus(r.get()) == PGRES_TUPLES_OK && i < PQntuples(r.get()); ++i)
        pids.push_back(pid_t(std::atoi(PQgetvalue(r.get(), i, 0))));
    return pids;
}

// How many server processes of `database` are in a call that waits: for a synchronous standby to confirm
// its commit, or for a lock (held by a commit that waits so).
int waitingForStandby(const std::string& adminUri, const std::string& database)
{
    const testserver::Connection c(PQconnectdb(adminUri.c_str()));
    const testserver::Result r(
        PQexec(c.get(), ("SELECT count(*) FROM pg_stat_activity WHERE datname = '" + database +
                         "' AND state = 'active' AND (wait_event = 'SyncRep' OR wait_event_type = 'Lock')")
                            .c_str()));
    return PQresultStatus(r.get()) == PGRES_TUPLES_OK && PQntuples(r.get()) == 1
               ? std::atoi(PQgetvalue(r.get(), 0, 0))
               : -1;
}

// A peer process (pdb_test_peer) with its output read line by line.
class Peer
{
public:
    Peer(const QStringList& arguments)
    {
        m_process.setProgram(PDB_TEST_PEER);
        m_process.setArguments(arguments);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        m_process.waitForStarted(10000);
    }
    ~Peer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // One command of a holder and its answer ("ok", "failed N"; empty when none came).
    std::string command(const std::string& line)
    {
        m_process.write((line + "\n").c_str());
        for (QDeadlineTimer limit(60000); !m_process.canReadLine();) {
            if (limit.hasExpired() || !m_process.waitForReadyRead(int(limit.remainingTime())))
                return {};
        }
        return m_process.readLine().trimmed().toStdString();
    }
    // Keeps the lines the peer has printed so far (waiting up to `ms` for more).
    void collect(int ms)
    {
        m_process.waitForReadyRead(ms);
        while (m_process.canReadLine())
            m_lines.push_back(m_process.readLine().trimmed().toStdString());
    }
    // Ends the peer's input, waits for it to finish and keeps every line it printed.
    bool finish()
    {
        m_process.closeWriteChannel();
        const bool done = m_process.waitForFinished(120000);
        for (const QByteArray& line : m_process.readAllStandardOutput().split('\n')) {
            if (!line.trimmed().isEmpty())
                m_lines.push_back(line.trimmed().toStdString());
        }
        return done && m_process.exitCode() == 0;
    }
    const std::vector<std::string>& lines() const { return m_lines; }

private:
    QProcess m_process;
    std::vector<std::string> m_lines;
};

// One answer of a writer: when it came, what, n, the engine's answer.
struct Answer
{
    long long at = 0;
    std::string what;
    uint32_t n = 0;
    unsigned result = 0;
};

std::vector<Answer> answersOf(const std::vector<std::string>& lines)
{
    std::vector<Answer> answers;
    for (const std::string& line : lines) {
        std::istringstream in(line);
        Answer a;
        if (in >> a.at >> a.what >> a.n >> a.result)
            answers.push_back(a);
    }
    return answers;
}

// What the new primary holds of one writer: its notes by day, and the audit trail's entries of its exam's
// rewrites and of its notes' adds, by n.
struct Stored
{
    std::map<uint32_t, std::string> notes;
    std::map<uint32_t, int> examEntries;
    std::map<uint32_t, int> noteEntries;
    uint32_t examCounter = 0;
};

struct Case
{
    const char* name;
    const char* replication; // "sync" or "async"
    bool holdReplication;    // the standby stops receiving for a moment before the primary dies
};

class Failover : public testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        if (testserver::serverUri().empty())
            GTEST_SKIP() << testserver::kSkipMessage;
        pdb::useFilesForTesting({});
    }
    void TearDown() override
    {
        if (m_session)
            PDB_EndSession(m_session);
    }

    // Reads what the practice at `uri` holds of `writer`, through the engine of this process.
    Stored storedOf(uint32_t writer, const std::vector<pdb::AuditEntry>& trail)
    {
        Stored out;
        const uint32_t patient = failover::patientOf(writer);
        const uint32_t notes = PDB_OpenFile(m_session, pdb::FN_NOTE_DATA);
        std::vector<uint8_t> fixed(pdb::kNoteFixedLength);
        uint8_t prefix[9] = {pdb::kNoteClinical}; // the note key: type, patient, day
        std::memcpy(prefix + 1, &patient, 4);
        const uint32_t set = PDB_StartSet(notes, pdb::kNoteKey, 0, prefix, fixed.data(), 5);
        for (int more = set != 0 && PDB_GetLastErrorNum(m_session) == 0; more;
             more = PDB_NextRecInSet(set, fixed.data())) {
            std::vector<uint8_t> whole(size_t(PDB_GetVarRecLength(notes)));
            PDB_ReadEntireVarRec(notes, whole.data());
            uint32_t day = 0;
            std::memcpy(&day, whole.data() + 6, 4);
            out.notes[day] = reinterpret_cast<const char*>(whole.data() + pdb::kNoteHeaderLength);
        }
        PDB_EndSet(set);
        PDB_CloseFile(notes);
        const uint32_t exams = PDB_OpenFile(m_session, pdb::FN_EXAM_DATA);
        std::vector<uint8_t> exam(failover::kExamLength);
        const auto key = failover::examKey(patient);
        if (PDB_FindRec(exams, pdb::kExamKey, key.data(), exam.data()))
            std::memcpy(&out.examCounter, exam.data() + failover::kExamCounterOffset, 4);
        PDB_CloseFile(exams);

        // The entries whose record after the write is the writer's exam with counter n, or its note n.
        std::map<std::string, uint32_t> examOf;
        std::map<std::string, uint32_t> noteOf;
        for (uint32_t n = 1; n <= m_highest[writer]; ++n) {
            const auto e = failover::examRecord(patient, n);
            examOf[pdb::hexOf(pdb::sha256(e.data(), e.size()))] = n;
            const auto note = failover::noteRecord(patient, n, failover::noteText(writer, n));
            noteOf[pdb::hexOf(pdb::sha256(note.data(), note.size()))] = n;
        }
        for (const pdb::AuditEntry& entry : trail) {
            if (entry.patient != patient || !entry.hasAfter())
                continue;
            const std::string after = pdb::hexOf(entry.afterHash);
            if (entry.file == pdb::FN_EXAM_DATA && examOf.count(after))
                ++out.examEntries[examOf[after]];
            if (entry.file == pdb::FN_NOTE_DATA && noteOf.count(after))
                ++out.noteEntries[noteOf[after]];
        }
        return out;
    }

    uint16_t m_session = 0;
    std::map<uint32_t, uint32_t> m_highest; // per writer, the highest n it was answered for
};

constexpr uint32_t kWriters = 4;
// The exams the lock holders take: one held again after the failover, one taken meanwhile by another.
constexpr uint32_t kHeldAgain = 7101;
constexpr uint32_t kTakenMeanwhile = 7102;

TEST_P(Failover, WritersGoOnOnTheNewPrimaryAndEveryAnswerHolds)
{
    const Case& c = GetParam();
    ServerPair pair(c.replication);
    ASSERT_TRUE(pair.started()) << "scripts/test-postgres.sh start --standby " << c.replication << " failed";
    const std::string uri = testserver::withDatabase(pair.uri(), "practice");
    std::string error;
    ASSERT_TRUE(testserver::execute(pair.uri(), "CREATE DATABASE practice", error)) << error;
    ASSERT_TRUE(pdb::createPracticeDatabase(uri, error)) << error;
    ASSERT_EQ(PDB_InitDataBase(uri.c_str()), PDB_INIT_READY) << pdb::lastInitError();
    m_session = PDB_StartSession(1);
    ASSERT_NE(m_session, 0);
    {
        const uint32_t exams = PDB_OpenFile(m_session, pdb::FN_EXAM_DATA);
        for (const uint32_t patient : {kHeldAgain, kTakenMeanwhile}) {
            const auto exam = failover::examRecord(patient, 0);
            ASSERT_EQ(PDB_AddRec(exams, exam.data()), 0);
        }
        PDB_CloseFile(exams);
    }

    std::vector<std::unique_ptr<Peer>> writers;
    for (uint32_t w = 1; w <= kWriters; ++w)
        writers.push_back(
            std::make_unique<Peer>(QStringList{"writer", QString::fromStdString(uri), QString::number(w)}));
    Peer holderA({"holder", QString::fromStdString(uri)});
    Peer holderB({"holder", QString::fromStdString(uri)});
    Peer taker({"holder", QString::fromStdString(uri)});
    ASSERT_EQ(holderA.command("lock " + std::to_string(kHeldAgain)), "ok");
    ASSERT_EQ(holderB.command("lock " + std::to_string(kTakenMeanwhile)), "ok");
    // Whether every writer has had `count` writes acknowledged after `since` (monotonic ms), waiting up to
    // a minute for it: the writers are processes of their own, which a busy machine may start late.
    const auto acknowledgedSince = [&](long long since, std::ptrdiff_t count) {
        for (QDeadlineTimer limit(60000); !limit.hasExpired();) {
            bool all = true;
            for (auto& peer : writers) {
                peer->collect(10);
                const std::vector<Answer> so = answersOf(peer->lines());
                all = all && std::count_if(so.begin(), so.end(), [&](const Answer& a) {
                                 return a.result == PDB_ERR_NONE && a.at > since;
                             }) >= count;
            }
            if (all)
                return true;
        }
        return false;
    };
    // The writers save for a while on the primary.
    ASSERT_TRUE(acknowledgedSince(0, 20)) << "the writers did not get to save on the primary";

    long long heldAt = 0;
    if (c.holdReplication) {
        heldAt = monotonicMs();
        ASSERT_TRUE(pair.run("hold-replication"));
        const long long held = monotonicMs();
        if (std::string(c.replication) == "sync") {
            // Every writer's call waits for the standby, its own commit or one before it. Not longer
            // than the engine's answer wait (40 s): past it the engine would end a waiting commit, which
            // the primary then keeps without its standby.
            bool waiting = false;
            for (QDeadlineTimer limit(30000); !waiting && !limit.hasExpired();
                 std::this_thread::sleep_for(std::chrono::milliseconds(20)))
                waiting = waitingForStandby(pair.primaryUri(), "practice") >= int(kWriters);
            ASSERT_TRUE(waiting) << "the writers' commits did not wait for the held standby";
        } else {
            // Every writer has commits acknowledged that the standby never received.
            ASSERT_TRUE(acknowledgedSince(held, 1))
                << "not every writer saved while the standby was held back";
        }
    }
    const long long killedAt = monotonicMs();
    ASSERT_TRUE(pair.run("kill-primary"));
    ASSERT_TRUE(pair.run("promote"));
    const long long promotedAt = monotonicMs();

    // The locks: the taker takes the second exam before its holder comes back, so that holder is told it
    // lost it (and then that the taker holds it); the first holder holds its exam again.
    EXPECT_EQ(taker.command("lock " + std::to_string(kTakenMeanwhile)), "ok");
    EXPECT_EQ(holderB.command("rewrite " + std::to_string(kTakenMeanwhile) + " 1"), "failed 43");
    EXPECT_EQ(holderB.command("rewrite " + std::to_string(kTakenMeanwhile) + " 2"), "failed 42");
    EXPECT_EQ(holderA.command("rewrite " + std::to_string(kHeldAgain) + " 1"), "ok");
    EXPECT_EQ(taker.command("lock " + std::to_string(kHeldAgain)), "failed 42");

    // The writers go on on the new primary for a while: until each has saved for half a second there.
    for (QDeadlineTimer limit(60000); !limit.hasExpired();) {
        bool all = true;
        for (auto& peer : writers) {
            peer->collect(10);
            const std::vector<Answer> so = answersOf(peer->lines());
            all = all && !so.empty() && so.back().at > promotedAt + 500;
        }
        if (all)
            break;
    }
    std::map<uint32_t, std::vector<Answer>> answers;
    for (uint32_t w = 1; w <= kWriters; ++w) {
        Peer& peer = *writers[w - 1];
        EXPECT_TRUE(peer.finish()) << "writer " << w << " did not end as asked";
        EXPECT_EQ(peer.lines().empty() ? "" : peer.lines().back(), "end");
        answers[w] = answersOf(peer.lines());
        for (const Answer& a : answers[w])
            m_highest[w] = std::max(m_highest[w], a.n);
    }

    std::vector<pdb::AuditEntry> trail;
    ASSERT_TRUE(pdb::readAuditTrail(uri, trail, error)) << error;
    const std::vector<std::string> problems = pdb::verifyAuditTrail(uri);
    EXPECT_TRUE(problems.empty()) << problems.front();

    // Acknowledged writes missing from the new primary, and any answer the new primary contradicts.
    int lost = 0;
    int acknowledged = 0;
    for (uint32_t w = 1; w <= kWriters; ++w) {
        SCOPED_TRACE("writer " + std::to_string(w));
        const Stored stored = storedOf(w, trail);
        bool wentOn = false;
        bool answeredAcross = false; // a call made before the primary died, answered after it
        uint32_t lastExamWritten = 0;
        long long before = 0;
        for (const Answer& a : answers[w]) {
            if (before < killedAt && a.at > killedAt)
                answeredAcross = true;
            before = a.at;
            const bool isNote = a.what == "note";
            const int entries = (isNote ? stored.noteEntries : stored.examEntries).count(a.n)
                                    ? (isNote ? stored.noteEntries : stored.examEntries).at(a.n)
                                    : 0;
            const bool there = isNote ? stored.notes.count(a.n) > 0 : entries > 0;
            if (isNote && there) {
                EXPECT_EQ(stored.notes.at(a.n), failover::noteText(w, a.n));
            }
            // Never two copies of one write, whatever the answer.
            EXPECT_LE(entries, 1) << a.what << " " << a.n;
            if (isNote) {
                EXPECT_EQ(entries, there ? 1 : 0) << "note " << a.n << ": its audit entry";
            }
            if (!isNote && entries == 1)
                lastExamWritten = std::max(lastExamWritten, a.n);
            switch (a.result) {
            case PDB_ERR_NONE:
                ++acknowledged;
                if (a.at > promotedAt)
                    wentOn = true;
                if (!there) {
                    ++lost;
                    // Only a commit acknowledged while the standby was held back may be missing.
                    EXPECT_TRUE(std::string(c.replication) == "async" && c.holdReplication &&
                                a.at >= heldAt && a.at <= promotedAt)
                        << a.what << " " << a.n << " was acknowledged at " << a.at << " and is not stored";
                }
                break;
            case PDB_ERR_OUTCOME_UNKNOWN: // either is true
                break;
            case PDB_ERR_NO_SERVER:
                EXPECT_FALSE(there) << a.what << " " << a.n << " answered not written and is stored";
                break;
            default:
                ADD_FAILURE() << a.what << " " << a.n << " answered " << a.result;
            }
        }
        EXPECT_TRUE(wentOn) << "no write acknowledged after the promotion (killed at " << killedAt
                            << ", promoted at " << promotedAt << ", last answer at "
                            << (answers[w].empty() ? 0 : answers[w].back().at) << ")";
        // A synchronous primary whose standby is held back acknowledges nothing: every writer was waiting
        // for a commit when it died.
        if (c.holdReplication && std::string(c.replication) == "sync") {
            EXPECT_TRUE(answeredAcross) << "no write was under way when the primary died";
        }
        EXPECT_EQ(stored.examCounter, lastExamWritten) << "the exam holds the last rewrite that committed";
    }
    EXPECT_GT(acknowledged, 0);
    if (std::string(c.replication) == "sync") {
        EXPECT_EQ(lost, 0);
    } else {
        // What asynchronous replication loses: the commits acknowledged after the standby last received.
        EXPECT_GT(lost, 0) << "the standby was held back, so the primary acknowledged commits it never had";
        std::printf("asynchronous replication: %d of %d acknowledged writes lost with the primary\n", lost,
                    acknowledged);
    }
    EXPECT_LT(killedAt, promotedAt);
}

INSTANTIATE_TEST_SUITE_P(Runs, Failover,
                         testing::Values(Case{"Synchronous", "sync", false},
                                         Case{"SynchronousWithCommitsInFlight", "sync", true},
                                         Case{"AsynchronousLosesWhatTheStandbyLacked", "async", true}),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

namespace {

// The engine's waits, made short for a test, and as they were afterwards.
class ShortWaits
{
public:
    explicit ShortWaits(const pdb::ServerWaits& waits) { pdb::setServerWaitsForTesting(waits); }
    ~ShortWaits() { pdb::setServerWaitsForTesting(pdb::ServerWaits{}); }
};

// A server that stops answering (every process of it stopped: the kernel still takes connections), then one
// whose practice connections' server processes stop while the server goes on: every call ends within the
// waits (short ones here), answering 28 (no server) or, for a write sent and never answered, 25 (outcome
// unknown). Once the server answers again so does the engine, and what it answered holds.
TEST(ServerThatStopsAnswering, EveryCallEndsWithinTheWaitsAndItsAnswerHolds)
{
    if (testserver::serverUri().empty())
        GTEST_SKIP() << testserver::kSkipMessage;
    using std::chrono::milliseconds;
    const pdb::ServerWaits waits{milliseconds(2000), milliseconds(3000), milliseconds(1000)};
    const ShortWaits shortWaits(waits);
    // One call's bound: an answer wait, the reconnect wait and the connection attempt under way at its end
    // (connect_timeout, 2 s here), and the settle wait; with room for a busy machine.
    const auto bound =
        waits.answer + waits.reconnect + milliseconds(2000) + waits.settle + milliseconds(10000);
    fixture::install();
    ServerPair server(nullptr);
    ASSERT_TRUE(server.started()) << "scripts/test-postgres.sh start failed";
    std::string error;
    ASSERT_TRUE(testserver::execute(server.uri(), "CREATE DATABASE practice", error)) << error;
    const std::string uri = testserver::withDatabase(server.uri(), "practice") + "?connect_timeout=2";
    ASSERT_TRUE(pdb::createPracticeDatabase(uri, error)) << error;
    ASSERT_EQ(PDB_InitDataBase(uri.c_str()), PDB_INIT_READY) << pdb::lastInitError();
    const uint16_t session = PDB_StartSession(1);
    ASSERT_NE(session, 0);
    const uint32_t items = PDB_OpenFile(session, fixture::kItems);
    const auto itemOf = [](const char* payload) {
        return fixture::itemRecord(fixture::Item{1, 1, 0, 0, 0, "", payload});
    };
    ASSERT_EQ(PDB_AddRec(items, itemOf("first").data()), 0);
    uint32_t patient = 1;
    fixture::ItemRecord found{};
    const auto payload = [&]() -> std::string {
        if (!PDB_FindRec(items, fixture::kPatientKey, &patient, found.data()))
            return "error " + std::to_string(PDB_GetLastErrorNum(session));
        return fixture::readItem(found.data()).payload;
    };
    const auto timed = [&](const std::function<void()>& call) {
        const auto start = std::chrono::steady_clock::now();
        call();
        const auto took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
        std::printf("the call ended after %lld ms\n", static_cast<long long>(took.count()));
        return took;
    };

    // The whole server stops: a read and a write each give up with 28, nothing written.
    ASSERT_TRUE(server.run("freeze"));
    EXPECT_LE(timed([&] { EXPECT_EQ(payload(), "error 28"); }), bound);
    EXPECT_LE(timed([&] { EXPECT_EQ(PDB_WriteRec(items, itemOf("lost").data()), PDB_ERR_NO_SERVER); }),
              bound);
    ASSERT_TRUE(server.run("thaw"));
    EXPECT_EQ(payload(), "first");
    EXPECT_EQ(PDB_WriteRec(items, itemOf("second").data()), 0) << pdb::lastStorageError(session);

    // Only the practice's server processes stop: the rewrite is sent and never answered.
    const std::vector<pid_t> stopped = engineProcesses(server.uri(), "practice");
    ASSERT_FALSE(stopped.empty());
    for (const pid_t pid : stopped)
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    EXPECT_LE(timed([&] { EXPECT_EQ(PDB_WriteRec(items, itemOf("third").data()), PDB_ERR_OUTCOME_UNKNOWN); }),
              bound);
    for (const pid_t pid : stopped)
        ::kill(pid, SIGCONT);
    // Either is true after 25. The engine ended the storage's old server process, which goes once it runs
    // again (the session's lock connection stays).
    for (QDeadlineTimer gone(30000); !gone.hasExpired(); std::this_thread::sleep_for(milliseconds(50))) {
        const std::vector<pid_t> now = engineProcesses(server.uri(), "practice");
        if (std::any_of(stopped.begin(), stopped.end(),
                        [&](pid_t p) { return std::find(now.begin(), now.end(), p) == now.end(); }))
            break;
    }
    const std::string after = payload();
    EXPECT_TRUE(after == "second" || after == "third") << after;
    EXPECT_EQ(PDB_WriteRec(items, itemOf("fourth").data()), 0) << pdb::lastStorageError(session);
    EXPECT_EQ(payload(), "fourth");
    PDB_EndSession(session);
    pdb::useFilesForTesting({});
}

// A synchronous primary whose standby stops receiving acknowledges no commit. A save waits the answer
// wait; then the engine ends the server process that waits, and PostgreSQL keeps the commit it had made on
// the primary: the save answers 0 and is there, on the primary alone until the standby catches up.
TEST(SynchronousStandbyGone, ASaveWaitsTheAnswerWaitAndIsSettledOnThePrimary)
{
    if (testserver::serverUri().empty())
        GTEST_SKIP() << testserver::kSkipMessage;
    using std::chrono::milliseconds;
    const ShortWaits shortWaits({milliseconds(2000), milliseconds(3000), milliseconds(3000)});
    fixture::install();
    ServerPair pair("sync");
    ASSERT_TRUE(pair.started()) << "scripts/test-postgres.sh start --standby sync failed";
    std::string error;
    ASSERT_TRUE(testserver::execute(pair.uri(), "CREATE DATABASE practice", error)) << error;
    const std::string uri = testserver::withDatabase(pair.uri(), "practice");
    ASSERT_TRUE(pdb::createPracticeDatabase(uri, error)) << error;
    ASSERT_EQ(PDB_InitDataBase(uri.c_str()), PDB_INIT_READY) << pdb::lastInitError();
    const uint16_t session = PDB_StartSession(1);
    const uint32_t items = PDB_OpenFile(session, fixture::kItems);
    const auto itemOf = [](const char* payload) {
        return fixture::itemRecord(fixture::Item{1, 1, 0, 0, 0, "", payload});
    };
    ASSERT_EQ(PDB_AddRec(items, itemOf("first").data()), 0);

    ASSERT_TRUE(pair.run("hold-replication"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(PDB_WriteRec(items, itemOf("second").data()), 0) << pdb::lastStorageError(session);
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(2000)) << "the save did not wait";
    uint32_t patient = 1;
    fixture::ItemRecord found{};
    ASSERT_TRUE(PDB_FindRec(items, fixture::kPatientKey, &patient, found.data()));
    EXPECT_EQ(fixture::readItem(found.data()).payload, "second");
    ASSERT_TRUE(pair.run("release-replication"));
    PDB_EndSession(session);
    pdb::useFilesForTesting({});
}

} // namespace
