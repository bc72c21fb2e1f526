// The exam-changed signal on the session bus: a program of its own on a private bus hears it with its
// arguments, the installed interface XML says what it carries, the user's bus socket is found without an
// address, and no bus or a bus that never answers costs the caller nothing and says nothing.
#include "desktop_bus.h"

#include "session_bus.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

using namespace platform;
using testsupport::ExamChangedSignal;

namespace {

constexpr int kWaitMs = 30000;

void expectSignal(const ExamChangedSignal& seen, const ExamChangedNotice& sent)
{
    EXPECT_EQ(seen.path, QLatin1String(kDesktopBusPath));
    EXPECT_EQ(seen.interface, QLatin1String(kDesktopBusInterface));
    EXPECT_EQ(seen.member, QLatin1String(kExamChangedMember));
    EXPECT_EQ(seen.signature, QLatin1String(kExamChangedSignature));
    EXPECT_EQ(seen.wParam, sent.wParam);
    EXPECT_EQ(seen.lParam, sent.lParam);
    EXPECT_EQ(seen.patientId, sent.patientId);
    EXPECT_EQ(seen.examDay, sent.examDay);
    EXPECT_EQ(seen.fromOtherWorkstation, sent.fromOtherWorkstation);
}

// Announces the notice; the monitor hears it, and nothing before it.
void announceAndExpectHeardAlone(testsupport::ExamChangedMonitor& monitor, const ExamChangedNotice& notice)
{
    announceExamChanged(notice);
    const std::vector<ExamChangedSignal> seen = monitor.waitFor(1);
    ASSERT_EQ(seen.size(), 1u);
    expectSignal(seen[0], notice);
    EXPECT_TRUE(waitForDesktopBusForTesting(kWaitMs));
}

// A unix socket that takes connections and never says a word: a bus that does not answer.
class SilentSocket
{
public:
    explicit SilentSocket(const QString& path) : m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray name = path.toLocal8Bit();
        std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
        m_listening = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                      ::listen(m_fd, 8) == 0;
    }
    ~SilentSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SilentSocket(const SilentSocket&) = delete;
    SilentSocket& operator=(const SilentSocket&) = delete;
    bool listening() const { return m_listening; }

private:
    int m_fd;
    bool m_listening = false;
};

// A private session bus that the process's notices go to, watched by dbus-monitor, and the log kept.
class OnAPrivateBus : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(bus.address().isEmpty()) << bus.error().toStdString();
        ASSERT_TRUE(monitor.ready());
    }

    testsupport::PrivateSessionBus bus;
    const testsupport::ScopedEnvironment address{"DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8()};
    testsupport::ExamChangedMonitor monitor{bus.address()};
    testsupport::CapturedLog log;
};

} // namespace

TEST_F(OnAPrivateBus, ListenerHearsEverySignalInOrder)
{

    const ExamChangedNotice sent[] = {
        {0, 0, 1001, 118000, false},
        {0, 0, 42, 80001, true},
        {0, 0, -1, 0, false},
    };
    for (const ExamChangedNotice& notice : sent)
        announceExamChanged(notice);
    const std::vector<ExamChangedSignal> seen = monitor.waitFor(3);
    ASSERT_EQ(seen.size(), 3u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        expectSignal(seen[i], sent[i]);
    }
    EXPECT_TRUE(waitForDesktopBusForTesting(kWaitMs));
    EXPECT_TRUE(log.messages().empty()) << log.messages().front().toStdString();
}

// The introspection XML installed with the program describes the signal exactly as it is sent.
TEST(DesktopBus, InstalledInterfaceDescribesTheSignal)
{
    QFile file(QStringLiteral(PELLARA_BUS_INTERFACE_XML));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QString node, interface, signal, signature;
    QStringList names;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto attribute = [&](const char* name) {
            return xml.attributes().value(QLatin1String(name)).toString();
        };
        if (xml.name() == QLatin1String("node"))
            node = attribute("name");
        else if (xml.name() == QLatin1String("interface"))
            interface = attribute("name");
        else if (xml.name() == QLatin1String("signal"))
            signal = attribute("name");
        else if (xml.name() == QLatin1String("arg")) {
            signature += attribute("type");
            names << attribute("name");
        }
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(node, QLatin1String(kDesktopBusPath));
    EXPECT_EQ(interface, QLatin1String(kDesktopBusInterface));
    EXPECT_EQ(signal, QLatin1String(kExamChangedMember));
    EXPECT_EQ(signature, QLatin1String(kExamChangedSignature));
    EXPECT_EQ(names, (QStringList{"wParam", "lParam", "patientId", "examDay", "fromOtherWorkstation"}));
}

// Without DBUS_SESSION_BUS_ADDRESS the user's bus is the socket "bus" in the runtime folder.
TEST(DesktopBus, UserBusSocketServesWhenNoAddressIsSet)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    testsupport::PrivateSessionBus bus(QStringLiteral("unix:path=") +
                                       runtime.filePath(QStringLiteral("bus")));
    ASSERT_FALSE(bus.address().isEmpty()) << bus.error().toStdString();
    testsupport::ExamChangedMonitor monitor(bus.address());
    ASSERT_TRUE(monitor.ready());
    const testsupport::ScopedEnvironment noAddress("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    const testsupport::ScopedEnvironment folder("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());

    announceAndExpectHeardAlone(monitor, {0, 0, 7, 90000, false});
}

// No bus, a bus address that leads nowhere, a socket that never answers: the call returns at once, the
// notice is dropped (with those waiting behind it for the same bus), nothing is logged; a bus that works
// afterwards gets the next notice and only that.
TEST(DesktopBus, NoBusOrASilentBusCostsNothingAndSaysNothing)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    SilentSocket silent(scratch.filePath(QStringLiteral("silent")));
    ASSERT_TRUE(silent.listening());
    testsupport::PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << bus.error().toStdString();
    testsupport::ExamChangedMonitor monitor(bus.address());
    ASSERT_TRUE(monitor.ready());
    testsupport::CapturedLog log;

    struct Case
    {
        const char* name;
        std::optional<QByteArray> address;
        std::optional<QByteArray> runtimeFolder;
    };
    const Case cases[] = {
        {"address set but empty", QByteArray(""), std::nullopt},
        {"no address, no runtime folder", std::nullopt, std::nullopt},
        {"no address, no bus socket in the runtime folder", std::nullopt, scratch.path().toLocal8Bit()},
        {"nothing at the address", "unix:path=" + scratch.filePath(QStringLiteral("none")).toLocal8Bit(),
         std::nullopt},
        {"a socket that never answers",
         "unix:path=" + scratch.filePath(QStringLiteral("silent")).toLocal8Bit(), std::nullopt},
        {"a transport that is not there", QByteArray("tcp:host=127.0.0.1,port=1"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testsupport::ScopedEnvironment address("DBUS_SESSION_BUS_ADDRESS", c.address);
        const testsupport::ScopedEnvironment folder("XDG_RUNTIME_DIR", c.runtimeFolder);
        announceExamChanged({0, 0, 13, 13, false});
        if (std::strcmp(c.name, "a socket that never answers") == 0) {
            // The call came back while the bus was still being waited for.
            EXPECT_FALSE(waitForDesktopBusForTesting(0));
        }
        EXPECT_TRUE(waitForDesktopBusForTesting(kWaitMs));
    }
    {
        // Notices waiting for the silent socket go with its first refusal: one at a time, each would keep
        // the next waiting for it, twenty times its answer wait.
        const testsupport::ScopedEnvironment address(
            "DBUS_SESSION_BUS_ADDRESS",
            "unix:path=" + scratch.filePath(QStringLiteral("silent")).toLocal8Bit());
        for (int i = 0; i < 20; ++i)
            announceExamChanged({0, 0, 100 + i, 118000, false});
        EXPECT_TRUE(waitForDesktopBusForTesting(kWaitMs));
    }

    const testsupport::ScopedEnvironment address("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    announceAndExpectHeardAlone(monitor, {0, 0, 21, 118500, true});
    const std::vector<QString> messages = log.messages();
    EXPECT_TRUE(messages.empty()) << messages.front().toStdString();
}

// A bus that stops reading (here: its daemon stopped) is left once a round trip goes unanswered, and what
// waits for it is dropped: a flood of notices meanwhile is not kept in the process for it. Once it reads
// again it hears what was sent before the unanswered round trip, then the next notice, not the flood.
TEST_F(OnAPrivateBus, ABusThatStopsReadingIsLeftWithTheNoticesForIt)
{
    announceAndExpectHeardAlone(monitor, {0, 0, 1, 118000, false});

    const auto daemon = static_cast<pid_t>(bus.processId());
    ASSERT_GT(daemon, 0);
    ASSERT_EQ(::kill(daemon, SIGSTOP), 0);
    constexpr int kFlood = 20000;
    for (int i = 0; i < kFlood; ++i)
        announceExamChanged({0, 0, 1000 + i, 118000, true});
    const bool settled = waitForDesktopBusForTesting(kWaitMs);
    ASSERT_EQ(::kill(daemon, SIGCONT), 0);
    EXPECT_TRUE(settled);

    const ExamChangedNotice next{0, 0, 7, 80000, false};
    announceExamChanged(next);
    std::vector<ExamChangedSignal> seen;
    const QDeadlineTimer deadline(2 * kWaitMs);
    while ((seen.empty() || seen.back().patientId != next.patientId) && !deadline.hasExpired())
        seen = monitor.waitFor(seen.size() + 1, 1000);
    ASSERT_FALSE(seen.empty());
    expectSignal(seen.back(), next);
    EXPECT_LT(seen.size(), 1000u) << "the flood for the stopped bus was kept and sent";
    EXPECT_TRUE(log.messages().empty()) << log.messages().front().toStdString();
}
