// Benchmark: the procedure-history and perio gathering (host service 14) for the demo practice's
// 10,000-entry patient, against bare SQLite reading the same procedure log rows and procedure code records
// from the same database in the same run. Prints both times and their ratio.
#include "dates.h"
#include "dbsession.h"
#include "gather.h"
#include "practice_db.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

// Both sides must ask for the same patient: the gathering takes this number as an argument, and
// the bare SQLite reader builds its key range from it.
constexpr int32_t kPatient = 1099; // the demo's benchmark patient
constexpr int32_t kExamDateOffset = 72988;

// Set in main after the demo practice is seeded and its session opened; the benchmarks read both
// globals, so they can't run before that.
int32_t g_today = 0;
std::string g_databaseFile;

void BM_GatherRestorativePerio(benchmark::State& state)
{
    // The date is worked out before the timed loop, so only the gathering itself is measured.
    const int32_t examDate = g_today - kExamDateOffset;
    int64_t entries = 0;
    for (auto _ : state) {
        PerioSummary perio{};
        RestorativeSummary restorative{};
        benchmark::DoNotOptimize(GatherRestorativePerio(nullptr, kPatient, examDate, &perio, &restorative));
        benchmark::DoNotOptimize(restorative);
        // A fixed 10,000 is added per pass, whereas the bare reader counts the rows it really
        // steps through.
        entries += 10000;
    }
    state.SetItemsProcessed(entries);
}

// The engine stores integer key segments big-endian.
void putBigEndian(unsigned char* out, uint32_t value)
{
    // The highest byte goes first, so comparing bytes gives numeric order: 1099 is 0x44B and
    // becomes 00 00 04 4B.
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

// Bare SQLite: the patient's log rows in key order, and for each the procedure code record it names (every
// row's, or with `distinctCodes` each code record once, as the gathering reads them).
void rawSqlite(benchmark::State& state, bool distinctCodes)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(g_databaseFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        state.SkipWithError(sqlite3_errmsg(db));
        return;
    }
    sqlite3_stmt* log = nullptr;
    sqlite3_stmt* code = nullptr;
    sqlite3_prepare_v2(db, "SELECT record FROM f52 WHERE k53 >= ?1 AND k53 < ?2 ORDER BY k53", -1, &log,
                       nullptr);
    sqlite3_prepare_v2(db, "SELECT record FROM f1 WHERE k2 = ?1", -1, &code, nullptr);
    unsigned char from[4];
    unsigned char to[4];
    // The half-open range from 1099 up to 1100 takes in every key that starts with the patient's
    // four bytes, whatever segments follow, because a longer blob sorts after its own prefix.
    putBigEndian(from, kPatient);
    putBigEndian(to, kPatient + 1);

    int64_t entries = 0;
    for (auto _ : state) {
        unsigned sum = 0;
        // A new map for each pass makes every pass read the code records again instead of
        // profiting from the one before.
        std::map<uint32_t, unsigned char> seen;
        sqlite3_bind_blob(log, 1, from, 4, SQLITE_STATIC);
        sqlite3_bind_blob(log, 2, to, 4, SQLITE_STATIC);
        while (sqlite3_step(log) == SQLITE_ROW) {
            const auto* entry = static_cast<const unsigned char*>(sqlite3_column_blob(log, 0));
            // Copied rather than read through a cast pointer, since the blob may not be aligned
            // for a 32-bit read. The record holds the number in machine order, so it has to be
            // turned round before it can serve as a key.
            uint32_t codeId;
            std::memcpy(&codeId, entry + 20, 4);
            ++entries;
            if (distinctCodes) {
                const auto known = seen.find(codeId);
                if (known != seen.end()) {
                    sum += known->second + entry[74];
                    continue;
                }
            }
            unsigned char key[4];
            putBigEndian(key, codeId);
            // SQLite takes its own copy here because key lives only for this turn of the loop;
            // from and to outlast the statement's use and are bound without copying.
            sqlite3_bind_blob(code, 1, key, 4, SQLITE_TRANSIENT);
            unsigned char flag = 0;
            if (sqlite3_step(code) == SQLITE_ROW)
                flag = static_cast<const unsigned char*>(sqlite3_column_blob(code, 0))[193];
            // A code with no record is remembered with flag 0, so with distinctCodes it isn't
            // looked up again either.
            seen[codeId] = flag;
            sum += flag + entry[74];
            // The lookup must be reset before the next row binds a new key, as SQLite refuses to
            // bind to a statement that is still stepping.
            sqlite3_reset(code);
        }
        sqlite3_reset(log);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(entries);
    sqlite3_finalize(log);
    sqlite3_finalize(code);
    sqlite3_close(db);
}

void BM_RawSqlite(benchmark::State& state)
{
    rawSqlite(state, false);
}

void BM_RawSqliteDistinctCodes(benchmark::State& state)
{
    rawSqlite(state, true);
}

// All three report in milliseconds; the closing ratio divides the reported figures directly and
// depends on that.
BENCHMARK(BM_GatherRestorativePerio)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawSqliteDistinctCodes)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration for the closing ratio.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // The adjusted time is already per iteration and in the benchmark's own unit. A name
        // reported again replaces its earlier time.
        for (const Run& run : runs)
            m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char** argv)
{
    // Both variables must be set before the code that reads them: Qt picks its platform when the
    // application object is built, and offscreen lets it run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("PELLARA_HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    const QString data = home.filePath(QStringLiteral("data"));
    QProcess seed;
    seed.start(QStringLiteral(PDBTOOL_PATH), {QStringLiteral("seed-demo"), data});
    // Seeding gets up to ten minutes (600,000 ms); a timeout or a non-zero exit code ends the run
    // before anything is measured.
    if (!seed.waitForFinished(600000) || seed.exitCode() != 0) {
        std::fprintf(stderr, "pdbtool seed-demo failed: %s\n", seed.readAllStandardError().constData());
        return 1;
    }
    g_databaseFile = pdb::databaseFilePath(data.toStdString());
    if (DbInitDatabase() != 1) {
        std::fprintf(stderr, "no database session on the demo practice\n");
        return 1;
    }
    g_today = hostdb::Today();

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    DbEndSession();

    const auto gathered = reporter.m_times.find("BM_GatherRestorativePerio");
    for (const char* baseline : {"BM_RawSqlite", "BM_RawSqliteDistinctCodes"}) {
        // A benchmark filter on the command line can leave either side out, and then no ratio is
        // printed for that pair. With 30 ms gathered against 20 ms raw the ratio is 1.50.
        const auto raw = reporter.m_times.find(baseline);
        if (gathered != reporter.m_times.end() && raw != reporter.m_times.end() && raw->second > 0) {
            std::printf(
                "gathering %.2f ms, %s %.2f ms, ratio %.2f (goal: 2 or less against the distinct codes)\n",
                gathered->second, baseline, raw->second, gathered->second / raw->second);
        }
    }
    benchmark::Shutdown();
    return 0;
}
