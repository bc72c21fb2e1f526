// Benchmark: practice database calls (point finds, set steps, locking finds, durable rewrites) against the
// same work done with bare SQLite prepared statements on the same database, in one run. Compare the
// items_per_second of each PDB_ benchmark with its Raw twin.
#include "pdb.h"
#include "practice_db.h"
#include "schema.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

namespace {

constexpr int16_t kFile = 10;
constexpr int16_t kKey = 11;
constexpr uint32_t kPatients = 10;
constexpr uint32_t kEntries = 10000; // per patient

using K = pdb::SegmentKind;
constexpr pdb::KeySegment kSegments[] = {{0, 4, K::Unsigned}, {4, 4, K::Unsigned}};
constexpr pdb::KeyDef kKeys[] = {{kKey, true, kSegments}};
constexpr pdb::FileDef kFiles[] = {{kFile, "log", 64, false, kKeys, {}}};

using Record = std::array<uint8_t, 64>;

// Records are added patient by patient, entry by entry: (5, 6) is at position 4 * kEntries + 6.
constexpr int64_t kRewrittenPosition = 4 * int64_t(kEntries) + 6;

Record makeRecord(uint32_t patient, uint32_t entry)
{
    Record r{};
    std::memcpy(&r[0], &patient, 4);
    std::memcpy(&r[4], &entry, 4);
    std::memset(&r[8], 'x', 40);
    return r;
}

// The encoded key column as the engine stores it: both integers big-endian.
std::array<uint8_t, 8> encodedKey(uint32_t patient, uint32_t entry)
{
    std::array<uint8_t, 8> k{};
    for (int i = 0; i < 4; ++i) {
        k[size_t(i)] = uint8_t(patient >> (24 - 8 * i));
        k[size_t(4 + i)] = uint8_t(entry >> (24 - 8 * i));
    }
    return k;
}

// One practice database for the whole run, filled once.
struct Practice
{
    Practice()
    {
        char pattern[] = "/tmp/pdb_bench_XXXXXX";
        folder = mkdtemp(pattern);
        pdb::useFilesForTesting(kFiles);
        std::string error;
        if (!pdb::createPracticeDatabase(folder, error) || PDB_InitDataBase(folder.c_str()) != PDB_INIT_READY)
            std::abort();
        session = PDB_StartSession(1);
        file = PDB_OpenFile(session, kFile);
        sqlite3* db = nullptr;
        sqlite3_open(pdb::databaseFilePath(folder).c_str(), &db);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO f10 (record, k11) VALUES (?1, ?2)", -1, &insert, nullptr);
        for (uint32_t p = 1; p <= kPatients; ++p) {
            for (uint32_t e = 1; e <= kEntries; ++e) {
                const Record r = makeRecord(p, e);
                const auto k = encodedKey(p, e);
                sqlite3_bind_blob(insert, 1, r.data(), int(r.size()), SQLITE_STATIC);
                sqlite3_bind_blob(insert, 2, k.data(), int(k.size()), SQLITE_STATIC);
                sqlite3_step(insert);
                sqlite3_reset(insert);
            }
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        sqlite3_open(pdb::databaseFilePath(folder).c_str(), &raw);
        sqlite3_busy_timeout(raw, 30000);
        sqlite3_exec(raw, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    }
    ~Practice()
    {
        sqlite3_close(raw);
        PDB_EndSession(session);
        std::filesystem::remove_all(folder);
    }
    std::string folder;
    uint16_t session = 0;
    uint32_t file = 0;
    sqlite3* raw = nullptr;
};

Practice& practice()
{
    static Practice p;
    return p;
}

void BM_PdbFind(benchmark::State& state)
{
    Practice& p = practice();
    std::mt19937 random(1);
    Record r{};
    for (auto _ : state) {
        const uint32_t key[2] = {uint32_t(random() % kPatients + 1), uint32_t(random() % kEntries + 1)};
        if (!PDB_FindRec(p.file, kKey, key, r.data()))
            state.SkipWithError("not found");
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_RawFind(benchmark::State& state)
{
    Practice& p = practice();
    std::mt19937 random(1);
    Record r{};
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(p.raw, "SELECT position, record FROM f10 WHERE k11 = ?1", -1, &s, nullptr);
    for (auto _ : state) {
        const auto k = encodedKey(uint32_t(random() % kPatients + 1), uint32_t(random() % kEntries + 1));
        sqlite3_bind_blob(s, 1, k.data(), int(k.size()), SQLITE_STATIC);
        if (sqlite3_step(s) != SQLITE_ROW)
            state.SkipWithError("not found");
        std::memcpy(r.data(), sqlite3_column_blob(s, 1), r.size());
        sqlite3_reset(s);
        benchmark::DoNotOptimize(r);
    }
    sqlite3_finalize(s);
    state.SetItemsProcessed(state.iterations());
}

void BM_PdbLockingFind(benchmark::State& state)
{
    Practice& p = practice();
    std::mt19937 random(1);
    Record r{};
    PDB_LKISAM(p.session, 2);
    for (auto _ : state) {
        const uint32_t key[2] = {uint32_t(random() % kPatients + 1), uint32_t(random() % kEntries + 1)};
        if (!PDB_FindRec(p.file, kKey, key, r.data()))
            state.SkipWithError("not found");
        PDB_UnlockCurRecord(p.file);
    }
    PDB_LKISAM(p.session, 0);
    state.SetItemsProcessed(state.iterations());
}

// A whole patient's log (10,000 records) walked with a set on the patient prefix; items are set steps.
void BM_PdbSetStep(benchmark::State& state)
{
    Practice& p = practice();
    Record r{};
    for (auto _ : state) {
        const uint32_t key[2] = {3, 0};
        const uint32_t set = PDB_StartSet(p.file, kKey, 0, key, r.data(), 4);
        uint32_t n = 1;
        while (PDB_NextRecInSet(set, r.data()))
            ++n;
        PDB_EndSet(set);
        if (n != kEntries)
            state.SkipWithError("wrong count");
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}

void BM_RawSetStep(benchmark::State& state)
{
    Practice& p = practice();
    Record r{};
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(p.raw,
                       "SELECT position, record FROM f10 WHERE k11 >= ?1 AND k11 < ?2 ORDER BY k11, position",
                       -1, &s, nullptr);
    for (auto _ : state) {
        const auto low = encodedKey(3, 0);
        const auto high = encodedKey(4, 0);
        sqlite3_bind_blob(s, 1, low.data(), int(low.size()), SQLITE_STATIC);
        sqlite3_bind_blob(s, 2, high.data(), int(high.size()), SQLITE_STATIC);
        uint32_t n = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            std::memcpy(r.data(), sqlite3_column_blob(s, 1), r.size());
            ++n;
        }
        sqlite3_reset(s);
        if (n != kEntries)
            state.SkipWithError("wrong count");
    }
    sqlite3_finalize(s);
    state.SetItemsProcessed(state.iterations() * kEntries);
}

void BM_PdbDurableRewrite(benchmark::State& state)
{
    Practice& p = practice();
    Record r{};
    const uint32_t key[2] = {5, 5};
    PDB_FindRec(p.file, kKey, key, r.data());
    uint8_t n = 0;
    for (auto _ : state) {
        r[20] = ++n;
        if (PDB_WriteRec(p.file, r.data()) != 0)
            state.SkipWithError("rewrite failed");
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_RawDurableRewrite(benchmark::State& state)
{
    Practice& p = practice();
    Record r = makeRecord(5, 6);
    const auto k = encodedKey(5, 6);
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* update = nullptr;
    sqlite3_stmt* commit = nullptr;
    sqlite3_prepare_v2(p.raw, "BEGIN IMMEDIATE", -1, &begin, nullptr);
    sqlite3_prepare_v2(p.raw, "UPDATE f10 SET record = ?1, k11 = ?2 WHERE position = ?3", -1, &update,
                       nullptr);
    sqlite3_prepare_v2(p.raw, "COMMIT", -1, &commit, nullptr);
    uint8_t n = 0;
    for (auto _ : state) {
        r[20] = ++n;
        sqlite3_step(begin);
        sqlite3_reset(begin);
        sqlite3_bind_blob(update, 1, r.data(), int(r.size()), SQLITE_STATIC);
        sqlite3_bind_blob(update, 2, k.data(), int(k.size()), SQLITE_STATIC);
        sqlite3_bind_int64(update, 3, kRewrittenPosition);
        if (sqlite3_step(update) != SQLITE_DONE || sqlite3_changes(p.raw) != 1)
            state.SkipWithError("update failed");
        sqlite3_reset(update);
        if (sqlite3_step(commit) != SQLITE_DONE)
            state.SkipWithError("commit failed");
        sqlite3_reset(commit);
    }
    sqlite3_finalize(begin);
    sqlite3_finalize(update);
    sqlite3_finalize(commit);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_PdbFind);
BENCHMARK(BM_RawFind);
BENCHMARK(BM_PdbLockingFind);
BENCHMARK(BM_PdbSetStep);
BENCHMARK(BM_RawSetStep);
BENCHMARK(BM_PdbDurableRewrite)->Iterations(300);
BENCHMARK(BM_RawDurableRewrite)->Iterations(300);

} // namespace

BENCHMARK_MAIN();
