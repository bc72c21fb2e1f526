// The exam-changed signal on the session bus: the bus address of the moment, a check that the bus answers
// before QtDBus connects to it (a bus that accepts a connection but never answers would hold QtDBus for
// its 25-second call timeout), and the thread that connects and sends.
#include "desktop_bus.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// How long the bus may take to answer the connection's first words; what it does not answer in that time
// counts as no bus. Generous for a loaded machine: the form never waits for it.
constexpr auto kAnswerWait = std::chrono::seconds(5);
// How long the thread's end waits for the bus to take what was sent (a round trip after the last signal).
constexpr int kFlushWaitMs = 1000;
// Notices waiting to be sent, at most: more are dropped, so that a flood of them (a workstation's, or a
// forged one through the server) cannot grow the process without end.
constexpr std::size_t kMaxWaitingNotices = 10000;
// After this many signals the thread makes a round trip to the bus. A bus that does not answer it within
// kAnswerWait is left, with what the client library still holds for it, and the notices waiting for it are
// dropped: a bus that stopped reading never makes the process keep every notice for it.
constexpr int kSignalsPerRoundTrip = 100;
const QString kConnectionName = QStringLiteral("pellara-desktop-bus");

// D-Bus address values keep [-0-9A-Za-z_/.*] as they are and escape every other byte as %XX.
QString escapedAddressValue(const QByteArray& value)
{
    QString escaped;
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
            std::strchr("-_/.*", c) != nullptr)
            escaped += QLatin1Char(c);
        else
            escaped += QStringLiteral("%%1").arg(u, 2, 16, QLatin1Char('0'));
    }
    return escaped;
}

QByteArray unescapedAddressValue(const QString& value)
{
    return QByteArray::fromPercentEncoding(value.toUtf8());
}

// The session bus of the moment (see desktop_bus.h); empty for none.
QString sessionBusAddress()
{
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        return qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return {};
    const QByteArray socket = runtime + "/bus";
    struct stat status = {};
    if (::stat(socket.constData(), &status) != 0 || !S_ISSOCK(status.st_mode) || status.st_uid != ::geteuid())
        return {};
    return QStringLiteral("unix:path=") + escapedAddressValue(socket);
}

// A unix socket a bus address names: a file path or a name in the abstract namespace.
struct UnixEndpoint
{
    bool abstract = false;
    QByteArray name;
};

// The unix-socket entries of a bus address ("unix:path=...", "unix:abstract=..."); `otherTransports` says
// whether it lists entries of another kind (tcp and the like), which are not checked before connecting.
std::vector<UnixEndpoint> unixEndpoints(const QString& address, bool* otherTransports)
{
    std::vector<UnixEndpoint> endpoints;
    *otherTransports = false;
    for (const QString& entry : address.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype colon = entry.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        if (entry.left(colon) != QLatin1String("unix")) {
            *otherTransports = true;
            continue;
        }
        UnixEndpoint endpoint;
        bool named = false;
        for (const QString& pair : entry.mid(colon + 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const qsizetype equals = pair.indexOf(QLatin1Char('='));
            if (equals < 0)
                continue;
            const QString key = pair.left(equals);
            if (key == QLatin1String("path") || key == QLatin1String("abstract")) {
                endpoint.abstract = key == QLatin1String("abstract");
                endpoint.name = unescapedAddressValue(pair.mid(equals + 1));
                named = true;
            }
        }
        if (named)
            endpoints.push_back(endpoint);
        else
            *otherTransports =
                true; // a unix entry of another form (a listening address): leave it to libdbus
    }
    return endpoints;
}

// A socket descriptor closed when the object goes.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

enum class Probe { Answered, Silent, Stopped };

// Waits until `fd` is ready for `events`, the deadline passes or the wake descriptor is written to.
Probe waitFor(int fd, short events, int wakeFd, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return Probe::Silent;
        pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return Probe::Silent;
        if (fds[1].revents != 0)
            return Probe::Stopped;
        if (fds[0].revents != 0)
            return Probe::Answered;
    }
}

// Opens the bus's socket and sends the first words of its authentication; Answered once the bus replies
// with a line (whatever it says: libdbus then takes over), Silent when it refuses the connection, closes
// it or says nothing before the deadline.
Probe probeEndpoint(const UnixEndpoint& endpoint, int wakeFd, Clock::time_point deadline)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::size_t room = sizeof address.sun_path - 1;
    if (endpoint.name.isEmpty() || static_cast<std::size_t>(endpoint.name.size()) > room)
        return Probe::Silent;
    const std::size_t start = endpoint.abstract ? 1 : 0;
    std::memcpy(address.sun_path + start, endpoint.name.constData(),
                static_cast<std::size_t>(endpoint.name.size()));
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + start +
                               static_cast<std::size_t>(endpoint.name.size()) + (endpoint.abstract ? 0 : 1));
    const Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.get() < 0)
        return Probe::Silent;
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        if (errno != EINPROGRESS)
            return Probe::Silent; // refused, missing, or a backlog so full that it takes no one
        if (const Probe p = waitFor(socket.get(), POLLOUT, wakeFd, deadline); p != Probe::Answered)
            return p;
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
            return Probe::Silent;
    }
    // The credentials byte, then EXTERNAL authentication as this user (the uid in hex-encoded decimal).
    QByteArray hello(1, '\0');
    hello += "AUTH EXTERNAL " + QByteArray::number(::geteuid()).toHex() + "\r\n";
    if (::send(socket.get(), hello.constData(), static_cast<std::size_t>(hello.size()), MSG_NOSIGNAL) !=
        hello.size())
        return Probe::Silent;
    QByteArray reply;
    while (!reply.contains('\n')) {
        if (const Probe p = waitFor(socket.get(), POLLIN, wakeFd, deadline); p != Probe::Answered)
            return p;
        char buffer[256];
        const ssize_t got = ::recv(socket.get(), buffer, sizeof buffer, 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            return Probe::Silent;
        reply.append(buffer, got);
    }
    return Probe::Answered;
}

struct Job
{
    QString address;
    ExamChangedNotice notice;
};

// The thread that owns the bus connection. Notices queue in order; the thread connects when it has to,
// sends, and ends (after a last round trip, so that what it sent leaves the process) when the object goes.
class BusSender
{
public:
    BusSender()
    {
        if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
            m_wake[0] = m_wake[1] = -1;
        m_thread = std::thread([this] { run(); });
    }
    ~BusSender()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        if (m_wake[1] >= 0) {
            const char byte = 1;
            [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &byte, 1);
        }
        m_thread.join();
        for (const int fd : m_wake) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    BusSender(const BusSender&) = delete;
    BusSender& operator=(const BusSender&) = delete;

    void post(Job job)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (m_queue.size() >= kMaxWaitingNotices)
                return;
            m_queue.push_back(std::move(job));
        }
        m_changed.notify_all();
    }

    bool waitIdle(int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [this] { return m_queue.empty() && !m_busy; });
    }

private:
    void run()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
                if (m_stopping)
                    break;
                job = std::move(m_queue.front());
                m_queue.pop_front();
                m_busy = true;
            }
            deliver(job);
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                m_busy = false;
            }
            m_changed.notify_all();
        }
        if (m_connected) {
            if (m_unflushed) {
                const QDBusMessage ping = QDBusMessage::createMethodCall(
                    QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                    QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
                QDBusConnection(kConnectionName).call(ping, QDBus::Block, kFlushWaitMs);
            }
            disconnect();
        }
    }

    void deliver(const Job& job)
    {
        if (m_connected && (job.address != m_address || !QDBusConnection(kConnectionName).isConnected()))
            disconnect();
        QDBusMessage message =
            QDBusMessage::createSignal(QLatin1String(kDesktopBusPath), QLatin1String(kDesktopBusInterface),
                                       QLatin1String(kExamChangedMember));
        message << static_cast<uint>(job.notice.wParam) << static_cast<int>(job.notice.lParam)
                << static_cast<int>(job.notice.patientId) << static_cast<int>(job.notice.examDay)
                << job.notice.fromOtherWorkstation;
        // A connection the bus dropped since the last notice is made again once.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!m_connected)
                connectTo(job.address);
            if (!m_connected) {
                dropWaiting(job.address); // they would each wait for the same bus again
                return;
            }
            if (QDBusConnection(kConnectionName).send(message)) {
                m_unflushed = true;
                if (++m_sentSinceRoundTrip >= kSignalsPerRoundTrip && !roundTrip()) {
                    disconnect();
                    dropWaiting(job.address);
                }
                return;
            }
            disconnect();
        }
    }

    // Waits for the bus to answer a ping, which it does once it has read what was sent before it.
    bool roundTrip()
    {
        m_sentSinceRoundTrip = 0;
        const QDBusMessage ping = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
        const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(kAnswerWait).count();
        const QDBusMessage reply =
            QDBusConnection(kConnectionName).call(ping, QDBus::Block, static_cast<int>(waitMs));
        return reply.type() == QDBusMessage::ReplyMessage;
    }

    // Drops the notices waiting for the bus at `address`.
    void dropWaiting(const QString& address)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        std::erase_if(m_queue, [&address](const Job& waiting) { return waiting.address == address; });
    }

    void connectTo(const QString& address)
    {
        m_address = address;
        bool otherTransports = false;
        const std::vector<UnixEndpoint> endpoints = unixEndpoints(address, &otherTransports);
        bool answered = false;
        const Clock::time_point deadline = Clock::now() + kAnswerWait;
        for (const UnixEndpoint& endpoint : endpoints) {
            const Probe p = probeEndpoint(endpoint, m_wake[0], deadline);
            if (p == Probe::Stopped)
                return;
            if (p == Probe::Answered) {
                answered = true;
                break;
            }
        }
        if (!answered && !otherTransports)
            return;
        const QDBusConnection connection = QDBusConnection::connectToBus(address, kConnectionName);
        if (!connection.isConnected()) {
            QDBusConnection::disconnectFromBus(kConnectionName);
            return;
        }
        m_connected = true;
    }

    void disconnect()
    {
        QDBusConnection::disconnectFromBus(kConnectionName);
        m_connected = false;
        m_unflushed = false;
        m_sentSinceRoundTrip = 0;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_queue;
    bool m_stopping = false;
    bool m_busy = false;
    int m_wake[2] = {-1, -1};
    // Used by the thread only.
    QString m_address;
    bool m_connected = false;
    bool m_unflushed = false;
    int m_sentSinceRoundTrip = 0;
    std::thread m_thread;
};

struct SenderState
{
    std::mutex mutex;
    std::unique_ptr<BusSender> sender;
    // The application whose end stopped the sender: none is started again while it is ending.
    const QCoreApplication* ended = nullptr;
};

SenderState& senderState()
{
    static SenderState state;
    return state;
}

// Runs while the application ends, before QtDBus itself goes.
void stopSender()
{
    std::unique_ptr<BusSender> sender;
    {
        SenderState& state = senderState();
        const std::lock_guard<std::mutex> lock(state.mutex);
        sender = std::move(state.sender);
        state.ended = QCoreApplication::instance();
    }
    sender.reset();
}

} // namespace

void announceExamChanged(const ExamChangedNotice& notice)
{
    const QString address = sessionBusAddress();
    if (address.isEmpty())
        return;
    SenderState& state = senderState();
    const std::lock_guard<std::mutex> lock(state.mutex);
    const QCoreApplication* application = QCoreApplication::instance();
    if (!application || application == state.ended)
        return;
    if (!state.sender) {
        state.sender = std::make_unique<BusSender>();
        qAddPostRoutine(stopSender);
    }
    state.sender->post({address, notice});
}

bool waitForDesktopBusForTesting(int timeoutMs)
{
    SenderState& state = senderState();
    const std::lock_guard<std::mutex> lock(state.mutex);
    return !state.sender || state.sender->waitIdle(timeoutMs);
}

} // namespace platform
