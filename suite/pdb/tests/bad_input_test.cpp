// Tests of bad input: unknown files, keys and handles, key values and prefixes of odd lengths, null
// buffers, a damaged database file, and the integrity check.
#include "test_practice.h"

#include <QFile>

#include <sqlite3.h>

#include <memory>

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
        const pdb::engine::Connection c(PQconnectdb(dataPath.c_str()));
        if (PQstatus(c.get()) != CONNECTION_OK)
            return PQerrorMessage(c.get());
        const pdb::engine::Result r(PQexec(c.get(), sql.c_str()));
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

INSTANTIATE_TEST_SUITE_P(Backends, SqlitePractice, testing::Values(testserver::Backend::Sqlite),
                         backendCaseName);

} // namespace
