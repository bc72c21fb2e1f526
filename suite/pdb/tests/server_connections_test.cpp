// Tests of the engine's connections to a database server: the lock connection made while the database is
// opened, which the first session takes, and what becomes of it when the server ends it, when a second
// session starts, and when the database goes without a session.
#include "fixture_files.h"
#include "pdb.h"
#include "practice_db.h"
#include "test_server.h"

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
        const pdb::engine::Result r(PQexec(m_admin.get(), sql.c_str()));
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

    testserver::ServerDatabase m_db;
    pdb::engine::Connection m_admin;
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
