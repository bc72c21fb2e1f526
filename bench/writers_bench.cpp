// Benchmark: N writer processes on one practice database (a data folder, or a database on a PostgreSQL
// server), each rewriting its own exam record in a loop for a fixed time, the way a backup, an import or a
// second program beside examhost writes. Per run: total writes per second, the time of a single write
// (median, 99th percentile, longest), how the writes were shared among the processes (fewest and most),
// and a check that every acknowledged write is stored. A writer starves when the others keep winning the
// database between its tries: the fewest/most ratio and the longest write show it.
//
// usage: writers_bench [--writers=1,4,16] [--seconds=20] [--backend=folder|server] [--audit=on|off|both]
//                      [--queue=on|off|both] [--file=113|120|42] [--repetitions=R] [--quick]
//   --writers   the numbers of processes, one run each, in that order (the first is the baseline of the
//               99th-percentile ratio when it is 1)
//   --seconds   how long each run's writers write
//   --backend   folder: a temporary data folder; server: a database of its own on the server that
//               PELLARA_TEST_PG_URI names (source "$(scripts/test-postgres.sh start)/env";
//               PELLARA_TEST_PG_FSYNC=on for durable figures), dropped afterwards
//   --audit     whether the writes append their audit entries (on, the program's own way), or not
//               (the engine's switch for benchmarks), or both in turn for every number of writers
//   --queue     whether a data folder's writers take their turns in the writers' queue (on, the engine's
//               own way) or go straight to SQLite's busy wait (off: the engine's writes before the queue,
//               a switch for benchmarks), or both in turn (the default on a folder; a server has no queue)
//   --file      the audited file written: exams (113), scores (120) or notes (42)
//   --repetitions  the whole sequence of runs so many times, interleaved (every configuration once, then
//               again; default 1); then the medians of each configuration's figures with their spread
//               (least - largest), the audited / unaudited writes per second per number of writers (with
//               --audit=both), and the goals' figures as medians of the repetitions
//   --quick     1 and 16 writers for 2 s each, for checks
//
// The goals (bench_support.cpp: writers.*) are judged on the largest number of writers, with the queue
// and the audit trail on: the fewest writes of a process against the most, its 99th percentile against
// that of one writer, its longest write, and its writes per second against the same run without the
// queue (when --queue=both). On a server also its own (server.audit_*): the audited writes per second
// against the unaudited ones (with --audit=both) and the audited writes' 99th percentile.
#include "bench_support.h"
#include "pdb/audit.h"
#include "pdb/pdb.h"
#include "pdb/pdb_testing.h"
#include "pdb/practice_db.h"
#include "pdb/practice_files.h"

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/resource.h>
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
    case pdb::FN_EXAM_DATA:
        return {pdb::FN_EXAM_DATA, pdb::kExamKey, pdb::kExamRecordLength};
    case pdb::FN_SCORE_DATA:
        return {pdb::FN_SCORE_DATA, pdb::kScoreKey, pdb::kScoreRecordLength};
    case pdb::FN_NOTE_DATA:
        return {pdb::FN_NOTE_DATA, pdb::kNoteKey, pdb::kNoteHeaderLength + kNoteTextLength + 1};
    default:
        die("--file takes 113, 120 or 42");
    }
}

// Exams and scores: patient at 2, day at 6. Notes: type at 0 (a clinical note), patient at 2, day at 6,
// text after the header; the counter goes into the text as digits so that the note stays text.
std::vector<uint8_t> recordOf(const FileShape& shape, uint32_t patient, uint32_t count)
{
    std::vector<uint8_t> r(shape.bufferLength, 0);
    std::memcpy(&r[2], &patient, 4);
    std::memcpy(&r[6], &kDay, 4);
    if (shape.number == pdb::FN_NOTE_DATA) {
        r[0] = pdb::kNoteClinical;
        std::memset(&r[pdb::kNoteHeaderLength], 'n', kNoteTextLength);
        const std::string digits = std::to_string(count);
        std::memcpy(&r[pdb::kNoteHeaderLength], digits.data(), digits.size());
        r[pdb::kNoteHeaderLength + digits.size()] = ' ';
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
    if (shape.number == pdb::FN_NOTE_DATA)
        key[at++] = pdb::kNoteClinical;
    std::memcpy(&key[at], &patient, 4);
    std::memcpy(&key[at + 4], &kDay, 4);
    return key;
}

uint32_t countOf(const FileShape& shape, const std::vector<uint8_t>& r)
{
    if (shape.number == pdb::FN_NOTE_DATA)
        return uint32_t(std::strtoul(reinterpret_cast<const char*>(&r[pdb::kNoteHeaderLength]), nullptr, 10));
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
    uint64_t inTime = 0;   // of these, answered by the end of the writing time (a write begun before it may
                           // end after it)
    uint64_t failures = 0; // answered with an error (nothing written)
    uint32_t lastCount = 0;
    uint16_t lastError = 0;
    double seconds = 0;
};

// Started by the bench as "--writer PATH ID SECONDS FILE AUDITED QUEUED TIMESFILE": opens the practice, finds
// and locks its record, says "ready", waits until its standard input closes (every writer starts at once),
// then rewrites the record with its count raised until the time is over.
int writerMain(char** argv)
{
    const std::string dataPath = argv[0];
    const uint32_t id = uint32_t(std::atoi(argv[1]));
    const int seconds = std::atoi(argv[2]);
    const FileShape shape = shapeOf(int16_t(std::atoi(argv[3])));
    const bool audited = std::strcmp(argv[4], "1") == 0;
    const bool queued = std::strcmp(argv[5], "1") == 0;
    const std::string timesFile = argv[6];

    pdb::setAuditEnabledForBenchmark(audited);
    pdb::setWriteQueueEnabledForBenchmark(queued);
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
            if (done <= end)
                ++report.inTime;
            ++report.lastCount;
        } else {
            ++report.failures;
            report.lastError = PDB_GetLastErrorNum(session);
        }
        now = done;
    }
    report.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    PDB_EndSession(session);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const double cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                              double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;

    std::ofstream out(timesFile, std::ios::binary);
    out.write(reinterpret_cast<const char*>(times.data()), std::streamsize(times.size() * sizeof(uint64_t)));
    if (!out)
        die("cannot write " + timesFile);
    out.close();
    std::printf("writes %llu in-time %llu failures %llu count %u error %u seconds %.6f cpu %.6f\n",
                static_cast<unsigned long long>(report.writes),
                static_cast<unsigned long long>(report.inTime),
                static_cast<unsigned long long>(report.failures), report.lastCount,
                unsigned(report.lastError), report.seconds, cpuSeconds);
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

// What one run does: how many writers, and the engine's switches.
struct RunConfig
{
    int writers = 1;
    bool audited = true;
    bool queued = true;
};

struct RunFigures
{
    RunConfig config;
    uint64_t writes = 0;
    uint64_t inTime = 0;
    uint64_t failures = 0;
    uint16_t lastError = 0;
    double writesPerSecond = 0; // the writes answered within the writing time, per second of it
    double cpuSeconds = 0;      // of all the writers, their start and end included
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

// Where and how long the runs write.
struct Setting
{
    std::string self;
    bool server = false;
    std::string scratch;
    int seconds = 20;
    FileShape shape{pdb::FN_EXAM_DATA, pdb::kExamKey, pdb::kExamRecordLength};
};

// Adds each writer's record.
void seedWriters(const FileShape& shape, int writers)
{
    const uint16_t seeder = PDB_StartSession(1);
    const uint32_t seedFile = PDB_OpenFile(seeder, shape.number);
    for (int i = 1; i <= writers; ++i) {
        const std::vector<uint8_t> r = recordOf(shape, kFirstPatient + uint32_t(i) - 1, 0);
        if (PDB_AddRec(seedFile, r.data()) != 0)
            die("cannot add a writer's record: error " + std::to_string(PDB_GetLastErrorNum(seeder)));
    }
    PDB_EndSession(seeder);
}

// Starts the writers (this program with --writer) on the practice at `path`, each writing the times of
// its writes to its file of `timesFiles`, and lets them all begin at once when every one is ready.
std::vector<Child> startWriters(const Setting& setting, int run, const RunConfig& config,
                                const std::string& path, std::vector<std::string>& timesFiles)
{
    int startPipe[2];
    if (::pipe(startPipe) != 0)
        die("pipe");
    std::vector<Child> children;
    for (int i = 1; i <= config.writers; ++i) {
        int out[2];
        if (::pipe(out) != 0)
            die("pipe");
        timesFiles.push_back(setting.scratch + "/times-" + std::to_string(run) + "-" + std::to_string(i));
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
            const std::string secs = std::to_string(setting.seconds);
            const std::string file = std::to_string(setting.shape.number);
            ::execl(setting.self.c_str(), setting.self.c_str(), "--writer", path.c_str(), id.c_str(),
                    secs.c_str(), file.c_str(), config.audited ? "1" : "0", config.queued ? "1" : "0",
                    timesFiles.back().c_str(), nullptr);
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
    return children;
}

// Waits for writer `index` and adds its figures to `f`, its times (read from its file, which then goes)
// to `all` and its last count to `lastCounts`.
void takeWriterFigures(RunFigures& f, const Child& child, size_t index, const std::string& timesFile,
                       std::vector<uint64_t>& all, std::vector<uint32_t>& lastCounts)
{
    unsigned long long writes = 0;
    unsigned long long inTime = 0;
    unsigned long long failures = 0;
    unsigned count = 0;
    unsigned error = 0;
    double secs = 0;
    double cpu = 0;
    if (std::fscanf(child.output,
                    "writes %llu in-time %llu failures %llu count %u error %u seconds %lf cpu %lf", &writes,
                    &inTime, &failures, &count, &error, &secs, &cpu) != 7)
        die("writer " + std::to_string(index + 1) + " gave no figures");
    std::fclose(child.output);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die("writer " + std::to_string(index + 1) + " failed");
    f.writes += writes;
    f.inTime += inTime;
    f.failures += failures;
    if (failures)
        f.lastError = uint16_t(error);
    f.fewest = std::min<uint64_t>(f.fewest, writes);
    f.most = std::max<uint64_t>(f.most, writes);
    f.cpuSeconds += cpu;
    lastCounts.push_back(count);

    std::ifstream in(timesFile, std::ios::binary | std::ios::ate);
    const std::streamsize bytes = in.tellg();
    std::vector<uint64_t> times(size_t(std::max<std::streamsize>(bytes, 0)) / sizeof(uint64_t));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(times.data()), std::streamsize(times.size() * sizeof(uint64_t)));
    std::filesystem::remove(timesFile);
    const uint64_t longest = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
    f.longestMs = std::max(f.longestMs, double(longest) / 1e6);
    if (longest > 1000000000u)
        ++f.overOneSecond;
    all.insert(all.end(), times.begin(), times.end());
}

// Every acknowledged write is there: each record holds its writer's last count.
bool everyWriteStored(const FileShape& shape, const std::vector<uint32_t>& lastCounts)
{
    const uint16_t checker = PDB_StartSession(1);
    const uint32_t checkFile = PDB_OpenFile(checker, shape.number);
    bool stored = true;
    for (size_t i = 0; i < lastCounts.size(); ++i) {
        const uint32_t patient = kFirstPatient + uint32_t(i);
        const std::vector<uint8_t> key = keyOf(shape, patient);
        std::vector<uint8_t> r(shape.bufferLength, 0);
        stored = stored && PDB_FindRec(checkFile, shape.key, key.data(), r.data()) &&
                 countOf(shape, r) == lastCounts[i];
    }
    PDB_EndSession(checker);
    return stored;
}

RunFigures runWriters(const Setting& setting, int run, const RunConfig& config)
{
    const FileShape& shape = setting.shape;
    const Practice practice(setting.server, setting.scratch, run);
    // The writers' records, added with their entries as the program adds them.
    pdb::setAuditEnabledForBenchmark(true);
    if (PDB_InitDataBase(practice.path().c_str()) != PDB_INIT_READY)
        die("init: " + pdb::lastInitError());
    seedWriters(shape, config.writers);
    // Where the server writes the trail, its triggers append every write's entry: without them for the
    // writes without entries (the writers, with the trail off, do not put them back).
    if (setting.server && !config.audited)
        practiceExec(practice.path(), "DROP TRIGGER IF EXISTS f" + std::to_string(shape.number) +
                                          "_audit ON f" + std::to_string(shape.number));

    std::vector<std::string> timesFiles;
    const std::vector<Child> children = startWriters(setting, run, config, practice.path(), timesFiles);
    RunFigures f;
    f.config = config;
    f.fewest = UINT64_MAX;
    std::vector<uint64_t> all;
    std::vector<uint32_t> lastCounts;
    for (size_t i = 0; i < children.size(); ++i)
        takeWriterFigures(f, children[i], i, timesFiles[i], all, lastCounts);
    f.writesPerSecond = double(f.inTime) / double(setting.seconds);
    f.p50Us = percentileUs(all, 0.50);
    f.p99Us = percentileUs(all, 0.99);
    f.stored = everyWriteStored(shape, lastCounts);
    return f;
}

// The disk's own flush, the baseline of a write's time: a 4 KB write and its fdatasync in the scratch
// folder, again and again for `seconds`; prints the median and the tail of the flushes.
void probeFlushes(const std::string& folder, double seconds)
{
    const std::string path = folder + "/flush-probe";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    std::vector<uint8_t> page(4096, 1);
    std::vector<uint64_t> times;
    const Clock::time_point end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (off_t at = 0; Clock::now() < end; at = (at + 4096) % (4096 * 256)) {
        if (::pwrite(fd, page.data(), page.size(), at) != ssize_t(page.size()))
            break;
        const Clock::time_point start = Clock::now();
        if (::fdatasync(fd) != 0)
            break;
        times.push_back(
            uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count()));
    }
    ::close(fd);
    std::filesystem::remove(path);
    if (times.empty())
        return;
    const double p999 = percentileUs(times, 0.999);
    const double p99 = percentileUs(times, 0.99);
    const double p50 = percentileUs(times, 0.50);
    std::printf(
        "the disk's flush (4 KB write and fdatasync, %zu times): p50 %.0f us, p99 %.0f us, p99.9 %.0f us\n",
        times.size(), p50, p99, p999);
}

void printHeader()
{
    std::printf("%7s %5s %5s %9s %10s %8s %8s %8s %10s %9s %9s %7s %4s %6s %6s\n", "writers", "audit",
                "queue", "writes", "writes/s", "cpu us/w", "p50 us", "p99 us", "longest ms", "fewest", "most",
                "ratio", ">1s", "failed", "stored");
}

void printRow(const RunFigures& f)
{
    std::printf("%7d %5s %5s %9llu %10.0f %8.0f %8.0f %8.0f %10.1f %9llu %9llu %7.3f %4d %6llu %6s\n",
                f.config.writers, f.config.audited ? "on" : "off", f.config.queued ? "on" : "off",
                static_cast<unsigned long long>(f.writes), f.writesPerSecond,
                f.writes ? f.cpuSeconds * 1e6 / double(f.writes) : 0.0, f.p50Us, f.p99Us, f.longestMs,
                static_cast<unsigned long long>(f.fewest), static_cast<unsigned long long>(f.most),
                f.most ? double(f.fewest) / double(f.most) : 0.0, f.overOneSecond,
                static_cast<unsigned long long>(f.failures), f.stored ? "yes" : "NO");
    if (f.failures)
        std::printf("        (last failure: error %u)\n", unsigned(f.lastError));
    std::fflush(stdout);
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

std::vector<bool> parseSwitch(const std::string& name, const std::string& value)
{
    if (value == "on")
        return {true};
    if (value == "off")
        return {false};
    if (value == "both")
        return {true, false};
    die(name + " takes on, off or both");
}

// The runs of one configuration over the repetitions.
std::vector<const RunFigures*> runsOf(const std::vector<RunFigures>& runs, const RunConfig& c)
{
    std::vector<const RunFigures*> found;
    for (const RunFigures& f : runs) {
        if (f.config.writers == c.writers && f.config.audited == c.audited && f.config.queued == c.queued)
            found.push_back(&f);
    }
    return found;
}

// With repetitions: per configuration the medians of the repetitions with their spread, and per number of
// writers (and queue mode) the audited / unaudited writes per second of each repetition.
void printMedians(const std::vector<RunFigures>& runs, const std::vector<int>& writerCounts,
                  const std::vector<bool>& auditModes, const std::vector<bool>& queueModes)
{
    const auto text = [](const std::vector<double>& values) {
        const bench::Spread s = bench::spreadOf(values);
        char out[64];
        std::snprintf(out, sizeof out, "%.0f (%.0f - %.0f)", s.median, s.min, s.max);
        return std::string(out);
    };
    std::printf("\nmedians of the repetitions (least - largest)\n%7s %5s %5s %24s %24s %24s\n", "writers",
                "audit", "queue", "writes/s", "p50 us", "p99 us");
    for (int writers : writerCounts) {
        for (bool queued : queueModes) {
            for (bool audited : auditModes) {
                std::vector<double> rate, p50, p99;
                for (const RunFigures* f : runsOf(runs, {writers, audited, queued})) {
                    rate.push_back(f->writesPerSecond);
                    p50.push_back(f->p50Us);
                    p99.push_back(f->p99Us);
                }
                std::printf("%7d %5s %5s %24s %24s %24s\n", writers, audited ? "on" : "off",
                            queued ? "on" : "off", text(rate).c_str(), text(p50).c_str(), text(p99).c_str());
            }
            const std::vector<const RunFigures*> on = runsOf(runs, {writers, true, queued});
            const std::vector<const RunFigures*> off = runsOf(runs, {writers, false, queued});
            std::vector<double> ratios;
            for (size_t i = 0; i < on.size() && i < off.size(); ++i) {
                if (off[i]->writesPerSecond > 0)
                    ratios.push_back(on[i]->writesPerSecond / off[i]->writesPerSecond);
            }
            if (!ratios.empty()) {
                const bench::Spread s = bench::spreadOf(ratios);
                std::printf("%7d writers, queue %s: audited / unaudited writes/s %.2f (%.2f - %.2f)\n",
                            writers, queued ? "on" : "off", s.median, s.min, s.max);
            }
        }
    }
}

// The goals, judged on the most writers with the trail and the queue on (or as configured when only one
// of them ran). Each figure is that of the one run, or the median of the repetitions with their spread.
bool printGoals(const std::vector<RunFigures>& runs, const std::vector<int>& writerCounts,
                const std::vector<bool>& auditModes, const std::vector<bool>& queueModes, bool server)
{
    const int most = *std::max_element(writerCounts.begin(), writerCounts.end());
    const RunConfig judged{most, auditModes.front(), queueModes.front()};
    const std::vector<const RunFigures*> at = runsOf(runs, judged);
    const std::vector<const RunFigures*> one = runsOf(runs, {1, judged.audited, judged.queued});
    RunConfig unqueued = judged;
    unqueued.queued = false;
    const std::vector<const RunFigures*> without =
        judged.queued ? runsOf(runs, unqueued) : std::vector<const RunFigures*>();
    std::vector<double> share, longest, p99ratio, throughputRatio;
    for (size_t i = 0; i < at.size(); ++i) {
        const RunFigures& f = *at[i];
        share.push_back(f.most ? double(f.fewest) / double(f.most) : 0.0);
        longest.push_back(f.longestMs);
        if (i < one.size() && one[i]->p99Us > 0 && most > 1)
            p99ratio.push_back(f.p99Us / one[i]->p99Us);
        if (i < without.size() && without[i]->writesPerSecond > 0)
            throughputRatio.push_back(f.writesPerSecond / without[i]->writesPerSecond);
    }
    std::printf("\ngoals, %d writers, audit %s, queue %s%s%s:\n", most, judged.audited ? "on" : "off",
                judged.queued ? "on" : "off",
                at.size() > 1 ? (", medians of " + std::to_string(at.size()) + " repetitions").c_str() : "",
                server ? " (a data folder's goals; a server has no writers' queue, shown beside them)" : "");
    bool met = true;
    const auto figure = [&met](const char* id, const std::vector<double>& values) {
        if (values.empty())
            return;
        const bench::Goal& g = bench::goal(id);
        met = (values.size() == 1 ? bench::printFigure(g, values.front())
                                  : bench::printFigure(g, bench::spreadOf(values))) &&
              met;
    };
    figure("writers.share", share);
    figure("writers.p99", p99ratio);
    figure("writers.longest", longest);
    figure("writers.throughput", throughputRatio);
    if (!server)
        return met;
    // The server's own: audited writes against unaudited ones of the same repetition, and the audited
    // writes' 99th percentile, at the most writers.
    const std::vector<const RunFigures*> audited = runsOf(runs, {most, true, judged.queued});
    const std::vector<const RunFigures*> unaudited = runsOf(runs, {most, false, judged.queued});
    std::vector<double> auditRatio, auditP99;
    for (size_t i = 0; i < audited.size(); ++i) {
        auditP99.push_back(audited[i]->p99Us / 1000.0);
        if (i < unaudited.size() && unaudited[i]->writesPerSecond > 0)
            auditRatio.push_back(audited[i]->writesPerSecond / unaudited[i]->writesPerSecond);
    }
    const std::string repeated =
        audited.size() > 1 ? ", medians of " + std::to_string(audited.size()) + " repetitions" : "";
    std::printf("\ngoals of the server, %d writers%s:\n", most, repeated.c_str());
    figure("server.audit_scaling", auditRatio);
    figure("server.audit_p99", auditP99);
    return met;
}

// What the options ask for (see the head of this file).
struct Options
{
    std::vector<int> writerCounts = {1, 4, 16};
    Setting setting;
    std::vector<bool> auditModes = {true};
    std::vector<bool> queueModes = {true, false};
    int repetitions = 1;
    int16_t file = pdb::FN_EXAM_DATA;
};

Options parseOptions(int argc, char** argv)
{
    Options o;
    o.setting.self = "/proc/self/exe";
    bool queueGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&a](const char* name) -> std::optional<std::string> {
            const std::string prefix = std::string(name) + "=";
            if (a.compare(0, prefix.size(), prefix) == 0)
                return a.substr(prefix.size());
            return std::nullopt;
        };
        if (a == "--quick") {
            o.writerCounts = {1, 16};
            o.setting.seconds = 2;
        } else if (auto v = value("--writers")) {
            o.writerCounts = parseList(*v);
        } else if (auto v = value("--seconds")) {
            o.setting.seconds = std::max(1, std::atoi(v->c_str()));
        } else if (auto v = value("--backend")) {
            if (*v != "folder" && *v != "server")
                die("--backend takes folder or server");
            o.setting.server = *v == "server";
        } else if (auto v = value("--audit")) {
            o.auditModes = parseSwitch("--audit", *v);
        } else if (auto v = value("--queue")) {
            o.queueModes = parseSwitch("--queue", *v);
            queueGiven = true;
        } else if (auto v = value("--repetitions")) {
            o.repetitions = std::max(1, std::atoi(v->c_str()));
        } else if (auto v = value("--file")) {
            o.file = int16_t(std::atoi(v->c_str()));
        } else {
            die("unknown option " + a + " (see the head of bench/writers_bench.cpp)");
        }
    }
    o.setting.shape = shapeOf(o.file);
    // A server has no writers' queue: the switch changes nothing there.
    if (o.setting.server && !queueGiven)
        o.queueModes = {true};
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 9 && std::strcmp(argv[1], "--writer") == 0)
        return writerMain(argv + 2);

    Options options = parseOptions(argc, argv);
    Setting& setting = options.setting;
    const std::vector<int>& writerCounts = options.writerCounts;
    const std::vector<bool>& auditModes = options.auditModes;
    const std::vector<bool>& queueModes = options.queueModes;
    const int repetitions = options.repetitions;

    char pattern[] = "/tmp/writers_bench_XXXXXX";
    if (!::mkdtemp(pattern))
        die("cannot make a scratch folder");
    setting.scratch = pattern;
    std::printf("%s backend, file %d, %d s per run, %d repetition%s\n",
                setting.server ? "server" : "data folder", int(options.file), setting.seconds, repetitions,
                repetitions == 1 ? "" : "s");
    if (!setting.server)
        probeFlushes(setting.scratch, setting.seconds >= 10 ? 3.0 : 1.0);
    printHeader();
    // Repetitions in turns: each goes through every configuration once, so that the machine's load falls
    // on all of them alike.
    std::vector<RunFigures> runs;
    int run = 0;
    for (int r = 0; r < repetitions; ++r) {
        for (int writers : writerCounts) {
            for (bool audited : auditModes) {
                for (bool queued : queueModes) {
                    runs.push_back(runWriters(setting, ++run, {writers, audited, queued}));
                    printRow(runs.back());
                }
            }
        }
    }
    std::filesystem::remove_all(setting.scratch);

    if (repetitions > 1)
        printMedians(runs, writerCounts, auditModes, queueModes);
    printGoals(runs, writerCounts, auditModes, queueModes, setting.server);
    bool allStored = true;
    for (const RunFigures& f : runs)
        allStored = allStored && f.stored;
    if (!allStored)
        std::printf("an acknowledged write is missing\n");
    return allStored ? 0 : 1;
}
