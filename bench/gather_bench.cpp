// Benchmark: the procedure-history and perio gathering (host service 14) for the demo practice's
// 10,000-entry patient, against bare SQLite reading the same procedure log rows and procedure code records
// from the same database in the same run, in interleaved repetitions. Prints the ratios of the medians with
// their spread against the goal (bench_support.cpp: gather).
// usage: gather_bench [--quick] [--instructions] [benchmark options]; --instructions also counts the
//        instructions of one gathering and of each raw read under callgrind.
#include "bench_repetitions.h"
#include "dates.h"
#include "dbsession.h"
#include "gather.h"
#include "pdb/practice_db.h"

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

// putBigEndian turns 1099 into the bytes 00 00 04 4B. Both raw statements and the gathering work
// from this one constant, so the two sides read the same patient.
constexpr int32_t kPatient = 1099; // the demo's benchmark patient
constexpr int32_t kExamDateOffset = 72988;

// main sets this and g_databaseFile after seeding. The benchmarks are registered earlier, during
// static initialization, when the values are still 0 and empty, so a benchmark body may read them
// but registration code must not.
int32_t g_today = 0;
std::string g_databaseFile;

void gatherOnce()
{
    PerioSummary perio{};
    RestorativeSummary restorative{};
    benchmark::DoNotOptimize(
        GatherRestorativePerio(nullptr, kPatient, g_today - kExamDateOffset, &perio, &restorative));
    benchmark::DoNotOptimize(restorative);
}

void BM_GatherRestorativePerio(benchmark::State& state)
{
    int64_t entries = 0;
    for (auto _ : state) {
        gatherOnce();
        // The gathering does not report how many entries it read, so the patient's known entry
        // count is added instead. It feeds the items-per-second figure and has no part in the
        // ratios.
        entries += 10000;
    }
    state.SetItemsProcessed(entries);
}

// The engine stores integer key segments big-endian.
void putBigEndian(unsigned char* out, uint32_t value)
{
    // The shifts are 24, 16, 8 and 0, so the most significant byte comes first. SQLite compares
    // blobs byte by byte, and with this layout that order is the numeric order, which the range
    // query on k53 relies on.
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

// Bare SQLite: the patient's log rows in key order, and for each the procedure code record it names (every
// row's, or with `distinctCodes` each code record once, as the gathering reads them).
class RawRead
{
public:
    // A failed open or prepare leaves a statement null, which ready() reports. SQLite normally
    // supplies a connection handle even when the open fails, so error() can still fetch the
    // message and the destructor still closes it.
    explicit RawRead(bool distinctCodes) : m_distinct(distinctCodes)
    {
        if (sqlite3_open_v2(g_databaseFile.c_str(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            return;
        sqlite3_prepare_v2(m_db, "SELECT record FROM f52 WHERE k53 >= ?1 AND k53 < ?2 ORDER BY k53", -1,
                           &m_log, nullptr);
        sqlite3_prepare_v2(m_db, "SELECT record FROM f1 WHERE k2 = ?1", -1, &m_code, nullptr);
        putBigEndian(m_from, kPatient);
        // The upper bound is the next patient's prefix, 1100 or 00 00 04 4C, and is excluded. A
        // longer key that starts with 00 00 04 4B sorts after the 4-byte lower bound and before
        // this one, so the range takes in all of the patient's keys.
        putBigEndian(m_to, kPatient + 1);
    }
    // Statements go before the connection, because sqlite3_close refuses to close while statements
    // are still open. Finalizing a null statement does nothing, so a half-built object is
    // destroyed the same way.
    ~RawRead()
    {
        sqlite3_finalize(m_log);
        sqlite3_finalize(m_code);
        sqlite3_close(m_db);
    }
    // The object owns its connection and statements; a copy would finalize and close them a second
    // time.
    RawRead(const RawRead&) = delete;
    RawRead& operator=(const RawRead&) = delete;
    bool ready() const { return m_log && m_code; }
    std::string error() const { return sqlite3_errmsg(m_db); }

    // One read of the patient's log; the number of entries read.
    int64_t operator()()
    {
        int64_t entries = 0;
        unsigned sum = 0;
        std::map<uint32_t, unsigned char> seen;
        sqlite3_bind_blob(m_log, 1, m_from, 4, SQLITE_STATIC);
        sqlite3_bind_blob(m_log, 2, m_to, 4, SQLITE_STATIC);
        while (sqlite3_step(m_log) == SQLITE_ROW) {
            const auto* entry = static_cast<const unsigned char*>(sqlite3_column_blob(m_log, 0));
            uint32_t codeId;
            // The record holds the id in host byte order at an offset in a plain byte blob, so it
            // is copied out rather than read through a pointer. The key lookup below needs it
            // converted to big-endian first.
            std::memcpy(&codeId, entry + 20, 4);
            ++entries;
            // With distinct codes, a log naming codes 5, 5, 7 costs two lookups: the second 5
            // takes its flag from the map and skips the query. Without it, the same log costs
            // three.
            if (m_distinct) {
                const auto known = seen.find(codeId);
                if (known != seen.end()) {
                    sum += known->second + entry[74];
                    continue;
                }
            }
            unsigned char key[4];
            putBigEndian(key, codeId);
            // The key is a local of this loop pass, so SQLite is told to take its own copy. The
            // range bounds above are members that outlive the query and can be bound in place.
            sqlite3_bind_blob(m_code, 1, key, 4, SQLITE_TRANSIENT);
            // A log row whose code has no record counts with flag 0 instead of ending the read.
            unsigned char flag = 0;
            if (sqlite3_step(m_code) == SQLITE_ROW)
                flag = static_cast<const unsigned char*>(sqlite3_column_blob(m_code, 0))[193];
            seen[codeId] = flag;
            sum += flag + entry[74];
            // A statement that has returned a row must be reset before it can be bound again for
            // the next code. The log statement is separate, so its current row, and the pointer
            // into it, stay valid meanwhile.
            sqlite3_reset(m_code);
        }
        sqlite3_reset(m_log);
        benchmark::DoNotOptimize(sum);
        return entries;
    }

private:
    bool m_distinct;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_log = nullptr;
    sqlite3_stmt* m_code = nullptr;
    unsigned char m_from[4];
    unsigned char m_to[4];
};

void rawSqlite(benchmark::State& state, bool distinctCodes)
{
    // Opening the database and preparing the statements happen before the timed loop, so the
    // figures cover reading only.
    RawRead read(distinctCodes);
    if (!read.ready()) {
        state.SkipWithError(read.error().c_str());
        return;
    }
    int64_t entries = 0;
    for (auto _ : state)
        entries += read();
    state.SetItemsProcessed(entries);
}

void BM_RawSqlite(benchmark::State& state)
{
    rawSqlite(state, false);
}

void BM_RawSqliteDistinctCodes(benchmark::State& state)
{
    rawSqlite(state, true);
}

// main looks the results up by these function names as strings, so a renamed benchmark must be
// renamed there too.
BENCHMARK(BM_GatherRestorativePerio)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawSqliteDistinctCodes)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin when the QApplication is constructed, so this has to be set
    // before that; the benchmark then needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("PELLARA_HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    // The program starts itself with this single argument to be counted. That run skips the
    // benchmark library and makes its calls directly.
    const bool counting = argc == 2 && std::strcmp(argv[1], "--count-instructions") == 0;
    bench::Arguments args(argc, argv);
    if (!counting)
        benchmark::Initialize(&args.argc(), args.argv());

    const QString data = home.filePath(QStringLiteral("data"));
    QProcess seed;
    seed.start(QStringLiteral(PDBTOOL_PATH), {QStringLiteral("seed-demo"), data});
    // The wait is limited to 600,000 ms, ten minutes. It also answers false when the tool could
    // not be started, so a missing tool ends the run here too.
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

    if (counting) {
        // The labels given here are the keys by which the parent run finds the counts when it
        // prints the instruction ratios.
        bench::countInstructions("gathering", 5, gatherOnce);
        RawRead distinct(true);
        bench::countInstructions("raw distinct", 5, [&distinct] { distinct(); });
        RawRead every(false);
        bench::countInstructions("raw", 5, [&every] { every(); });
        DbEndSession();
        return 0;
    }

    bench::RepetitionReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    DbEndSession();

    std::printf("\ngathering %.2f ms CPU, raw with distinct codes %.2f ms, raw %.2f ms (medians):\n",
                bench::median(reporter.cpu("BM_GatherRestorativePerio")),
                bench::median(reporter.cpu("BM_RawSqliteDistinctCodes")),
                bench::median(reporter.cpu("BM_RawSqlite")));
    const bench::Spread wall = reporter.ratio("BM_GatherRestorativePerio", "BM_RawSqliteDistinctCodes");
    char note[96];
    std::snprintf(note, sizeof note, "wall time %.3g × (%.3g – %.3g)", wall.median, wall.min, wall.max);
    bench::printFigure(bench::goal("gather"),
                       reporter.ratio("BM_GatherRestorativePerio", "BM_RawSqliteDistinctCodes", true), note);
    bench::printFigure(bench::goal("gather.all_codes"),
                       reporter.ratio("BM_GatherRestorativePerio", "BM_RawSqlite", true));
    if (args.instructions()) {
        // The counting run is a separate process that goes through main again and seeds a
        // temporary folder of its own, so it does not depend on the session ended above.
        const auto counts = bench::instructionsPerIteration({bench::selfPath(), "--count-instructions"});
        bench::printInstructionRatio("gathering / raw SQLite with distinct codes", counts, "gathering",
                                     "raw distinct");
        bench::printInstructionRatio("gathering / raw SQLite reading every code", counts, "gathering", "raw");
    }
    benchmark::Shutdown();
    return 0;
}
