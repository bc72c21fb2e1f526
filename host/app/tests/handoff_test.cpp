// Single instance and hand-off across real processes: later starts of the real examhost against a first
// instance that records what its exam library receives.
#include "host_app.h"

#include "host_app_fixture.h"
#include "instance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

using namespace examhost;

namespace {

// Generous bound for a sanitized program to start and answer on a busy machine; never a speed goal.
constexpr int kProgramTimeoutMs = 60000;

QString programPath(const char* name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(name));
}

// Runs the real examhost to its end (it inherits PELLARA_HOME); its exit code, or -1 when it crashed
// or did not end in time.
int runExamHost(const QStringList& arguments)
{
    QProcess later;
    later.setProcessChannelMode(QProcess::ForwardedChannels);
    later.start(programPath("examhost"), arguments);
    if (!later.waitForFinished(kProgramTimeoutMs)) {
        later.kill();
        later.waitForFinished();
        return -1;
    }
    return later.exitStatus() == QProcess::NormalExit ? later.exitCode() : -1;
}

// The first instance: host_app_recording_host, whose stdout lists the calls its exam library receives.
// Killed on the way out if still running.
class RecordingHost
{
public:
    explicit RecordingHost(const QStringList& arguments)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(programPath("host_app_recording_host"), arguments);
    }
    ~RecordingHost()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    // The next call it reports; empty when none came in time.
    QString nextCall()
    {
        const QDeadlineTimer deadline(kProgramTimeoutMs);
        while (!m_process.canReadLine() && !deadline.hasExpired()) {
            if (!m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
                break; // ended, or silent until the deadline
        }
        return QString::fromLocal8Bit(m_process.readLine()).trimmed();
    }
    int exitCode()
    {
        if (!m_process.waitForFinished(kProgramTimeoutMs) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }

private:
    QProcess m_process;
};

using HandOff = HostAppFixture;

TEST_F(HandOff, LaterStartsHandTheirPatientToTheRunningHostAndEnd)
{
    RecordingHost first({QStringLiteral("1001"), QStringLiteral("80000")});
    ASSERT_EQ(first.nextCall(), QStringLiteral("ClMain 1001 7012"));

    EXPECT_EQ(runExamHost({QStringLiteral("2002"), QStringLiteral("80500")}), 0);
    EXPECT_EQ(first.nextCall(), QStringLiteral("ClUpdate 1 2002 7512"));

    // One number: the day 0 reaches the form as 0.
    EXPECT_EQ(runExamHost({QStringLiteral("3003")}), 0);
    EXPECT_EQ(first.nextCall(), QStringLiteral("ClUpdate 1 3003 0"));

    // An empty command line touches nothing: the next thing the first instance hears is the close.
    EXPECT_EQ(runExamHost({}), 0);
    ASSERT_TRUE(platform::postToMessageWindow(QString::fromLatin1(kHostWindowClass), {WM_EXAM_CLOSE, 0, 0}));
    EXPECT_EQ(first.nextCall(), QStringLiteral("ClDestroy"));
    EXPECT_EQ(first.exitCode(), 0);
}

TEST_F(HandOff, IsDroppedWhenTheRunningInstanceHasNoWindowYet)
{
    // Another instance holds the mutex but has not made its window (or the block it would read).
    platform::NamedMutex other(QString::fromLatin1(kInstanceMutexName));
    ASSERT_TRUE(other.owned());
    auto block = platform::SharedBlock::create(QString::fromLatin1(kHandOffBlockName), kHandOffBlockSize);
    ASSERT_TRUE(block);
    block->setRemoveOnClose(true);
    const auto* view = static_cast<const unsigned char*>(block->map());
    ASSERT_NE(view, nullptr);

    EXPECT_EQ(runExamHost({QStringLiteral("2002"), QStringLiteral("80500")}), 0);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(view), 8), QByteArray(8, '\0'));
    EXPECT_FALSE(platform::findMessageWindow(QString::fromLatin1(kHostWindowClass)));
}

} // namespace
