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

#include <functional>

using namespace examhost;

namespace {

// Generous bound for a sanitized program to start and answer on a busy machine; never a speed goal.
constexpr int kProgramTimeoutMs = 60000;

bool waitUntil(const std::function<bool()>& condition)
{
    const QDeadlineTimer deadline(kProgramTimeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// A program of the build's program folder, started with this process's environment (PELLARA_HOME
// included) and killed on the way out if still running.
class Program
{
public:
    Program(const QString& name, const QStringList& arguments)
    {
        m_process.setProgram(QDir(QCoreApplication::applicationDirPath()).filePath(name));
        m_process.setArguments(arguments);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }
    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kProgramTimeoutMs);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The next line the program prints; empty when it printed none in time or ended.
    QString readLine()
    {
        const QDeadlineTimer deadline(kProgramTimeoutMs);
        while (!m_process.canReadLine()) {
            if (deadline.hasExpired() ||
                !m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
                return {};
        }
        return QString::fromLocal8Bit(m_process.readLine()).trimmed();
    }
    // Its exit code once it ended; -1 when it crashed or did not end in time.
    int finish()
    {
        if (!waitUntil([this] { return m_process.state() == QProcess::NotRunning; }))
            return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

private:
    QProcess m_process;
};

int runExamHost(const QStringList& arguments)
{
    Program later(QStringLiteral("examhost"), arguments);
    return later.finish();
}

using HandOff = HostAppFixture;

TEST_F(HandOff, LaterStartsHandTheirPatientToTheRunningHostAndEnd)
{
    Program first(QStringLiteral("host_app_recording_host"),
                  {QStringLiteral("1001"), QStringLiteral("80000")});
    ASSERT_EQ(first.readLine(), QStringLiteral("ClMain 1001 7012"));

    EXPECT_EQ(runExamHost({QStringLiteral("2002"), QStringLiteral("80500")}), 0);
    EXPECT_EQ(first.readLine(), QStringLiteral("ClUpdate 1 2002 7512"));

    // One number: the day 0 reaches the form as 0.
    EXPECT_EQ(runExamHost({QStringLiteral("3003")}), 0);
    EXPECT_EQ(first.readLine(), QStringLiteral("ClUpdate 1 3003 0"));

    // An empty command line touches nothing: the next thing the first instance hears is the close.
    EXPECT_EQ(runExamHost({}), 0);
    ASSERT_TRUE(platform::postToMessageWindow(QString::fromLatin1(kHostWindowClass), {WM_EXAM_CLOSE, 0, 0}));
    EXPECT_EQ(first.readLine(), QStringLiteral("ClDestroy"));
    EXPECT_EQ(first.finish(), 0);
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
