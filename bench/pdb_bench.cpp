// Benchmark: practice database calls (point finds, locking finds, set steps, durable rewrites) against
// the same work done with bare prepared statements on the same database, in one run: on SQLite (bare
// SQLite) by default, on a PostgreSQL server (raw libpq) with --server. Compare each PDB_ benchmark's
// items_per_second with its Raw twin. With --server, four workstation processes then save exams
// concurrently for 30 seconds: saves per second, lock conflicts seen, and a final check that every
// acknowledged save is stored exactly once.
//
// usage: pdb_bench [--server] [benchmark options]; --server needs PELLARA_TEST_PG_URI naming a role that
//        may create databases (source "$(scripts/test-postgres.sh start)/env"; PELLARA_TEST_PG_FSYNC=on
//        for durable figures).
#include "pdb.h"
#include "pg_connection.h"
#include "practice_db.h"
#include "schema.h"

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

// The numbers show up in the raw statements as names: file 10 is table f10 and key 11 its column
// k11. Changing one here means changing the SQL below too.
constexpr int16_t kFile = 10;
constexpr int16_t kKey = 11;
constexpr uint32_t kPatients = 10;
// With ten patients this makes 100,000 log records, and a set step walks 10,000 of them.
constexpr uint32_t kEntries = 10000; // per patient

// The workstations' files: exams (one per patient, key 21 the patient) and the save log (key 31: the
// workstation and its save number, unique).
constexpr int16_t kExams = 20;
constexpr int16_t kExamKey = 21;
constexpr int16_t kSaves = 30;
constexpr int16_t kSaveKey = 31;
constexpr int kWorkstations = 4;
constexpr int kSaveSeconds = 30;
constexpr uint32_t kExamPatients = 8; // few enough that workstations meet each other's locks

using K = pdb::SegmentKind;
// Two four-byte numbers at offsets 0 and 4 form the log key, the places where makeRecord puts
// patient and entry.
constexpr pdb::KeySegment kSegments[] = {{0, 4, K::Unsigned}, {4, 4, K::Unsigned}};
constexpr pdb::KeyDef kKeys[] = {{kKey, true, kSegments}};
constexpr pdb::KeySegment kExamSegments[] = {{0, 4, K::Unsigned}};
constexpr pdb::KeyDef kExamKeys[] = {{kExamKey, true, kExamSegments}};
constexpr pdb::KeySegment kSaveSegments[] = {{0, 4, K::Unsigned}, {4, 4, K::Unsigned}};
constexpr pdb::KeyDef kSaveKeys[] = {{kSaveKey, true, kSaveSegments}};
// The sizes must agree with the buffers used below: 64 bytes for Record, which serves both the log
// and the exams, and 16 for a save.
constexpr pdb::FileDef kFiles[] = {{kFile, "log", 64, false, kKeys, {}},
                                   {kExams, "exams", 64, false, kExamKeys, {}},
                                   {kSaves, "saves", 16, false, kSaveKeys, {}}};

using Record = std::array<uint8_t, 64>;
// Patients 1 to 4 fill positions 1 to 40000, so this is 40006. It holds only while the table
// starts empty and the fill loops keep the patient outside and the entry inside.
constexpr int64_t kRewrittenPosition = 4 * int64_t(kEntries) + 6;

// Records are added patient by patient, entry by entry: (5, 6) is at position 4 * kEntries + 6.
Record makeRecord(uint32_t patient, uint32_t entry)
{
    // The numbers are stored in machine order. Bytes 8 to 47 are filler and the rest stay zero;
    // the rewrite benchmarks change byte 20, which lies in the filler and outside the key.
    Record r{};
    std::memcpy(&r[0], &patient, 4);
    std::memcpy(&r[4], &entry, 4);
    std::memset(&r[8], 'x', 40);
    return r;
}

// Builds the key column as the engine stores it, because the raw fills bypass the engine and its
// finds must still match. Patient 5, entry 6 gives 00 00 00 05 00 00 00 06. High byte first keeps
// entry 256 (00 00 01 00) after 255 (00 00 00 FF), which the range scans need.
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

// One shared instance, filled in by the constructor of whichever practice main creates. Until then
// both handles are 0, so the PDB_ benchmarks need that practice first.
EngineSide& engine()
{
    static EngineSide e;
    return e;
}

void BM_PdbFind(benchmark::State& state)
{
    EngineSide& p = engine();
    // The library may call this function several times while it settles on an iteration count; the
    // fixed seed gives each call the same keys.
    std::mt19937 random(1);
    Record r{};
    for (auto _ : state) {
        // The added 1 maps the draws to patients 1 to 10 and entries 1 to 10000. All of these
        // exist, so a miss is an error and not a normal outcome.
        const uint32_t key[2] = {uint32_t(random() % kPatients + 1), uint32_t(random() % kEntries + 1)};
        if (!PDB_FindRec(p.file, kKey, key, r.data()))
            state.SkipWithError("not found");
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PdbLockingFind(benchmark::State& state)
{
    EngineSide& p = engine();
    std::mt19937 random(1);
    Record r{};
    // From here the session's finds lock what they find. The mode belongs to the session, which
    // the other PDB_ benchmarks share.
    PDB_LKISAM(p.session, 2);
    for (auto _ : state) {
        const uint32_t key[2] = {uint32_t(random() % kPatients + 1), uint32_t(random() % kEntries + 1)};
        if (!PDB_FindRec(p.file, kKey, key, r.data()))
            state.SkipWithError("not found");
        // Giving the record back within the loop makes each item one find, one lock and one
        // unlock, and keeps locks from piling up over the run.
        PDB_UnlockCurRecord(p.file);
    }
    // Without this return to mode 0, the benchmarks that run later on the same session would lock
    // as well.
    PDB_LKISAM(p.session, 0);
    state.SetItemsProcessed(state.iterations());
}

void BM_PdbSetStep(benchmark::State& state)
{
    EngineSide& p = engine();
    Record r{};
    for (auto _ : state) {
        // Only the first four bytes are compared (the 4 passed to PDB_StartSet), so the set is all
        // of patient 3 and the entry number 0 plays no part.
        const uint32_t key[2] = {3, 0};
        const uint32_t set = PDB_StartSet(p.file, kKey, 0, key, r.data(), 4);
        // Counting starts at 1 because starting the set already delivers the first record into r;
        // the loop then adds the other 9,999.
        uint32_t n = 1;
        while (PDB_NextRecInSet(set, r.data()))
            ++n;
        PDB_EndSet(set);
        if (n != kEntries)
            state.SkipWithError("wrong count");
    }
    // An item is one record, not one set: 3 passes count as 30,000 items.
    state.SetItemsProcessed(state.iterations() * kEntries);
}

void BM_PdbDurableRewrite(benchmark::State& state)
{
    EngineSide& p = engine();
    Record r{};
    // The raw twin rewrites (5, 6), so the two benchmarks work on neighbouring rows and not on the
    // same one.
    const uint32_t key[2] = {5, 5};
    // PDB_WriteRec is given no key, so it is this find that settles which record the loop
    // rewrites.
    PDB_FindRec(p.file, kKey, key, r.data());
    uint8_t n = 0;
    for (auto _ : state) {
        // Each rewrite differs from the one before. The byte wraps after 255, so 300 rewrites end
        // on 44.
        r[20] = ++n;
        if (PDB_WriteRec(p.file, r.data()) != 0)
            state.SkipWithError("rewrite failed");
    }
    state.SetItemsProcessed(state.iterations());
}

// --- SQLite: bare SQLite prepared statements ---

// One practice database for the whole run, filled once.
struct SqlitePractice
{
    // Creates the practice through the engine, then fills the log with a plain SQLite connection,
    // and last opens the connection the raw benchmarks use.
    SqlitePractice()
    {
        // mkdtemp writes the unique name into this array, so it has to be a writable copy and not
        // a pointer to the literal.
        char pattern[] = "/tmp/pdb_bench_XXXXXX";
        folder = mkdtemp(pattern);
        // The file definitions must be in place before the practice is created and opened, since
        // tables f10, f20 and f30 follow from them.
        pdb::useFilesForTesting(kFiles);
        std::string error;
        if (!pdb::createPracticeDatabase(folder, error) || PDB_InitDataBase(folder.c_str()) != PDB_INIT_READY)
            std::abort();
        engine().session = PDB_StartSession(1);
        engine().file = PDB_OpenFile(engine().session, kFile);
        sqlite3* db = nullptr;
        sqlite3_open(pdb::databaseFilePath(folder).c_str(), &db);
        // One transaction around the whole fill means one commit instead of 100,000.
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
                // A statement that has been stepped must be reset before the next turn can bind
                // new values to it.
                sqlite3_reset(insert);
            }
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        sqlite3_open(pdb::databaseFilePath(folder).c_str(), &raw);
        // If the engine's connection holds the database, a raw statement waits up to 30 seconds
        // instead of failing at once as busy.
        sqlite3_busy_timeout(raw, 30000);
        // Makes each raw commit wait for the flush to disk; without it the raw rewrite could skip
        // work that a durable rewrite has to do. The setting covers this connection only.
        sqlite3_exec(raw, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    }
    // Both users of the database file, the raw connection and the engine's session, are ended
    // before the folder is deleted.
    ~SqlitePractice()
    {
        sqlite3_close(raw);
        PDB_EndSession(engine().session);
        std::filesystem::remove_all(folder);
    }
    std::string folder;
    sqlite3* raw = nullptr;
};

// Empty until main fills it, and left empty with --server. The raw SQLite benchmarks dereference
// it without a check, so they are registered only when it will be filled.
std::unique_ptr<SqlitePractice>& sqlitePractice()
{
    static std::unique_ptr<SqlitePractice> p;
    return p;
}

void BM_RawFind(benchmark::State& state)
{
    SqlitePractice& p = *sqlitePractice();
    std::mt19937 random(1);
    Record r{};
    sqlite3_stmt* s = nullptr;
    // Prepared once outside the loop, so the timing covers binding, stepping and copying but no
    // SQL parsing.
    sqlite3_prepare_v2(p.raw, "SELECT position, record FROM f10 WHERE k11 = ?1", -1, &s, nullptr);
    for (auto _ : state) {
        const auto k = encodedKey(uint32_t(random() % kPatients + 1), uint32_t(random() % kEntries + 1));
        sqlite3_bind_blob(s, 1, k.data(), int(k.size()), SQLITE_STATIC);
        if (sqlite3_step(s) != SQLITE_ROW)
            state.SkipWithError("not found");
        // The blob belongs to SQLite and is valid only until the statement is stepped or reset, so
        // the copy comes first. Column 1 is the record, column 0 the position.
        std::memcpy(r.data(), sqlite3_column_blob(s, 1), r.size());
        sqlite3_reset(s);
        benchmark::DoNotOptimize(r);
    }
    sqlite3_finalize(s);
    state.SetItemsProcessed(state.iterations());
}

void BM_RawSetStep(benchmark::State& state)
{
    SqlitePractice& p = *sqlitePractice();
    Record r{};
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(p.raw,
                       "SELECT position, record FROM f10 WHERE k11 >= ?1 AND k11 < ?2 ORDER BY k11, position",
                       -1, &s, nullptr);
    for (auto _ : state) {
        const auto low = encodedKey(3, 0);
        // The upper bound is the first possible key of patient 4 and is left out by the
        // statement's <, so the range holds exactly patient 3's entries.
        const auto high = encodedKey(4, 0);
        sqlite3_bind_blob(s, 1, low.data(), int(low.size()), SQLITE_STATIC);
        sqlite3_bind_blob(s, 2, high.data(), int(high.size()), SQLITE_STATIC);
        // Starts at 0, unlike the engine's twin, because here the first record also comes from a
        // step.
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

void BM_RawDurableRewrite(benchmark::State& state)
{
    SqlitePractice& p = *sqlitePractice();
    Record r = makeRecord(5, 6);
    const auto k = encodedKey(5, 6);
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* update = nullptr;
    sqlite3_stmt* commit = nullptr;
    // IMMEDIATE takes the write lock at the start, so waiting for another writer happens here and
    // not halfway through at the update.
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
        // An update that matches no row also ends with SQLITE_DONE; only the change count shows
        // that position 40006 was really rewritten.
        if (sqlite3_step(update) != SQLITE_DONE || sqlite3_changes(p.raw) != 1)
            state.SkipWithError("update failed");
        sqlite3_reset(update);
        if (sqlite3_step(commit) != SQLITE_DONE)
            state.SkipWithError("commit failed");
        // All three statements are reset on every pass so that the next one can run them again
        // without preparing.
        sqlite3_reset(commit);
    }
    sqlite3_finalize(begin);
    sqlite3_finalize(update);
    sqlite3_finalize(commit);
    state.SetItemsProcessed(state.iterations());
}

// --- PostgreSQL: raw libpq prepared statements ---

using pdb::engine::Connection;
using pdb::engine::Result;

// Exits with status 1. In a workstation process this is what the parent sees as a failed child.
[[noreturn]] void die(const std::string& what)
{
    std::fprintf(stderr, "pdb_pg_bench: %s\n", what.c_str());
    std::exit(1);
}

Connection connect(const std::string& uri)
{
    // libpq hands back a connection object even when connecting fails, so the status has to be
    // asked for separately, and the reason is read from that same object.
    Connection c(PQconnectdb(uri.c_str()));
    if (PQstatus(c.get()) != CONNECTION_OK)
        die(std::string("cannot connect: ") + PQerrorMessage(c.get()));
    return c;
}

void exec(PGconn* c, const std::string& sql)
{
    // Accepts statements with and without rows; any other status ends the program with the SQL and
    // the server's message.
    Result r(PQexec(c, sql.c_str()));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK && PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        die(sql + ": " + PQresultErrorMessage(r.get()));
}

std::string adminUri()
{
    const char* uri = std::getenv("PELLARA_TEST_PG_URI");
    // A variable that is set but empty counts as not set.
    if (!uri || !*uri)
        die("PELLARA_TEST_PG_URI is not set (source \"$(scripts/test-postgres.sh start)/env\")");
    return uri;
}

std::string withDatabase(const std::string& uri, const std::string& database)
{
    // The search starts behind "://" so that the slashes of the scheme aren't taken for the one
    // before the database name. After the scheme, h/a?x=1 with database b becomes h/b?x=1: the
    // query part is kept.
    const size_t slash = uri.find('/', uri.find("://") + 3);
    const size_t query = uri.find('?', slash);
    return uri.substr(0, slash) + "/" + database + (query == std::string::npos ? "" : uri.substr(query));
}

// A database of the run's own on the server, dropped at the end.
struct BenchDatabase
{
    BenchDatabase()
    {
        // A run makes two databases, one for the benchmarks and one for the workstations. The
        // process number keeps separate runs apart and the count keeps these two apart: process
        // 4321 gets pdb_bench_4321_1 and pdb_bench_4321_2.
        static int count = 0;
        name = "pdb_bench_" + std::to_string(::getpid()) + "_" + std::to_string(++count);
        Connection admin = connect(adminUri());
        exec(admin.get(), "CREATE DATABASE " + name + " TEMPLATE template0");
        uri = withDatabase(adminUri(), name);
    }
    ~BenchDatabase()
    {
        // Connects through the administrative URI because PostgreSQL won't drop the database a
        // connection is using. FORCE ends sessions still open on it, which would otherwise make
        // the drop fail.
        Connection admin = connect(adminUri());
        exec(admin.get(), "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
    }
    std::string name;
    std::string uri;
};

// The practice for the whole run: the log file filled once, the engine's session and a raw connection.
struct ServerPractice
{
    // The order matters: definitions, creation, fill, and only then the engine's session, which so
    // starts on a complete log.
    ServerPractice()
    {
        pdb::useFilesForTesting(kFiles);
        std::string error;
        if (!pdb::createPracticeDatabase(database.uri, error))
            die(error);
        raw = connect(database.uri);
        exec(raw.get(), "BEGIN");
        Result p(PQprepare(raw.get(), "fill", "INSERT INTO f10 (record, k11) VALUES ($1, $2)", 0, nullptr));
        for (uint32_t patient = 1; patient <= kPatients; ++patient) {
            for (uint32_t e = 1; e <= kEntries; ++e) {
                const Record r = makeRecord(patient, e);
                const auto k = encodedKey(patient, e);
                const char* values[2] = {reinterpret_cast<const char*>(r.data()),
                                         reinterpret_cast<const char*>(k.data())};
                const int lengths[2] = {int(r.size()), int(k.size())};
                // Both parameters go as binary (format 1), so record and key bytes arrive
                // unchanged. The lengths are required, as the bytes contain zeros and can't be
                // measured as text.
                const int formats[2] = {1, 1};
                Result ir(PQexecPrepared(raw.get(), "fill", 2, values, lengths, formats, 0));
                if (PQresultStatus(ir.get()) != PGRES_COMMAND_OK)
                    die(PQresultErrorMessage(ir.get()));
            }
        }
        exec(raw.get(), "COMMIT");
        // Gives the planner statistics for the newly filled table, so that its plans don't rest on
        // default guesses.
        exec(raw.get(), "ANALYZE");
        if (PDB_InitDataBase(database.uri.c_str()) != PDB_INIT_READY)
            die("init: " + pdb::lastInitError());
        engine().session = PDB_StartSession(1);
        engine().file = PDB_OpenFile(engine().session, kFile);
    }
    // The body ends the engine's session first. The members then go in reverse order of
    // declaration, raw before database, so the connection is closed by the time the database is
    // dropped.
    ~ServerPractice() { PDB_EndSession(engine().session); }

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
    // A prepared name lasts as long as the connection, and preparing it twice is an error.
    // Benchmark functions can be called repeatedly, so each deallocates its statement at the end.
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
        const auto k = encodedKey(uint32_t(random() % kPatients + 1), uint32_t(random() % kEntries + 1));
        const char* values[1] = {reinterpret_cast<const char*>(k.data())};
        const int lengths[1] = {int(k.size())};
        const int formats[1] = {1};
        // The last argument asks for binary results, so the value is the record itself and can be
        // copied without decoding.
        Result res(PQexecPrepared(p.raw.get(), "find", 1, values, lengths, formats, 1));
        // A failed query also has no rows, so this one test covers both an error and a missing
        // key.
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
        // All 10,000 rows arrive in a single result before the first is copied; the loop below
        // only walks memory.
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
    Record r = makeRecord(5, 6);
    const auto k = encodedKey(5, 6);
    const std::string position = std::to_string(kRewrittenPosition);
    uint8_t n = 0;
    for (auto _ : state) {
        r[20] = ++n;
        exec(p.raw.get(), "BEGIN");
        const char* values[3] = {reinterpret_cast<const char*>(r.data()),
                                 reinterpret_cast<const char*>(k.data()), position.c_str()};
        const int lengths[3] = {int(r.size()), int(k.size()), 0};
        // The position is sent as text (format 0), for which libpq ignores the length. The int8
        // cast in the statement gives it its type.
        const int formats[3] = {1, 1, 0};
        Result res(PQexecPrepared(p.raw.get(), "rewrite", 3, values, lengths, formats, 0));
        // The row count comes back as text, hence the string comparison; an update that hits no
        // row would succeed with "0".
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
    // A workstation starts as a new program and inherits no definitions from its parent, so it
    // must set them before opening the practice.
    pdb::useFilesForTesting(kFiles);
    if (PDB_InitDataBase(uri.c_str()) != PDB_INIT_READY)
        die("workstation init: " + pdb::lastInitError());
    const uint16_t session = PDB_StartSession(1);
    const uint32_t exams = PDB_OpenFile(session, kExams);
    const uint32_t saves = PDB_OpenFile(session, kSaves);
    // Seeding with the workstation's number gives each process its own order of patients, while
    // the same workstation draws the same order in every run.
    std::mt19937 random(id);
    uint32_t acknowledged = 0;
    uint32_t conflicts = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        PDB_LKISAM(session, 2);
        const uint32_t patient = uint32_t(random() % kExamPatients + 1);
        Record exam{};
        if (!PDB_FindRec(exams, kExamKey, &patient, exam.data())) {
            // Only a lock held elsewhere is an expected failure. Anything else, a missing exam
            // included, ends the process.
            if (PDB_GetLastErrorNum(session) != PDB_ERR_LOCKED)
                die("find exam: error " + std::to_string(PDB_GetLastErrorNum(session)));
            ++conflicts;
            PDB_LKISAM(session, 0);
            continue;
        }
        uint32_t count = 0;
        // The save count sits in bytes 8 to 11 of the exam. Raising it is a read followed by a
        // write, correct only because the find's lock keeps other workstations off the record in
        // between.
        std::memcpy(&count, &exam[8], 4);
        ++count;
        std::memcpy(&exam[8], &count, 4);
        if (PDB_WriteRec(exams, exam.data()) != 0)
            die("rewrite exam: error " + std::to_string(PDB_GetLastErrorNum(session)));
        std::array<uint8_t, 16> save{};
        // The number counts as acknowledged only after the log entry is added. Conflicts use up no
        // number, so a workstation with N saves has logged 1 to N without gaps.
        const uint32_t number = acknowledged + 1;
        std::memcpy(&save[0], &id, 4);
        std::memcpy(&save[4], &number, 4);
        std::memcpy(&save[8], &patient, 4);
        if (PDB_AddRec(saves, save.data()) != 0)
            die("add save: error " + std::to_string(PDB_GetLastErrorNum(session)));
        acknowledged = number;
        // Both writes come before this, so no other workstation can lock the exam between its
        // rewrite and the log entry.
        PDB_LKISAM(session, 0);
    }
    PDB_EndSession(session);
    // The parent parses this line with the same pattern, so the two formats must change together.
    std::printf("saves %u conflicts %u\n", acknowledged, conflicts);
    return 0;
}

// Starts the workstations on a practice of their own, waits for them and checks what they stored.
void workstationsSaving(const char* self)
{
    BenchDatabase database;
    pdb::useFilesForTesting(kFiles);
    std::string error;
    if (!pdb::createPracticeDatabase(database.uri, error))
        die(error);
    if (PDB_InitDataBase(database.uri.c_str()) != PDB_INIT_READY)
        die("init: " + pdb::lastInitError());
    {
        // The seeding session is ended before the workstations start, so it can't hold anything
        // they need. Each exam starts with a save count of zero, which the final sum relies on.
        const uint16_t s = PDB_StartSession(1);
        const uint32_t exams = PDB_OpenFile(s, kExams);
        for (uint32_t p = 1; p <= kExamPatients; ++p) {
            Record exam{};
            std::memcpy(&exam[0], &p, 4);
            if (PDB_AddRec(exams, exam.data()) != 0)
                die("seed exam");
        }
        PDB_EndSession(s);
    }

    struct Child
    {
        pid_t pid;
        FILE* output;
    };
    std::vector<Child> children;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 1; i <= kWorkstations; ++i) {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            die("pipe");
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(pipeFds[1], 1);
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
            // Arguments of a new program must be text. The order of number and seconds is the one
            // main reads behind --workstation.
            const std::string id = std::to_string(i);
            const std::string seconds = std::to_string(kSaveSeconds);
            ::execl(self, self, "--workstation", database.uri.c_str(), id.c_str(), seconds.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        // The parent keeps just the reading end. With its own copy of the writing end closed, a
        // child that dies silently shows up as end of file and not as an endless wait.
        children.push_back({pid, ::fdopen(pipeFds[0], "r")});
    }
    std::map<uint32_t, uint32_t> acknowledged;
    uint64_t totalSaves = 0;
    uint64_t totalConflicts = 0;
    for (size_t i = 0; i < children.size(); ++i) {
        unsigned saves = 0;
        unsigned conflicts = 0;
        // Blocks until workstation i+1 prints its line at the end of its run. All were started
        // before the first read, so reading them in turn doesn't make them run in turn.
        if (std::fscanf(children[i].output, "saves %u conflicts %u", &saves, &conflicts) != 2)
            die("workstation " + std::to_string(i + 1) + " gave no figures");
        std::fclose(children[i].output);
        int status = 0;
        ::waitpid(children[i].pid, &status, 0);
        // A workstation that printed its figures must also have exited normally with 0 for them to
        // be used.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            die("workstation " + std::to_string(i + 1) + " failed");
        acknowledged[uint32_t(i + 1)] = saves;
        totalSaves += saves;
        totalConflicts += conflicts;
    }
    // Measured from before the first fork to after the last exit, so process start-up and shutdown
    // are included and the rate is slightly lower than over the bare 30 seconds.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // Every acknowledged save exactly once: each workstation's log holds its numbers 1..N once each,
    // and the exams' save counts add up to the saves (no rewrite lost to another workstation's).
    Connection c = connect(database.uri);
    // Read directly from the tables and not through the engine, so the check doesn't depend on the
    // code it checks. PQexec returns text, which is why the bytes need unescaping.
    Result log(PQexec(c.get(), "SELECT record FROM f30"));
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
        // Counts how often each number was stored, so a save logged twice shows as 2 instead of
        // vanishing in the map.
        ++seen[id][number];
    }
    bool exact = true;
    for (const auto& [id, count] : acknowledged) {
        // Size, range and count together prove the list is 1 to N. For N = 3, a log of 1, 2, 2
        // fails on size, and 1, 2, 4 fails because 4 is above N.
        if (seen[id].size() != count)
            exact = false;
        for (const auto& [number, times] : seen[id])
            exact = exact && times == 1 && number >= 1 && number <= count;
    }
    Result counts(PQexec(c.get(), "SELECT record FROM f20"));
    uint64_t counted = 0;
    for (int i = 0; i < PQntuples(counts.get()); ++i) {
        size_t length = 0;
        unsigned char* bytes =
            PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(counts.get(), i, 0)), &length);
        uint32_t n = 0;
        std::memcpy(&n, bytes + 8, 4);
        PQfreemem(bytes);
        counted += n;
    }
    // Catches lost rewrites that the log can't show: if two workstations both read 5 and both
    // write 6, there are two saves but the count rose by one.
    exact = exact && counted == totalSaves;
    std::printf("\nworkstations saving: %d processes for %d s\n", kWorkstations, kSaveSeconds);
    std::printf("  saves acknowledged   %llu (%.0f per second)\n",
                static_cast<unsigned long long>(totalSaves), double(totalSaves) / seconds);
    std::printf("  lock conflicts seen  %llu\n", static_cast<unsigned long long>(totalConflicts));
    std::printf("  exam save counts     %llu\n", static_cast<unsigned long long>(counted));
    std::printf("  every acknowledged save stored exactly once: %s\n", exact ? "yes" : "NO");
    // The figures are printed first, then a failed check makes the exit status 1 so that a calling
    // script notices.
    if (!exact)
        std::exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    // Checked before the benchmark library sees the arguments, as a workstation runs no
    // benchmarks. Five arguments are the program, the switch, the URI, the number and the seconds.
    if (argc == 5 && std::strcmp(argv[1], "--workstation") == 0)
        return workstation(argv[2], uint32_t(std::atoi(argv[3])), std::atoi(argv[4]));
    const bool server = argc > 1 && std::strcmp(argv[1], "--server") == 0;
    if (server) {
        // Removes --server by moving the program name over it and starting one place later:
        // program, --server, option becomes program, option, and argc drops from 3 to 2.
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    benchmark::Initialize(&argc, argv);
    using Function = void (*)(benchmark::State&);
    // Registered at run time because the raw functions depend on the backend chosen on the command
    // line. The PDB_ functions are the same for both.
    const std::pair<const char*, Function> pdbCalls[] = {{"BM_PdbFind", BM_PdbFind},
                                                         {"BM_PdbLockingFind", BM_PdbLockingFind},
                                                         {"BM_PdbSetStep", BM_PdbSetStep}};
    // Both backends report under the same Raw names, so the pairs are compared in the same way
    // whichever is chosen.
    const std::pair<const char*, Function> rawCalls[] = {
        {"BM_RawFind", server ? BM_PgRawFind : BM_RawFind},
        {"BM_RawSetStep", server ? BM_PgRawSetStep : BM_RawSetStep}};
    for (const auto& [name, function] : pdbCalls)
        benchmark::RegisterBenchmark(name, function)->UseRealTime();
    for (const auto& [name, function] : rawCalls)
        benchmark::RegisterBenchmark(name, function)->UseRealTime();
    // Rewrites by wall time: their CPU time leaves out the flush (and on a server the round trips).
    const int rewrites = server ? 1000 : 300;
    // The fixed count keeps the library from raising the iterations until its minimum time is
    // reached; both rewrite benchmarks get the same number.
    benchmark::RegisterBenchmark("BM_PdbDurableRewrite", BM_PdbDurableRewrite)
        ->Iterations(rewrites)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_RawDurableRewrite",
                                 server ? BM_PgRawDurableRewrite : BM_RawDurableRewrite)
        ->Iterations(rewrites)
        ->UseRealTime();
    if (server)
        serverPractice() = std::make_unique<ServerPractice>();
    else
        sqlitePractice() = std::make_unique<SqlitePractice>();
    // The practice must exist by now, since the benchmarks take their handles and connection from
    // it.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // One of the two is empty and its reset does nothing. The other ends its session and removes
    // its database before the workstations create theirs, and doesn't wait for static destruction
    // at exit.
    serverPractice().reset();
    sqlitePractice().reset();
    // On Linux this path names the running program, and after the fork it still does in the child,
    // so the workstations run this same executable wherever it was started from.
    if (server)
        workstationsSaving("/proc/self/exe");
    return 0;
}
