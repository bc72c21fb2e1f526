// Tests of the session and open-file guards: what they hold is freed when they go, and a guard that could
// not be had says why.
#include "pdb/session.h"

#include "test_practice.h"

namespace {

using fixture::Item;

class SessionGuards : public TestPractice
{
protected:
    // Whether a session of its own may open the items file exclusively now (no other session has it open).
    bool exclusiveOpenPossible()
    {
        const uint16_t third = PDB_StartSession(1);
        const uint32_t handle = PDB_OpenFileExclusive(third, fixture::kItems);
        const uint16_t error = PDB_GetLastErrorNum(third);
        PDB_EndSession(third);
        EXPECT_TRUE(handle != 0 || error == PDB_ERR_OPEN_SHARED) << "error " << error;
        return handle != 0;
    }
    fixture::ItemRecord rec{};
};

TEST_P(SessionGuards, FreeTheirFileAndLocksWhenTheyGo)
{
    const uint32_t adding = open(fixture::kItems);
    const int32_t position = add(adding, Item{1, 7, 0, 0, 0, "", ""});
    PDB_CloseFile(adding);
    ASSERT_EQ(PDB_LKISAM(session, 2), 0);
    {
        const pdb::Session guarded;
        ASSERT_TRUE(guarded);
        {
            const pdb::OpenFile items(guarded, fixture::kItems);
            ASSERT_TRUE(items);
            EXPECT_FALSE(exclusiveOpenPossible());
        }
        // The file guard closed the file; its session lives on.
        EXPECT_TRUE(exclusiveOpenPossible());
        EXPECT_EQ(PDB_GetLockMode(guarded.id()), 0);

        const pdb::OpenFile items(guarded, fixture::kItems);
        ASSERT_TRUE(items);
        ASSERT_EQ(PDB_LKISAM(guarded.id(), 2), 0);
        ASSERT_NE(PDB_ReadRec(items.handle(), position, rec.data()), 0);
        const uint32_t mine = open(fixture::kItems);
        EXPECT_EQ(PDB_ReadRec(mine, position, rec.data()), 0);
        EXPECT_EQ(error(), PDB_ERR_LOCKED);
        PDB_CloseFile(mine);
    }
    // The session guard ended its session: its file is closed, its lock free.
    EXPECT_TRUE(exclusiveOpenPossible());
    const uint32_t mine = open(fixture::kItems);
    EXPECT_NE(PDB_ReadRec(mine, position, rec.data()), 0) << "error " << error();
}

TEST_P(SessionGuards, AFileThatCannotBeOpenedSaysWhy)
{
    const pdb::Session guarded;
    ASSERT_TRUE(guarded);
    const pdb::OpenFile missing(guarded, 999);
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.handle(), 0u);
    EXPECT_EQ(guarded.lastError(), PDB_ERR_UNKNOWN_FILE);

    // In exclusive use by another session: 46.
    const uint32_t exclusive = PDB_OpenFileExclusive(session, fixture::kItems);
    ASSERT_NE(exclusive, 0u);
    const pdb::OpenFile refused(guarded, fixture::kItems);
    EXPECT_FALSE(refused);
    EXPECT_EQ(guarded.lastError(), PDB_ERR_OPEN_SHARED);
    PDB_CloseFile(exclusive);
    const pdb::OpenFile items(guarded, fixture::kItems);
    EXPECT_TRUE(items);
    EXPECT_EQ(guarded.lastError(), PDB_ERR_NONE);
}

INSTANTIATE_TEST_SUITE_P(Backends, SessionGuards, allBackends(), backendCaseName);

} // namespace
