// Benchmark: a failover as a workstation sees it. A practice on a primary with a synchronous standby
// (scripts/test-postgres.sh start --standby sync, fsync on), a workstation process rewriting an exam through
// the engine without pause; the primary is killed (SIGKILL of all its processes) and, after a pause that
// stands for the operator or the cluster manager, the standby promoted. Per run: the time from the kill
// until the standby accepts writes (the promotion, not the engine's), from then until the workstation's
// first acknowledged write (the engine's part; goal 2 s or less), and from the kill until that write; and,
// as the baseline of the same run, the workstation's median time between two saves before the kill.
// Medians and spread (lowest to highest) over the runs, against the goals failover.* of bench_support.cpp.
//
// usage: failover_bench [--runs N] [--promote-after MS] [--quick]   (defaults 5 and 1000; --quick: 2 runs)
//        needs PostgreSQL installed (scripts/setup.sh) and runs as a user that may start servers.
#include "bench_support.h"
#include "pdb/pdb.h"
#include "pdb/pdb_testing.h"
#include "pdb/practice_db.h"
#include "pdb/schema.h"

#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kPatient = 9001;
constexpr size_t kExamLength = pdb::kExamRecordLength;
constexpr size_t kCounterOffset = 600;

double nowSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Runs a shell command; its standard output, or nullopt when it failed.
std::optional<std::string> run(const std::string& command)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string out;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    if (::pclose(pipe) != 0)
        return std::nullopt;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

std::string script(const std::string& arguments)
{
    return std::string("'") + TEST_POSTGRES_SCRIPT + "' " + arguments;
}

// The workstation: rewrites its exam for `seconds`, printing "<start> <end> <answer>" for each call (the
// realtime seconds of the call's start and of its answer).
int writer(const char* uri, double seconds)
{
    pdb::useFilesForTesting({});
    if (PDB_InitDataBase(uri) != PDB_INIT_READY)
        return 2;
    const uint16_t session = PDB_StartSession(1);
    const uint32_t exams = PDB_OpenFile(session, pdb::FN_EXAM_DATA);
    std::vector<uint8_t> exam(kExamLength, 0);
    std::memcpy(exam.data() + 2, &kPatient, 4);
    exam[6] = 1;
    if (!exams || PDB_AddRec(exams, exam.data()) != 0)
        return 2;
    const double end = nowSeconds() + seconds;
    for (uint32_t n = 1; nowSeconds() < end; ++n) {
        std::memcpy(exam.data() + kCounterOffset, &n, 4);
        const double start = nowSeconds();
        const int16_t answer = PDB_WriteRec(exams, exam.data());
        std::printf("%.6f %.6f %d\n", start, nowSeconds(), answer);
        std::fflush(stdout);
    }
    PDB_EndSession(session);
    return 0;
}

struct Run
{
    double toAccepting = 0; // from the kill until the standby accepts writes
    double toWrite = 0;     // from then until the first acknowledged write
    double total = 0;       // from the kill until the first acknowledged write
    double saveBefore = 0;  // median time between saves before the kill
};

// One answer of the workstation's writer: when the call started, when it was answered, the answer.
struct Answer
{
    double start;
    double at;
    int answer;
};

// The variables of the servers' env file (lines "export NAME='value'").
std::map<std::string, std::string> serverEnvironment(const std::string& folder)
{
    std::map<std::string, std::string> env;
    std::ifstream envFile(folder + "/env");
    for (std::string line; std::getline(envFile, line);) {
        const std::string assignment = line.substr(line.find(' ') + 1);
        std::string value = assignment.substr(assignment.find('=') + 1);
        if (value.size() > 1 && value.front() == '\'')
            value = value.substr(1, value.size() - 2);
        env[assignment.substr(0, assignment.find('='))] = value;
    }
    return env;
}

// A connection to `uri`, tried again every 20 ms for up to `seconds`; the last try's connection (the
// caller looks at its status and finishes it).
PGconn* connectWithin(const std::string& uri, double seconds)
{
    PGconn* connection = PQconnectdb(uri.c_str());
    for (const double give = nowSeconds() + seconds;
         PQstatus(connection) != CONNECTION_OK && nowSeconds() < give;) {
        PQfinish(connection);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        connection = PQconnectdb(uri.c_str());
    }
    return connection;
}

// The figures of a run from the writer's answers, the time of the kill and the time the standby took
// writes; nothing (said on standard error) when one of them is missing.
std::optional<Run> runOf(const std::vector<Answer>& answers, double killedAt, double acceptingAt)
{
    std::vector<double> intervals;
    double before = 0;
    double firstAfter = 0;
    for (const Answer& a : answers) {
        if (a.answer != 0)
            continue;
        if (a.at < killedAt && before > 0)
            intervals.push_back(a.at - before);
        if (a.at < killedAt)
            before = a.at;
        // The first save on the new primary: a call made after the kill (one under way at the kill may
        // still have been answered by the primary as it died).
        if (a.start > killedAt && firstAfter == 0)
            firstAfter = a.at;
    }
    if (killedAt == 0 || acceptingAt == 0 || firstAfter == 0) {
        std::fprintf(stderr, "failover_bench: a run without %s\n",
                     killedAt == 0      ? "a kill"
                     : acceptingAt == 0 ? "a promotion"
                                        : "a write after the kill");
        return std::nullopt;
    }
    return Run{acceptingAt - killedAt, firstAfter - acceptingAt, firstAfter - killedAt,
               bench::median(intervals)};
}

std::optional<Run> oneRun(const std::string& self, int promoteAfterMs)
{
    const auto folder = run("PELLARA_TEST_PG_FSYNC=on " + script("start --standby sync"));
    if (!folder) {
        std::fprintf(stderr, "failover_bench: the servers did not start\n");
        return std::nullopt;
    }
    std::map<std::string, std::string> env = serverEnvironment(*folder);
    ::setenv("PGPASSFILE", env["PGPASSFILE"].c_str(), 1);
    const auto stop = [&] { run(script("stop '" + *folder + "'")); };

    std::string uri = env["PELLARA_TEST_PG_URI"];
    const size_t slash = uri.find("/postgres");
    uri.replace(slash, 9, "/practice");
    {
        PGconn* admin = PQconnectdb(env["PELLARA_TEST_PG_PRIMARY_URI"].c_str());
        PQclear(PQexec(admin, "CREATE DATABASE practice"));
        PQfinish(admin);
    }
    std::string error;
    pdb::useFilesForTesting({});
    if (!pdb::createPracticeDatabase(uri, error)) {
        std::fprintf(stderr, "failover_bench: %s\n", error.c_str());
        stop();
        return std::nullopt;
    }

    // The standby's own connection (a standby's connections live through its promotion), asked every 2 ms
    // from the kill on whether it still replays.
    std::string standby = env["PELLARA_TEST_PG_STANDBY_URI"];
    standby.replace(standby.find("/postgres"), 9, "/practice");
    // The standby has the practice's database once it has applied what the primary sent (a synchronous
    // commit waits for the standby's disk, not for its replay).
    PGconn* watch = connectWithin(standby, 10);
    if (PQstatus(watch) != CONNECTION_OK) {
        std::fprintf(stderr, "failover_bench: %s", PQerrorMessage(watch));
        PQfinish(watch);
        stop();
        return std::nullopt;
    }

    FILE* workstation = ::popen(("'" + self + "' --writer '" + uri + "' 6").c_str(), "r");
    std::vector<Answer> answers;
    std::atomic<bool> reading{true};
    std::thread reader([&] {
        char line[128];
        while (std::fgets(line, sizeof line, workstation)) {
            Answer a{};
            if (std::sscanf(line, "%lf %lf %d", &a.start, &a.at, &a.answer) == 3)
                answers.push_back(a);
        }
        reading = false;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto killed = run(script("kill-primary '" + *folder + "'"));
    const double killedAt = killed ? std::strtod(killed->c_str(), nullptr) : 0;
    std::thread promoter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(promoteAfterMs));
        run(script("promote '" + *folder + "'"));
    });
    double acceptingAt = 0;
    for (const double give = nowSeconds() + 60; acceptingAt == 0 && nowSeconds() < give;) {
        PGresult* r = PQexec(watch, "SELECT pg_is_in_recovery()");
        if (PQresultStatus(r) == PGRES_TUPLES_OK && std::strcmp(PQgetvalue(r, 0, 0), "f") == 0)
            acceptingAt = nowSeconds();
        PQclear(r);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    promoter.join();
    reader.join();
    ::pclose(workstation);
    PQfinish(watch);
    stop();
    return runOf(answers, killedAt, acceptingAt);
}

// Seconds as milliseconds.
std::vector<double> inMs(const std::vector<double>& seconds)
{
    std::vector<double> ms;
    for (const double s : seconds)
        ms.push_back(s * 1000);
    return ms;
}

std::string spreadText(const char* what, const std::vector<double>& seconds)
{
    const bench::Spread s = bench::spreadOf(inMs(seconds));
    char text[160];
    std::snprintf(text, sizeof text, "%s %.1f ms (%.1f – %.1f)", what, s.median, s.min, s.max);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--writer") == 0)
        return writer(argv[2], std::strtod(argv[3], nullptr));
    int runs = 5;
    int promoteAfterMs = 1000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--promote-after") == 0)
            promoteAfterMs = std::max(0, std::atoi(argv[i + 1]));
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0)
            runs = 2;
    }
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return 1;
    std::vector<double> toAccepting, toWrite, total, saveBefore;
    for (int r = 1; r <= runs; ++r) {
        const std::optional<Run> one = oneRun(self, promoteAfterMs);
        if (!one)
            return 1;
        std::printf(
            "run %d: kill to standby accepting writes %.3f s, then to the first write %.3f s (kill to "
            "write %.3f s)\n",
            r, one->toAccepting, one->toWrite, one->total);
        toAccepting.push_back(one->toAccepting);
        toWrite.push_back(one->toWrite);
        total.push_back(one->total);
        saveBefore.push_back(one->saveBefore);
    }
    std::printf("\n%d runs, promotion %d ms after the kill:\n", runs, promoteAfterMs);
    bench::printFigure(bench::goal("failover.first_write"), bench::spreadOf(inMs(toWrite)),
                       spreadText("the promotion", toAccepting) + "; " +
                           spreadText("a save before", saveBefore));
    bench::printFigure(bench::goal("failover.kill_to_write"), bench::spreadOf(inMs(total)));
    return 0;
}
