// Tests of the engine's connections to a database server: the lock connection made while the database is
// opened, which the first session takes, and what becomes of it when the server ends it, when a second
// session starts, and when the database goes without a session; and a session whose connections the
// server ends while it holds a record: its lock taken back, or reported lost, never shared.
#include "fixture_files.h"
#include "pdb/pdb.h"
#include "pdb/pdb_testing.h"
#include "pdb/practice_db.h"
#include "pdb/test_server.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

class ServerConnections : public testing::Test
{
protected:
    void SetUp() override
    {
        if (testserver::serverUri().empty())
            GTEST_SKIP() << testserver::kSkipMessage;
        ASSERT_FALSE(m_db.uri().empty()) << m_db.error();
        fixture::install();
        std::string error;
        ASSERT_TRUE(pdb::createPracticeDatabase(m_db.uri(), error)) << error;
        m_admin.reset(PQconnectdb(testserver::serverUri().c_str()));
        ASSERT_EQ(PQstatus(m_admin.get()), CONNECTION_OK) << PQerrorMessage(m_admin.get());
        // The practice's creation connected on its own; its connection ends with it, but the server may
        // still list it for a moment.
        ASSERT_TRUE(engineConnectionsBecome(0));
    }
    void TearDown() override
    {
        for (const uint16_t s : sessions)
            PDB_EndSession(s);
        pdb::useFilesForTesting({});
    }

    // The server's answer to `sql` (one value), or "error: ..." when it failed.
    std::string ask(const std::string& sql)
    {
        const testserver::Result r(PQexec(m_admin.get(), sql.c_str()));
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK && PQresultStatus(r.get()) != PGRES_COMMAND_OK)
            return std::string("error: ") + PQresultErrorMessage(r.get());
        return PQntuples(r.get()) > 0 ? PQgetvalue(r.get(), 0, 0) : "";
    }
    // The connections the engine holds to the test's database (the engine names itself "pellara").
    int engineConnections()
    {
        return std::stoi(ask("SELECT count(*) FROM pg_stat_activity WHERE datname = '" + databaseName() +
                             "' AND application_name = 'pellara'"));
    }
    // Waits (up to 10 s) until the server lists `count` engine connections: a connection's end reaches
    // the server's list a little after the client closed it.
    bool engineConnectionsBecome(int count)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (engineConnections() != count) {
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    std::string databaseName() const
    {
        const std::string& uri = m_db.uri();
        const size_t slash = uri.find('/', uri.find("://") + 3);
        return uri.substr(slash + 1, uri.find('?', slash) - slash - 1);
    }
    // Ends the lock connection made at the open, while no session has it: the one connection of the
    // database whose last statement prepared a lock call.
    void endSpareConnection()
    {
        ASSERT_EQ(ask("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE datname = '" +
                      databaseName() + "' AND application_name = 'pellara' AND query LIKE 'PREPARE lock%'"),
                  "1");
        ASSERT_TRUE(engineConnectionsBecome(1));
    }
    uint16_t start()
    {
        const uint16_t s = PDB_StartSession(1);
        if (s != 0)
            sessions.push_back(s);
        return s;
    }
    // Locks item 1's record in `session`: 0 when it was taken, else the engine's error.
    uint16_t lockItem(uint16_t session)
    {
        const uint32_t file = PDB_OpenFile(session, fixture::kItems);
        if (file == 0)
            return PDB_GetLastErrorNum(session);
        PDB_LKISAM(session, 2);
        uint32_t patient = 1;
        fixture::ItemRecord rec{};
        PDB_FindRec(file, fixture::kPatientKey, &patient, rec.data());
        return PDB_GetLastErrorNum(session);
    }
    void addItem()
    {
        const uint16_t s = start();
        ASSERT_NE(s, 0);
        const uint32_t file = PDB_OpenFile(s, fixture::kItems);
        const auto r = fixture::itemRecord(fixture::Item{1, 1, 0, 0, 0, "", ""});
        ASSERT_EQ(PDB_AddRec(file, r.data()), 0);
    }

    // Opens the items file in `session` and finds the item of `patient` in lock mode 2: the handle, and
    // the answer in `error`.
    uint32_t findItem(uint16_t session, uint32_t patient, uint16_t& error)
    {
        const uint32_t file = PDB_OpenFile(session, fixture::kItems);
        PDB_LKISAM(session, 2);
        fixture::ItemRecord rec{};
        PDB_FindRec(file, fixture::kPatientKey, &patient, rec.data());
        error = PDB_GetLastErrorNum(session);
        return file;
    }
    uint16_t rewriteItem(uint32_t file, uint32_t patient, const char* payload)
    {
        const auto r = fixture::itemRecord(fixture::Item{1, patient, 0, 0, 0, "", payload});
        return uint16_t(PDB_WriteRec(file, r.data()));
    }
    // Ends the server connection that holds the lock of the record at `position` of the items file, and
    // waits until the server has let it go.
    void endLockConnectionOf(uint32_t position)
    {
        const uint64_t key = (uint64_t(uint16_t(fixture::kItems)) << 40) | position;
        const int before = engineConnections();
        ASSERT_EQ(
            ask("SELECT count(pg_terminate_backend(l.pid)) FROM pg_locks l JOIN pg_database d ON d.oid = "
                "l.database WHERE l.locktype = 'advisory' AND l.granted AND d.datname = '" +
                databaseName() + "' AND l.classid = " + std::to_string(key >> 32) +
                " AND l.objid = " + std::to_string(key & 0xFFFFFFFFu)),
            "1");
        ASSERT_TRUE(engineConnectionsBecome(before - 1));
    }

    testserver::ServerDatabase m_db;
    testserver::Connection m_admin;
    std::vector<uint16_t> sessions;
};

TEST_F(ServerConnections, FirstSessionTakesTheOpensLockConnectionAndLaterOnesMakeTheirOwn)
{
    ASSERT_EQ(PDB_InitDataBase(m_db.uri().c_str()), PDB_INIT_READY) << pdb::lastInitError();
    EXPECT_EQ(engineConnections(), 2); // the storage's and the first session's locks
    addItem();
    EXPECT_EQ(engineConnections(), 2);
    const uint16_t first = sessions.front();
    const uint16_t second = start();
    ASSERT_NE(second, 0);
    EXPECT_EQ(engineConnections(), 3);

    // The sessions' locks conflict whichever connection holds them, and go with their session.
    EXPECT_EQ(lockItem(first), PDB_ERR_NONE);
    EXPECT_EQ(lockItem(second), PDB_ERR_LOCKED);
    PDB_EndSession(first);
    sessions.erase(sessions.begin());
    EXPECT_TRUE(engineConnectionsBecome(2));
    EXPECT_EQ(lockItem(second), PDB_ERR_NONE);
}

TEST_F(ServerConnections, LockConnectionEndedByTheServerBeforeTheFirstSessionIsReplaced)
{
    ASSERT_EQ(PDB_InitDataBase(m_db.uri().c_str()), PDB_INIT_READY) << pdb::lastInitError();
    endSpareConnection();
    addItem();
    EXPECT_EQ(engineConnections(), 2);
    const uint16_t other = start();
    ASSERT_NE(other, 0);
    EXPECT_EQ(lockItem(sessions.front()), PDB_ERR_NONE);
    EXPECT_EQ(lockItem(other), PDB_ERR_LOCKED);
}

TEST_F(ServerConnections, SessionIsRefusedAsBeforeWhenNoLockConnectionCanBeHad)
{
    ASSERT_EQ(PDB_InitDataBase(m_db.uri().c_str()), PDB_INIT_READY) << pdb::lastInitError();
    ASSERT_EQ(ask("ALTER DATABASE " + databaseName() + " ALLOW_CONNECTIONS false"), "");
    endSpareConnection();
    EXPECT_EQ(PDB_StartSession(1), 0);
    ASSERT_EQ(ask("ALTER DATABASE " + databaseName() + " ALLOW_CONNECTIONS true"), "");
    addItem();
    EXPECT_EQ(lockItem(sessions.front()), PDB_ERR_NONE);
}

// A child forked after the open shares the process's connections; the lock connection made at the open
// stays the parent's, so the child's session locks on a connection of its own and the two conflict.
TEST_F(ServerConnections, ForkedChildMakesItsOwnLockConnection)
{
    ASSERT_EQ(PDB_InitDataBase(m_db.uri().c_str()), PDB_INIT_READY) << pdb::lastInitError();
    int toChild[2];
    int toParent[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(toParent), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The storage's connection is used by one process at a time (the other waits on its pipe); the
        // child holds item 1's lock until told to end, and ends without closing what it inherited.
        char go = 0;
        if (::read(toChild[0], &go, 1) != 1)
            ::_exit(2);
        const uint16_t s = PDB_StartSession(1);
        const char answer = s != 0 && lockItem(s) == PDB_ERR_NONE ? 'y' : 'n';
        const bool told = ::write(toParent[1], &answer, 1) == 1 && ::read(toChild[0], &go, 1) == 1;
        ::_exit(told ? 0 : 1);
    }
    addItem(); // the parent's first session: it takes the connection made at the open
    EXPECT_EQ(engineConnections(), 2);
    ASSERT_EQ(::write(toChild[1], "x", 1), 1);
    char answer = 0;
    ASSERT_EQ(::read(toParent[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y');
    EXPECT_EQ(engineConnections(), 3);
    EXPECT_EQ(lockItem(sessions.front()), PDB_ERR_LOCKED);
    ASSERT_EQ(::write(toChild[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const int fd : {toChild[0], toChild[1], toParent[0], toParent[1]})
        ::close(fd);
}

// Session A holds an item when the server ends the connection that holds its lock; meanwhile session B
// may take the item, change it and give it back. A's next call that needs the lock takes it back, or is
// told that it was lost (43) when B holds it or changed it; told once, after which the lock is asked for
// afresh like any other.
TEST_F(ServerConnections, ALockLostWithItsConnectionIsTakenBackOrReportedLost)
{
    struct Case
    {
        const char* name;
        bool otherTakes;     // B locks the item before A comes back
        bool otherChanges;   // and rewrites it
        bool otherGivesBack; // and gives its lock back
        bool byFind;         // A comes back with a locking find, else with a rewrite
        uint16_t answer;     // A's answer
        uint16_t again;      // A's answer to the same call once more
        uint16_t otherAfter; // B's answer to a lock of the item afterwards
    };
    const Case cases[] = {
        {"nobody took it", false, false, false, false, PDB_ERR_NONE, PDB_ERR_NONE, PDB_ERR_LOCKED},
        {"nobody took it, found again", false, false, false, true, PDB_ERR_NONE, PDB_ERR_NONE,
         PDB_ERR_LOCKED},
        {"another session holds it", true, false, false, false, PDB_ERR_LOCK_LOST, PDB_ERR_LOCKED,
         PDB_ERR_NONE},
        {"another session holds it, found again", true, false, false, true, PDB_ERR_LOCK_LOST, PDB_ERR_LOCKED,
         PDB_ERR_NONE},
        {"another session changed it and gave it back", true, true, true, false, PDB_ERR_LOCK_LOST,
         PDB_ERR_NONE, PDB_ERR_NONE},
        {"another session gave it back unchanged", true, false, true, false, PDB_ERR_NONE, PDB_ERR_NONE,
         PDB_ERR_LOCKED},
    };
    ASSERT_EQ(PDB_InitDataBase(m_db.uri().c_str()), PDB_INIT_READY) << pdb::lastInitError();
    const uint16_t adder = start();
    ASSERT_NE(adder, 0);
    const uint32_t items = PDB_OpenFile(adder, fixture::kItems);
    uint32_t patient = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++patient;
        const auto r = fixture::itemRecord(fixture::Item{1, patient, 0, 0, 0, "", "first"});
        ASSERT_EQ(PDB_AddRec(items, r.data()), 0);
        const uint32_t position = uint32_t(PDB_GetFilePos(items));
        const uint16_t a = start();
        const uint16_t b = start();
        ASSERT_TRUE(a != 0 && b != 0);
        uint16_t error = 0;
        const uint32_t aFile = findItem(a, patient, error);
        ASSERT_EQ(error, PDB_ERR_NONE);

        endLockConnectionOf(position);
        uint32_t bFile = 0;
        if (c.otherTakes) {
            bFile = findItem(b, patient, error);
            ASSERT_EQ(error, PDB_ERR_NONE);
        }
        if (c.otherChanges) {
            ASSERT_EQ(rewriteItem(bFile, patient, "changed"), PDB_ERR_NONE);
        }
        if (c.otherGivesBack) {
            ASSERT_EQ(PDB_LKISAM(b, 0), 0);
        }

        for (const uint16_t expected : {c.answer, c.again}) {
            if (c.byFind)
                findItem(a, patient, error);
            else
                error = rewriteItem(aFile, patient, "by A");
            EXPECT_EQ(error, expected) << pdb::lastStorageError(a);
        }
        PDB_LKISAM(b, 0);
        findItem(b, patient, error);
        EXPECT_EQ(error, c.otherAfter);
        PDB_EndSession(a);
        PDB_EndSession(b);
        sessions.resize(1);
    }
}

// The server ends every connection of the practice (as a restart does) while a session holds an item:
// reads and writes go on on new connections, and the session holds the item again.
TEST_F(ServerConnections, EveryConnectionEndedIsMadeAgainWithTheLocks)
{
    ASSERT_EQ(PDB_InitDataBase(m_db.uri().c_str()), PDB_INIT_READY) << pdb::lastInitError();
    addItem();
    const uint16_t holder = sessions.front();
    uint16_t error = 0;
    const uint32_t file = findItem(holder, 1, error);
    ASSERT_EQ(error, PDB_ERR_NONE);
    ASSERT_NE(ask("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE datname = '" +
                  databaseName() + "' AND application_name = 'pellara'"),
              "0");
    ASSERT_TRUE(engineConnectionsBecome(0));
    // A read in no locking mode, then a rewrite of the item held.
    const uint16_t reader = start();
    ASSERT_NE(reader, 0);
    const uint32_t readerFile = PDB_OpenFile(reader, fixture::kItems);
    uint32_t patient = 1;
    fixture::ItemRecord rec{};
    EXPECT_EQ(PDB_FindRec(readerFile, fixture::kPatientKey, &patient, rec.data()), 1)
        << "error " << PDB_GetLastErrorNum(reader) << ": " << pdb::lastStorageError(reader);
    EXPECT_EQ(rewriteItem(file, 1, "again"), PDB_ERR_NONE) << pdb::lastStorageError(holder);
    findItem(reader, 1, error);
    EXPECT_EQ(error, PDB_ERR_LOCKED);
}

// Every connection notices a dead server within seconds (keepalives, tcp_user_timeout), bounds its
// connection attempts, and takes of several hosts the one that accepts writes; the URI may set each of
// those options itself.
TEST_F(ServerConnections, ConnectionDefaultsGiveWayToTheUrisOwnSettings)
{
    struct Option
    {
        const char* keyword;
        const char* byDefault;
        const char* inUri;
    };
    const Option table[] = {
        {"keepalives", "1", "0"},
        {"keepalives_idle", "5", "30"},
        {"keepalives_interval", "2", "7"},
        {"keepalives_count", "3", "9"},
        {"tcp_user_timeout", "10000", "2500"},
        {"connect_timeout", "5", "9"},
        {"target_session_attrs", "read-write", "any"},
    };
    std::string own = m_db.uri();
    for (const Option& o : table)
        own += std::string(own.find('?') == std::string::npos ? "?" : "&") + o.keyword + "=" + o.inUri;
    std::string error;
    auto byDefault = pdb::connectionOptionsForTesting(m_db.uri(), error);
    ASSERT_FALSE(byDefault.empty()) << error;
    auto fromUri = pdb::connectionOptionsForTesting(own, error);
    ASSERT_FALSE(fromUri.empty()) << error;
    for (const Option& o : table) {
        EXPECT_EQ(byDefault[o.keyword], o.byDefault) << o.keyword;
        EXPECT_EQ(fromUri[o.keyword], o.inUri) << o.keyword;
    }
}

// Of several hosts the first that answers and accepts writes is taken: here nothing listens on the first.
TEST_F(ServerConnections, SeveralHostsConnectToTheOneThatAcceptsWrites)
{
    std::string uri = m_db.uri();
    uri.insert(uri.find('@') + 1, "127.0.0.1:1,");
    ASSERT_EQ(PDB_InitDataBase(uri.c_str()), PDB_INIT_READY) << pdb::lastInitError();
    addItem();
    EXPECT_EQ(lockItem(sessions.front()), PDB_ERR_NONE);
}

// The TLS rule holds for each host of a URI that names several: one other computer among them, without
// a verified sslmode, refuses the URI before anything is sent; hosts that are all this computer need none.
TEST_F(ServerConnections, TheTlsRuleHoldsForEveryHostOfTheUri)
{
    std::string here = m_db.uri();
    here = here.substr(here.find('@') + 1, here.find('/', here.find('@')) - here.find('@') - 1);
    const std::string database = databaseName();
    struct Case
    {
        const char* name;
        std::string hosts;
        bool refused;
    };
    const Case cases[] = {
        {"another computer after this one", here + ",dbserver.example:5432", true},
        {"another computer first", "dbserver.example:5432," + here, true},
        {"two hosts of this computer", "127.0.0.1:1," + here, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string uri = "postgresql://pellara@" + c.hosts + "/" + database + "?connect_timeout=2";
        const int16_t answer = PDB_InitDataBase(uri.c_str());
        if (c.refused) {
            EXPECT_NE(answer, PDB_INIT_READY);
            EXPECT_NE(pdb::lastInitError().find("dbserver.example, another computer"), std::string::npos)
                << pdb::lastInitError();
        } else {
            EXPECT_EQ(answer, PDB_INIT_READY) << pdb::lastInitError();
        }
    }
}

TEST_F(ServerConnections, DatabaseLeftWithoutASessionClosesBothConnections)
{
    ASSERT_EQ(PDB_InitDataBase(m_db.uri().c_str()), PDB_INIT_READY) << pdb::lastInitError();
    EXPECT_EQ(engineConnections(), 2);
    // Another database opened in its place ends this one.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    std::string error;
    ASSERT_TRUE(pdb::createPracticeDatabase(folder.path().toStdString(), error)) << error;
    ASSERT_EQ(PDB_InitDataBase(folder.path().toUtf8().constData()), PDB_INIT_READY) << pdb::lastInitError();
    EXPECT_TRUE(engineConnectionsBecome(0));
}

} // namespace
