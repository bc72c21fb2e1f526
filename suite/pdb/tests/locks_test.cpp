// Tests of record and file locks between two sessions of one process.
#include "test_practice.h"

namespace {

using fixture::Item;

class Locks : public TestPractice
{
protected:
    void SetUp() override
    {
        TestPractice::SetUp();
        fileA = open(fixture::kItems);
        for (uint32_t p = 1; p <= 3; ++p)
            add(fileA, Item{1, p, 0, 0, 0, "", ""});
        other = PDB_StartSession(1);
        ASSERT_NE(other, 0);
        fileB = PDB_OpenFile(other, fixture::kItems);
        ASSERT_NE(fileB, 0u);
    }
    void TearDown() override
    {
        PDB_EndSession(other);
        TestPractice::TearDown();
    }
    int16_t findA(uint32_t patient) { return PDB_FindRec(fileA, fixture::kPatientKey, &patient, rec.data()); }
    int16_t findB(uint32_t patient) { return PDB_FindRec(fileB, fixture::kPatientKey, &patient, rec.data()); }

    uint16_t other = 0;
    uint32_t fileA = 0;
    uint32_t fileB = 0;
    fixture::ItemRecord rec{};
};

TEST_P(Locks, ContendedRecordAndItsRelease)
{
    ASSERT_EQ(PDB_LKISAM(session, 2), 0);
    ASSERT_EQ(PDB_LKISAM(other, 2), 0);
    ASSERT_NE(findA(1), 0);

    // Another locking session gets 42 and nothing is read; its current record stays.
    ASSERT_NE(findB(2), 0);
    rec.fill(0xCC);
    EXPECT_EQ(findB(1), 0);
    EXPECT_EQ(PDB_GetLastResultNum(other), PDB_ERR_LOCKED);
    EXPECT_EQ(PDB_GetLastErrorNum(other), PDB_ERR_LOCKED);
    EXPECT_EQ(PDB_GetLastFileNum(other), fixture::kItems);
    EXPECT_EQ(rec[0], 0xCC);
    EXPECT_EQ(fixture::readItem(rec.data()).patient, 0xCCCCCCCCu);
    uint32_t patient = 1;
    EXPECT_EQ(PDB_GreaterThanOrEqualRec(fileB, fixture::kPatientKey, &patient, rec.data()), 0);
    EXPECT_EQ(PDB_GetLastErrorNum(other), PDB_ERR_LOCKED);
    EXPECT_EQ(PDB_PrevRec(fileB, fixture::kPatientKey, rec.data()), 0);
    EXPECT_EQ(PDB_GetLastErrorNum(other), PDB_ERR_LOCKED);
    const uint8_t prefix[9] = {1};
    EXPECT_EQ(PDB_StartSet(fileB, fixture::kItemKey, 0, prefix, rec.data(), 1), 0u);
    EXPECT_EQ(PDB_GetLastErrorNum(other), PDB_ERR_LOCKED);

    // Without locking it reads, but it may not rewrite or delete the locked record.
    ASSERT_EQ(PDB_LKISAM(other, 0), 0);
    ASSERT_NE(findB(1), 0);
    EXPECT_EQ(PDB_WriteRec(fileB, rec.data()), PDB_ERR_LOCKED);
    EXPECT_EQ(PDB_DeleteCurRec(fileB), PDB_ERR_LOCKED);
    // The holder itself reads it again and may rewrite it.
    ASSERT_NE(findA(1), 0);
    EXPECT_EQ(PDB_WriteRec(fileA, rec.data()), 0);

    // Unlocked: the other session locks it, and now the first one waits.
    ASSERT_EQ(PDB_UnlockCurRecord(fileA), 0);
    ASSERT_EQ(PDB_LKISAM(other, 2), 0);
    EXPECT_NE(findB(1), 0);
    EXPECT_EQ(findA(1), 0);
    EXPECT_EQ(error(), PDB_ERR_LOCKED);
    // Mode 0 frees every lock of a session; ending a session too.
    ASSERT_EQ(PDB_LKISAM(other, 0), 0);
    EXPECT_NE(findA(1), 0);
    EXPECT_NE(findA(2), 0);
    PDB_EndSession(session);
    session = PDB_StartSession(1);
    ASSERT_EQ(PDB_LKISAM(other, 2), 0);
    EXPECT_NE(findB(1), 0);
    EXPECT_NE(findB(2), 0);
}

// Mode 5 keeps the locks held and takes none; 6 locks again. Locks outlive the file handle.
TEST_P(Locks, SuspendedLockingKeepsHeldLocks)
{
    ASSERT_EQ(PDB_LKISAM(session, 2), 0);
    ASSERT_NE(findA(1), 0);
    ASSERT_EQ(PDB_LKISAM(session, 5), 0);
    ASSERT_NE(findA(2), 0); // read, not locked
    ASSERT_EQ(PDB_LKISAM(other, 2), 0);
    EXPECT_EQ(findB(1), 0);
    EXPECT_EQ(PDB_GetLastErrorNum(other), PDB_ERR_LOCKED);
    EXPECT_NE(findB(2), 0);
    ASSERT_EQ(PDB_LKISAM(session, 6), 0);
    EXPECT_EQ(findA(2), 0); // now the other session holds it
    EXPECT_EQ(error(), PDB_ERR_LOCKED);

    PDB_CloseFile(fileA);
    EXPECT_EQ(findB(1), 0);
    EXPECT_EQ(PDB_GetLastErrorNum(other), PDB_ERR_LOCKED);
}

// A record added in a locking mode is locked; a set step on a locked record gives 42 and, once it is
// free, reads that same record.
TEST_P(Locks, AddedRecordsAndSetSteps)
{
    ASSERT_EQ(PDB_LKISAM(session, 2), 0);
    ASSERT_EQ(PDB_LKISAM(other, 2), 0);
    add(fileA, Item{1, 4, 0, 0, 0, "", ""});
    EXPECT_EQ(findB(4), 0);
    EXPECT_EQ(PDB_GetLastErrorNum(other), PDB_ERR_LOCKED);
    ASSERT_EQ(PDB_LKISAM(session, 0), 0);

    ASSERT_NE(findA(2), 0);
    ASSERT_EQ(PDB_LKISAM(session, 2), 0);
    ASSERT_NE(findA(2), 0); // locks 2
    const uint8_t none[4] = {};
    const uint32_t set = PDB_StartSet(fileB, fixture::kPatientKey, 0, none, rec.data(), 0);
    ASSERT_NE(set, 0u);
    EXPECT_EQ(fixture::readItem(rec.data()).patient, 1u);
    EXPECT_EQ(PDB_NextRecInSet(set, rec.data()), 0);
    EXPECT_EQ(PDB_GetLastErrorNum(other), PDB_ERR_LOCKED);
    ASSERT_EQ(PDB_UnlockCurRecord(fileA), 0);
    ASSERT_NE(PDB_NextRecInSet(set, rec.data()), 0);
    EXPECT_EQ(fixture::readItem(rec.data()).patient, 2u);
}

// A rewrite or delete of a record: refused (42) and nothing written when another session holds it; done
// when nobody does or the writer itself does. The write leaves the lock as it found it: a record the
// writer did not hold is free afterwards (no lock of the write stays behind), one it held stays held.
TEST_P(Locks, WritesAndTheRecordLock)
{
    enum class Holder { Nobody, Writer, Other };
    struct Case
    {
        const char* name;
        Holder holder;
        bool erase;
    };
    const Case cases[] = {
        {"rewrite, nobody holds it", Holder::Nobody, false},
        {"delete, nobody holds it", Holder::Nobody, true},
        {"rewrite, the writer holds it", Holder::Writer, false},
        {"delete, the writer holds it", Holder::Writer, true},
        {"rewrite, another session holds it", Holder::Other, false},
        {"delete, another session holds it", Holder::Other, true},
    };
    uint32_t patient = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++patient;
        add(fileA, Item{1, patient, 0, 0, 0, "", "before"});
        ASSERT_EQ(PDB_LKISAM(session, c.holder == Holder::Writer ? 2 : 0), 0);
        ASSERT_EQ(PDB_LKISAM(other, 2), 0);
        if (c.holder == Holder::Other) {
            ASSERT_NE(findB(patient), 0);
        }
        ASSERT_NE(findA(patient), 0);
        const auto changed = fixture::itemRecord(Item{1, patient, 0, 0, 0, "", "after"});
        const int16_t answer = c.erase ? PDB_DeleteCurRec(fileA) : PDB_WriteRec(fileA, changed.data());
        EXPECT_EQ(error(), uint16_t(answer));
        ASSERT_EQ(PDB_LKISAM(session, 0), 0);
        if (c.holder == Holder::Other) {
            EXPECT_EQ(answer, PDB_ERR_LOCKED);
            ASSERT_NE(findA(patient), 0) << "a refused delete removed the record";
            EXPECT_EQ(fixture::readItem(rec.data()).payload, "before");
            ASSERT_EQ(PDB_LKISAM(other, 0), 0);
        } else {
            EXPECT_EQ(answer, 0) << "error " << error();
            EXPECT_EQ(findA(patient) != 0, !c.erase);
            if (!c.erase) {
                EXPECT_EQ(fixture::readItem(rec.data()).payload, "after");
            }
        }
        if (c.erase && c.holder != Holder::Other)
            continue;
        // Nothing of the write is held any more: another session locks the record.
        ASSERT_EQ(PDB_LKISAM(other, 2), 0);
        EXPECT_NE(findB(patient), 0) << "error " << PDB_GetLastErrorNum(other);
        ASSERT_EQ(PDB_LKISAM(other, 0), 0);
    }

    // A record the writer holds stays held after its rewrite, until it gives it back.
    ASSERT_EQ(PDB_LKISAM(session, 2), 0);
    ASSERT_NE(findA(1), 0);
    ASSERT_EQ(PDB_WriteRec(fileA, rec.data()), 0);
    ASSERT_EQ(PDB_LKISAM(other, 2), 0);
    EXPECT_EQ(findB(1), 0);
    EXPECT_EQ(PDB_GetLastErrorNum(other), PDB_ERR_LOCKED);
    ASSERT_EQ(PDB_UnlockCurRecord(fileA), 0);
    EXPECT_NE(findB(1), 0);
}

// A locking find of a record the session holds already keeps one lock: one unlock frees it. Finds of one
// key value lock nothing when no record has it, and every kind of find locks the record it gives.
TEST_P(Locks, LockingFindsHoldOneLockPerRecord)
{
    ASSERT_EQ(PDB_LKISAM(session, 2), 0);
    ASSERT_EQ(PDB_LKISAM(other, 2), 0);
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(findA(2), 0);
    ASSERT_EQ(PDB_UnlockCurRecord(fileA), 0);
    EXPECT_NE(findB(2), 0) << "error " << PDB_GetLastErrorNum(other);
    ASSERT_EQ(PDB_LKISAM(other, 0), 0);

    // No record of patient 2 under key 11 with date 5: not found, and the item after it stays free.
    const auto missing = fixture::itemKey(1, 2, 5);
    EXPECT_EQ(PDB_FindRec(fileA, fixture::kItemKey, missing.data(), rec.data()), 0);
    EXPECT_EQ(error(), PDB_ERR_NO_RECORD);
    ASSERT_EQ(PDB_LKISAM(other, 2), 0);
    EXPECT_NE(findB(3), 0);
    ASSERT_EQ(PDB_LKISAM(other, 0), 0);

    // At or after patient 2's last item and at or before patient 2's first: the record given is locked.
    ASSERT_NE(PDB_GreaterThanOrEqualRec(fileA, fixture::kItemKey, missing.data(), rec.data()), 0);
    EXPECT_EQ(fixture::readItem(rec.data()).patient, 3u);
    const auto before = fixture::itemKey(1, 1, 9);
    ASSERT_NE(PDB_LessThanOrEqualRec(fileA, fixture::kItemKey, before.data(), rec.data()), 0);
    EXPECT_EQ(fixture::readItem(rec.data()).patient, 1u);
    ASSERT_EQ(PDB_LKISAM(other, 2), 0);
    EXPECT_EQ(findB(3), 0);
    EXPECT_EQ(PDB_GetLastErrorNum(other), PDB_ERR_LOCKED);
    EXPECT_EQ(findB(1), 0);
    EXPECT_EQ(PDB_GetLastErrorNum(other), PDB_ERR_LOCKED);
    EXPECT_NE(findB(2), 0);
    // By position too.
    ASSERT_EQ(PDB_LKISAM(session, 0), 0);
    ASSERT_EQ(PDB_LKISAM(session, 2), 0);
    const uint32_t position = 3;
    ASSERT_NE(PDB_FindRec(fileA, fixture::kItems, &position, rec.data()), 0);
    EXPECT_EQ(findB(3), 0);
    EXPECT_EQ(PDB_GetLastErrorNum(other), PDB_ERR_LOCKED);
}

// An exclusive open is refused (46) while another session has the file open, and keeps other sessions
// out while it lasts.
TEST_P(Locks, ExclusiveOpen)
{
    EXPECT_EQ(PDB_OpenFileExclusive(session, fixture::kItems), 0u);
    EXPECT_EQ(error(), PDB_ERR_OPEN_SHARED);
    PDB_CloseFile(fileB);
    const uint32_t exclusive = PDB_OpenFileExclusive(session, fixture::kItems);
    ASSERT_NE(exclusive, 0u);
    EXPECT_EQ(PDB_OpenFile(other, fixture::kItems), 0u);
    EXPECT_EQ(PDB_GetLastErrorNum(other), PDB_ERR_OPEN_SHARED);
    EXPECT_EQ(PDB_GetLastFileNum(other), fixture::kItems);
    EXPECT_NE(PDB_OpenFile(other, fixture::kNotes), 0u); // other files are not touched
    PDB_CloseFile(exclusive);
    EXPECT_NE(PDB_OpenFile(other, fixture::kItems), 0u); // fileA is still open, shared
    PDB_CloseFile(fileA);
}

// What a session held is free for another session the moment the first one has ended: its records and
// its exclusive open, round after round (on a server the locks' connection ends with the session, and the
// server process of a closed connection may still run for a moment).
TEST_P(Locks, AnEndedSessionsLocksAreFreeAtOnce)
{
    ASSERT_EQ(PDB_LKISAM(other, 2), 0);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const uint16_t holder = PDB_StartSession(1);
        ASSERT_NE(holder, 0);
        ASSERT_EQ(PDB_LKISAM(holder, 2), 0);
        const uint32_t items = PDB_OpenFile(holder, fixture::kItems);
        uint32_t patient = 1;
        ASSERT_NE(PDB_FindRec(items, fixture::kPatientKey, &patient, rec.data()), 0);
        ASSERT_NE(PDB_OpenFileExclusive(holder, fixture::kNotes), 0u);
        ASSERT_EQ(findB(1), 0);
        ASSERT_EQ(PDB_GetLastErrorNum(other), PDB_ERR_LOCKED);

        PDB_EndSession(holder);
        EXPECT_NE(findB(1), 0) << "error " << PDB_GetLastErrorNum(other);
        const uint32_t notes = PDB_OpenFileExclusive(other, fixture::kNotes);
        EXPECT_NE(notes, 0u) << "error " << PDB_GetLastErrorNum(other);
        PDB_CloseFile(notes);
        // Mode 0 gives the record back for the next round.
        ASSERT_EQ(PDB_LKISAM(other, 0), 0);
        ASSERT_EQ(PDB_LKISAM(other, 2), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, Locks, allBackends(), backendCaseName);

} // namespace
