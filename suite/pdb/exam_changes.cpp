// The listener of the server's exam-changed channel: a connection of its own that LISTENs, a thread that
// waits on the connection's socket and on a wake pipe, and quiet reconnection when the connection is lost.
#include "pdb/exam_changes.h"

#include "pg_change_notices.h"
#include "pg_connection.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <unistd.h>

namespace pdb {

// Turns the server's notifications into handler calls. The constructor starts one thread in run,
// which connects, issues LISTEN and stays in listenOn until the connection fails or the wake pipe
// becomes readable. takeNotices drains libpq's queue, and parseExamChangePayload filters what
// reaches the handler. The thread and the listener object share this state. Stopping takes both
// signals: the condition variable ends a retry wait, the pipe ends a poll.
struct ExamChangeListener::State
{
    std::string uri;
    Handler handler;
    // Guards stopping and listening only; uri, handler and wake are set before the thread starts
    // and are read without it.
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    bool listening = false;
    int wake[2] = {-1, -1};
};

namespace {

using State = ExamChangeListener::State;
using namespace std::chrono_literals;

constexpr auto kFirstRetry = 1s;
constexpr auto kLongestRetry = 30s;

bool stopping(State& s)
{
    const std::lock_guard<std::mutex> lock(s.mutex);
    return s.stopping;
}

void setListening(State& s, bool listening)
{
    {
        const std::lock_guard<std::mutex> lock(s.mutex);
        s.listening = listening;
    }
    s.changed.notify_all();
}

// Reads what the server sent and hands every notice of the channel to the handler; false once the
// connection is gone.
bool takeNotices(PGconn* connection, State& s)
{
    if (!PQconsumeInput(connection))
        return false;
    while (PGnotify* notice = PQnotifies(connection)) {
        ExamChange change;
        const bool ours = std::strcmp(notice->relname, kExamChangedChannel) == 0 &&
                          parseExamChangePayload(notice->extra, change);
        change.ownProcess = engine::isOwnServerProcess(notice->be_pid);
        PQfreemem(notice);
        if (ours)
            s.handler(change);
    }
    return PQstatus(connection) == CONNECTION_OK;
}

// Hands on the notices until the connection is lost or the listener stops.
void listenOn(PGconn* connection, State& s)
{
    // Notices may already have been read into libpq's memory with the reply to LISTEN. The socket
    // would not report those again, so they are taken before the first poll.
    if (!takeNotices(connection, s))
        return;
    for (;;) {
        pollfd fds[2] = {{PQsocket(connection), POLLIN, 0}, {s.wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0)
            return;
        // Any event counts, not just POLLIN: a hang-up or error also has to reach PQconsumeInput,
        // which then reports the loss.
        if (fds[0].revents != 0 && !takeNotices(connection, s))
            return;
    }
}

// The server's words outside a request (such as its "terminating connection" when it ends the
// connection) are not printed: the listener reconnects quietly.
void ignoreNotice(void*, const char*) {}

void run(State& s)
{
    auto retry = kFirstRetry;
    const std::string listen = std::string("LISTEN ") + kExamChangedChannel;
    while (!stopping(s)) {
        std::string error;
        const engine::Connection connection = engine::connectToServer(s.uri, error);
        if (connection) {
            PQsetNoticeProcessor(connection.get(), ignoreNotice, nullptr);
            const engine::Result listened(PQexec(connection.get(), listen.c_str()));
            if (PQresultStatus(listened.get()) == PGRES_COMMAND_OK) {
                retry = kFirstRetry;
                setListening(s, true);
                listenOn(connection.get(), s);
                setListening(s, false);
            }
        }
        std::unique_lock<std::mutex> lock(s.mutex);
        // The predicate looks at stopping alone, so a spurious wake-up does not shorten the pause,
        // while the destructor ends it at once.
        if (s.changed.wait_for(lock, retry, [&s] { return s.stopping; }))
            break;
        // Successive failures wait 1, 2, 4, 8, 16, then 30 s (32 capped); a successful LISTEN
        // starts again at 1 s.
        retry = std::min<std::chrono::seconds>(retry * 2, kLongestRetry);
    }
}

} // namespace

// For "1001 118000" the first number stops at the blank and the second must reach the end of the
// text. Signs, extra blanks, trailing characters and values beyond 32 bits fail. Parsing into a
// local keeps out untouched on failure.
bool parseExamChangePayload(const char* payload, ExamChange& out)
{
    if (!payload)
        return false;
    const char* const end = payload + std::strlen(payload);
    ExamChange change;
    const auto patient = std::from_chars(payload, end, change.patient);
    if (patient.ec != std::errc() || patient.ptr == payload || patient.ptr == end || *patient.ptr != ' ')
        return false;
    const char* dayStart = patient.ptr + 1;
    const auto day = std::from_chars(dayStart, end, change.day);
    if (day.ec != std::errc() || day.ptr == dayStart || day.ptr != end)
        return false;
    out.patient = change.patient;
    out.day = change.day;
    return true;
}

ExamChangeListener::ExamChangeListener(const std::string& dataPath, Handler handler)
    : m_state(std::make_shared<State>())
{
    // Without a thread the destructor has nothing to join and waitUntilListening runs out its
    // timeout.
    if (!engine::isServerUri(dataPath) || !handler)
        return;
    m_state->uri = dataPath;
    m_state->handler = std::move(handler);
    if (::pipe2(m_state->wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_thread = std::thread([state = m_state] { run(*state); });
}

// The flag is set before either wake-up, so the thread finds it when it looks. The pipe is closed
// only after the join, because the thread may still be polling it.
ExamChangeListener::~ExamChangeListener()
{
    {
        const std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_state->changed.notify_all();
    if (m_state->wake[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_state->wake[1], &byte, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
    for (const int fd : m_state->wake) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool ExamChangeListener::waitUntilListening(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    return m_state->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                     [this] { return m_state->listening; });
}

} // namespace pdb
