// Test helper: a fresh practice database of the fixture files in a temporary folder, initialised, with
// one session open.
#pragma once

#include "fixture_files.h"
#include "pdb.h"
#include "practice_db.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

class TestPractice : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        fixture::install();
        std::string error;
        ASSERT_TRUE(pdb::createPracticeDatabase(path(), error)) << error;
        ASSERT_EQ(PDB_InitDataBase(path().c_str()), PDB_INIT_READY);
        session = PDB_StartSession(1);
        ASSERT_NE(session, 0);
    }
    void TearDown() override
    {
        PDB_EndSession(session);
        pdb::useFilesForTesting({});
    }

    std::string path() const { return m_dir.path().toStdString(); }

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
};
