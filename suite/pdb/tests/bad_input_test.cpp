// Tests of bad input: unknown files, keys and handles, key values and prefixes of odd lengths, null
// buffers, a damaged database file, and the integrity check.
#include "test_practice.h"

#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <set>

namespace {

using fixture::Item;

// Cases on the SQLite file itself.
class SqlitePractice : public TestPractice
{
};

// Runs SQL straight on the practice database, past the engine; the error text, empty when it ran.
std::string executeBehindTheEngine(const std::string& dataPath, const std::string& sql)
{
    if (pdb::isServerDataPath(dataPath)) {
        const testserver::Connection c(PQconnectdb(dataPath.c_str()));
        if (PQstatus(c.get()) != CONNECTION_OK)
            return PQerrorMessage(c.get());
        const testserver::Result r(PQexec(c.get(), sql.c_str()));
        return PQresultStatus(r.get()) == PGRES_COMMAND_OK ? std::string() : PQresultErrorMessage(r.get());
    }
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open(pdb::databaseFilePath(dataPath).c_str(), &raw);
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
    if (rc != SQLITE_OK)
        return sqlite3_errstr(rc);
    return sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK
               ? std::string()
               : sqlite3_errmsg(db.get());
}

TEST_P(TestPractice, UnknownFilesKeysAndHandles)
{
    // A file number without a schema row.
    EXPECT_EQ(PDB_OpenFile(session, 7), 0u);
    EXPECT_EQ(PDB_GetLastResultNum(session), PDB_ERR_UNKNOWN_FILE);
    EXPECT_EQ(error(), PDB_ERR_UNKNOWN_FILE);
    EXPECT_EQ(PDB_GetLastFileNum(session), 7);
    EXPECT_EQ(PDB_OpenFile(session, -10), 0u);
    EXPECT_EQ(error(), PDB_ERR_UNKNOWN_FILE);

    const uint32_t f = open(fixture::kItems);
    ASSERT_NE(f, 0u);
    add(f, Item{1, 1, 1, 0, 0, "", ""});
    fixture::ItemRecord r{};
    const uint8_t value[16] = {};
    // A key number of another file.
    EXPECT_EQ(PDB_FindRec(f, fixture::kNoteKey, value, r.data()), 0);
    EXPECT_EQ(error(), PDB_ERR_UNKNOWN_KEY);
    EXPECT_EQ(PDB_StartSet(f, fixture::kNoteKey, 0, value, r.data(), 1), 0u);
    EXPECT_EQ(error(), PDB_ERR_UNKNOWN_KEY);
    EXPECT_EQ(PDB_SETCURI(f, 99, 1, r.data(), 0), 0);
    EXPECT_EQ(error(), PDB_ERR_UNKNOWN_KEY);
    // A direction other than 0 or 1, null buffers, a bad lock mode.
    EXPECT_EQ(PDB_StartSet(f, fixture::kItemKey, 2, value, r.data(), 1), 0u);
    EXPECT_EQ(error(), PDB_ERR_BAD_ARGUMENT);
    EXPECT_EQ(PDB_FindRec(f, fixture::kItemKey, nullptr, r.data()), 0);
    EXPECT_EQ(error(), PDB_ERR_BAD_ARGUMENT);
    EXPECT_EQ(PDB_AddRec(f, nullptr), PDB_ERR_BAD_ARGUMENT);

    // A closed handle answers 26 in its session, with no file number.
    PDB_CloseFile(f);
    EXPECT_EQ(error(), 0);
    EXPECT_EQ(PDB_FindRec(f, fixture::kItemKey, value, r.data()), 0);
    EXPECT_EQ(PDB_GetLastResultNum(session), PDB_ERR_NOT_OPEN);
    EXPECT_EQ(error(), PDB_ERR_NOT_OPEN);
    EXPECT_EQ(PDB_GetLastFileNum(session), 0);
    EXPECT_EQ(PDB_AddRec(f, r.data()), PDB_ERR_NOT_OPEN);
    EXPECT_EQ(PDB_GetFilePos(f), 0);
    EXPECT_EQ(PDB_NextRecInSet(f, r.data()), 0); // never a set handle
    EXPECT_EQ(error(), PDB_ERR_NOT_OPEN);
    PDB_CloseFile(f); // twice: nothing happens
    EXPECT_EQ(error(), PDB_ERR_NOT_OPEN);

    // Handles and numbers of a session that does not exist.
    const uint16_t none = uint16_t(session + 100);
    EXPECT_EQ(PDB_OpenFile(none, fixture::kItems), 0u);
    EXPECT_EQ(PDB_FindRec(uint32_t(none) << 16 | 1, fixture::kItemKey, value, r.data()), 0);
    EXPECT_EQ(PDB_GetLastResultNum(none), PDB_ERR_NO_SESSION);
    EXPECT_EQ(PDB_GetLastErrorNum(none), PDB_ERR_NO_SESSION);
    EXPECT_EQ(PDB_GetLastFileNum(none), 0);
    PDB_EndSession(none);
    EXPECT_EQ(error(), PDB_ERR_NOT_OPEN); // the live session's numbers are untouched
}

// Exactly the key's length is read from a key value: bytes after it do not matter. Integers are taken as
// the record holds them, little-endian.
TEST_P(TestPractice, KeyValuesOfOddLengths)
{
    const uint32_t f = open(fixture::kItems);
    add(f, Item{1, 0x01020304, 5, 0, 0, "", ""});
    fixture::ItemRecord r{};
    uint8_t longer[32];
    std::fill(std::begin(longer), std::end(longer), 0xAB);
    const auto key = fixture::itemKey(1, 0x01020304, 5);
    std::copy(key.begin(), key.end(), longer);
    EXPECT_NE(PDB_FindRec(f, fixture::kItemKey, longer, r.data()), 0);
    const uint8_t bigEndian[4] = {1, 2, 3, 4};
    EXPECT_EQ(PDB_FindRec(f, fixture::kPatientKey, bigEndian, r.data()), 0);
    // A negative prefix takes every record, like 0.
    EXPECT_NE(PDB_StartSet(f, fixture::kItemKey, 0, longer, r.data(), -3), 0u);
    EXPECT_EQ(error(), 0);
}

// A database file damaged in the middle: calls answer with an error number, never crash, and the
// integrity check lists the damage.
TEST_P(SqlitePractice, DamagedDatabaseFile)
{
    const uint32_t f = open(fixture::kItems);
    for (uint32_t d = 0; d < 400; ++d)
        add(f, Item{1, d, d, int16_t(d), int32_t(d), "name", "payload payload"});
    PDB_CloseFile(f);
    EXPECT_TRUE(pdb::checkPracticeDatabase(path()).empty());

    QTemporaryDir copy;
    ASSERT_TRUE(copy.isValid());
    {
        // A consistent copy: SQLite's backup of the live database.
        sqlite3* from = nullptr;
        sqlite3* to = nullptr;
        ASSERT_EQ(sqlite3_open(pdb::databaseFilePath(path()).c_str(), &from), SQLITE_OK);
        ASSERT_EQ(sqlite3_open(pdb::databaseFilePath(copy.path().toStdString()).c_str(), &to), SQLITE_OK);
        sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
        ASSERT_NE(backup, nullptr);
        EXPECT_EQ(sqlite3_backup_step(backup, -1), SQLITE_DONE);
        sqlite3_backup_finish(backup);
        sqlite3_close(to);
        sqlite3_close(from);
    }
    {
        QFile file(QString::fromStdString(pdb::databaseFilePath(copy.path().toStdString())));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_GT(file.size(), 3 * 4096);
        file.seek(4096);
        file.write(QByteArray(int(file.size()) - 4096, '\x5A'));
    }
    const std::vector<std::string> problems = pdb::checkPracticeDatabase(copy.path().toStdString());
    EXPECT_FALSE(problems.empty());

    ASSERT_EQ(PDB_InitDataBase(copy.path().toStdString().c_str()), PDB_INIT_READY);
    const uint16_t damaged = PDB_StartSession(1);
    ASSERT_NE(damaged, 0);
    const uint32_t df = PDB_OpenFile(damaged, fixture::kItems);
    ASSERT_NE(df, 0u);
    fixture::ItemRecord r{};
    const uint32_t patient = 5;
    EXPECT_EQ(PDB_FindRec(df, fixture::kPatientKey, &patient, r.data()), 0);
    EXPECT_EQ(PDB_GetLastErrorNum(damaged), PDB_ERR_STORAGE);
    EXPECT_FALSE(pdb::lastStorageError(damaged).empty());
    const auto rec = fixture::itemRecord(Item{1, 9999, 1, 0, 0, "", ""});
    EXPECT_NE(PDB_AddRec(df, rec.data()), 0);
    PDB_EndSession(damaged);
}

// The integrity check finds a stored key that disagrees with its record and a record of the wrong length.
TEST_P(TestPractice, IntegrityCheckFindsMismatches)
{
    const uint32_t f = open(fixture::kItems);
    const int32_t p = add(f, Item{1, 42, 1, 0, 0, "", ""});
    PDB_CloseFile(f);
    ASSERT_TRUE(pdb::checkPracticeDatabase(path()).empty());
    // Byte strings are written x'..' in SQLite and '\x..' in PostgreSQL.
    const auto bytes = [&](const char* hex) {
        return onServer() ? "'\\x" + std::string(hex) + "'::bytea" : "x'" + std::string(hex) + "'";
    };
    const std::string sql =
        "UPDATE f10 SET k15 = " + bytes("00000099") + " WHERE position = " + std::to_string(p) +
        "; INSERT INTO f10 (record, k11, k12, k13, k14, k15) VALUES (" + bytes("0102") + ", " + bytes("") +
        ", " + bytes("") + ", " + bytes("") + ", " + bytes("") + ", " + bytes("") + ")";
    EXPECT_EQ(executeBehindTheEngine(path(), sql), "");
    const std::vector<std::string> problems = pdb::checkPracticeDatabase(path());
    const auto mentions = [&](const std::string& what) {
        return std::any_of(problems.begin(), problems.end(),
                           [&](const std::string& line) { return line.find(what) != std::string::npos; });
    };
    EXPECT_TRUE(mentions("key 15 does not match")) << testing::PrintToString(problems);
    EXPECT_TRUE(mentions("length 2, expected 40")) << testing::PrintToString(problems);
}

// A note's bytes: header, `characters` of text, then the zero byte unless `terminated` is false; `total`
// bytes in all (the rest zero when terminated, 'x' otherwise).
std::vector<uint8_t> noteOf(size_t characters, bool terminated, size_t total)
{
    std::vector<uint8_t> r(total, terminated ? 0 : 'x');
    r[0] = pdb::kNoteClinical;
    r[2] = 77;
    std::memset(&r[pdb::kNoteHeaderLength], 'x', characters);
    return r;
}

// Notes at and past the largest record, added and rewritten: the largest is stored whole; a longer one,
// or one without its zero byte, is refused with 24 and nothing is written (the rewritten record keeps
// what it held).
TEST_P(TestPractice, RecordsLongerThanTheLimitAreRefusedNeverCut)
{
    const uint32_t f = open(fixture::kNotes);
    ASSERT_NE(f, 0u);
    const std::vector<uint8_t> small = fixture::noteRecord(pdb::kNoteClinical, 77, 0, "kept as it was");
    ASSERT_EQ(PDB_AddRec(f, small.data()), 0);
    const int32_t kept = PDB_GetFilePos(f);
    const size_t limit = pdb::kMaxRecordLength;
    struct Case
    {
        const char* what;
        size_t characters;
        bool terminated;
        uint16_t expected;
    };
    const Case cases[] = {
        {"the largest record", limit - pdb::kNoteHeaderLength - 1, true, 0},
        {"one byte more", limit - pdb::kNoteHeaderLength, true, PDB_ERR_TOO_LONG},
        {"far more", 2 * limit, true, PDB_ERR_TOO_LONG},
        {"no zero byte anywhere", 2 * limit - pdb::kNoteHeaderLength, false, PDB_ERR_TOO_LONG},
    };
    for (const bool rewrite : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (rewrite ? ", rewrite" : ", add"));
            std::vector<uint8_t> rec =
                noteOf(c.characters, c.terminated, pdb::kNoteHeaderLength + c.characters + 1);
            rec[6] = rewrite ? 0 : uint8_t(1 + (&c - cases)); // adds: a date of their own
            fixture::ItemRecord fixedPart{};
            ASSERT_NE(PDB_ReadRec(f, kept, fixedPart.data()), 0);
            const uint16_t answer =
                rewrite ? uint16_t(PDB_WriteRec(f, rec.data())) : uint16_t(PDB_AddRec(f, rec.data()));
            EXPECT_EQ(answer, c.expected);
            EXPECT_EQ(error(), c.expected);
            EXPECT_EQ(PDB_GetLastFileNum(session), fixture::kNotes);
            if (c.expected == 0) {
                ASSERT_EQ(PDB_GetVarRecLength(f), int32_t(limit));
                std::vector<uint8_t> whole(limit);
                ASSERT_NE(PDB_ReadEntireVarRec(f, whole.data()), 0);
                EXPECT_EQ(whole, rec);
                if (rewrite)
                    ASSERT_EQ(PDB_WriteRec(f, small.data()), 0); // back to the small note for the next case
                else
                    ASSERT_EQ(PDB_DeleteCurRec(f), 0);
            }
        }
    }
    // Nothing but the small note was left behind, whole.
    std::vector<uint8_t> fixedPart(fixture::kNoteFixed);
    const uint32_t set =
        PDB_StartSet(f, fixture::kNoteKey, 0, fixture::itemKey(0, 0, 0).data(), fixedPart.data(), 0);
    ASSERT_NE(set, 0u);
    EXPECT_EQ(error(), 0);
    EXPECT_EQ(PDB_GetFilePos(f), kept);
    EXPECT_EQ(PDB_GetVarRecLength(f), int32_t(small.size()));
    EXPECT_EQ(fixedPart, std::vector<uint8_t>(small.begin(), small.begin() + fixture::kNoteFixed));
    EXPECT_EQ(PDB_NextRecInSet(set, fixedPart.data()), 0);
    EXPECT_EQ(error(), PDB_ERR_NO_RECORD);
    PDB_EndSet(set);
    EXPECT_TRUE(pdb::checkPracticeDatabase(path()).empty());
}

// Damage the engine never writes, stored behind its back: a note without its zero byte, and records of
// no bytes at all. The check names them; walking, reading and rewriting them is clean under the
// sanitizers (an empty record reads as zero bytes).
TEST_P(TestPractice, DamagedRecordsAreReportedAndReadSafely)
{
    const auto bytes = [&](const std::string& hex) {
        return onServer() ? "'\\x" + hex + "'::bytea" : "x'" + hex + "'";
    };
    const std::string unterminated = "06004d00000001000000" + std::string(52, '7') + "78787878"; // 40 bytes
    const std::string key = bytes("060000004d00000001");
    const std::string sql = "INSERT INTO f42 (record, k43) VALUES (" + bytes(unterminated) + ", " + key +
                            "); INSERT INTO f42 (record, k43) VALUES (" + bytes("") + ", " +
                            bytes("060000004d00000002") +
                            "); INSERT INTO f10 (record, k11, k12, k13, k14, k15) "
                            "VALUES (" +
                            bytes("") + ", " + bytes("") + ", " + bytes("") + ", " + bytes("") + ", " +
                            bytes("") + ", " + bytes("") + ")";
    ASSERT_EQ(executeBehindTheEngine(path(), sql), "");
    const std::vector<std::string> problems = pdb::checkPracticeDatabase(path());
    const auto mentions = [&](const std::string& what) {
        return std::any_of(problems.begin(), problems.end(),
                           [&](const std::string& line) { return line.find(what) != std::string::npos; });
    };
    EXPECT_TRUE(mentions("file 42 (notes) position 1: the text has no terminating zero byte"))
        << testing::PrintToString(problems);
    EXPECT_TRUE(mentions("file 42 (notes) position 2: length 0")) << testing::PrintToString(problems);
    EXPECT_TRUE(mentions("file 10 (items) position 1: length 0, expected 40"))
        << testing::PrintToString(problems);

    for (const int16_t number : {fixture::kNotes, fixture::kItems}) {
        SCOPED_TRACE(number);
        const uint32_t f = open(number);
        std::vector<uint8_t> record(64, 0xEE);
        const std::array<uint8_t, 16> zeroKey{};
        const uint32_t set = PDB_StartSet(f, number, 0, zeroKey.data(), record.data(), 0);
        ASSERT_NE(set, 0u);
        int read = 0;
        for (int more = error() == 0; more; more = PDB_NextRecInSet(set, record.data())) {
            ++read;
            const int32_t length = PDB_GetVarRecLength(f);
            std::vector<uint8_t> whole(size_t(length) + 1, 0xEE);
            EXPECT_NE(PDB_ReadEntireVarRec(f, whole.data()), 0);
            if (PDB_GetFilePos(f) == 2 && number == fixture::kNotes) {
                EXPECT_EQ(length, 0);
                EXPECT_EQ(record[0], 0); // the fixed part of an empty record reads as zeros
            }
        }
        EXPECT_EQ(error(), PDB_ERR_NO_RECORD);
        EXPECT_EQ(read, number == fixture::kNotes ? 2 : 1);
        PDB_EndSet(set);
    }
}

// A stored key that disagrees with its record sends a walk in that key's order back to where it was:
// the walk gives each record once and then ends with error 20 naming the file and the record's
// position, instead of reading the same records for ever.
TEST_P(TestPractice, WalkThatCannotGoOnEndsWithAnError)
{
    const uint32_t f = open(fixture::kItems);
    int32_t damaged = 0;
    for (uint32_t patient = 1; patient <= 20; ++patient) {
        const int32_t p = add(f, Item{1, patient, patient, 0, 0, "", ""});
        if (patient == 3)
            damaged = p;
    }
    const std::string past = onServer() ? "'\\xffffffff'::bytea" : "x'ffffffff'";
    ASSERT_EQ(executeBehindTheEngine(path(), "UPDATE f10 SET k15 = " + past +
                                                 " WHERE position = " + std::to_string(damaged)),
              "");
    for (const int16_t mode : {0, 2}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(PDB_LKISAM(session, mode), 0);
        fixture::ItemRecord r{};
        const std::array<uint8_t, 4> none{};
        const uint32_t set = PDB_StartSet(f, fixture::kPatientKey, 0, none.data(), r.data(), 0);
        ASSERT_NE(set, 0u);
        ASSERT_EQ(error(), 0);
        std::set<uint32_t> patients{fixture::readItem(r.data()).patient};
        int steps = 1;
        while (steps < 100 && PDB_NextRecInSet(set, r.data())) {
            patients.insert(fixture::readItem(r.data()).patient);
            ++steps;
        }
        EXPECT_LT(steps, 100);
        EXPECT_EQ(patients.size(), size_t(steps)); // none given twice
        EXPECT_EQ(patients.size(), 20u);
        EXPECT_EQ(error(), PDB_ERR_STORAGE);
        EXPECT_EQ(PDB_GetLastFileNum(session), fixture::kItems);
        const std::string why = pdb::lastStorageError(session);
        EXPECT_NE(why.find("file 10 (items)"), std::string::npos) << why;
        EXPECT_NE(why.find("position " + std::to_string(damaged)), std::string::npos) << why;
        PDB_EndSet(set);
        PDB_LKISAM(session, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, SqlitePractice, testing::Values(testserver::Backend::Sqlite),
                         backendCaseName);

} // namespace
