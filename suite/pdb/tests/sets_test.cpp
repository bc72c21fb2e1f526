// Tests of sets: prefixes of whole and cut segments in both directions, steps past the ends, and walks
// that other sessions change under them.
#include "test_practice.h"

#include <algorithm>
#include <set>

namespace {

using fixture::Item;

std::vector<uint32_t> walkSet(uint32_t file, int16_t key, const uint8_t* value, int16_t prefix, bool forward)
{
    std::vector<uint32_t> dates;
    fixture::ItemRecord r{};
    const uint32_t set = PDB_StartSet(file, key, forward ? 0 : 1, value, r.data(), prefix);
    EXPECT_NE(set, 0u);
    if (set == 0 || PDB_GetLastErrorNum(uint16_t(file >> 16)) != 0)
        return dates;
    do
        dates.push_back(fixture::readItem(r.data()).date);
    while (forward ? PDB_NextRecInSet(set, r.data()) : PDB_PrevRecInSet(set, r.data()));
    EXPECT_EQ(PDB_GetLastErrorNum(uint16_t(file >> 16)), PDB_ERR_NO_RECORD);
    PDB_EndSet(set);
    return dates;
}

class Sets : public TestPractice
{
protected:
    void SetUp() override
    {
        TestPractice::SetUp();
        file = open(fixture::kItems);
        ASSERT_NE(file, 0u);
        // The date field doubles as the item's name in the expectations. Patients 0x100 and 0x01000100
        // share their three low-order bytes; 0x101 and 0x200 do not.
        const Item items[] = {
            {1, 0x200, 31, 0, 0, "", ""},      {1, 0x100, 12, 0, 0, "", ""}, {2, 0x100, 40, 0, 0, "", ""},
            {1, 0x01000100, 50, 0, 0, "", ""}, {1, 0x100, 11, 0, 0, "", ""}, {1, 0x101, 20, 0, 0, "", ""},
            {1, 0x100, 13, 0, 0, "", ""},      {0, 0x100, 5, 0, 0, "", ""},
        };
        for (const Item& item : items)
            add(file, item);
    }
    uint32_t file = 0;
};

TEST_P(Sets, PrefixesForwardAndBackward)
{
    struct Case
    {
        const char* name;
        std::array<uint8_t, 9> value;
        int16_t prefix;
        std::vector<uint32_t> dates; // in key order
    };
    const Case cases[] = {
        {"type only (1 byte)", fixture::itemKey(1, 0, 0), 1, {11, 12, 13, 20, 31, 50}},
        {"type and three low bytes of the patient (4)", fixture::itemKey(1, 0x100, 0), 4, {11, 12, 13, 50}},
        {"type and patient (5)", fixture::itemKey(1, 0x100, 0), 5, {11, 12, 13}},
        {"one note (9)", fixture::itemKey(1, 0x100, 12), 9, {12}},
        {"longer than the key", fixture::itemKey(1, 0x100, 13), 40, {13}},
        {"no prefix", fixture::itemKey(9, 9, 9), 0, {5, 11, 12, 13, 20, 31, 50, 40}},
        {"nothing shares it", fixture::itemKey(1, 0x300, 0), 5, {}},
        {"past every type", fixture::itemKey(0xFF, 0, 0), 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(walkSet(file, fixture::kItemKey, c.value.data(), c.prefix, true), c.dates);
        std::vector<uint32_t> backward(c.dates.rbegin(), c.dates.rend());
        EXPECT_EQ(walkSet(file, fixture::kItemKey, c.value.data(), c.prefix, false), backward);
    }
}

// An empty set still has a handle (error 101); steps past either end give 101 and keep the set's place,
// so that turning round reads the neighbour.
TEST_P(Sets, EndsKeepTheirPlace)
{
    fixture::ItemRecord r{};
    const auto none = fixture::itemKey(1, 0x300, 0);
    const uint32_t empty = PDB_StartSet(file, fixture::kItemKey, 0, none.data(), r.data(), 5);
    EXPECT_NE(empty, 0u);
    EXPECT_EQ(error(), PDB_ERR_NO_RECORD);
    EXPECT_EQ(PDB_NextRecInSet(empty, r.data()), 0);
    EXPECT_EQ(PDB_PrevRecInSet(empty, r.data()), 0);
    EXPECT_EQ(error(), PDB_ERR_NO_RECORD);

    const auto patient = fixture::itemKey(1, 0x100, 0);
    const uint32_t set = PDB_StartSet(file, fixture::kItemKey, 1, patient.data(), r.data(), 5);
    ASSERT_NE(set, 0u);
    EXPECT_EQ(fixture::readItem(r.data()).date, 13u);
    EXPECT_EQ(PDB_NextRecInSet(set, r.data()), 0);
    EXPECT_EQ(error(), PDB_ERR_NO_RECORD);
    ASSERT_NE(PDB_PrevRecInSet(set, r.data()), 0);
    EXPECT_EQ(fixture::readItem(r.data()).date, 12u);
    ASSERT_NE(PDB_PrevRecInSet(set, r.data()), 0);
    EXPECT_EQ(fixture::readItem(r.data()).date, 11u);
    EXPECT_EQ(PDB_PrevRecInSet(set, r.data()), 0);
    ASSERT_NE(PDB_NextRecInSet(set, r.data()), 0);
    EXPECT_EQ(fixture::readItem(r.data()).date, 12u);

    PDB_EndSet(set);
    EXPECT_EQ(PDB_NextRecInSet(set, r.data()), 0);
    EXPECT_EQ(error(), PDB_ERR_NOT_OPEN);
}

// A long walk that another session changes under it: deleted records are not read, changed ones are
// read as they are now, a record whose key moves ahead is not read twice, and nothing is repeated or
// skipped among the records left alone.
TEST_P(Sets, WalkChangedByAnotherSession)
{
    // One group of records per lock mode: patient 9 without locking, 11 with.
    constexpr uint32_t kCount = 300;
    for (const uint32_t patient : {9u, 11u}) {
        for (uint32_t d = 1000; d < 1000 + kCount; ++d)
            add(file, Item{3, patient, d, 0, 0, "", "original"});
    }
    const uint16_t other = PDB_StartSession(1);
    ASSERT_NE(other, 0);
    const uint32_t otherFile = PDB_OpenFile(other, fixture::kItems);

    for (const int16_t mode : {0, 2}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(PDB_LKISAM(session, mode), 0);
        fixture::ItemRecord r{};
        const uint32_t patient = 9 + uint32_t(mode);
        const auto prefix = fixture::itemKey(3, patient, 0);
        const uint32_t set = PDB_StartSet(file, fixture::kItemKey, 0, prefix.data(), r.data(), 5);
        ASSERT_NE(set, 0u);
        std::vector<uint32_t> seen{fixture::readItem(r.data()).date};
        std::vector<int32_t> positions{PDB_GetFilePos(file)};
        std::set<uint32_t> deleted;
        uint32_t moved = 0;
        uint32_t movedBack = 0;
        while (PDB_NextRecInSet(set, r.data())) {
            const Item item = fixture::readItem(r.data());
            seen.push_back(item.date);
            positions.push_back(PDB_GetFilePos(file));
            if (seen.size() == 5) {
                // Move a record already read to the end of the set; in a locking mode the walk holds it.
                fixture::ItemRecord o{};
                ASSERT_NE(PDB_ReadRec(otherFile, positions[1], o.data()), 0);
                Item back = fixture::readItem(o.data());
                back.date = 6000 + mode;
                const auto backRecord = fixture::itemRecord(back);
                EXPECT_EQ(PDB_WriteRec(otherFile, backRecord.data()), mode == 0 ? 0 : PDB_ERR_LOCKED);
                if (mode == 0)
                    movedBack = seen[1];
                // Delete the next three, rewrite the one after, move the one after that to the end.
                for (uint32_t d = item.date + 1; d <= item.date + 5; ++d) {
                    const auto k = fixture::itemKey(3, patient, d);
                    ASSERT_NE(PDB_FindRec(otherFile, fixture::kItemKey, k.data(), o.data()), 0);
                    if (d <= item.date + 3) {
                        ASSERT_EQ(PDB_DeleteCurRec(otherFile), 0);
                        deleted.insert(d);
                    } else {
                        Item changed = fixture::readItem(o.data());
                        if (d == item.date + 4) {
                            changed.payload = "changed";
                        } else {
                            changed.date = 5000 + mode;
                            moved = d;
                        }
                        const auto rec = fixture::itemRecord(changed);
                        ASSERT_EQ(PDB_WriteRec(otherFile, rec.data()), 0);
                    }
                }
            }
            if (seen.size() == 6) {
                EXPECT_EQ(item.payload, "changed");
            }
        }
        EXPECT_EQ(error(), PDB_ERR_NO_RECORD);
        PDB_EndSet(set);
        // Every record now in the set was read exactly once, in order, and nothing else was.
        std::vector<uint32_t> expected;
        fixture::ItemRecord w{};
        const uint32_t check = PDB_StartSet(otherFile, fixture::kItemKey, 0, prefix.data(), w.data(), 5);
        do
            expected.push_back(fixture::readItem(w.data()).date);
        while (PDB_NextRecInSet(check, w.data()));
        PDB_EndSet(check);
        const std::set<int32_t> unique(positions.begin(), positions.end());
        EXPECT_EQ(unique.size(), positions.size()) << "a record was read twice";
        for (uint32_t d : deleted)
            EXPECT_EQ(std::count(seen.begin(), seen.end(), d), 0);
        std::vector<uint32_t> expectedWithoutMoved;
        std::copy_if(expected.begin(), expected.end(), std::back_inserter(expectedWithoutMoved),
                     [](uint32_t d) { return d < 5000; });
        std::vector<uint32_t> seenWithoutMoved;
        std::copy_if(seen.begin(), seen.end(), std::back_inserter(seenWithoutMoved),
                     [&](uint32_t d) { return d < 5000 && d != moved && d != movedBack; });
        EXPECT_EQ(seenWithoutMoved, expectedWithoutMoved);
        PDB_LKISAM(session, 0);
    }
    PDB_EndSession(other);
}

// Walks over a key with many equal values, long enough to be read ahead in several batches that end
// inside a run of equal keys: every record once, equal keys in the order they were added, in both
// directions, and a walk over every record crosses from one run into the next.
TEST_P(Sets, LongRunsOfEqualKeys)
{
    std::vector<uint32_t> first;
    std::vector<uint32_t> second;
    for (uint32_t i = 0; i < 60; ++i) {
        first.push_back(1000 + i);
        add(file, {3, 0x500, 1000 + i, 0, 0, "", ""});
        if (i % 2 == 0) {
            second.push_back(2000 + i);
            add(file, {3, 0x501, 2000 + i, 0, 0, "", ""});
        }
    }
    const uint32_t patient = 0x500;
    const auto* value = reinterpret_cast<const uint8_t*>(&patient);
    EXPECT_EQ(walkSet(file, fixture::kPatientKey, value, 4, true), first);
    EXPECT_EQ(walkSet(file, fixture::kPatientKey, value, 4, false),
              std::vector<uint32_t>(first.rbegin(), first.rend()));

    std::vector<uint32_t> all = {12, 40, 11, 13, 5, 20, 31};
    all.insert(all.end(), first.begin(), first.end());
    all.insert(all.end(), second.begin(), second.end());
    all.push_back(50);
    EXPECT_EQ(walkSet(file, fixture::kPatientKey, value, 0, true), all);
    EXPECT_EQ(walkSet(file, fixture::kPatientKey, value, 0, false),
              std::vector<uint32_t>(all.rbegin(), all.rend()));
}

// A set goes on from the last record it gave whatever happens between its steps: other reads through the
// same handle (which change the handle's current record), a rewrite of the record just given through the
// same handle (after which the set reads ahead afresh), and another session deleting the record the set
// stands on. Steps run across the ends of the read-ahead batches. Over a unique key, a prefix that cuts
// an integer segment (records checked one by one), and a non-unique key with one long run of equal
// values; forward and back, with plain and locking reads.
TEST_P(Sets, WalkGoesOnFromItsOwnPlace)
{
    std::vector<uint32_t> dates;
    for (uint32_t d = 3000; d < 3090; ++d) {
        dates.push_back(d);
        add(file, {4, 0x700, d, 0, 0, "", ""});
        if (d % 3 == 0)
            add(file, {4, 0x800, d, 0, 0, "", ""}); // in the cut prefix's range, not in its set
    }
    const uint16_t other = PDB_StartSession(1);
    ASSERT_NE(other, 0);
    const uint32_t otherFile = PDB_OpenFile(other, fixture::kItems);
    const uint32_t patient = 0x700;
    const auto itemValue = fixture::itemKey(4, 0x700, 0);
    const auto decoy = fixture::itemKey(4, 0x800, 3003);

    struct Walk
    {
        const char* name;
        int16_t key;
        const uint8_t* value;
        int16_t prefix;
    };
    const Walk walks[] = {
        {"unique key", fixture::kItemKey, itemValue.data(), 5},
        {"unique key, prefix cutting the patient", fixture::kItemKey, itemValue.data(), 3},
        {"non-unique key, one run", fixture::kPatientKey, reinterpret_cast<const uint8_t*>(&patient), 4},
    };
    enum class Between { Reads, ReadsAndRewrites, OtherDeletesTheCursor };
    for (const Walk& walk : walks) {
        for (const Between between :
             {Between::Reads, Between::ReadsAndRewrites, Between::OtherDeletesTheCursor}) {
            for (const bool forward : {true, false}) {
                for (const int16_t mode : {0, 2}) {
                    if (between == Between::OtherDeletesTheCursor && mode != 0)
                        continue; // a locking walk holds the record: nobody else deletes it
                    SCOPED_TRACE(testing::Message()
                                 << walk.name << ", pattern " << int(between)
                                 << (forward ? ", forward" : ", backward") << ", mode " << mode);
                    // The same walk left alone (records deleted and added again come later in
                    // position order, which the non-unique key's run follows).
                    const std::vector<uint32_t> expected =
                        walkSet(file, walk.key, walk.value, walk.prefix, forward);
                    std::vector<uint32_t> sorted = expected;
                    std::sort(sorted.begin(), sorted.end());
                    ASSERT_EQ(sorted, dates);
                    ASSERT_EQ(PDB_LKISAM(session, mode), 0);
                    fixture::ItemRecord r{};
                    fixture::ItemRecord o{};
                    const uint32_t set =
                        PDB_StartSet(file, walk.key, forward ? 0 : 1, walk.value, r.data(), walk.prefix);
                    ASSERT_NE(set, 0u);
                    ASSERT_EQ(error(), 0);
                    std::vector<uint32_t> seen;
                    int16_t got = 1;
                    while (got) {
                        Item item = fixture::readItem(r.data());
                        seen.push_back(item.date);
                        const size_t n = seen.size();
                        if (between == Between::ReadsAndRewrites && n % 5 == 0) {
                            item.payload = "seen " + std::to_string(n);
                            const auto rec = fixture::itemRecord(item);
                            ASSERT_EQ(PDB_WriteRec(file, rec.data()), 0);
                        }
                        if (between == Between::OtherDeletesTheCursor && n % 6 == 0) {
                            const auto k = fixture::itemKey(4, 0x700, item.date);
                            ASSERT_NE(PDB_FindRec(otherFile, fixture::kItemKey, k.data(), o.data()), 0);
                            ASSERT_EQ(PDB_DeleteCurRec(otherFile), 0);
                        }
                        if (n % 2 == 0) {
                            ASSERT_NE(PDB_FindRec(file, fixture::kItemKey, decoy.data(), o.data()), 0);
                        } else {
                            PDB_NextRec(file, fixture::kItemKey, o.data());
                        }
                        got = forward ? PDB_NextRecInSet(set, r.data()) : PDB_PrevRecInSet(set, r.data());
                    }
                    EXPECT_EQ(error(), PDB_ERR_NO_RECORD);
                    PDB_EndSet(set);
                    EXPECT_EQ(seen, expected);
                    ASSERT_EQ(PDB_LKISAM(session, 0), 0);
                    if (between == Between::OtherDeletesTheCursor) {
                        // The deleted ones come back for the next walk.
                        for (uint32_t d : dates) {
                            const auto k = fixture::itemKey(4, 0x700, d);
                            if (!PDB_FindRec(otherFile, fixture::kItemKey, k.data(), o.data()))
                                add(otherFile, {4, 0x700, d, 0, 0, "", ""});
                        }
                    }
                }
            }
        }
    }
    PDB_EndSession(other);
}

INSTANTIATE_TEST_SUITE_P(Backends, Sets, allBackends(), backendCaseName);

} // namespace
