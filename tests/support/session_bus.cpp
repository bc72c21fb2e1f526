// A private session bus for tests, and the dbus-monitor watcher of the exam module's signals.
#include "session_bus.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>

#include <mutex>

namespace testsupport {

namespace {

// Generous for a loaded machine; never a speed goal.
constexpr int kStartMs = 30000;
// The number of arguments readLines() stores, cases 0 to 4 of its switch; waitFor() compares a
// signature's length with it to tell a finished signal, so the two must change together.
constexpr std::size_t kExamChangedArguments = 5;

// Turns a type name as dbus-monitor prints it into its one-letter D-Bus code. An unknown type
// still yields one character, so the signature keeps growing by one per argument.
QChar signatureCode(const QString& type)
{
    if (type == QLatin1String("uint32"))
        return QLatin1Char('u');
    if (type == QLatin1String("int32"))
        return QLatin1Char('i');
    if (type == QLatin1String("boolean"))
        return QLatin1Char('b');
    if (type == QLatin1String("string"))
        return QLatin1Char('s');
    return QLatin1Char('?');
}

} // namespace

PrivateSessionBus::PrivateSessionBus(const QString& listenAddress)
{
    // --nofork keeps the daemon as the direct child, so m_daemon's process id and state are the
    // daemon's own. The address goes to descriptor 1, standard output, which is read below.
    QStringList arguments = {QStringLiteral("--session"), QStringLiteral("--nofork"),
                             QStringLiteral("--print-address=1")};
    if (!listenAddress.isEmpty())
        arguments << QStringLiteral("--address=") + listenAddress;
    m_daemon.setStandardErrorFile(QProcess::nullDevice());
    m_daemon.start(QStringLiteral("dbus-daemon"), arguments);
    if (!m_daemon.waitForStarted(kStartMs)) {
        m_error = QStringLiteral("dbus-daemon did not start (scripts/setup.sh installs it): ") +
                  m_daemon.errorString();
        return;
    }
    const QDeadlineTimer deadline(kStartMs);
    // One deadline covers the whole loop, so output that arrives in pieces does not restart the
    // wait; a daemon that exits without printing a line also ends here.
    while (!m_daemon.canReadLine()) {
        if (deadline.hasExpired() || !m_daemon.waitForReadyRead(int(deadline.remainingTime()))) {
            m_error = QStringLiteral("dbus-daemon printed no address");
            return;
        }
    }
    m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
}

PrivateSessionBus::~PrivateSessionBus()
{
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(kStartMs)) {
        m_daemon.kill();
        m_daemon.waitForFinished(kStartMs);
    }
}

ScopedEnvironment::ScopedEnvironment(const char* name, std::optional<QByteArray> value) : m_name(name)
{
    // An unset variable leaves m_previous empty, which the destructor tells apart from a variable
    // set to an empty value.
    if (qEnvironmentVariableIsSet(name))
        m_previous = qgetenv(name);
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

ScopedEnvironment::~ScopedEnvironment()
{
    if (m_previous)
        qputenv(m_name.constData(), *m_previous);
    else
        qunsetenv(m_name.constData());
}

namespace {

// Qt's message handler is a plain function without an object, so what it writes to is shared by
// the whole process. There is room for one saved handler, so CapturedLog objects must not overlap.
struct Log
{
    std::mutex mutex;
    std::vector<QString> messages;
    QtMessageHandler previous = nullptr;
};

Log& capturedLog()
{
    static Log log;
    return log;
}

void keepMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    Log& log = capturedLog();
    const std::lock_guard<std::mutex> lock(log.mutex);
    log.messages.push_back(message);
}

} // namespace

CapturedLog::CapturedLog()
{
    Log& log = capturedLog();
    // Held across the install, so a message from another thread is kept only after the clearing is
    // done.
    const std::lock_guard<std::mutex> lock(log.mutex);
    log.messages.clear();
    log.previous = qInstallMessageHandler(keepMessage);
}

CapturedLog::~CapturedLog()
{
    Log& log = capturedLog();
    const std::lock_guard<std::mutex> lock(log.mutex);
    qInstallMessageHandler(log.previous);
}

std::vector<QString> CapturedLog::messages() const
{
    Log& log = capturedLog();
    const std::lock_guard<std::mutex> lock(log.mutex);
    return log.messages;
}

ExamChangedMonitor::ExamChangedMonitor(const QString& busAddress)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Only the child's environment changes; --session makes dbus-monitor connect to the address
    // found there.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    m_monitor.setProcessEnvironment(environment);
    m_monitor.setStandardErrorFile(QProcess::nullDevice());
    m_monitor.start(QStringLiteral("dbus-monitor"),
                    {QStringLiteral("--session"),
                     QStringLiteral("type='signal',interface='org.pellara.ClinicalRecord'")});
    if (!m_monitor.waitForStarted(kStartMs))
        return;
    // The bus tells a connection that becomes a monitor that it lost its name: from then on it sees
    // every message its rule matches.
    const QDeadlineTimer deadline(kStartMs);
    while (!m_ready && !deadline.hasExpired()) {
        // Buffered lines are used up before waiting, since waitForReadyRead() reports only new
        // data.
        if (!m_monitor.canReadLine() && !m_monitor.waitForReadyRead(int(deadline.remainingTime())))
            return;
        // Stops right at the NameLost line, leaving whatever follows it in the buffer for
        // readLines().
        while (!m_ready && m_monitor.canReadLine())
            m_ready = m_monitor.readLine().contains("member=NameLost");
    }
}

ExamChangedMonitor::~ExamChangedMonitor()
{
    if (m_monitor.state() == QProcess::NotRunning)
        return;
    m_monitor.kill();
    m_monitor.waitForFinished(kStartMs);
}

void ExamChangedMonitor::readLines()
{
    static const QRegularExpression header(
        QStringLiteral("^signal .* path=([^;]*); interface=([^;]*); member=(\\S+)"));
    static const QRegularExpression argument(QStringLiteral("^\\s+(\\w+) (.*)$"));
    while (m_monitor.canReadLine()) {
        // canReadLine() promised a whole line, so the character dropped is its newline.
        const QString line = QString::fromUtf8(m_monitor.readLine()).chopped(1);
        if (const QRegularExpressionMatch h = header.match(line); h.hasMatch()) {
            // A signal header of another interface clears the flag, so that its arguments are not
            // added to our last signal.
            m_inOurs = h.captured(2) == QLatin1String("org.pellara.ClinicalRecord");
            if (m_inOurs) {
                ExamChangedSignal s;
                s.path = h.captured(1);
                s.interface = h.captured(2);
                s.member = h.captured(3);
                m_signals.push_back(s);
            }
            continue;
        }
        const QRegularExpressionMatch a = argument.match(line);
        if (!m_inOurs || !a.hasMatch())
            continue;
        // There is a last element, because m_inOurs becomes true only together with a push_back().
        ExamChangedSignal& s = m_signals.back();
        const QString value = a.captured(2);
        // The signature's length is the index of the next argument: after "ui" an int32 goes to
        // patientId and the signature becomes "uii". Arguments past the fifth only lengthen the
        // signature.
        switch (s.signature.size()) {
        case 0:
            s.wParam = value.toUInt();
            break;
        case 1:
            s.lParam = value.toInt();
            break;
        case 2:
            s.patientId = value.toInt();
            break;
        case 3:
            s.examDay = value.toInt();
            break;
        case 4:
            s.fromOtherWorkstation = value == QLatin1String("true");
            break;
        default:
            break;
        }
        s.signature += signatureCode(a.captured(1));
    }
}

std::vector<ExamChangedSignal> ExamChangedMonitor::waitFor(std::size_t count, int timeoutMs)
{
    // A signal counts once all of its arguments are read, or the next message began.
    auto complete = [this] {
        // With three signals, the last at "uii", this gives 2; it gives 3 once that one reaches
        // five arguments or another interface's header clears m_inOurs.
        std::size_t n = m_signals.size();
        if (n > 0 && m_inOurs &&
            static_cast<std::size_t>(m_signals.back().signature.size()) < kExamChangedArguments)
            --n;
        return n;
    };
    const QDeadlineTimer deadline(timeoutMs);
    readLines();
    while (complete() < count && !deadline.hasExpired()) {
        if (m_monitor.waitForReadyRead(int(deadline.remainingTime())))
            readLines();
        else if (m_monitor.state() == QProcess::NotRunning)
            break;
    }
    // Signals stay in m_signals, so count is a total since construction: after one signal was
    // returned, waiting for the next takes a count of 2. A half-read signal is held back for a
    // later call.
    std::vector<ExamChangedSignal> seen(m_signals.begin(), m_signals.begin() + std::ptrdiff_t(complete()));
    return seen;
}

} // namespace testsupport
