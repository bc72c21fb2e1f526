// startup_bench: how long examhost takes from process start until the exam form is shown, and its peak
// resident size, for the demo patient and for the 10,000-entry patient, against two baselines started the
// same way in the same run: a bare Qt window, and the same exam form shown by a program with an in-memory
// host and no database (form_only), which separates Qt's cost of the form from the host's and the
// database's. With PELLARA_BENCH_SERVER_URI set (a PostgreSQL database that exists, e.g. the private test
// server's) examhost is also started for patient 1001 on a server copy of the demo practice. Prints the
// medians, and each ratio of the medians with the spread of the ratios of each round against its goal
// (bench_support.cpp: startup.*), and the peaks.
// Usage: startup_bench [RUNS] [--quick] [--instructions] (default 10 runs of each program, taken in turns
// after one warm-up each; --quick 3 runs; --instructions also runs each program once under callgrind, from
// its start to its end, and prints the ratios of their instruction counts).
#include "bench_support.h"
#include "plr.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kDefaultRuns = 10;
constexpr int kTimeoutMs = 60000;
constexpr int kCloseTimeoutMs = 3000; // from showing to the end of the process

using Clock = std::chrono::steady_clock;

// Closes a descriptor on every path.
class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

struct Sample
{
    double shownMs = 0;  // process start to the "shown" line
    double peakMb = 0;   // ru_maxrss of the finished process
    bool killed = false; // did not close itself after showing
};

// Where the started programs' standard error goes (their chatter would hide the figures); shown on failure.
int g_childErrors = STDERR_FILENO;

// Starts `args` with standard output on `outFd` and standard error on g_childErrors; returns the process
// id or -1.
pid_t spawn(const std::vector<std::string>& args, int outFd)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::dup2(outFd, STDOUT_FILENO) < 0 || ::dup2(g_childErrors, STDERR_FILENO) < 0)
            ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Waits for the process and returns its peak resident size in MB, or nothing when it did not end well.
// A process the harness killed itself (`killed`) counts as ended well.
std::optional<double> reap(pid_t pid, const std::string& name, bool killed = false)
{
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return std::nullopt;
    if (!killed && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
        std::fprintf(stderr, "%s ended with status %d\n", name.c_str(),
                     WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        return std::nullopt;
    }
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

// Reads the program's standard output until it ends or `timeoutMs` passes without any; stops early once a
// line "pellara: ... shown" arrives and `shown` is still empty (it is then set to the arrival time).
// False on the time-out.
bool readOutput(int fd, std::string& pending, std::optional<Clock::time_point>& shown, int timeoutMs)
{
    char buffer[4096];
    for (;;) {
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, timeoutMs) <= 0)
            return false;
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return true;
        pending.append(buffer, static_cast<size_t>(got));
        for (size_t eol; (eol = pending.find('\n')) != std::string::npos; pending.erase(0, eol + 1)) {
            const std::string line = pending.substr(0, eol);
            if (!shown && line.rfind("pellara: ", 0) == 0 && line.ends_with(" shown")) {
                shown = Clock::now();
                pending.erase(0, eol + 1);
                return true;
            }
        }
    }
}

// One start of `args`: the time until its "shown" line arrives, then the peak size once it has ended. A
// program that does not close itself soon after showing is killed (its peak still counts) and reported.
std::optional<Sample> measure(const std::vector<std::string>& args)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    Fd readEnd(fds[0]);
    Fd writeEnd(fds[1]);

    const Clock::time_point start = Clock::now();
    const pid_t pid = spawn(args, writeEnd.get());
    writeEnd.reset();
    if (pid < 0)
        return std::nullopt;

    std::optional<Clock::time_point> shown;
    std::string pending;
    if (!readOutput(readEnd.get(), pending, shown, kTimeoutMs)) {
        std::fprintf(stderr, "%s: nothing shown within %d ms; killed\n", args[0].c_str(), kTimeoutMs);
        ::kill(pid, SIGKILL);
        reap(pid, args[0], true);
        return std::nullopt;
    }
    if (!shown) {
        reap(pid, args[0]);
        std::fprintf(stderr, "%s ended without reporting a shown window\n", args[0].c_str());
        return std::nullopt;
    }
    Sample sample{std::chrono::duration<double, std::milli>(*shown - start).count(), 0, false};
    if (!readOutput(readEnd.get(), pending, shown, kCloseTimeoutMs)) {
        sample.killed = true;
        ::kill(pid, SIGKILL);
    }
    const std::optional<double> peak = reap(pid, args[0], sample.killed);
    if (!peak)
        return std::nullopt;
    sample.peakMb = *peak;
    return sample;
}

struct Subject
{
    std::string label;
    std::vector<std::string> args;
    std::string home; // PELLARA_HOME of the program
    std::vector<double> times;
    std::vector<double> peaks;
    int killed = 0;
};

// Runs the demo practice script into the current PELLARA_HOME.
bool seedDemoPractice()
{
    const std::string bin = std::filesystem::path(EXAMHOST_PATH).parent_path().string();
    const pid_t pid = spawn({"/bin/bash", DEMO_PRACTICE_SCRIPT, bin}, g_childErrors);
    return pid > 0 && reap(pid, "demo-practice.sh").has_value();
}

// Shows what the programs started wrote on standard error.
void showErrorLog(const std::string& errorLog)
{
    std::fprintf(stderr, "standard error of the programs started:\n");
    std::fflush(stderr);
    const pid_t pid = spawn({"/bin/cat", errorLog}, STDERR_FILENO);
    if (pid > 0)
        ::waitpid(pid, nullptr, 0);
}

// The server copy: `serverHome` gets settings whose data path is the server's database and the demo
// practice seeded there by the same script, and examhost on it joins the subjects. False when it could not.
bool addServerSubject(std::vector<Subject>& subjects, const std::string& serverHome, const char* serverUri,
                      const std::string& today)
{
    ::setenv("PELLARA_HOME", serverHome.c_str(), 1);
    const std::string ini = serverHome + "/PELLARA.INI";
    Fd out(::open(ini.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    const std::string text =
        "[GENERAL]\nExePath=" + std::filesystem::path(EXAMHOST_PATH).parent_path().string() +
        "\nDataPath=" + serverUri +
        "\n[PLCTREEM]\nRETRY=10\nPAUSE=0\n[CLINICALRECORD]\nStartupMode=0\n"
        "DWIscorecard=257\n";
    if (out.get() < 0 || ::write(out.get(), text.data(), text.size()) != ssize_t(text.size()) ||
        !seedDemoPractice())
        return false;
    subjects.push_back({"exam form 1001, server", {EXAMHOST_PATH, "1001", today}, serverHome, {}, {}});
    return true;
}

// One warm-up start each (page cache, font cache), then the programs in turns so that drift in the
// machine's load falls on all of them alike. False when a start failed.
bool measureInTurns(std::vector<Subject>& subjects, int runs, const std::string& errorLog)
{
    for (int round = -1; round < runs; ++round) {
        for (Subject& subject : subjects) {
            ::setenv("PELLARA_HOME", subject.home.c_str(), 1);
            const std::optional<Sample> sample = measure(subject.args);
            if (!sample) {
                std::fprintf(stderr, "startup_bench: %s failed\n", subject.label.c_str());
                showErrorLog(errorLog);
                return false;
            }
            if (round >= 0) {
                subject.times.push_back(sample->shownMs);
                subject.peaks.push_back(sample->peakMb);
                subject.killed += sample->killed ? 1 : 0;
            }
        }
    }
    return true;
}

// The table of times and peaks, then the figures against their goals.
void printFigures(const std::vector<Subject>& subjects, int runs, const std::string& today)
{
    using bench::median;
    const double bareTime = median(subjects[0].times);
    const double barePeak = median(subjects[0].peaks);
    std::printf("start-up until shown, median of %d runs (day %s, offscreen)\n", runs, today.c_str());
    std::printf("  %-24s %9s %9s %9s %11s %11s\n", "", "time ms", "min ms", "max ms", "peak MB",
                "time ratio");
    for (const Subject& subject : subjects) {
        const double time = median(subject.times);
        std::printf("  %-24s %9.1f %9.1f %9.1f %11.1f %11.2f\n", subject.label.c_str(), time,
                    *std::min_element(subject.times.begin(), subject.times.end()),
                    *std::max_element(subject.times.begin(), subject.times.end()), median(subject.peaks),
                    time / bareTime);
        if (subject.killed > 0)
            std::printf("  %-24s did not close itself after showing in %d of %d runs: still open %d ms after "
                        "showing, killed\n",
                        "", subject.killed, runs, kCloseTimeoutMs);
    }
    std::printf("  peak ratio to the bare window: 1001 %.2f, 1099 %.2f\n\n",
                median(subjects[2].peaks) / barePeak, median(subjects[3].peaks) / barePeak);
    // Each ratio: of the medians, with the spread of the ratios of the rounds (the programs of a round ran
    // one after the other).
    const auto ratio = [&subjects](size_t a, size_t b) {
        return bench::ratioOfMedians(subjects[a].times, subjects[b].times);
    };
    bench::printFigure(bench::goal("startup.form"), ratio(1, 0));
    bench::printFigure(bench::goal("startup.host"), ratio(2, 1));
    bench::printFigure(bench::goal("startup.large"), ratio(3, 2));
    if (subjects.size() > 4)
        bench::printFigure(bench::goal("startup.server"), ratio(4, 2));
    const double peak = std::max(median(subjects[2].peaks), median(subjects[3].peaks));
    bench::printFigure(bench::goal("startup.peak"), peak);
}

// Instructions of each whole process, once each under callgrind (the program's own start and its end
// after showing included).
void printInstructions(const std::vector<Subject>& subjects)
{
    std::map<std::string, double> counts;
    for (const Subject& subject : subjects) {
        ::setenv("PELLARA_HOME", subject.home.c_str(), 1);
        const double n = bench::instructionsOfProcess(subject.args);
        if (n > 0)
            counts[subject.label] = n;
    }
    std::printf("\ninstructions (callgrind, each process from its start to its end):\n");
    bench::printInstructionRatio("form only / bare window", counts, subjects[1].label, subjects[0].label);
    bench::printInstructionRatio("examhost 1001 / form only", counts, subjects[2].label, subjects[1].label);
    bench::printInstructionRatio("examhost 1099 / examhost 1001", counts, subjects[3].label,
                                 subjects[2].label);
    if (subjects.size() > 4)
        bench::printInstructionRatio("examhost 1001 on the server / on the folder", counts, subjects[4].label,
                                     subjects[2].label);
}

} // namespace

int main(int argc, char** argv)
{
    int runs = kDefaultRuns;
    bool instructions = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--quick")
            runs = 3;
        else if (a == "--instructions")
            instructions = true;
        else if (!a.empty() && a[0] != '-' && std::atoi(a.c_str()) > 0)
            runs = std::atoi(a.c_str());
        else {
            std::fprintf(stderr, "usage: startup_bench [RUNS] [--quick] [--instructions]\n");
            return 2;
        }
    }
    const bench::ScratchFolder home("pellara-startup");
    if (home.path().empty()) {
        std::perror("startup_bench: temporary folder");
        return 1;
    }
    // Inherited by every program started: a demo practice of its own, no display, the exam form closing
    // itself once shown.
    ::setenv("PELLARA_HOME", home.path().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("PELLARA_EXIT_WHEN_SHOWN", "1", 1);
    const std::string errorLog = home.path() + "/programs.log";
    Fd errors(::open(errorLog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    if (errors.get() < 0) {
        std::perror("startup_bench: log file");
        return 1;
    }
    g_childErrors = errors.get();
    if (!seedDemoPractice()) {
        showErrorLog(errorLog);
        std::fprintf(stderr, "startup_bench: the demo practice could not be made in %s\n",
                     home.path().c_str());
        return 1;
    }
    const std::string today = std::to_string(PLR_SysDate(0, nullptr));

    std::vector<Subject> subjects = {
        {"bare window", {BARE_WINDOW_PATH}, home.path(), {}, {}},
        {"form only, no database", {FORM_ONLY_PATH, "1001", today}, home.path(), {}, {}},
        {"exam form, patient 1001", {EXAMHOST_PATH, "1001", today}, home.path(), {}, {}},
        {"exam form, patient 1099", {EXAMHOST_PATH, "1099", today}, home.path(), {}, {}},
    };
    const bench::ScratchFolder serverHome("pellara-startup");
    const char* serverUri = std::getenv("PELLARA_BENCH_SERVER_URI");
    if (serverUri && *serverUri && !addServerSubject(subjects, serverHome.path(), serverUri, today)) {
        showErrorLog(errorLog);
        std::fprintf(stderr, "startup_bench: the server copy of the demo practice could not be made\n");
        return 1;
    }
    if (!measureInTurns(subjects, runs, errorLog))
        return 1;
    printFigures(subjects, runs, today);
    if (instructions)
        printInstructions(subjects);
    return 0;
}
