// Tests across processes: a record locked by another program, a lock holder killed with SIGKILL, a
// writer killed in the middle of a stream of rewrites, and another program writing while this one walks
// a set or reads.
#include "pdb/pdb_testing.h"
#include "test_practice.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <iterator>
#include <memory>
#include <set>
#include <sqlite3.h>
#include <sys/stat.h>
#include <utility>

namespace {

using fixture::Item;

// The records of a table of an SQLite database file, read past the engine.
std::vector<std::vector<uint8_t>> recordsOf(const std::string& databaseFile, const std::string& table)
{
    std::vector<std::vector<uint8_t>> records;
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(databaseFile.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
    EXPECT_EQ(rc, SQLITE_OK) << databaseFile;
    sqlite3_stmt* statement = nullptr;
    const std::string sql = "SELECT record FROM " + table;
    EXPECT_EQ(sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
        const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(statement, 0));
        records.emplace_back(p, p + sqlite3_column_bytes(statement, 0));
    }
    sqlite3_finalize(statement);
    return records;
}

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
    // Sends one command to a peer started with "serve" and returns its answer line.
    QByteArray command(const QByteArray& line)
    {
        peer.write(line + "\n");
        QByteArray answer;
        waitForLine([&answer](const QByteArray& l) {
            answer = l;
            return true;
        });
        return answer;
    }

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
    EXPECT_EQ(PDB_WriteRec(file, fixture::itemRecord(Item{1, 1, 0, 0, 0, "", "refused"}).data()),
              PDB_ERR_LOCKED);
    EXPECT_EQ(PDB_DeleteCurRec(file), PDB_ERR_LOCKED);
    ASSERT_NE(find(1), 0) << "a refused delete removed the record";
    EXPECT_EQ(fixture::readItem(rec.data()).payload, "");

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
    const std::vector<uint8_t> first = fixture::noteRecord(pdb::kNoteClinical, 1, 1, "first");
    ASSERT_EQ(PDB_AddRec(notes, first.data()), 0);
    startPeer({"rewrite", QString::fromStdString(path())});
    ASSERT_TRUE(waitForLine([](const QByteArray& l) { return l.toInt() >= 50; }));
    ::kill(pid_t(peer.processId()), SIGKILL);
    ASSERT_TRUE(peer.waitForFinished(10000));

    EXPECT_TRUE(pdb::checkPracticeDatabase(path()).empty());
    const auto key = fixture::itemKey(pdb::kNoteClinical, 1, 1);
    std::vector<uint8_t> fixed(fixture::kNoteFixed);
    ASSERT_NE(PDB_FindRec(notes, fixture::kNoteKey, key.data(), fixed.data()), 0);
    const int32_t length = PDB_GetVarRecLength(notes);
    std::vector<uint8_t> whole(size_t(length) + 1, 0);
    ASSERT_NE(PDB_ReadEntireVarRec(notes, whole.data()), 0);
    const std::string text(reinterpret_cast<const char*>(&whole[pdb::kNoteHeaderLength]));
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text, "first");
    EXPECT_EQ(text, std::string(text.size(), text[0])) << "a mixed text: a half-written record";
    EXPECT_EQ(length,
              int32_t(pdb::kNoteHeaderLength + std::max<size_t>(text.size() + 1, pdb::kNoteMinTextArea)));
    const std::vector<uint8_t> after = fixture::noteRecord(pdb::kNoteClinical, 1, 1, "after the crash");
    EXPECT_EQ(PDB_WriteRec(notes, after.data()), 0);
}

// Another program rewrites, moves and deletes records of a set between two of its steps. Each write
// completes while the walk is open (a walk never holds a writer up past one step); the walk then gives no
// record twice and every record that existed throughout, exactly once, in key order.
TEST_P(Processes, WriterBetweenSetSteps)
{
    constexpr uint32_t kCount = 200;
    for (const uint32_t patient : {7u, 8u}) {
        for (uint32_t d = 1; d <= kCount; ++d)
            add(file, Item{3, patient, d, 0, 0, "", "original"});
    }
    startPeer({"serve", QString::fromStdString(path())});
    for (const int16_t mode : {0, 2}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(PDB_LKISAM(session, mode), 0);
        const uint32_t patient = mode == 0 ? 7 : 8;
        const QByteArray p = QByteArray::number(patient);
        const auto prefix = fixture::itemKey(3, patient, 0);
        const uint32_t set = PDB_StartSet(file, fixture::kItemKey, 0, prefix.data(), rec.data(), 5);
        ASSERT_NE(set, 0u);
        std::vector<uint32_t> dates{fixture::readItem(rec.data()).date};
        std::set<int32_t> positions{PDB_GetFilePos(file)};
        bool twice = false;
        std::set<uint32_t> changed; // records the other program moved or deleted
        while (PDB_NextRecInSet(set, rec.data())) {
            dates.push_back(fixture::readItem(rec.data()).date);
            twice = twice || !positions.insert(PDB_GetFilePos(file)).second;
            if (dates.size() == 5 || dates.size() == 120) {
                const uint32_t at = dates.back();
                // One already read moved past the end, one ahead deleted, one ahead moved to later in
                // the walk, and the next one rewritten in place.
                // A locking walk may hold the record already read; then the rewrite waits for nobody
                // and answers "locked".
                const QByteArray back = command("rewrite 3 " + p + " " + QByteArray::number(at - 2) + " " +
                                                QByteArray::number(9000 + at) + " moved");
                EXPECT_TRUE(back == "ok" || (mode != 0 && back == "failed 42")) << back.constData();
                if (back == "ok")
                    changed.insert(at - 2);
                EXPECT_EQ(command("delete 3 " + p + " " + QByteArray::number(at + 3)), "ok");
                EXPECT_EQ(command("rewrite 3 " + p + " " + QByteArray::number(at + 4) + " " +
                                  QByteArray::number(5000 + at) + " moved"),
                          "ok");
                changed.insert(at + 3);
                changed.insert(at + 4);
                EXPECT_EQ(command("rewrite 3 " + p + " " + QByteArray::number(at + 1) + " " +
                                  QByteArray::number(at + 1) + " changed"),
                          "ok");
            }
            if (mode != 0 && (dates.size() == 6 || dates.size() == 121)) {
                EXPECT_EQ(fixture::readItem(rec.data()).payload, "changed")
                    << "a locking step reads the record as it is now";
            }
        }
        EXPECT_EQ(error(), PDB_ERR_NO_RECORD);
        PDB_EndSet(set);
        EXPECT_FALSE(twice) << "a record was given twice";
        std::vector<uint32_t> unchanged;
        std::copy_if(dates.begin(), dates.end(), std::back_inserter(unchanged),
                     [&](uint32_t d) { return d <= kCount && !changed.count(d); });
        std::vector<uint32_t> throughout;
        for (uint32_t d = 1; d <= kCount; ++d) {
            if (!changed.count(d))
                throughout.push_back(d);
        }
        EXPECT_EQ(unchanged, throughout);
        PDB_LKISAM(session, 0);
    }
}

// A locking read after another program rewrote the record gives the new bytes, also when this program
// read the record (and others) just before.
TEST_P(Processes, LockingReadAfterAnotherProgramRewrote)
{
    add(file, Item{3, 5, 1, 0, 0, "", "original"});
    const auto key = fixture::itemKey(3, 5, 1);
    startPeer({"serve", QString::fromStdString(path())});
    for (const int16_t mode : {2, 4}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(PDB_LKISAM(session, 0), 0);
        ASSERT_NE(PDB_FindRec(file, fixture::kItemKey, key.data(), rec.data()), 0);
        const int32_t position = PDB_GetFilePos(file);
        ASSERT_NE(find(1), 0);
        const QByteArray text = "peer" + QByteArray::number(mode);
        ASSERT_EQ(command("rewrite 3 5 1 1 " + text), "ok");
        ASSERT_EQ(PDB_LKISAM(session, mode), 0);
        ASSERT_NE(find(2), 0); // a read in the locking mode before the one tested
        ASSERT_NE(PDB_FindRec(file, fixture::kItemKey, key.data(), rec.data()), 0);
        EXPECT_EQ(fixture::readItem(rec.data()).payload, text.toStdString());
        ASSERT_EQ(PDB_LKISAM(session, 0), 0);
        // The same by position, after reading it while another program rewrites it.
        ASSERT_NE(PDB_ReadRec(file, position, rec.data()), 0);
        ASSERT_EQ(command("rewrite 3 5 1 1 again" + QByteArray::number(mode)), "ok");
        ASSERT_EQ(PDB_LKISAM(session, mode), 0);
        ASSERT_NE(PDB_ReadRec(file, position, rec.data()), 0);
        EXPECT_EQ(fixture::readItem(rec.data()).payload, "again" + std::to_string(mode));
    }
}

// Another program rewrites the record after a locking find read it and before the find locks it: the
// find must give the rewritten record, on a folder (where the change counter tells it to read again) as on
// a server.
TEST_P(Processes, RewriteBetweenAFindsReadAndItsLock)
{
    add(file, Item{3, 5, 1, 0, 0, "", "original"});
    const auto key = fixture::itemKey(3, 5, 1);
    startPeer({"serve", QString::fromStdString(path())});
    for (const int16_t mode : {2, 4}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(PDB_LKISAM(session, mode), 0);
        const std::string text = "between" + std::to_string(mode);
        bool once = true;
        pdb::setFindHookForTesting([&] {
            if (std::exchange(once, false)) {
                EXPECT_EQ(command(QByteArray::fromStdString("rewrite 3 5 1 1 " + text)), "ok");
            }
        });
        const int16_t found = PDB_FindRec(file, fixture::kItemKey, key.data(), rec.data());
        pdb::setFindHookForTesting({});
        ASSERT_NE(found, 0) << "error " << error();
        EXPECT_FALSE(once);
        EXPECT_EQ(fixture::readItem(rec.data()).payload, text);
        // Without a change in between, the record read is the one locked.
        ASSERT_EQ(PDB_LKISAM(session, 0), 0);
        ASSERT_EQ(PDB_LKISAM(session, mode), 0);
        ASSERT_NE(PDB_FindRec(file, fixture::kItemKey, key.data(), rec.data()), 0);
        EXPECT_EQ(fixture::readItem(rec.data()).payload, text);
        ASSERT_EQ(PDB_LKISAM(session, 0), 0);
    }
}

// Locking finds while another program rewrites the record without pause: each find gives the record as
// it is while the find holds it (read again by another session, it is the same), whole; and the finds saw
// the other program's rewrites.
TEST_P(Processes, LockingFindsWhileAnotherProgramRewrites)
{
    const uint32_t notes = open(fixture::kNotes);
    ASSERT_EQ(PDB_AddRec(notes, fixture::noteRecord(pdb::kNoteClinical, 1, 1, "first").data()), 0);
    const uint16_t reader = PDB_StartSession(1);
    ASSERT_NE(reader, 0);
    const uint32_t readerNotes = PDB_OpenFile(reader, fixture::kNotes);
    startPeer({"rewrite", QString::fromStdString(path())});
    ASSERT_TRUE(waitForLine([](const QByteArray& l) { return l.toInt() >= 10; }));
    const auto key = fixture::itemKey(pdb::kNoteClinical, 1, 1);
    // The whole note of the handle's current record.
    const auto whole = [](uint32_t handle) {
        std::vector<uint8_t> bytes(size_t(PDB_GetVarRecLength(handle)));
        EXPECT_NE(PDB_ReadEntireVarRec(handle, bytes.data()), 0);
        const auto text = bytes.begin() + std::min<std::ptrdiff_t>(pdb::kNoteHeaderLength, std::ssize(bytes));
        return std::string(text, std::find(text, bytes.end(), uint8_t(0)));
    };
    std::set<std::string> seen;
    int found = 0;
    // The other program writes without pause, so most finds meet its lock: on a busy machine the hundred
    // found take a while.
    for (const QDeadlineTimer deadline(120000); found < 100 && !deadline.hasExpired();) {
        ASSERT_EQ(PDB_LKISAM(session, 2), 0);
        std::vector<uint8_t> fixed(fixture::kNoteFixed);
        if (PDB_FindRec(notes, fixture::kNoteKey, key.data(), fixed.data()) == 0) {
            ASSERT_EQ(error(), PDB_ERR_LOCKED); // the other program is writing it
            QThread::usleep(200);               // room for it to finish, rather than a spin beside it
            continue;
        }
        ++found;
        const std::string text = whole(notes);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text, std::string(text.size(), text[0])) << "a mixed text";
        ASSERT_NE(PDB_FindRec(readerNotes, fixture::kNoteKey, key.data(), fixed.data()), 0);
        EXPECT_EQ(whole(readerNotes), text) << "the locking find gave a version the record no longer had";
        seen.insert(text);
        ASSERT_EQ(PDB_LKISAM(session, 0), 0);
        QThread::usleep(200); // room for the other program's next rewrite
    }
    PDB_EndSession(reader);
    EXPECT_EQ(found, 100);
    EXPECT_GT(seen.size(), 10u) << "the other program hardly wrote while the finds ran";
}

// Backups taken while another process adds and rewrites records without pause: each passes the check,
// equals what it read, and holds one state that existed (items 1..k together with a counter of k - 1 or
// k); the writer never waits for the backup. A backup file that exists is never overwritten.
TEST_P(Processes, BackupWhileAnotherProcessWrites)
{
    startPeer({"grow", QString::fromStdString(path())});
    int written = 0;
    const auto progress = [&](const QByteArray& line) {
        written = line.toInt();
        return true;
    };
    ASSERT_TRUE(waitForLine([&](const QByteArray& line) { return progress(line) && written >= 20; }));
    QTemporaryDir backups;
    ASSERT_TRUE(backups.isValid());
    int previous = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const std::string file = backups.path().toStdString() + "/practice-" + std::to_string(round) + ".pdb";
        std::size_t records = 0;
        std::string error;
        ASSERT_TRUE(pdb::backupPracticeDatabase(path(), file, records, error)) << error;
        struct stat info
        {
        };
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);

        // What the backup holds, read as a practice restored from it.
        QTemporaryDir restored;
        ASSERT_TRUE(restored.isValid());
        const std::string folder = restored.path().toStdString() + "/data";
        std::size_t restoredRecords = 0;
        ASSERT_TRUE(pdb::restorePracticeDatabase(file, folder, false, restoredRecords, error)) << error;
        EXPECT_EQ(restoredRecords, records);
        EXPECT_TRUE(pdb::checkPracticeDatabase(folder).empty());
        std::vector<int32_t> items;
        int32_t counter = -1;
        for (const std::vector<uint8_t>& record : recordsOf(pdb::databaseFilePath(folder), "f10")) {
            ASSERT_EQ(record.size(), fixture::kItemLength);
            const Item item = fixture::readItem(record.data());
            if (item.type == 2)
                items.push_back(item.big);
            else if (item.type == 3)
                counter = item.big;
        }
        std::sort(items.begin(), items.end());
        const int32_t k = int32_t(items.size());
        ASSERT_GE(k, previous);
        for (int32_t i = 0; i < k; ++i)
            ASSERT_EQ(items[size_t(i)], i + 1) << "items 1.." << k << " are not all there";
        EXPECT_TRUE(counter == k || counter == k - 1) << "counter " << counter << " with " << k << " items";
        previous = k;
        EXPECT_FALSE(pdb::backupPracticeDatabase(path(), file, records, error));
        EXPECT_NE(error.find("exists"), std::string::npos) << error;
    }
    // The writer went on through the backups.
    const int before = written;
    ASSERT_TRUE(
        waitForLine([&](const QByteArray& line) { return progress(line) && written >= before + 20; }));
}

INSTANTIATE_TEST_SUITE_P(Backends, Processes, allBackends(), backendCaseName);

} // namespace
