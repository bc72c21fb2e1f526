// Benchmark: N writer processes on one practice database (a data folder, or a database on a PostgreSQL
// server), each rewriting its own exam record in a loop for a fixed time, the way a backup, an import or a
// second program beside examhost writes. Per run: total writes per second, the time of a single write
// (median, 99th percentile, longest), how the writes were shared among the processes (fewest and most),
// and a check that every acknowledged write is stored. A writer starves when the others keep winning the
// database between its tries: the fewest/most ratio and the longest write show it.
//
// usage: writers_bench [--writers=1,4,16] [--seconds=20] [--backend=folder|server] [--audit=on|off|both]
//                      [--file=113|120|42] [--quick]
//   --writers   the numbers of processes, one run each, in that order (the first is the baseline of the
//               99th-percentile ratio when it is 1)
//   --seconds   how long each run's writers write
//   --backend   folder: a temporary data folder; server: a database of its own on the server that
//               PELLARA_TEST_PG_URI names (source "$(scripts/test-postgres.sh start)/env";
//               PELLARA_TEST_PG_FSYNC=on for durable figures), dropped afterwards
//   --audit     whether the writes append their audit entries (on, the program's own way), or not
//               (the engine's switch for benchmarks), or both in turn for every number of writers
//   --file      the audited file written: exams (113), scores (120) or notes (42)
//   --repetitions  how many times the whole plan runs, interleaved (every number of writers and audit mode
//               once, then again); then the medians of each figure with their spread (lowest - highest), and
//               the audited / unaudited throughput per number of writers (with --audit=both)
//   --quick     1 and 4 writers for 3 s each, for checks
#include "audit.h"
#include "pdb.h"
#include "practice_db.h"

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kFirstPatient = 7001; // writer i owns the record of patient kFirstPatient + i - 1
constexpr uint32_t kDay = 120000;
constexpr size_t kCounterAt = 200; // where a record carries its writer's write count (no key there)
constexpr size_t kNoteTextLength = 240;

[[noreturn]] void die(const std::string& what)
{
    std::fprintf(stderr, "writers_bench: %s\n", what.c_str());
    std::exit(1);
}

// --- the record each writer owns ---

struct FileShape
{
    int16_t number;
    int16_t key;
    size_t bufferLength; // the record's bytes as written (a note: header, text and its zero byte)
};

FileShape shapeOf(int16_t file)
{
    switch (file) {
    case 113:
        return {113, 114, 730};
    case 120:
        return {120, 121, 568};
    case 42:
        return {42, 43, 10 + kNoteTextLength + 1};
    default:
        die("--file takes 113, 120 or 42");
    }
}

// Exams and scores: patient at 2, day at 6. Notes: type at 0 (1, a clinical note), patient at 2, day at 6,
// text from 10; the counter goes into the text as digits so that the note stays text.
std::vector<uint8_t> recordOf(const FileShape& shape, uint32_t patient, uint32_t count)
{
    std::vector<uint8_t> r(shape.bufferLength, 0);
    std::memcpy(&r[2], &patient, 4);
    std::memcpy(&r[6], &kDay, 4);
    if (shape.number == 42) {
        r[0] = 1;
        std::memset(&r[10], 'n', kNoteTextLength);
        const std::string digits = std::to_string(count);
        std::memcpy(&r[10], digits.data(), digits.size());
        r[10 + digits.size()] = ' ';
    } else {
        std::memcpy(&r[kCounterAt], &count, 4);
    }
    return r;
}

// The key value (record form) that finds the record of `patient`.
std::vector<uint8_t> keyOf(const FileShape& shape, uint32_t patient)
{
    std::vector<uint8_t> key(10, 0);
    size_t at = 0;
    if (shape.number == 42)
        key[at++] = 1;
    std::memcpy(&key[at], &patient, 4);
    std::memcpy(&key[at + 4], &kDay, 4);
    return key;
}

uint32_t countOf(const FileShape& shape, const std::vector<uint8_t>& r)
{
    if (shape.number == 42)
        return uint32_t(std::strtoul(reinterpret_cast<const char*>(&r[10]), nullptr, 10));
    uint32_t count = 0;
    std::memcpy(&count, &r[kCounterAt], 4);
    return count;
}

// --- one writer process ---

// What a writer tells the bench at its end, on its standard output, one line; its write times go to
// `timesFile` (nanoseconds, one 64-bit number per write, in order).
struct WriterReport
{
    uint64_t writes = 0;   // acknowledged (answered 0)
    uint64_t failures = 0; // answered with an error (nothing written)
    uint32_t lastCount = 0;
    uint16_t lastError = 0;
    double seconds = 0;
};

// Started by the bench as "--writer PATH ID SECONDS FILE AUDITED TIMESFILE": opens the practice, finds and
// locks its record, says "ready", waits until its standard input closes (every writer starts at once),
// then rewrites the record with its count raised until the time is over.
int writerMain(char** argv)
{
    const std::string dataPath = argv[0];
    const uint32_t id = uint32_t(std::atoi(argv[1]));
    const int seconds = std::atoi(argv[2]);
    const FileShape shape = shapeOf(int16_t(std::atoi(argv[3])));
    const bool audited = std::strcmp(argv[4], "1") == 0;
    const std::string timesFile = argv[5];

    pdb::setAuditEnabledForBenchmark(audited);
    if (PDB_InitDataBase(dataPath.c_str()) != PDB_INIT_READY)
        die("writer init: " + pdb::lastInitError());
    const uint16_t session = PDB_StartSession(1);
    const uint32_t file = PDB_OpenFile(session, shape.number);
    const uint32_t patient = kFirstPatient + id - 1;
    std::vector<uint8_t> record(shape.bufferLength, 0);
    const std::vector<uint8_t> key = keyOf(shape, patient);
    PDB_LKISAM(session, 2);
    if (!PDB_FindRec(file, shape.key, key.data(), record.data()))
        die("writer " + std::to_string(id) + ": its record is not there (error " +
            std::to_string(PDB_GetLastErrorNum(session)) + ")");
    std::printf("ready\n");
    std::fflush(stdout);
    char ignored;
    while (::read(0, &ignored, 1) > 0) {
    }

    WriterReport report;
    report.lastCount = countOf(shape, record);
    std::vector<uint64_t> times;
    times.reserve(size_t(seconds) * 20000);
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::seconds(seconds);
    for (Clock::time_point now = start; now < end;) {
        const std::vector<uint8_t> next = recordOf(shape, patient, report.lastCount + 1);
        const int16_t result = PDB_WriteRec(file, next.data());
        const Clock::time_point done = Clock::now();
        times.push_back(uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(done - now).count()));
        if (result == 0) {
            ++report.writes;
            ++report.lastCount;
        } else {
            ++report.failures;
            report.lastError = PDB_GetLastErrorNum(session);
        }
        now = done;
    }
    report.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    PDB_EndSession(session);

    std::ofstream out(timesFile, std::ios::binary);
    out.write(reinterpret_cast<const char*>(times.data()), std::streamsize(times.size() * sizeof(uint64_t)));
    if (!out)
        die("cannot write " + timesFile);
    out.close();
    std::printf("writes %llu failures %llu count %u error %u seconds %.6f\n",
                static_cast<unsigned long long>(report.writes),
                static_cast<unsigned long long>(report.failures), report.lastCount,
                unsigned(report.lastError), report.seconds);
    return 0;
}

// --- where the practice lives ---

std::string adminUri()
{
    const char* uri = std::getenv("PELLARA_TEST_PG_URI");
    if (!uri || !*uri)
        die("--backend=server needs PELLARA_TEST_PG_URI (source \"$(scripts/test-postgres.sh start)/env\")");
    return uri;
}

// Runs one statement on the server database `uri`.
void practiceExec(const std::string& uri, const std::string& sql)
{
    PGconn* c = PQconnectdb(uri.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        const std::string why = PQerrorMessage(c);
        PQfinish(c);
        die("cannot connect to the server: " + why);
    }
    PGresult* r = PQexec(c, sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    const std::string why = PQresultErrorMessage(r);
    PQclear(r);
    PQfinish(c);
    if (!ok)
        die(sql + ": " + why);
}

// Runs one statement on the server's administrative database.
void adminExec(const std::string& sql)
{
    practiceExec(adminUri(), sql);
}

// A practice of the run's own: a temporary data folder, or a database on the server; removed with the
// object.
class Practice
{
public:
    Practice(bool server, const std::string& scratch, int run)
    {
        if (server) {
            m_database = "writers_bench_" + std::to_string(::getpid()) + "_" + std::to_string(run);
            adminExec("CREATE DATABASE " + m_database + " TEMPLATE template0");
            const std::string admin = adminUri();
            const size_t slash = admin.find('/', admin.find("://") + 3);
            const size_t query = admin.find('?', slash);
            m_path = admin.substr(0, slash) + "/" + m_database +
                     (query == std::string::npos ? "" : admin.substr(query));
        } else {
            m_path = scratch + "/practice-" + std::to_string(run);
        }
        std::string error;
        if (!pdb::createPracticeDatabase(m_path, error))
            die("cannot create the practice: " + error);
    }
    ~Practice()
    {
        if (!m_database.empty()) {
            adminExec("DROP DATABASE IF EXISTS " + m_database + " WITH (FORCE)");
        } else {
            std::error_code ignored;
            std::filesystem::remove_all(m_path, ignored);
        }
    }
    Practice(const Practice&) = delete;
    Practice& operator=(const Practice&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    std::string m_database;
};

// --- one run: N writers on a practice of their own ---

struct RunFigures
{
    int writers = 0;
    bool audited = false;
    double seconds = 0;
    uint64_t writes = 0;
    uint64_t failures = 0;
    uint16_t lastError = 0;
    double writesPerSecond = 0;
    double p50Us = 0;
    double p99Us = 0;
    double longestMs = 0;
    uint64_t fewest = 0; // writes of the process that made the fewest
    uint64_t most = 0;
    int overOneSecond = 0; // processes with at least one write over 1 s
    bool stored = false;   // every writer's record holds its last acknowledged count
};

double percentileUs(std::vector<uint64_t>& times, double fraction)
{
    if (times.empty())
        return 0;
    const size_t at = std::min(times.size() - 1, size_t(fraction * double(times.size())));
    std::nth_element(times.begin(), times.begin() + std::ptrdiff_t(at), times.end());
    return double(times[at]) / 1000.0;
}

struct Child
{
    pid_t pid = 0;
    FILE* output = nullptr;
};

RunFigures runWriters(const std::string& self, bool server, const std::string& scratch, int run, int writers,
                      int seconds, const FileShape& shape, bool audited)
{
    const Practice practice(server, scratch, run);
    // The writers' records, added with their entries as the program adds them.
    pdb::setAuditEnabledForBenchmark(true);
    if (PDB_InitDataBase(practice.path().c_str()) != PDB_INIT_READY)
        die("init: " + pdb::lastInitError());
    const uint16_t seeder = PDB_StartSession(1);
    const uint32_t seedFile = PDB_OpenFile(seeder, shape.number);
    for (int i = 1; i <= writers; ++i) {
        const std::vector<uint8_t> r = recordOf(shape, kFirstPatient + uint32_t(i) - 1, 0);
        if (PDB_AddRec(seedFile, r.data()) != 0)
            die("cannot add a writer's record: error " + std::to_string(PDB_GetLastErrorNum(seeder)));
    }
    PDB_EndSession(seeder);
    // Where the server writes the trail its triggers append every write's entry: without them for the
    // writes without entries (the writers, with the trail off, do not put them back).
    if (server && !audited)
        practiceExec(practice.path(), "DROP TRIGGER IF EXISTS f" + std::to_string(shape.number) +
                                          "_audit ON f" + std::to_string(shape.number));

    int startPipe[2];
    if (::pipe(startPipe) != 0)
        die("pipe");
    std::vector<Child> children;
    std::vector<std::string> timesFiles;
    for (int i = 1; i <= writers; ++i) {
        int out[2];
        if (::pipe(out) != 0)
            die("pipe");
        timesFiles.push_back(scratch + "/times-" + std::to_string(run) + "-" + std::to_string(i));
        const pid_t pid = ::fork();
        if (pid < 0)
            die("fork");
        if (pid == 0) {
            ::dup2(startPipe[0], 0);
            ::dup2(out[1], 1);
            ::close(startPipe[0]);
            ::close(startPipe[1]);
            ::close(out[0]);
            ::close(out[1]);
            const std::string id = std::to_string(i);
            const std::string secs = std::to_string(seconds);
            const std::string file = std::to_string(shape.number);
            ::execl(self.c_str(), self.c_str(), "--writer", practice.path().c_str(), id.c_str(), secs.c_str(),
                    file.c_str(), audited ? "1" : "0", timesFiles.back().c_str(), nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        children.push_back({pid, ::fdopen(out[0], "r")});
    }
    ::close(startPipe[0]);
    for (size_t i = 0; i < children.size(); ++i) {
        char line[16] = {};
        if (!std::fgets(line, sizeof line, children[i].output) || std::strncmp(line, "ready", 5) != 0)
            die("writer " + std::to_string(i + 1) + " did not start");
    }
    ::close(startPipe[1]); // every writer starts now

    RunFigures f;
    f.writers = writers;
    f.audited = audited;
    f.fewest = UINT64_MAX;
    std::vector<uint64_t> all;
    std::vector<uint32_t> lastCounts;
    for (size_t i = 0; i < children.size(); ++i) {
        unsigned long long writes = 0;
        unsigned long long failures = 0;
        unsigned count = 0;
        unsigned error = 0;
        double secs = 0;
        if (std::fscanf(children[i].output, "writes %llu failures %llu count %u error %u seconds %lf",
                        &writes, &failures, &count, &error, &secs) != 5)
            die("writer " + std::to_string(i + 1) + " gave no figures");
        std::fclose(children[i].output);
        int status = 0;
        ::waitpid(children[i].pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            die("writer " + std::to_string(i + 1) + " failed");
        f.writes += writes;
        f.failures += failures;
        if (failures)
            f.lastError = uint16_t(error);
        f.fewest = std::min<uint64_t>(f.fewest, writes);
        f.most = std::max<uint64_t>(f.most, writes);
        f.seconds = std::max(f.seconds, secs);
        lastCounts.push_back(count);

        std::ifstream in(timesFiles[i], std::ios::binary | std::ios::ate);
        const std::streamsize bytes = in.tellg();
        std::vector<uint64_t> times(size_t(bytes) / sizeof(uint64_t));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(times.data()), std::streamsize(times.size() * sizeof(uint64_t)));
        std::filesystem::remove(timesFiles[i]);
        const uint64_t longest = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
        f.longestMs = std::max(f.longestMs, double(longest) / 1e6);
        if (longest > 1000000000u)
            ++f.overOneSecond;
        all.insert(all.end(), times.begin(), times.end());
    }
    f.writesPerSecond = f.seconds > 0 ? double(f.writes) / f.seconds : 0;
    f.p50Us = percentileUs(all, 0.50);
    f.p99Us = percentileUs(all, 0.99);

    // Every acknowledged write is there: each record holds its writer's last count.
    const uint16_t checker = PDB_StartSession(1);
    const uint32_t checkFile = PDB_OpenFile(checker, shape.number);
    f.stored = true;
    for (int i = 1; i <= writers; ++i) {
        const uint32_t patient = kFirstPatient + uint32_t(i) - 1;
        const std::vector<uint8_t> key = keyOf(shape, patient);
        std::vector<uint8_t> r(shape.bufferLength, 0);
        f.stored = f.stored && PDB_FindRec(checkFile, shape.key, key.data(), r.data()) &&
                   countOf(shape, r) == lastCounts[size_t(i - 1)];
    }
    PDB_EndSession(checker);
    return f;
}

void printHeader()
{
    std::printf("%7s %7s %9s %10s %9s %9s %10s %9s %9s %7s %6s %7s %6s\n", "writers", "audit", "writes",
                "writes/s", "p50 us", "p99 us", "longest ms", "fewest", "most", "ratio", ">1s", "failed",
                "stored");
}

void printRow(const RunFigures& f)
{
    std::printf("%7d %7s %9llu %10.0f %9.0f %9.0f %10.1f %9llu %9llu %7.3f %6d %7llu %6s\n", f.writers,
                f.audited ? "on" : "off", static_cast<unsigned long long>(f.writes), f.writesPerSecond,
                f.p50Us, f.p99Us, f.longestMs, static_cast<unsigned long long>(f.fewest),
                static_cast<unsigned long long>(f.most), f.most ? double(f.fewest) / double(f.most) : 0.0,
                f.overOneSecond, static_cast<unsigned long long>(f.failures), f.stored ? "yes" : "NO");
    if (f.failures)
        std::printf("        (last failure: error %u)\n", unsigned(f.lastError));
    std::fflush(stdout);
}

// The median of the values and their spread, "median (lowest - highest)".
std::string medianText(std::vector<double> values, const char* format)
{
    std::sort(values.begin(), values.end());
    char median[32];
    char low[32];
    char high[32];
    const double m = values.size() % 2 ? values[values.size() / 2]
                                       : (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
    std::snprintf(median, sizeof median, format, m);
    std::snprintf(low, sizeof low, format, values.front());
    std::snprintf(high, sizeof high, format, values.back());
    return std::string(median) + " (" + low + " - " + high + ")";
}

// Per number of writers and audit mode, the medians of the repetitions with their spread; and the
// audited / unaudited throughput of each repetition.
void printMedians(const std::vector<RunFigures>& runs, const std::vector<int>& writerCounts,
                  const std::vector<bool>& auditModes)
{
    std::printf("\nmedians of the repetitions (lowest - highest)\n");
    std::printf("%7s %7s %26s %24s %24s\n", "writers", "audit", "writes/s", "p50 us", "p99 us");
    for (int writers : writerCounts) {
        std::vector<double> ratios;
        for (bool audited : auditModes) {
            std::vector<double> rate, p50, p99;
            for (const RunFigures& f : runs) {
                if (f.writers == writers && f.audited == audited) {
                    rate.push_back(f.writesPerSecond);
                    p50.push_back(f.p50Us);
                    p99.push_back(f.p99Us);
                }
            }
            std::printf("%7d %7s %26s %24s %24s\n", writers, audited ? "on" : "off",
                        medianText(rate, "%.0f").c_str(), medianText(p50, "%.0f").c_str(),
                        medianText(p99, "%.0f").c_str());
        }
        // Each repetition's audited run against the unaudited run beside it.
        const RunFigures* on = nullptr;
        for (const RunFigures& f : runs) {
            if (f.writers != writers)
                continue;
            if (f.audited)
                on = &f;
            else if (on && f.writesPerSecond > 0)
                ratios.push_back(on->writesPerSecond / f.writesPerSecond);
        }
        if (!ratios.empty())
            std::printf("%7d audited / unaudited writes/s: %s\n", writers,
                        medianText(ratios, "%.2f").c_str());
    }
}

std::vector<int> parseList(const std::string& text)
{
    std::vector<int> values;
    size_t at = 0;
    while (at < text.size()) {
        const size_t comma = text.find(',', at);
        const int v = std::atoi(text.substr(at, comma - at).c_str());
        if (v < 1 || v > 256)
            die("--writers takes numbers from 1 to 256");
        values.push_back(v);
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    return values;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 8 && std::strcmp(argv[1], "--writer") == 0)
        return writerMain(argv + 2);

    std::vector<int> writerCounts = {1, 4, 16};
    int seconds = 20;
    bool server = false;
    std::vector<bool> auditModes = {true};
    int16_t file = 113;
    int repetitions = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&a](const char* name) -> std::optional<std::string> {
            const std::string prefix = std::string(name) + "=";
            if (a.compare(0, prefix.size(), prefix) == 0)
                return a.substr(prefix.size());
            return std::nullopt;
        };
        if (a == "--quick") {
            writerCounts = {1, 4};
            seconds = 3;
        } else if (auto v = value("--writers")) {
            writerCounts = parseList(*v);
        } else if (auto v = value("--seconds")) {
            seconds = std::max(1, std::atoi(v->c_str()));
        } else if (auto v = value("--backend")) {
            if (*v != "folder" && *v != "server")
                die("--backend takes folder or server");
            server = *v == "server";
        } else if (auto v = value("--audit")) {
            if (*v == "on")
                auditModes = {true};
            else if (*v == "off")
                auditModes = {false};
            else if (*v == "both")
                auditModes = {true, false};
            else
                die("--audit takes on, off or both");
        } else if (auto v = value("--file")) {
            file = int16_t(std::atoi(v->c_str()));
        } else if (auto v = value("--repetitions")) {
            repetitions = std::clamp(std::atoi(v->c_str()), 1, 50);
        } else {
            die("unknown option " + a + " (see the head of bench/writers_bench.cpp)");
        }
    }
    const FileShape shape = shapeOf(file);

    char pattern[] = "/tmp/writers_bench_XXXXXX";
    if (!::mkdtemp(pattern))
        die("cannot make a scratch folder");
    const std::string scratch = pattern;
    std::printf("%s backend, file %d, %d s per run\n", server ? "server" : "data folder", int(file), seconds);
    printHeader();
    std::vector<RunFigures> runs;
    int run = 0;
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        for (int writers : writerCounts) {
            for (bool audited : auditModes) {
                runs.push_back(
                    runWriters("/proc/self/exe", server, scratch, ++run, writers, seconds, shape, audited));
                printRow(runs.back());
            }
        }
    }
    std::filesystem::remove_all(scratch);
    if (repetitions > 1)
        printMedians(runs, writerCounts, auditModes);

    // The most writers against one writer, per audit mode.
    for (bool audited : auditModes) {
        const RunFigures* one = nullptr;
        const RunFigures* most = nullptr;
        for (const RunFigures& f : runs) {
            if (f.audited != audited)
                continue;
            if (f.writers == 1 && !one)
                one = &f;
            if (!most || f.writers > most->writers)
                most = &f;
        }
        if (one && most && most != one && one->p99Us > 0)
            std::printf("audit %s: %d writers' p99 / 1 writer's p99 %.1f, throughput %d / 1: %.2f\n",
                        audited ? "on" : "off", most->writers, most->p99Us / one->p99Us, most->writers,
                        one->writesPerSecond > 0 ? most->writesPerSecond / one->writesPerSecond : 0.0);
    }
    bool allStored = true;
    for (const RunFigures& f : runs)
        allStored = allStored && f.stored;
    return allStored ? 0 : 1;
}
