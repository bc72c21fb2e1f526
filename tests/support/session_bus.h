// Test helpers for the desktop's message bus: a private session bus (a dbus-daemon of the test's own), an
// environment variable set for a scope, and a watcher that runs the dbus-monitor command of
// doc/platform.md on a bus and reads the exam-changed signals it prints.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace testsupport {

// dbus-daemon with the session configuration, for the object's life. It listens on `listenAddress`
// ("unix:path=..."), or on an address of its own when that is empty. address() is empty when it did not
// start (error() says why).
class PrivateSessionBus
{
public:
    explicit PrivateSessionBus(const QString& listenAddress = {});
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    const QString& address() const { return m_address; }
    const QString& error() const { return m_error; }
    // The daemon's process id (to stop and continue it), 0 when it is not running.
    qint64 processId() const { return m_daemon.processId(); }

private:
    QProcess m_daemon;
    QString m_address;
    QString m_error;
};

// Sets the environment variable to `value` (unsets it for std::nullopt) and puts back what it was.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* name, std::optional<QByteArray> value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    QByteArray m_name;
    std::optional<QByteArray> m_previous;
};

// Every message Qt's logging (qDebug to qFatal) gives while the object lives, from any thread, kept
// instead of printed.
class CapturedLog
{
public:
    CapturedLog();
    ~CapturedLog(); // puts back the handler before it
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::vector<QString> messages() const;
};

// One signal of the exam module's interface as dbus-monitor printed it.
struct ExamChangedSignal
{
    QString path;
    QString interface;
    QString member;
    QString signature; // from the printed argument types ("uiiib")
    uint32_t wParam = 0;
    int32_t lParam = 0;
    int32_t patientId = 0;
    int32_t examDay = 0;
    bool fromOtherWorkstation = false;
};

// Runs `dbus-monitor --session "type='signal',interface='org.pellara.ClinicalRecord'"` on the bus, a
// program of its own as any listener on the desktop would be, until the object goes.
class ExamChangedMonitor
{
public:
    // Returns once the monitor watches the bus (ready()), or has failed to.
    explicit ExamChangedMonitor(const QString& busAddress);
    ~ExamChangedMonitor();
    ExamChangedMonitor(const ExamChangedMonitor&) = delete;
    ExamChangedMonitor& operator=(const ExamChangedMonitor&) = delete;

    bool ready() const { return m_ready; }
    // Waits until at least `count` signals of the interface have come, at most `timeoutMs`, and returns
    // every one seen so far, in order.
    std::vector<ExamChangedSignal> waitFor(std::size_t count, int timeoutMs = 30000);

private:
    void readLines();

    QProcess m_monitor;
    bool m_ready = false;
    std::vector<ExamChangedSignal> m_signals;
    bool m_inOurs = false; // the lines being read are the arguments of one of our signals
};

} // namespace testsupport
