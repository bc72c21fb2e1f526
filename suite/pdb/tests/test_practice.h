// Test helper: a fresh practice database of the fixture files, initialised, with one session open; on
// either backend (a temporary folder, or a database of its own on the tests' PostgreSQL server). The
// engine's cases run once per backend from this one fixture.
#pragma once

#include "fixture_files.h"
#include "pdb/pdb.h"
#include "pdb/pdb_testing.h"
#include "pdb/practice_db.h"
#include "pdb/test_server.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>

class TestPractice : public testing::TestWithParam<testserver::Backend>
{
protected:
    void SetUp() override
    {
        if (GetParam() == testserver::Backend::Server) {
            if (testserver::serverUri().empty())
                GTEST_SKIP() << testserver::kSkipMessage;
            m_server = std::make_unique<testserver::ServerDatabase>();
            ASSERT_FALSE(m_server->uri().empty()) << m_server->error();
        }
        ASSERT_TRUE(m_dir.isValid());
        fixture::install();
        std::string error;
        ASSERT_TRUE(pdb::createPracticeDatabase(path(), error)) << error;
        ASSERT_EQ(PDB_InitDataBase(path().c_str()), PDB_INIT_READY) << pdb::lastInitError();
        session = PDB_StartSession(1);
        ASSERT_NE(session, 0);
    }
    void TearDown() override
    {
        PDB_EndSession(session);
        pdb::useFilesForTesting({});
    }

    bool onServer() const { return GetParam() == testserver::Backend::Server; }
    // The data path: the folder, or the server database's URI.
    std::string path() const { return m_server ? m_server->uri() : m_dir.path().toStdString(); }

    uint32_t open(int16_t file) { return PDB_OpenFile(session, file); }
    // Adds an item through `file` and returns its position.
    int32_t add(uint32_t file, const fixture::Item& item)
    {
        const auto r = fixture::itemRecord(item);
        EXPECT_EQ(PDB_AddRec(file, r.data()), 0) << "error " << error();
        return PDB_GetFilePos(file);
    }
    uint16_t error() const { return PDB_GetLastErrorNum(session); }

    uint16_t session = 0;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<testserver::ServerDatabase> m_server;
};

// The backends every engine case runs on, and their names in the test names.
inline auto allBackends()
{
    return testing::Values(testserver::Backend::Sqlite, testserver::Backend::Server);
}
inline std::string backendCaseName(const testing::TestParamInfo<testserver::Backend>& info)
{
    return testserver::backendName(info.param);
}
