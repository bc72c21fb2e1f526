// Benchmark: practice database calls (point finds, locking finds, set steps, durable rewrites) against
// the same work done with bare prepared statements on the same database, in one run of interleaved
// repetitions: on SQLite (bare SQLite) by default, on a PostgreSQL server (raw libpq) with --server. Prints
// each raw / engine ratio of the medians with its spread against its goal (bench_support.cpp: pdb.*,
// server.*). With --server, four workstation processes then save exams concurrently for 30 seconds: saves
// per second, lock conflicts seen, and a final check that every acknowledged save is stored exactly once.
//
// usage: pdb_bench [--server] [--quick] [--instructions] [benchmark options]; --server needs
//        PELLARA_TEST_PG_URI naming a role that may create databases (source
//        "$(scripts/test-postgres.sh start)/env"; PELLARA_TEST_PG_FSYNC=on for durable figures).
//        --instructions (data folder only) also counts each call's instructions under callgrind.
#include "bench_repetitions.h"
#include "pdb/pdb.h"
#include "pdb/pdb_testing.h"
#include "pdb/practice_db.h"
#include "pdb/schema.h"
#include "pdb/test_server.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The numbers reappear in the raw SQL as table and column names: file 10 with key 11 is f10 and
// k11, and the final check reads f20 and f30. Changing a number here means changing those
// statements as well.
constexpr int16_t kFile = 10;
constexpr int16_t kKey = 11;
// It must stay at 3 or more, since the set walks read patient 3 and the rewrites patient 2. main
// may lower it, but only before the practice is filled.
uint32_t g_patients = 10;            // fewer for --quick on a server, whose filling takes its time
constexpr uint32_t kEntries = 10000; // per patient

// The workstations' files: exams (one per patient, key 21 the patient) and the save log (key 31: the
// workstation and its save number, unique).
constexpr int16_t kExams = 20;
constexpr int16_t kExamKey = 21;
constexpr int16_t kSaves = 30;
constexpr int16_t kSaveKey = 31;
constexpr int kWorkstations = 4;
int g_saveSeconds = 30;
constexpr uint32_t kExamPatients = 8; // few enough that workstations meet each other's locks

using K = pdb::SegmentKind;
// Two 4-byte numbers at offsets 0 and 4, which is where makeRecord puts the patient and the entry.
// encodedKey builds the same two segments by hand for the raw statements.
constexpr pdb::KeySegment kSegments[] = {{0, 4, K::Unsigned}, {4, 4, K::Unsigned}};
constexpr pdb::KeyDef kKeys[] = {{kKey, true, kSegments}};
constexpr pdb::KeySegment kExamSegments[] = {{0, 4, K::Unsigned}};
constexpr pdb::KeyDef kExamKeys[] = {{kExamKey, true, kExamSegments}};
constexpr pdb::KeySegment kSaveSegments[] = {{0, 4, K::Unsigned}, {4, 4, K::Unsigned}};
constexpr pdb::KeyDef kSaveKeys[] = {{kSaveKey, true, kSaveSegments}};
// The sizes 64 and 16 match the arrays handed to the engine, Record and the 16-byte save. Each
// process installs this table before it opens a practice, the workstations included.
constexpr pdb::FileDef kFiles[] = {{kFile, "log", 64, false, kKeys, {}},
                                   {kExams, "exams", 64, false, kExamKeys, {}},
                                   {kSaves, "saves", 16, false, kSaveKeys, {}}};

using Record = std::array<uint8_t, 64>;
// The record the rewrites rewrite, (2, 6): records are added patient by patient, entry by entry.
constexpr uint32_t kRewrittenPatient = 2;
constexpr uint32_t kRewrittenEntry = 6;
// For (2, 6) this is 1 × 10,000 + 6 = 10,006. It holds as long as the filling inserts into an
// empty table in patient and entry order, with positions counted from 1.
constexpr int64_t kRewrittenPosition = int64_t(kRewrittenPatient - 1) * kEntries + kRewrittenEntry;

// Bytes 0–7 are the key, 8–47 filler and 48–63 zero. The rewrites change byte 20, inside the
// filler, so the key of a rewritten record stays the same.
Record makeRecord(uint32_t patient, uint32_t entry)
{
    Record r{};
    std::memcpy(&r[0], &patient, 4);
    std::memcpy(&r[4], &entry, 4);
    std::memset(&r[8], 'x', 40);
    return r;
}

// Both numbers are written big-endian, so (2, 6) becomes 00 00 00 02 00 00 00 06. Bytewise
// comparison, which SQLite blobs and PostgreSQL bytea use, then sorts by patient first and entry
// second.
std::array<uint8_t, 8> encodedKey(uint32_t patient, uint32_t entry)
{
    std::array<uint8_t, 8> k{};
    for (int i = 0; i < 4; ++i) {
        k[size_t(i)] = uint8_t(patient >> (24 - 8 * i));
        k[size_t(4 + i)] = uint8_t(entry >> (24 - 8 * i));
    }
    return k;
}

// The engine's side of the run's practice, on either backend.
struct EngineSide
{
    uint16_t session = 0;
    uint32_t file = 0;
};

// The practice constructors fill this in, and the call objects read it without knowing the
// backend. There is one slot, so one practice is in use at a time.
EngineSide& engine()
{
    static EngineSide e;
    return e;
}

// One call of each kind, as the benchmarks and the instruction counts make them; false when it failed.
struct EngineFind
{
    // The fixed seed starts each new object on the same sequence of keys, so repetitions do the
    // same lookups.
    std::mt19937 random{1};
    Record r{};
    bool operator()()
    {
        // The remainder plus 1 gives numbers from 1 to the limit, the range the filling stored, so
        // a find that misses is a real failure. The engine takes the key as plain host numbers,
        // unlike the raw side's encoded bytes.
        const uint32_t key[2] = {uint32_t(random() % g_patients + 1), uint32_t(random() % kEntries + 1)};
        const bool found = PDB_FindRec(engine().file, kKey, key, r.data()) != 0;
        benchmark::DoNotOptimize(r);
        return found;
    }
};

// A locking find and its unlock, in lock mode 2 for the object's life.
struct EngineLockingFind
{
    // The mode belongs to the session, which the other benchmarks share. The destructor sets it
    // back to 0 so that the plain finds of a later repetition do not run in lock mode.
    EngineLockingFind() { PDB_LKISAM(engine().session, 2); }
    ~EngineLockingFind() { PDB_LKISAM(engine().session, 0); }
    EngineLockingFind(const EngineLockingFind&) = delete;
    EngineLockingFind& operator=(const EngineLockingFind&) = delete;
    std::mt19937 random{1};
    Record r{};
    bool operator()()
    {
        const uint32_t key[2] = {uint32_t(random() % g_patients + 1), uint32_t(random() % kEntries + 1)};
        const bool found = PDB_FindRec(engine().file, kKey, key, r.data()) != 0;
        // The unlock is part of the timed call, so the figure is for a find and its release
        // together.
        PDB_UnlockCurRecord(engine().file);
        return found;
    }
};

// A walk of patient 3's 10,000 records.
struct EngineSetWalk
{
    Record r{};
    bool operator()()
    {
        const uint32_t key[2] = {3, 0};
        const uint32_t set = PDB_StartSet(engine().file, kKey, 0, key, r.data(), 4);
        // Starting the set already reads the first record into r, so the count begins at 1 and the
        // 9,999 further steps bring it to 10,000. An empty set would also leave 1, which the
        // comparison below reports as a failure.
        uint32_t n = 1;
        while (PDB_NextRecInSet(set, r.data()))
            ++n;
        PDB_EndSet(set);
        return n == kEntries;
    }
};

struct EngineRewrite
{
    // The find makes the record current, and PDB_WriteRec then rewrites it without being given a
    // key. It runs in the constructor, before timing starts.
    EngineRewrite()
    {
        const uint32_t key[2] = {kRewrittenPatient, kRewrittenEntry};
        PDB_FindRec(engine().file, kKey, key, r.data());
    }
    Record r{};
    uint8_t n = 0;
    bool operator()()
    {
        // Each call stores a value different from the last one, even when the byte wraps from 255
        // to 0, so no rewrite repeats the stored contents.
        r[20] = ++n;
        // Success is 0 here, whereas PDB_FindRec answers nonzero when it finds the record.
        return PDB_WriteRec(engine().file, r.data()) == 0;
    }
};

// Runs `Call` once per iteration; `items` records per call.
template <class Call> void measure(benchmark::State& state, int64_t items = 1)
{
    // The object is built before the loop and destroyed after it, so preparing statements, finding
    // the record to rewrite and switching the lock mode stay out of the timing.
    Call call;
    for (auto _ : state) {
        if (!call()) {
            state.SkipWithError("the call failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * items);
}

void BM_PdbFind(benchmark::State& state)
{
    measure<EngineFind>(state);
}

void BM_PdbLockingFind(benchmark::State& state)
{
    measure<EngineLockingFind>(state);
}

void BM_PdbSetStep(benchmark::State& state)
{
    // One iteration is a whole walk. Passing 10,000 items makes the items-per-second figure count
    // steps instead of walks.
    measure<EngineSetWalk>(state, kEntries);
}

void BM_PdbDurableRewrite(benchmark::State& state)
{
    measure<EngineRewrite>(state);
}

// --- SQLite: bare SQLite prepared statements ---

// One practice database for the whole run, filled once.
struct SqlitePractice
{
    SqlitePractice()
    {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/pdb_bench_XXXXXX";
        folder = mkdtemp(pattern);
        pdb::useFilesForTesting(kFiles);
        std::string error;
        if (!pdb::createPracticeDatabase(folder, error) || PDB_InitDataBase(folder.c_str()) != PDB_INIT_READY)
            std::abort();
        engine().session = PDB_StartSession(1);
        engine().file = PDB_OpenFile(engine().session, kFile);
        // The filling goes through a connection of its own with plain inserts, bypassing the
        // engine. One transaction around all of them avoids a flush per row, which for 100,000
        // rows would take far longer than the benchmark.
        sqlite3* db = nullptr;
        sqlite3_open(pdb::databaseFilePath(folder).c_str(), &db);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        // Because the engine is bypassed, the key column has to be supplied here in the engine's
        // own encoding; otherwise its finds would miss these rows.
        sqlite3_prepare_v2(db, "INSERT INTO f10 (record, k11) VALUES (?1, ?2)", -1, &insert, nullptr);
        for (uint32_t p = 1; p <= g_patients; ++p) {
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
        // The engine's session has the same database open, so the raw side waits up to 30 seconds
        // for a lock instead of failing at once.
        sqlite3_busy_timeout(raw, 30000);
        // FULL makes SQLite flush at each commit, which is what gives the raw rewrite its
        // durability and makes it a fair counterpart to the engine's durable one.
        sqlite3_exec(raw, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    }
    ~SqlitePractice()
    {
        // Both users of the database file let go of it before the folder is deleted.
        sqlite3_close(raw);
        PDB_EndSession(engine().session);
        std::filesystem::remove_all(folder);
    }
    std::string folder;
    sqlite3* raw = nullptr;
};

// Empty until main or the counting run builds the practice. Holding it by pointer lets them choose
// when it is filled and when it is closed, after the options are known and before the program
// ends.
std::unique_ptr<SqlitePractice>& sqlitePractice()
{
    static std::unique_ptr<SqlitePractice> p;
    return p;
}

// A prepared statement of the raw side, finalized with the object.
class RawStatement
{
public:
    // Prepares on the practice's raw connection, so the practice must exist before an object of
    // this class is built.
    explicit RawStatement(const char* sql)
    {
        sqlite3_prepare_v2(sqlitePractice()->raw, sql, -1, &m_s, nullptr);
    }
    ~RawStatement() { sqlite3_finalize(m_s); }
    RawStatement(const RawStatement&) = delete;
    RawStatement& operator=(const RawStatement&) = delete;
    sqlite3_stmt* get() const { return m_s; }

private:
    sqlite3_stmt* m_s = nullptr;
};

struct RawFind
{
    RawStatement find{"SELECT position, record FROM f10 WHERE k11 = ?1"};
    std::mt19937 random{1};
    Record r{};
    bool operator()()
    {
        sqlite3_stmt* s = find.get();
        const auto k = encodedKey(uint32_t(random() % g_patients + 1), uint32_t(random() % kEntries + 1));
        sqlite3_bind_blob(s, 1, k.data(), int(k.size()), SQLITE_STATIC);
        const bool found = sqlite3_step(s) == SQLITE_ROW;
        // The blob pointer is valid only until the statement is stepped or reset, so the record is
        // copied out first. The copy also matches the engine, which fills a caller's buffer.
        if (found)
            std::memcpy(r.data(), sqlite3_column_blob(s, 1), r.size());
        sqlite3_reset(s);
        benchmark::DoNotOptimize(r);
        return found;
    }
};

struct RawSetWalk
{
    RawStatement walk{"SELECT position, record FROM f10 WHERE k11 >= ?1 AND k11 < ?2 ORDER BY k11, position"};
    Record r{};
    bool operator()()
    {
        sqlite3_stmt* s = walk.get();
        // The range runs from (3, 0) up to but not including (4, 0). Entries start at 1, so it
        // holds exactly (3, 1) to (3, 10000), the set the engine walks by its 4-byte prefix.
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
        return n == kEntries;
    }
};

struct RawRewrite
{
    // IMMEDIATE takes the write lock at the start of the transaction instead of at the update.
    RawStatement begin{"BEGIN IMMEDIATE"};
    RawStatement update{"UPDATE f10 SET record = ?1, k11 = ?2 WHERE position = ?3"};
    RawStatement commit{"COMMIT"};
    // The record is rebuilt rather than read, since the filling stored these same bytes under this
    // key.
    Record r = makeRecord(kRewrittenPatient, kRewrittenEntry);
    std::array<uint8_t, 8> k = encodedKey(kRewrittenPatient, kRewrittenEntry);
    uint8_t n = 0;
    bool operator()()
    {
        r[20] = ++n;
        sqlite3_step(begin.get());
        sqlite3_reset(begin.get());
        sqlite3_stmt* u = update.get();
        sqlite3_bind_blob(u, 1, r.data(), int(r.size()), SQLITE_STATIC);
        sqlite3_bind_blob(u, 2, k.data(), int(k.size()), SQLITE_STATIC);
        sqlite3_bind_int64(u, 3, kRewrittenPosition);
        // An update that matches no row also ends with SQLITE_DONE, so the change count is checked
        // too. This catches a wrong kRewrittenPosition.
        const bool updated = sqlite3_step(u) == SQLITE_DONE && sqlite3_changes(sqlitePractice()->raw) == 1;
        sqlite3_reset(u);
        // The flush to disk happens in the commit, so most of what makes a rewrite durable is paid
        // for here.
        const bool committed = sqlite3_step(commit.get()) == SQLITE_DONE;
        sqlite3_reset(commit.get());
        return updated && committed;
    }
};

void BM_RawFind(benchmark::State& state)
{
    measure<RawFind>(state);
}

void BM_RawSetStep(benchmark::State& state)
{
    measure<RawSetWalk>(state, kEntries);
}

void BM_RawDurableRewrite(benchmark::State& state)
{
    measure<RawRewrite>(state);
}

// --- PostgreSQL: raw libpq prepared statements ---

using testserver::Connection;
using testserver::Result;

[[noreturn]] void die(const std::string& what)
{
    std::fprintf(stderr, "pdb_pg_bench: %s\n", what.c_str());
    std::exit(1);
}

Connection connect(const std::string& uri)
{
    // libpq hands back a connection object even when connecting failed, so the status decides, and
    // the object carries the message.
    Connection c(PQconnectdb(uri.c_str()));
    if (PQstatus(c.get()) != CONNECTION_OK)
        die(std::string("cannot connect: ") + PQerrorMessage(c.get()));
    return c;
}

void exec(PGconn* c, const std::string& sql)
{
    Result r(PQexec(c, sql.c_str()));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK && PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        die(sql + ": " + PQresultErrorMessage(r.get()));
}

std::string adminUri()
{
    const char* uri = std::getenv("PELLARA_TEST_PG_URI");
    // A variable that is set but empty is treated like one that is not set.
    if (!uri || !*uri)
        die("PELLARA_TEST_PG_URI is not set (source \"$(scripts/test-postgres.sh start)/env\")");
    return uri;
}

std::string withDatabase(const std::string& uri, const std::string& database)
{
    // The search starts after the scheme's own slashes, so it finds the one before the database
    // name. A URI ending in /postgres?sslmode=disable given the name x ends in /x?sslmode=disable:
    // the query part is kept.
    const size_t slash = uri.find('/', uri.find("://") + 3);
    const size_t query = uri.find('?', slash);
    return uri.substr(0, slash) + "/" + database + (query == std::string::npos ? "" : uri.substr(query));
}

// A database of the run's own on the server, dropped at the end.
struct BenchDatabase
{
    BenchDatabase()
    {
        static int count = 0;
        // The process id keeps parallel runs apart and the counter keeps databases within one run
        // apart: process 4711 would create pdb_bench_4711_1 for the calls and pdb_bench_4711_2 for
        // the workstations.
        name = "pdb_bench_" + std::to_string(::getpid()) + "_" + std::to_string(++count);
        Connection admin = connect(adminUri());
        exec(admin.get(), "CREATE DATABASE " + name + " TEMPLATE template0");
        uri = withDatabase(adminUri(), name);
    }
    ~BenchDatabase()
    {
        Connection admin = connect(adminUri());
        // PostgreSQL refuses to drop a database that still has sessions; FORCE ends them first.
        // The statement is sent over a separate connection, since a session cannot drop the
        // database it is connected to.
        exec(admin.get(), "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
    }
    std::string name;
    std::string uri;
};

// The practice for the whole run: the log file filled once, the engine's session and a raw connection.
struct ServerPractice
{
    ServerPractice()
    {
        pdb::useFilesForTesting(kFiles);
        std::string error;
        if (!pdb::createPracticeDatabase(database.uri, error))
            die(error);
        raw = connect(database.uri);
        exec(raw.get(), "BEGIN");
        Result p(PQprepare(raw.get(), "fill", "INSERT INTO f10 (record, k11) VALUES ($1, $2)", 0, nullptr));
        for (uint32_t patient = 1; patient <= g_patients; ++patient) {
            for (uint32_t e = 1; e <= kEntries; ++e) {
                const Record r = makeRecord(patient, e);
                const auto k = encodedKey(patient, e);
                const char* values[2] = {reinterpret_cast<const char*>(r.data()),
                                         reinterpret_cast<const char*>(k.data())};
                const int lengths[2] = {int(r.size()), int(k.size())};
                // Both values go in binary format with explicit lengths. The keys and records
                // contain zero bytes, at which a text value would end.
                const int formats[2] = {1, 1};
                Result ir(PQexecPrepared(raw.get(), "fill", 2, values, lengths, formats, 0));
                if (PQresultStatus(ir.get()) != PGRES_COMMAND_OK)
                    die(PQresultErrorMessage(ir.get()));
            }
        }
        exec(raw.get(), "COMMIT");
        // Gives the planner statistics on the freshly loaded rows, so that the finds and walks are
        // planned for the table's real size.
        exec(raw.get(), "ANALYZE");
        if (PDB_InitDataBase(database.uri.c_str()) != PDB_INIT_READY)
            die("init: " + pdb::lastInitError());
        engine().session = PDB_StartSession(1);
        engine().file = PDB_OpenFile(engine().session, kFile);
    }
    ~ServerPractice() { PDB_EndSession(engine().session); }

    // The order of the two members matters: they are destroyed in reverse, so the raw connection
    // closes before the database is dropped. The destructor body has ended the engine's session
    // before either.
    BenchDatabase database;
    Connection raw;
};

std::unique_ptr<ServerPractice>& serverPractice()
{
    static std::unique_ptr<ServerPractice> p;
    return p;
}

void prepare(PGconn* c, const char* name, const char* sql)
{
    // A named statement lives as long as its connection, and preparing the same name twice is an
    // error. Each benchmark therefore deallocates its statement at the end, so the next repetition
    // can prepare it again.
    Result r(PQprepare(c, name, sql, 0, nullptr));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK)
        die(std::string(name) + ": " + PQresultErrorMessage(r.get()));
}

void BM_PgRawFind(benchmark::State& state)
{
    ServerPractice& p = *serverPractice();
    prepare(p.raw.get(), "find", "SELECT position, record FROM f10 WHERE k11 = $1");
    std::mt19937 random(1);
    Record r{};
    for (auto _ : state) {
        const auto k = encodedKey(uint32_t(random() % g_patients + 1), uint32_t(random() % kEntries + 1));
        const char* values[1] = {reinterpret_cast<const char*>(k.data())};
        const int lengths[1] = {int(k.size())};
        const int formats[1] = {1};
        // The final 1 asks for the result in binary, so the record column can be copied as it is
        // instead of being decoded from text.
        Result res(PQexecPrepared(p.raw.get(), "find", 1, values, lengths, formats, 1));
        if (PQntuples(res.get()) != 1)
            state.SkipWithError("not found");
        else
            std::memcpy(r.data(), PQgetvalue(res.get(), 0, 1), r.size());
        benchmark::DoNotOptimize(r);
    }
    exec(p.raw.get(), "DEALLOCATE find");
    state.SetItemsProcessed(state.iterations());
}

void BM_PgRawSetStep(benchmark::State& state)
{
    ServerPractice& p = *serverPractice();
    prepare(p.raw.get(), "walk",
            "SELECT position, record FROM f10 WHERE k11 >= $1 AND k11 < $2 ORDER BY k11, position");
    Record r{};
    for (auto _ : state) {
        const auto low = encodedKey(3, 0);
        const auto high = encodedKey(4, 0);
        const char* values[2] = {reinterpret_cast<const char*>(low.data()),
                                 reinterpret_cast<const char*>(high.data())};
        const int lengths[2] = {8, 8};
        const int formats[2] = {1, 1};
        // The call returns once all 10,000 rows have arrived, so the walk costs one round trip,
        // and the loop below copies from memory.
        Result res(PQexecPrepared(p.raw.get(), "walk", 2, values, lengths, formats, 1));
        const int n = PQntuples(res.get());
        for (int i = 0; i < n; ++i)
            std::memcpy(r.data(), PQgetvalue(res.get(), i, 1), r.size());
        if (uint32_t(n) != kEntries)
            state.SkipWithError("wrong count");
    }
    exec(p.raw.get(), "DEALLOCATE walk");
    state.SetItemsProcessed(state.iterations() * kEntries);
}

// The same statements the engine sends for a rewrite: BEGIN, the update, COMMIT.
void BM_PgRawDurableRewrite(benchmark::State& state)
{
    ServerPractice& p = *serverPractice();
    prepare(p.raw.get(), "rewrite", "UPDATE f10 SET record = $1, k11 = $2 WHERE position = $3::int8");
    Record r = makeRecord(kRewrittenPatient, kRewrittenEntry);
    const auto k = encodedKey(kRewrittenPatient, kRewrittenEntry);
    const std::string position = std::to_string(kRewrittenPosition);
    uint8_t n = 0;
    for (auto _ : state) {
        r[20] = ++n;
        exec(p.raw.get(), "BEGIN");
        // The position travels as text, format 0, for which libpq ignores the length. The cast in
        // the statement fixes the parameter's type.
        const char* values[3] = {reinterpret_cast<const char*>(r.data()),
                                 reinterpret_cast<const char*>(k.data()), position.c_str()};
        const int lengths[3] = {int(r.size()), int(k.size()), 0};
        const int formats[3] = {1, 1, 0};
        Result res(PQexecPrepared(p.raw.get(), "rewrite", 3, values, lengths, formats, 0));
        // PQcmdTuples gives the number of affected rows as text. An update that matched nothing
        // still succeeds as a command, so the count has to be compared as well.
        if (PQresultStatus(res.get()) != PGRES_COMMAND_OK || std::strcmp(PQcmdTuples(res.get()), "1") != 0)
            state.SkipWithError("update failed");
        exec(p.raw.get(), "COMMIT");
    }
    exec(p.raw.get(), "DEALLOCATE rewrite");
    state.SetItemsProcessed(state.iterations());
}

// One workstation: for `seconds`, saves the exam of a random patient as the exam module does: lock mode 2,
// find the exam (42: another workstation has it; counted, and another patient is tried), rewrite it with
// its save count raised, add the save to the log under (workstation, save number), give the lock back.
// Prints "saves N conflicts C" at the end; N saves were acknowledged (every write answered 0).
int workstation(const std::string& uri, uint32_t id, int seconds)
{
    // This runs in a process of its own, so the file table and the engine are set up from scratch;
    // nothing the parent installed carries over the exec.
    pdb::useFilesForTesting(kFiles);
    if (PDB_InitDataBase(uri.c_str()) != PDB_INIT_READY)
        die("workstation init: " + pdb::lastInitError());
    const uint16_t session = PDB_StartSession(1);
    const uint32_t exams = PDB_OpenFile(session, kExams);
    const uint32_t saves = PDB_OpenFile(session, kSaves);
    // Seeding with the workstation's number gives each process a different sequence of patients;
    // the same seed in all of them would send them after the same exams in step.
    std::mt19937 random(id);
    uint32_t acknowledged = 0;
    uint32_t conflicts = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        PDB_LKISAM(session, 2);
        const uint32_t patient = uint32_t(random() % kExamPatients + 1);
        Record exam{};
        if (!PDB_FindRec(exams, kExamKey, &patient, exam.data())) {
            // Only a lock held elsewhere is expected. The patients are seeded beforehand, so
            // another error, including a missing exam, ends the process.
            if (PDB_GetLastErrorNum(session) != PDB_ERR_LOCKED)
                die("find exam: error " + std::to_string(PDB_GetLastErrorNum(session)));
            ++conflicts;
            PDB_LKISAM(session, 0);
            continue;
        }
        // Bytes 8–11 of an exam count its saves. Raising 4 to 5 is a read followed by a write,
        // which is correct only because the lock taken by the find is held across both.
        uint32_t count = 0;
        std::memcpy(&count, &exam[8], 4);
        ++count;
        std::memcpy(&exam[8], &count, 4);
        if (PDB_WriteRec(exams, exam.data()) != 0)
            die("rewrite exam: error " + std::to_string(PDB_GetLastErrorNum(session)));
        std::array<uint8_t, 16> save{};
        // The number moves on only after both writes have answered 0, so a workstation's log holds
        // 1, 2, 3 and so on without gaps. The final check depends on that.
        const uint32_t number = acknowledged + 1;
        std::memcpy(&save[0], &id, 4);
        std::memcpy(&save[4], &number, 4);
        std::memcpy(&save[8], &patient, 4);
        if (PDB_AddRec(saves, save.data()) != 0)
            die("add save: error " + std::to_string(PDB_GetLastErrorNum(session)));
        acknowledged = number;
        // Ends the lock mode after the log entry is stored, so the exam's new count and its log
        // entry are written before another workstation's turn.
        PDB_LKISAM(session, 0);
    }
    PDB_EndSession(session);
    // The parent reads this line from a pipe with a matching scanf pattern, so the wording must
    // agree and nothing else may be printed to standard output before it.
    std::printf("saves %u conflicts %u\n", acknowledged, conflicts);
    return 0;
}

// A workstation process and the pipe of its standard output.
struct Workstation
{
    pid_t pid;
    FILE* output;
};

// Starts the workstations (this program with --workstation) on the practice at `uri`.
std::vector<Workstation> startWorkstations(const char* self, const std::string& uri)
{
    std::vector<Workstation> children;
    for (int i = 1; i <= kWorkstations; ++i) {
        // Each child gets its own pipe. The parent closes the write end before forking the next
        // child, so no sibling inherits it, and a child that dies without printing shows up as end
        // of file instead of a hang.
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            die("pipe");
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(pipeFds[1], 1);
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
            const std::string id = std::to_string(i);
            // The duration is passed as an argument because the new program image starts with its
            // own default of g_saveSeconds, not the value --quick may have set here.
            const std::string seconds = std::to_string(g_saveSeconds);
            ::execl(self, self, "--workstation", uri.c_str(), id.c_str(), seconds.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        children.push_back({pid, ::fdopen(pipeFds[0], "r")});
    }
    return children;
}

// Every acknowledged save exactly once: each workstation's log holds its numbers 1..N once each, and the
// exams' save counts (their sum in `counted`) add up to the saves (no rewrite lost to another
// workstation's).
bool storedExactlyOnce(const std::string& uri, const std::map<uint32_t, uint32_t>& acknowledged,
                       uint64_t totalSaves, uint64_t& counted)
{
    Connection c = connect(uri);
    // A plain PQexec returns values as text, so each bytea arrives escaped and has to be turned
    // back into bytes before its numbers can be read.
    Result log(PQexec(c.get(), "SELECT record FROM f30"));
    // For each workstation, how often each save number occurs in the log.
    std::map<uint32_t, std::map<uint32_t, int>> seen;
    for (int i = 0; i < PQntuples(log.get()); ++i) {
        size_t length = 0;
        unsigned char* bytes =
            PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(log.get(), i, 0)), &length);
        uint32_t id = 0;
        uint32_t number = 0;
        std::memcpy(&id, bytes, 4);
        std::memcpy(&number, bytes + 4, 4);
        PQfreemem(bytes);
        ++seen[id][number];
    }
    bool exact = true;
    for (const auto& [id, count] : acknowledged) {
        // With N acknowledged saves there must be N distinct numbers, each between 1 and N and
        // each seen once, which leaves only the full set 1..N. For N = 3, a log of 1, 2 fails on
        // the size and 1, 2, 4 fails on the range.
        if (seen[id].size() != count)
            exact = false;
        for (const auto& [number, times] : seen[id])
            exact = exact && times == 1 && number >= 1 && number <= count;
    }
    Result counts(PQexec(c.get(), "SELECT record FROM f20"));
    counted = 0;
    for (int i = 0; i < PQntuples(counts.get()); ++i) {
        size_t length = 0;
        unsigned char* bytes =
            PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(counts.get(), i, 0)), &length);
        uint32_t n = 0;
        std::memcpy(&n, bytes + 8, 4);
        PQfreemem(bytes);
        // Had two workstations both read a count of 4 and both written 5, the log would show two
        // saves but the sum would rise by one. The comparison with the total brings that to light.
        counted += n;
    }
    return exact && counted == totalSaves;
}

// Starts the workstations on a practice of their own, waits for them and checks what they stored; the saves
// per second, or 0 when a save was lost or stored twice.
double workstationsSaving(const char* self)
{
    // Declared first so that it is destroyed last, after the children have been waited for and the
    // check has closed its connection.
    BenchDatabase database;
    pdb::useFilesForTesting(kFiles);
    std::string error;
    if (!pdb::createPracticeDatabase(database.uri, error))
        die(error);
    if (PDB_InitDataBase(database.uri.c_str()) != PDB_INIT_READY)
        die("init: " + pdb::lastInitError());
    {
        const uint16_t s = PDB_StartSession(1);
        const uint32_t exams = PDB_OpenFile(s, kExams);
        for (uint32_t p = 1; p <= kExamPatients; ++p) {
            // The exam starts with its save count at zero, so the counts at the end come from the
            // workstations alone.
            Record exam{};
            std::memcpy(&exam[0], &p, 4);
            if (PDB_AddRec(exams, exam.data()) != 0)
                die("seed exam");
        }
        // The seeding session ends before the workstations start, so it takes no part in their
        // locking.
        PDB_EndSession(s);
    }

    const auto started = std::chrono::steady_clock::now();
    const std::vector<Workstation> children = startWorkstations(self, database.uri);
    std::map<uint32_t, uint32_t> acknowledged;
    uint64_t totalSaves = 0;
    uint64_t totalConflicts = 0;
    // Reading in order loses nothing: a child that finishes early leaves its short line in the
    // pipe until its turn comes.
    for (size_t i = 0; i < children.size(); ++i) {
        unsigned saves = 0;
        unsigned conflicts = 0;
        if (std::fscanf(children[i].output, "saves %u conflicts %u", &saves, &conflicts) != 2)
            die("workstation " + std::to_string(i + 1) + " gave no figures");
        std::fclose(children[i].output);
        int status = 0;
        ::waitpid(children[i].pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            die("workstation " + std::to_string(i + 1) + " failed");
        // The map uses the ids 1 to 4 that the children were started with and wrote into their log
        // entries, hence the plus 1.
        acknowledged[uint32_t(i + 1)] = saves;
        totalSaves += saves;
        totalConflicts += conflicts;
    }
    // The span runs from before the first fork to the last child's exit, so the rate also carries
    // the processes' start-up and end and is a little below the rate while saving.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    uint64_t counted = 0;
    const bool exact = storedExactlyOnce(database.uri, acknowledged, totalSaves, counted);
    std::printf("\nworkstations saving: %d processes for %d s\n", kWorkstations, g_saveSeconds);
    std::printf("  saves acknowledged   %llu (%.0f per second)\n",
                static_cast<unsigned long long>(totalSaves), double(totalSaves) / seconds);
    std::printf("  lock conflicts seen  %llu\n", static_cast<unsigned long long>(totalConflicts));
    std::printf("  exam save counts     %llu\n", static_cast<unsigned long long>(counted));
    std::printf("  every acknowledged save stored exactly once: %s\n", exact ? "yes" : "NO");
    return exact ? double(totalSaves) / seconds : 0;
}

// Counts the instructions of each call on the data folder (run under callgrind by --instructions).
int countInstructions()
{
    sqlitePractice() = std::make_unique<SqlitePractice>();
    {
        // The block ends the locking find's life before the walks and rewrites are counted, which
        // returns the session to lock mode 0.
        EngineFind find;
        bench::countInstructions("engine find", 2000, [&] { find(); });
        RawFind rawFind;
        bench::countInstructions("raw find", 2000, [&] { rawFind(); });
        EngineLockingFind lockingFind;
        bench::countInstructions("engine locking find", 2000, [&] { lockingFind(); });
    }
    EngineSetWalk walk;
    // Five calls are enough here, as each one already walks 10,000 records.
    bench::countInstructions("engine set walk", 5, [&] { walk(); });
    RawSetWalk rawWalk;
    bench::countInstructions("raw set walk", 5, [&] { rawWalk(); });
    EngineRewrite rewrite;
    bench::countInstructions("engine rewrite", 200, [&] { rewrite(); });
    RawRewrite rawRewrite;
    bench::countInstructions("raw rewrite", 200, [&] { rawRewrite(); });
    sqlitePractice().reset();
    return 0;
}

// The folder's counts: the ratios raw / engine, as the wall-time ratios are.
void printInstructions(const std::map<std::string, double>& counts)
{
    std::printf("\ninstructions per call (callgrind), raw / engine:\n");
    bench::printInstructionRatio("point find", counts, "raw find", "engine find");
    // The raw side has no locking find, so the plain one serves as its reference; this ratio
    // includes what the lock and unlock cost.
    bench::printInstructionRatio("locking find with its unlock vs plain raw find", counts, "raw find",
                                 "engine locking find");
    bench::printInstructionRatio("set walk of 10,000 records", counts, "raw set walk", "engine set walk");
    bench::printInstructionRatio("durable rewrite", counts, "raw rewrite", "engine rewrite");
}

} // namespace

int main(int argc, char** argv)
{
    // The two internal command lines, for a workstation and for counting, are handled before the
    // option parsing and the benchmark library, and return without registering anything.
    if (argc == 5 && std::strcmp(argv[1], "--workstation") == 0)
        return workstation(argv[2], uint32_t(std::atoi(argv[3])), std::atoi(argv[4]));
    if (argc == 2 && std::strcmp(argv[1], "--count-instructions") == 0)
        return countInstructions();
    bench::Arguments args(argc, argv, {"--server"});
    const bool server = args.has("--server");
    if (args.quick()) {
        g_saveSeconds = 3;
        if (server)
            g_patients = 3;
    }
    benchmark::Initialize(&args.argc(), args.argv());
    using Function = void (*)(benchmark::State&);
    const std::pair<const char*, Function> pdbCalls[] = {{"BM_PdbFind", BM_PdbFind},
                                                         {"BM_PdbLockingFind", BM_PdbLockingFind},
                                                         {"BM_PdbSetStep", BM_PdbSetStep}};
    // The raw functions are registered under the same names on both backends, so the ratios
    // further down need no distinction.
    const std::pair<const char*, Function> rawCalls[] = {
        {"BM_RawFind", server ? BM_PgRawFind : BM_RawFind},
        {"BM_RawSetStep", server ? BM_PgRawSetStep : BM_RawSetStep}};
    // Wall time is what counts: on a server, the work done in the server's processes and the round
    // trips do not appear in this process's CPU time.
    for (const auto& [name, function] : pdbCalls)
        benchmark::RegisterBenchmark(name, function)->UseRealTime();
    for (const auto& [name, function] : rawCalls)
        benchmark::RegisterBenchmark(name, function)->UseRealTime();
    // Rewrites by wall time: their CPU time leaves out the flush (and on a server the round trips).
    const int rewrites = server ? (args.quick() ? 200 : 1000) : 300;
    // A fixed iteration count makes both sides commit equally often in each repetition, instead of
    // letting the library choose a number for each.
    benchmark::RegisterBenchmark("BM_PdbDurableRewrite", BM_PdbDurableRewrite)
        ->Iterations(rewrites)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_RawDurableRewrite",
                                 server ? BM_PgRawDurableRewrite : BM_RawDurableRewrite)
        ->Iterations(rewrites)
        ->UseRealTime();
    // The filling has to wait until here, because it reads g_patients, which --quick may have
    // lowered. The registered functions look the practice up only when they run.
    if (server)
        serverPractice() = std::make_unique<ServerPractice>();
    else
        sqlitePractice() = std::make_unique<SqlitePractice>();
    bench::RepetitionReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // One of the two is empty and its reset does nothing. The other ends its session and removes
    // its database before the workstations' own practice is set up.
    serverPractice().reset();
    sqlitePractice().reset();

    const char* side = server ? "server" : "pdb";
    // Builds the goal's name for the backend, such as pdb.find or server.find. The string lives
    // until the end of the full expression, so passing its c_str() on directly is valid.
    const auto id = [side](const char* what) { return std::string(side) + "." + what; };
    std::printf("\n%s, raw / engine time (higher is better):\n",
                server ? "server (raw libpq)" : "data folder (bare SQLite)");
    bench::printFigure(bench::goal(id("find").c_str()), reporter.ratio("BM_RawFind", "BM_PdbFind"));
    bench::printFigure(bench::goal(id("locking_find").c_str()),
                       reporter.ratio("BM_RawFind", "BM_PdbLockingFind"));
    bench::printFigure(bench::goal(id("set_walk").c_str()), reporter.ratio("BM_RawSetStep", "BM_PdbSetStep"));
    if (!server) {
        std::vector<double> perStep;
        // Milliseconds per walk become microseconds per step: a walk of 5 ms is 5 × 1000 / 10,000
        // = 0.5 µs.
        for (double ms : reporter.wall("BM_PdbSetStep"))
            perStep.push_back(ms * 1000.0 / kEntries);
        bench::printFigure(bench::goal("pdb.set_step"), bench::spreadOf(perStep));
    }
    bench::printFigure(bench::goal(id("rewrite").c_str()),
                       reporter.ratio("BM_RawDurableRewrite", "BM_PdbDurableRewrite"));
    if (!server && args.instructions())
        printInstructions(bench::instructionsPerIteration({bench::selfPath(), "--count-instructions"}));
    benchmark::Shutdown();
    if (server) {
        // On Linux this link names the running program, so after the fork each child executes the
        // same binary however it was started.
        const double saves = workstationsSaving("/proc/self/exe");
        bench::printFigure(bench::goal("server.workstations"), saves);
        // A result of 0 means the stored saves did not match the acknowledged ones, and the exit
        // code tells a calling script so.
        if (saves <= 0)
            return 1;
    }
    return 0;
}
