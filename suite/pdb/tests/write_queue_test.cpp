// The writers' queue of a data folder, across real processes: writers that wait for the database take
// their turns in the order they came, processes writing one folder at once each wait a bounded time, and a
// process killed while it waits for its turn or holds it does not stop the others.
#include "pdb/pdb_testing.h"
#include "test_practice.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <chrono>
#include <csignal>
#include <memory>
#include <vector>

namespace {

using fixture::Item;

// Generous bounds: a peer is a sanitized program on a shared machine. They are not speed goals; a writer
// that starves waits for the whole of the others' run, far beyond them.
constexpr int kPeerMs = 30000;      // for a peer to start, answer or end
constexpr int kWriteForMs = 4000;   // how long the concurrent writers write
constexpr double kLongestMs = 2000; // the longest single write any of them may see

class WriteQueueProcesses : public TestPractice
{
protected:
    void TearDown() override
    {
        for (auto& peer : peers) {
            if (peer->state() != QProcess::NotRunning) {
                peer->kill();
                peer->waitForFinished(5000);
            }
        }
        TestPractice::TearDown();
    }

    QProcess& startPeer(const QStringList& arguments)
    {
        peers.push_back(std::make_unique<QProcess>());
        QProcess& peer = *peers.back();
        peer.setProgram(PDB_TEST_PEER);
        peer.setArguments(QStringList{arguments.front(), QString::fromStdString(path())} + arguments.mid(1));
        peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        peer.start();
        EXPECT_TRUE(peer.waitForStarted(kPeerMs));
        return peer;
    }
    // The peer's next output line (empty when it gave none in time).
    static QByteArray lineOf(QProcess& peer)
    {
        const QDeadlineTimer deadline(kPeerMs);
        while (!peer.canReadLine() && !deadline.hasExpired()) {
            if (!peer.waitForReadyRead(int(deadline.remainingTime())) && peer.state() == QProcess::NotRunning)
                break;
        }
        return peer.canReadLine() ? peer.readLine().trimmed() : QByteArray();
    }
    // The position a peer started with "add" reports once it has added its item; 0 when it did not.
    static int positionAdded(QProcess& peer)
    {
        if (!peer.waitForFinished(kPeerMs) || peer.exitCode() != 0)
            return 0;
        const QByteArray line = lineOf(peer);
        return line.startsWith("added ") ? line.mid(6).toInt() : 0;
    }
    // Waits until `count` writers hold a turn or wait for one in the folder's queue.
    bool waitForQueued(uint32_t count) const
    {
        const QDeadlineTimer deadline(kPeerMs);
        uint32_t queued = 0;
        while (!deadline.hasExpired()) {
            if (pdb::writersQueued(path(), queued) && queued == count)
                return true;
            QThread::msleep(5);
        }
        ADD_FAILURE() << "queued: " << queued << ", expected " << count;
        return false;
    }
    bool itemThere(uint32_t patient)
    {
        fixture::ItemRecord r{};
        return PDB_FindRec(items, fixture::kPatientKey, &patient, r.data()) != 0;
    }

    std::vector<std::unique_ptr<QProcess>> peers;
    uint32_t items = 0;
};

TEST_P(WriteQueueProcesses, WaitingWritersTakeTurnsInTheOrderTheyCame)
{
    items = open(fixture::kItems);
    QProcess& holder = startPeer({"hold-turn", "900"});
    ASSERT_EQ(lineOf(holder), "holding");
    ASSERT_TRUE(waitForQueued(1));
    // Four more programs come one after the other while the first holds its turn.
    std::vector<QProcess*> adders;
    for (uint32_t n = 1; n <= 4; ++n) {
        adders.push_back(&startPeer({"add", QString::number(n)}));
        ASSERT_TRUE(waitForQueued(1 + n));
    }
    holder.write("commit\n");
    ASSERT_TRUE(holder.waitForFinished(kPeerMs));
    EXPECT_EQ(holder.exitCode(), 0);
    // Positions are given in the order the adds commit.
    int previous = 0;
    for (size_t i = 0; i < adders.size(); ++i) {
        const int position = positionAdded(*adders[i]);
        ASSERT_GT(position, 0) << "writer " << i + 1;
        EXPECT_GT(position, previous) << "writer " << i + 1 << " wrote before one that came earlier";
        previous = position;
    }
    EXPECT_TRUE(itemThere(900));
}

// Two and more programs rewriting their own records of one folder at once, as fast as they can: each gets
// its turns, none waits long for any one write, and every acknowledged write is stored.
TEST_P(WriteQueueProcesses, WritersOfOneFolderAtOnceEachWaitABoundedTime)
{
    items = open(fixture::kItems);
    for (const uint32_t writers : {2u, 4u}) {
        SCOPED_TRACE(std::to_string(writers) + " writers");
        const uint32_t first = writers * 100;
        for (uint32_t p = first; p < first + writers; ++p)
            add(items, Item{1, p, 0, 0, 0, "", ""});
        std::vector<QProcess*> running;
        for (uint32_t p = first; p < first + writers; ++p)
            running.push_back(&startPeer({"write-own", QString::number(p), QString::number(kWriteForMs)}));
        for (uint32_t i = 0; i < writers; ++i) {
            QProcess& peer = *running[i];
            ASSERT_TRUE(peer.waitForFinished(kWriteForMs + kPeerMs));
            ASSERT_EQ(peer.exitCode(), 0);
            unsigned writes = 0;
            double longest = 0;
            ASSERT_EQ(std::sscanf(lineOf(peer).constData(), "writes %u longest %lf", &writes, &longest), 2);
            EXPECT_GT(writes, 0u) << "writer " << i;
            EXPECT_LT(longest, kLongestMs) << "writer " << i << " waited " << longest << " ms for one write";
            const uint32_t patient = first + i;
            fixture::ItemRecord r{};
            ASSERT_NE(PDB_FindRec(items, fixture::kPatientKey, &patient, r.data()), 0);
            EXPECT_EQ(fixture::readItem(r.data()).big, int32_t(writes)) << "writer " << i;
        }
    }
}

// A program killed while it waits for its turn, or while it holds it in the middle of a transaction,
// leaves the queue to the others: the writer after it goes on, and the killed one's write is not there.
TEST_P(WriteQueueProcesses, KilledWriterDoesNotStopTheOthers)
{
    items = open(fixture::kItems);
    for (const bool killHolder : {false, true}) {
        SCOPED_TRACE(killHolder ? "killed while holding its turn" : "killed while waiting for its turn");
        const uint32_t base = killHolder ? 20 : 10;
        QProcess& holder = startPeer({"hold-turn", QString::number(base)});
        ASSERT_EQ(lineOf(holder), "holding");
        ASSERT_TRUE(waitForQueued(1));
        QProcess& waiting = startPeer({"add", QString::number(base + 1)});
        ASSERT_TRUE(waitForQueued(2));
        QProcess& after = startPeer({"add", QString::number(base + 2)});
        ASSERT_TRUE(waitForQueued(3));
        QProcess& killed = killHolder ? holder : waiting;
        ::kill(pid_t(killed.processId()), SIGKILL);
        ASSERT_TRUE(killed.waitForFinished(kPeerMs));
        if (!killHolder) {
            holder.write("commit\n");
            ASSERT_TRUE(holder.waitForFinished(kPeerMs));
        } else {
            EXPECT_GT(positionAdded(waiting), 0);
        }
        EXPECT_GT(positionAdded(after), 0);
        EXPECT_EQ(itemThere(base), !killHolder) << "the holder's transaction";
        EXPECT_EQ(itemThere(base + 1), killHolder) << "the waiting writer's add";
        EXPECT_TRUE(itemThere(base + 2));
    }
    // And this program still writes.
    add(items, Item{1, 99, 0, 0, 0, "", ""});
    EXPECT_TRUE(itemThere(99));
}

// A writer whose turn does not come within its wait answers 22 with nothing written and leaves its place;
// the writer after it is not held up by that place.
TEST_P(WriteQueueProcesses, AWriterThatGivesUpIsPassedOver)
{
    items = open(fixture::kItems);
    QProcess& holder = startPeer({"hold-turn", "30"});
    ASSERT_EQ(lineOf(holder), "holding");
    ASSERT_TRUE(waitForQueued(1));
    pdb::setBusyWaitForTesting(100);
    const auto record = fixture::itemRecord(Item{1, 31, 0, 0, 0, "", ""});
    EXPECT_EQ(PDB_AddRec(items, record.data()), PDB_ERR_BUSY);
    pdb::setBusyWaitForTesting(0);
    EXPECT_FALSE(itemThere(31));
    QProcess& after = startPeer({"add", "32"});
    ASSERT_TRUE(waitForQueued(3)); // the holder, the place given up, the one after it
    holder.write("commit\n");
    ASSERT_TRUE(holder.waitForFinished(kPeerMs));
    EXPECT_GT(positionAdded(after), 0);
    EXPECT_TRUE(itemThere(30));
    uint32_t queued = 1;
    ASSERT_TRUE(pdb::writersQueued(path(), queued));
    EXPECT_EQ(queued, 0u) << "nobody waits any more";
}

// The queue is a data folder's.
INSTANTIATE_TEST_SUITE_P(Folder, WriteQueueProcesses, testing::Values(testserver::Backend::Sqlite),
                         backendCaseName);

} // namespace
