// Single-instance services across real processes: named mutex, hand-off block, message window.
#include "instance.h"
#include "temp_home.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace platform;

namespace {

// Generous bounds for a sanitized peer to start and answer on a busy machine; never a speed goal.
constexpr int kPeerTimeoutMs = 30000;

// Runs the event loop until the condition holds or the time is up; returns the condition.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = kPeerTimeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// The peer program, killed on the way out if still running.
class Peer
{
public:
    explicit Peer(const QStringList& arguments)
    {
        m_process.setProgram(
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("platform_test_peer")));
        m_process.setArguments(arguments);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }
    ~Peer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kPeerTimeoutMs);
        }
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // The next line the peer prints, or empty when it printed none in time.
    QString readLine()
    {
        const QDeadlineTimer deadline(kPeerTimeoutMs);
        while (!m_process.canReadLine()) {
            if (deadline.hasExpired() ||
                !m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
                return {};
        }
        return QString::fromLocal8Bit(m_process.readLine()).trimmed();
    }
    // Waits for the end of the peer (running the event loop meanwhile); its exit code, or -1.
    int finish()
    {
        if (!waitUntil([this] { return m_process.state() == QProcess::NotRunning; }))
            return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    // Ends the peer as the system would end a crashed program (SIGKILL on this platform).
    void killHard()
    {
        m_process.kill();
        m_process.waitForFinished(kPeerTimeoutMs);
    }

private:
    QProcess m_process;
};

} // namespace

TEST(InstanceNames, AreScopedToTheUserAndTheSuiteHome)
{
    testsupport::TempHome home;
    const QString name = scopedObjectName(QStringLiteral("PLR_EXAMHOST_MUTEX"));
    const QRegularExpression shape(
        QStringLiteral("^pellara-%1-[0-9a-f]{12}-PLR_EXAMHOST_MUTEX$").arg(::getuid()));
    EXPECT_TRUE(shape.match(name).hasMatch()) << name.toStdString();
    EXPECT_EQ(scopedObjectName(QStringLiteral("PLR_EXAMHOST_MUTEX")), name);

    // The same folder spelt differently is the same home.
    qputenv("PELLARA_HOME", (home.path() + QStringLiteral("/sub/../")).toLocal8Bit());
    EXPECT_EQ(scopedObjectName(QStringLiteral("PLR_EXAMHOST_MUTEX")), name);

    {
        testsupport::TempHome other;
        EXPECT_NE(scopedObjectName(QStringLiteral("PLR_EXAMHOST_MUTEX")), name);
    }

    // Without PELLARA_HOME the default home is used.
    qputenv("PELLARA_HOME", (QDir::homePath() + QStringLiteral("/.local/share/pellara")).toLocal8Bit());
    const QString defaultName = scopedObjectName(QStringLiteral("X"));
    qunsetenv("PELLARA_HOME");
    EXPECT_EQ(scopedObjectName(QStringLiteral("X")), defaultName);
}

// Held by someone else and "cannot be had at all" are told apart; only the latter has a reason.
TEST(NamedMutex, TellsHeldElsewhereFromUnavailable)
{
    testsupport::TempHome home;
    const NamedMutex first(QStringLiteral("PLR_EXAMHOST_MUTEX"));
    ASSERT_TRUE(first.owned());
    EXPECT_FALSE(first.heldElsewhere());
    const NamedMutex second(QStringLiteral("PLR_EXAMHOST_MUTEX"));
    EXPECT_FALSE(second.owned());
    EXPECT_TRUE(second.heldElsewhere());
    EXPECT_TRUE(second.error().isEmpty());

    const QString blocked = platform::namedMutexPath(QStringLiteral("BLOCKED_MUTEX"));
    ASSERT_FALSE(blocked.isEmpty());
    ASSERT_TRUE(QDir().mkpath(blocked)); // a folder where the lock file must go
    const NamedMutex unavailable(QStringLiteral("BLOCKED_MUTEX"));
    QDir(blocked).removeRecursively();
    EXPECT_FALSE(unavailable.owned());
    EXPECT_FALSE(unavailable.heldElsewhere());
    EXPECT_TRUE(unavailable.error().contains(blocked)) << unavailable.error().toStdString();
}

TEST(NamedMutex, IsHeldByOneOwnerAtATime)
{
    testsupport::TempHome home;
    auto first = std::make_unique<NamedMutex>(QStringLiteral("PLR_EXAMHOST_MUTEX"));
    EXPECT_TRUE(first->owned());
    EXPECT_FALSE(NamedMutex(QStringLiteral("PLR_EXAMHOST_MUTEX")).owned());
    EXPECT_TRUE(NamedMutex(QStringLiteral("ANOTHER_MUTEX")).owned());

    // Another process sees it held while we hold it, and free once we let go.
    {
        Peer peer({QStringLiteral("mutex"), QStringLiteral("PLR_EXAMHOST_MUTEX")});
        EXPECT_EQ(peer.readLine(), QStringLiteral("busy"));
        EXPECT_EQ(peer.finish(), 1);
    }
    first.reset();
    {
        Peer peer({QStringLiteral("mutex"), QStringLiteral("PLR_EXAMHOST_MUTEX")});
        EXPECT_EQ(peer.readLine(), QStringLiteral("owned"));
        EXPECT_EQ(peer.finish(), 0);
    }
    EXPECT_TRUE(NamedMutex(QStringLiteral("PLR_EXAMHOST_MUTEX")).owned());
}

TEST(NamedMutex, IsFreedWhenItsHolderIsKilled)
{
    testsupport::TempHome home;
    Peer holder({QStringLiteral("mutex"), QStringLiteral("PLR_EXAMHOST_MUTEX"), QStringLiteral("hold")});
    ASSERT_EQ(holder.readLine(), QStringLiteral("owned"));
    EXPECT_FALSE(NamedMutex(QStringLiteral("PLR_EXAMHOST_MUTEX")).owned());

    holder.killHard();
    EXPECT_TRUE(NamedMutex(QStringLiteral("PLR_EXAMHOST_MUTEX")).owned());
}

// Several processes racing for the mutex: exactly one gets it.
TEST(NamedMutex, ExactlyOneOfSeveralContendingProcessesOwnsIt)
{
    testsupport::TempHome home;
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < 4; ++i)
        peers.push_back(std::make_unique<Peer>(QStringList{
            QStringLiteral("mutex"), QStringLiteral("PLR_EXAMHOST_MUTEX"), QStringLiteral("hold")}));
    int owners = 0;
    for (auto& peer : peers) {
        const QString answer = peer->readLine();
        EXPECT_TRUE(answer == QStringLiteral("owned") || answer == QStringLiteral("busy"))
            << answer.toStdString();
        owners += answer == QStringLiteral("owned");
    }
    EXPECT_EQ(owners, 1);
    EXPECT_FALSE(NamedMutex(QStringLiteral("PLR_EXAMHOST_MUTEX")).owned());
    peers.clear(); // kills the owner
    EXPECT_TRUE(NamedMutex(QStringLiteral("PLR_EXAMHOST_MUTEX")).owned());
}

TEST(SharedBlock, OpensTheSameZeroFilledMemoryByName)
{
    testsupport::TempHome home;
    EXPECT_FALSE(SharedBlock::create(QStringLiteral("EMPTY"), 0));

    auto creator = SharedBlock::create(QStringLiteral("HANDOFF"), 8);
    ASSERT_TRUE(creator);
    creator->setRemoveOnClose(true);
    EXPECT_EQ(creator->size(), 8u);
    auto* bytes = static_cast<unsigned char*>(creator->map());
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(creator->map(), bytes); // mapping twice gives the same view
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(bytes), 8), QByteArray(8, '\0'));
    std::memcpy(bytes, "ABCDEFGH", 8);

    {
        // Opening it again sees the bytes; a larger request grows it, keeping them, zeroing the rest.
        auto opener = SharedBlock::create(QStringLiteral("HANDOFF"), 16);
        ASSERT_TRUE(opener);
        auto* view = static_cast<char*>(opener->map());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(QByteArray(view, 16), QByteArray("ABCDEFGH\0\0\0\0\0\0\0\0", 16));
        view[0] = 'Z';
        opener->unmap();
    }
    EXPECT_EQ(bytes[0], 'Z');

    // Without removal the name outlives its holders; once the creator removes it, it starts afresh.
    creator.reset();
    {
        auto again = SharedBlock::create(QStringLiteral("HANDOFF"), 8);
        ASSERT_TRUE(again);
        ASSERT_NE(again->map(), nullptr);
        EXPECT_EQ(static_cast<char*>(again->map())[0], '\0');
        static_cast<char*>(again->map())[0] = 'Q';
    }
    auto kept = SharedBlock::create(QStringLiteral("HANDOFF"), 8);
    ASSERT_TRUE(kept);
    kept->setRemoveOnClose(true);
    EXPECT_EQ(static_cast<char*>(kept->map())[0], 'Q');
}

// A later start writes the hand-off block and posts to the first instance's message window; only
// the accepted numbers come through, in order, and the others are counted.
TEST(MessageWindow, TakesAcceptedMessagesPostedByAnotherProcess)
{
    testsupport::TempHome home;
    auto block = SharedBlock::create(QStringLiteral("HANDOFF"), 8);
    ASSERT_TRUE(block);
    block->setRemoveOnClose(true);
    const auto* words = static_cast<const std::uint32_t*>(block->map());
    ASSERT_NE(words, nullptr);

    MessageWindowServer server;
    server.accept(3126);
    server.accept(3127);
    ASSERT_TRUE(server.listen(QStringLiteral("TClExamHost")));
    EXPECT_TRUE(findMessageWindow(QStringLiteral("TClExamHost")));

    std::vector<PostedMessage> received;
    QObject::connect(&server, &MessageWindowServer::messagePosted,
                     [&](std::uint32_t m, std::uint32_t w, std::uint32_t l) {
                         received.push_back({m, w, l});
                     });

    Peer peer({QStringLiteral("handoff"), QStringLiteral("HANDOFF"), QStringLiteral("11"),
               QStringLiteral("4294967295"), QStringLiteral("TClExamHost"), QStringLiteral("3127"),
               QStringLiteral("9999"), QStringLiteral("3126")});
    EXPECT_EQ(peer.finish(), 0);
    ASSERT_TRUE(waitUntil([&] { return received.size() == 2 && server.droppedCount() == 1; }))
        << received.size() << " received, " << server.droppedCount() << " dropped";

    EXPECT_EQ(received[0].message, 3127u);
    EXPECT_EQ(received[1].message, 3126u);
    for (const auto& m : received) {
        EXPECT_EQ(m.wParam, 11u);
        EXPECT_EQ(m.lParam, 4294967295u);
    }
    EXPECT_EQ(words[0], 11u);
    EXPECT_EQ(words[1], 4294967295u);

    // Posting from this process takes the same way in.
    EXPECT_TRUE(postToMessageWindow(QStringLiteral("TClExamHost"), {3126, 1, 2}));
    ASSERT_TRUE(waitUntil([&] { return received.size() == 3; }));
    EXPECT_EQ(received[2].lParam, 2u);
    EXPECT_EQ(server.droppedCount(), 1);
}

// Only one live window per class; a socket left behind by a killed process is taken over.
TEST(MessageWindow, OneLiveListenerPerClassAndStaleSocketsAreTakenOver)
{
    testsupport::TempHome home;
    const QString cls = QStringLiteral("TClExamHost");
    EXPECT_FALSE(findMessageWindow(cls));
    EXPECT_FALSE(postToMessageWindow(cls, {3126, 0, 0}));

    Peer first({QStringLiteral("listen"), cls});
    ASSERT_EQ(first.readLine(), QStringLiteral("listening"));
    EXPECT_TRUE(findMessageWindow(cls));
    MessageWindowServer server;
    EXPECT_FALSE(server.listen(cls));

    first.killHard(); // its socket file stays behind, with nobody answering
    EXPECT_FALSE(findMessageWindow(cls));
    ASSERT_TRUE(server.listen(cls));
    EXPECT_TRUE(findMessageWindow(cls));

    MessageWindowServer second;
    EXPECT_FALSE(second.listen(cls));
    EXPECT_TRUE(findMessageWindow(cls)); // the refused second did not disturb the first

    // A different home is a different practice: its window of the same class is a separate one.
    testsupport::TempHome otherHome;
    EXPECT_FALSE(findMessageWindow(cls));
}
