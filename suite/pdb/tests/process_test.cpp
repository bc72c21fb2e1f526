// Tests across processes: a record locked by another program, a lock holder killed with SIGKILL, and a
// writer killed in the middle of a stream of rewrites.
#include "test_practice.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <csignal>

namespace {

using fixture::Item;

class Processes : public TestPractice
{
protected:
    void SetUp() override
    {
        TestPractice::SetUp();
        file = open(fixture::kItems);
        add(file, Item{1, 1, 0, 0, 0, "", ""});
        add(file, Item{1, 2, 0, 0, 0, "", ""});
    }
    void TearDown() override
    {
        if (peer.state() != QProcess::NotRunning) {
            peer.kill();
            peer.waitForFinished(5000);
        }
        TestPractice::TearDown();
    }
    void startPeer(const QStringList& arguments)
    {
        peer.setProgram(PDB_TEST_PEER);
        peer.setArguments(arguments);
        peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        peer.start();
        ASSERT_TRUE(peer.waitForStarted(10000));
    }
    // Reads the peer's output lines until one satisfies `done` (or the peer ends).
    bool waitForLine(const std::function<bool(const QByteArray&)>& done)
    {
        for (;;) {
            while (peer.canReadLine()) {
                if (done(peer.readLine().trimmed()))
                    return true;
            }
            if (!peer.waitForReadyRead(20000))
                return false;
        }
    }
    int16_t find(uint32_t patient) { return PDB_FindRec(file, fixture::kPatientKey, &patient, rec.data()); }

    uint32_t file = 0;
    fixture::ItemRecord rec{};
    QProcess peer;
};

TEST_P(Processes, LockHeldByAnotherProgram)
{
    startPeer({"hold", QString::fromStdString(path()), "1"});
    ASSERT_TRUE(waitForLine([](const QByteArray& l) { return l == "held"; }));
    ASSERT_EQ(PDB_LKISAM(session, 2), 0);
    EXPECT_EQ(find(1), 0);
    EXPECT_EQ(error(), PDB_ERR_LOCKED);
    EXPECT_NE(find(2), 0);
    EXPECT_EQ(PDB_WriteRec(file, rec.data()), 0); // the other record is ours to write
    ASSERT_EQ(PDB_LKISAM(session, 0), 0);
    ASSERT_NE(find(1), 0);
    EXPECT_EQ(PDB_WriteRec(file, rec.data()), PDB_ERR_LOCKED);

    // The holder ends normally: its lock goes with it.
    peer.write("done\n");
    ASSERT_TRUE(peer.waitForFinished(10000));
    EXPECT_EQ(peer.exitCode(), 0);
    ASSERT_EQ(PDB_LKISAM(session, 2), 0);
    EXPECT_NE(find(1), 0);
}

TEST_P(Processes, KilledHolderFreesItsLocks)
{
    startPeer({"hold", QString::fromStdString(path()), "2"});
    ASSERT_TRUE(waitForLine([](const QByteArray& l) { return l == "held"; }));
    ASSERT_EQ(PDB_LKISAM(session, 2), 0);
    EXPECT_EQ(find(2), 0);
    EXPECT_EQ(error(), PDB_ERR_LOCKED);
    ::kill(pid_t(peer.processId()), SIGKILL);
    ASSERT_TRUE(peer.waitForFinished(10000));
    // The kernel drops a lock file's locks with the process; a server drops a connection's locks as soon
    // as it sees the connection end, which may be a moment later.
    const QDeadlineTimer deadline(20000);
    while (find(2) == 0 && error() == PDB_ERR_LOCKED && !deadline.hasExpired())
        QThread::msleep(10);
    EXPECT_NE(find(2), 0) << "error " << error();
}

// The writer is killed while it rewrites one note again and again. Afterwards the note is one whole
// version, the integrity check passes, and the database takes writes.
TEST_P(Processes, KilledWriterLeavesNoHalfRecord)
{
    const uint32_t notes = open(fixture::kNotes);
    const std::vector<uint8_t> first = fixture::noteRecord(6, 1, 1, "first");
    ASSERT_EQ(PDB_AddRec(notes, first.data()), 0);
    startPeer({"rewrite", QString::fromStdString(path())});
    ASSERT_TRUE(waitForLine([](const QByteArray& l) { return l.toInt() >= 50; }));
    ::kill(pid_t(peer.processId()), SIGKILL);
    ASSERT_TRUE(peer.waitForFinished(10000));

    EXPECT_TRUE(pdb::checkPracticeDatabase(path()).empty());
    const auto key = fixture::itemKey(6, 1, 1);
    std::vector<uint8_t> fixed(fixture::kNoteFixed);
    ASSERT_NE(PDB_FindRec(notes, fixture::kNoteKey, key.data(), fixed.data()), 0);
    const int32_t length = PDB_GetVarRecLength(notes);
    std::vector<uint8_t> whole(size_t(length) + 1, 0);
    ASSERT_NE(PDB_ReadEntireVarRec(notes, whole.data()), 0);
    const std::string text(reinterpret_cast<const char*>(&whole[10]));
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text, "first");
    EXPECT_EQ(text, std::string(text.size(), text[0])) << "a mixed text: a half-written record";
    EXPECT_EQ(length, int32_t(10 + std::max<size_t>(text.size() + 1, 26)));
    const std::vector<uint8_t> after = fixture::noteRecord(6, 1, 1, "after the crash");
    EXPECT_EQ(PDB_WriteRec(notes, after.data()), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, Processes, allBackends(), backendCaseName);

} // namespace
