// Crash drafts: the round trip, files that are not whole drafts, failed writes, a writer killed in the
// middle of its writes (a real process), and the notes editor's text slots.
#include "drafts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Generous bound for a sanitized peer to start on a busy machine; never a speed goal.
constexpr int kPeerTimeoutMs = 30000;

// Fixture for the tests that touch the disk: each test gets a temporary folder of its own, so
// drafts and leftovers of one test cannot show up in another's folder listing.
class DraftsTest : public ::testing::Test
{
protected:
    // The default name lies in a subfolder that does not exist at first, so the first
    // writeDraftFile of a test also has to make the folder.
    QString path(const QString& name = QStringLiteral("drafts/exam.draft")) const
    {
        return m_dir.filePath(name);
    }
    // A file that cannot be opened reads as empty bytes, so a caller that needs the content must
    // check the size itself.
    QByteArray fileBytes(const QString& file) const
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Opening for writing cuts an existing file to nothing first, so no old bytes remain behind
    // shorter ones. A failed ASSERT here leaves this helper, not the test that called it.
    void writeBytes(const QString& file, const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir m_dir;
};

TEST_F(DraftsTest, ADraftReadsBackAndIsPrivateToItsOwner)
{
    const QString draft = path();
    EXPECT_FALSE(platform::readDraftFile(draft)) << "no file, no draft";
    // Each payload replaces the one before, so a longer and then a shorter draft land on the same
    // path. The empty payload makes the smallest valid file, 16 header bytes plus 32 hash bytes,
    // and must read back as an empty payload rather than as no draft.
    for (const QByteArray& payload : {QByteArray("first"), QByteArray(70000, 'x'), QByteArray()}) {
        SCOPED_TRACE(payload.size());
        ASSERT_TRUE(platform::writeDraftFile(draft, payload));
        EXPECT_EQ(platform::readDraftFile(draft), payload);
    }
    // Qt keeps one hex digit each for owner, current user, group and others. The whole mask is
    // compared, so any group or other bit fails the test: the file must give 0x6600, the folder
    // below 0x7700.
    EXPECT_EQ(QFileInfo(draft).permissions() & 0x7777, QFileDevice::ReadUser | QFileDevice::WriteUser |
                                                           QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QFileInfo folder(QFileInfo(draft).absolutePath());
    EXPECT_EQ(folder.permissions() & 0x7777, QFileDevice::ReadUser | QFileDevice::WriteUser |
                                                 QFileDevice::ExeUser | QFileDevice::ReadOwner |
                                                 QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Nothing but the draft is left in the folder.
    EXPECT_EQ(QDir(folder.filePath()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("exam.draft")});
    platform::removeDraftFile(draft);
    EXPECT_FALSE(QFile::exists(draft));
    EXPECT_FALSE(platform::readDraftFile(draft));
}

TEST_F(DraftsTest, AFileThatIsNotAWholeDraftIsNeverTrusted)
{
    const QString draft = path();
    ASSERT_TRUE(platform::writeDraftFile(draft, QByteArray("the exam as typed")));
    const QByteArray good = fileBytes(draft);
    // 48 is header plus hash, so more means there is payload. The 17 bytes of text give a file of
    // 65, and byte 20 changed below is the fifth byte of the payload.
    ASSERT_GT(good.size(), 48);
    struct Case
    {
        const char* name;
        // Takes the bytes by value: a case changes its own copy and the good draft stays intact
        // for the next one.
        std::function<QByteArray(QByteArray)> damage;
    };
    // The cases stop at different checks in readDraftFile. Empty, header only and the other
    // program's file (23 bytes) are under 48 bytes, and the last case is over the upper limit. Cut
    // short leaves 64 bytes, room for a payload of 16 where the header says 17. The two flipped
    // bytes pass all of that and fail on the hash.
    const Case cases[] = {
        {"empty", [](QByteArray) { return QByteArray(); }},
        {"another program's file", [](QByteArray) { return QByteArray("[GENERAL]\nExePath=/opt\n"); }},
        {"cut short", [](QByteArray b) { return b.left(b.size() - 1); }},
        {"header only", [](QByteArray b) { return b.left(16); }},
        {"a payload byte changed",
         [](QByteArray b) {
             b[20] = static_cast<char>(b[20] ^ 1);
             return b;
         }},
        {"the hash changed",
         [](QByteArray b) {
             b[b.size() - 1] = static_cast<char>(b[b.size() - 1] ^ 1);
             return b;
         }},
        {"another format version",
         [](QByteArray b) {
             // Byte 8 is the low byte of the little-endian version, so the file now claims version
             // 2. The hash no longer matches either, but the version is compared first.
             b[8] = 2;
             return b;
         }},
        {"a length that does not match",
         [](QByteArray b) {
             // The low byte of the length goes from 17 to 18 while the file still has room for 17.
             b[12] = static_cast<char>(b[12] + 1);
             return b;
         }},
        {"bytes after the draft", [](QByteArray b) { return b + "x"; }},
        {"larger than a draft may be",
         [](QByteArray b) { return b + QByteArray(platform::kMaxDraftPayload + 64, 'z'); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(draft, c.damage(good));
        EXPECT_FALSE(platform::readDraftFile(draft));
    }
    // A folder where the draft should be is no draft either.
    QDir().mkpath(path(QStringLiteral("drafts/folder.draft")));
    EXPECT_FALSE(platform::readDraftFile(path(QStringLiteral("drafts/folder.draft"))));
}

TEST_F(DraftsTest, AFailedWriteLeavesThePreviousDraftAndNoTemporaryFile)
{
    const QString draft = path();
    ASSERT_TRUE(platform::writeDraftFile(draft, QByteArray("kept")));
    // The target is a folder now: the rename fails after the temporary file was written.
    const QString blocked = path(QStringLiteral("drafts/blocked.draft"));
    QDir().mkpath(blocked);
    QString error;
    EXPECT_FALSE(platform::writeDraftFile(blocked, QByteArray("lost"), &error));
    EXPECT_FALSE(error.isEmpty());
    // A folder that cannot be made (a file stands in its way).
    writeBytes(path(QStringLiteral("plain")), "x");
    // The parent "plain" is a file, so makeOwnerOnlyFolder fails and the write ends before a
    // temporary file is opened.
    EXPECT_FALSE(
        platform::writeDraftFile(path(QStringLiteral("plain/exam.draft")), QByteArray("lost"), &error));
    // One byte over the limit is refused before the disk is touched, so the draft already at this
    // path must survive.
    EXPECT_FALSE(platform::writeDraftFile(draft, QByteArray(platform::kMaxDraftPayload + 1, 'x'), &error));

    EXPECT_EQ(platform::readDraftFile(draft), QByteArray("kept"));
    // The listing takes files and leaves out folders, so blocked.draft does not appear, but a
    // leftover blocked.draft.tmp- file would.
    const QStringList left = QDir(path(QStringLiteral("drafts"))).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(left, QStringList{QStringLiteral("exam.draft")});
}

TEST_F(DraftsTest, AWriterKilledInTheMiddleOfItsWritesLeavesAWholeDraft)
{
    const QString draft = path();
    // A whole draft is there before the first round, so a writer killed before its first rename
    // still leaves something to read. Its size is the one expected after every round.
    ASSERT_TRUE(platform::writeDraftFile(draft, QByteArray(256 * 1024, '\0')));
    // Killed at a different moment each round, the writer leaves the draft it wrote last or the one
    // before, whole: never a mixture, never a cut file.
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        QProcess writer;
        writer.setProgram(
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("platform_test_peer")));
        writer.setArguments({QStringLiteral("drafts"), draft});
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writer.start();
        // Waiting for the writer's first line keeps its start-up time out of the delay below.
        ASSERT_TRUE(writer.waitForReadyRead(kPeerTimeoutMs));
        ASSERT_EQ(writer.readLine().trimmed(), QByteArray("writing"));
        // The delay grows by 7 ms a round, from 3 ms to 80 ms in round 11, to spread the kills
        // over different points of a write.
        QThread::msleep(static_cast<unsigned long>(3 + round * 7));
        writer.kill();
        ASSERT_TRUE(writer.waitForFinished(kPeerTimeoutMs));
        // A crash exit shows that the kill ended the writer; one that had finished by itself would
        // prove nothing about interrupted writes.
        EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit);

        const std::optional<QByteArray> payload = platform::readDraftFile(draft);
        ASSERT_TRUE(payload);
        ASSERT_EQ(payload->size(), 256 * 1024);
        // The payload is expected to be one byte value repeated, so bytes from two different
        // writes would make the count fall short of the size. The size check above makes at(0)
        // valid.
        EXPECT_EQ(payload->count(payload->at(0)), payload->size()) << "one write's bytes only";
    }
    // What a kill left besides the draft goes with it.
    platform::removeDraftFile(draft);
    EXPECT_TRUE(QDir(path(QStringLiteral("drafts"))).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// The note slots are static and shared by the whole process, so the test leaves both empty at its
// end.
TEST(DraftNotes, TheRecoveredNoteIsGivenOnceAndOnlyForItsNote)
{
    platform::setRecoveredNote(platform::DraftNote{1001, 120000, QByteArray("typed\r\nbefore the crash")});
    // A wrong day or a wrong patient gets nothing and must leave the text waiting, or the matching
    // call after these two would find the slot empty.
    EXPECT_FALSE(platform::takeRecoveredNote(1001, 120001));
    EXPECT_FALSE(platform::takeRecoveredNote(1002, 120000));
    EXPECT_EQ(platform::takeRecoveredNote(1001, 120000), QByteArray("typed\r\nbefore the crash"));
    EXPECT_FALSE(platform::takeRecoveredNote(1001, 120000)) << "given once";
    EXPECT_FALSE(platform::recoveredNote());

    platform::setUnsavedNote(platform::DraftNote{7, 8, QByteArray("x")});
    EXPECT_EQ(platform::unsavedNote(), (platform::DraftNote{7, 8, QByteArray("x")}));
    platform::setUnsavedNote(std::nullopt);
    EXPECT_FALSE(platform::unsavedNote());
}

} // namespace
