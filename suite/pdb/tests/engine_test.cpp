// Tests of the practice database engine: key order, finds at the boundaries, the current record after
// every kind of move, duplicates, variable-length records, lock modes and the answers of PDB_InitDataBase.
#include "pdb/pdb_testing.h"
#include "test_practice.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <climits>
#include <functional>

namespace {

using fixture::Item;

// Walks a whole key with a set (prefix 0) in one direction and returns the items in the order read.
std::vector<Item> walk(uint32_t file, int16_t key, bool forward)
{
    std::vector<Item> items;
    fixture::ItemRecord r{};
    const uint8_t value[9] = {};
    const uint32_t set = PDB_StartSet(file, key, forward ? 0 : 1, value, r.data(), 0);
    if (set == 0)
        return items;
    for (bool ok = PDB_GetLastErrorNum(uint16_t(file >> 16)) == 0; ok;
         ok = forward ? PDB_NextRecInSet(set, r.data()) != 0 : PDB_PrevRecInSet(set, r.data()) != 0)
        items.push_back(fixture::readItem(r.data()));
    PDB_EndSet(set);
    return items;
}

// Each key's values are stored in an order unlike their sorted order; every key must walk them sorted,
// integers by value whatever their sign and size, text byte by byte.
TEST_P(TestPractice, KeysWalkInValueOrder)
{
    const uint32_t f = open(fixture::kItems);
    ASSERT_NE(f, 0u);
    const int16_t smalls[] = {256, -1, 32767, 0, -32768, 1, 255, -2};
    const int32_t bigs[] = {65536, INT32_MIN, -1, INT32_MAX, 0, -65536, 65535, 1};
    const uint32_t patients[] = {0x80000000u, 1, 0xFFFFFFFFu, 256, 0, 65536, 255, 0x7FFFFFFFu};
    const char* names[] = {"b", "AB", "", "Zz", "A", "a", "B", "zzzzzzzz"};
    for (int i = 0; i < 8; ++i) {
        Item item;
        item.patient = patients[i];
        item.date = uint32_t(i);
        item.small = smalls[i];
        item.big = bigs[i];
        item.name = names[i];
        add(f, item);
    }

    struct Case
    {
        const char* name;
        int16_t key;
        std::function<bool(const Item&, const Item&)> before;
    };
    const Case cases[] = {
        {"signed 2 bytes", fixture::kSmallKey,
         [](const Item& a, const Item& b) { return a.small < b.small; }},
        {"signed 4 bytes", fixture::kBigKey, [](const Item& a, const Item& b) { return a.big < b.big; }},
        {"unsigned 4 bytes", fixture::kPatientKey,
         [](const Item& a, const Item& b) { return a.patient < b.patient; }},
        {"text", fixture::kNameKey, [](const Item& a, const Item& b) { return a.name < b.name; }},
        {"position", fixture::kItems, [](const Item& a, const Item& b) { return a.date < b.date; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Item> forward = walk(f, c.key, true);
        ASSERT_EQ(forward.size(), 8u);
        EXPECT_TRUE(std::is_sorted(forward.begin(), forward.end(), c.before));
        EXPECT_TRUE(std::adjacent_find(forward.begin(), forward.end(), [&](const Item& a, const Item& b) {
                        return !c.before(a, b);
                    }) == forward.end());
        std::vector<Item> backward = walk(f, c.key, false);
        std::reverse(backward.begin(), backward.end());
        ASSERT_EQ(backward.size(), 8u);
        for (size_t i = 0; i < 8; ++i)
            EXPECT_EQ(backward[i].date, forward[i].date);
    }
}

// Records with equal keys follow each other in position order, in finds and steps alike.
TEST_P(TestPractice, EqualKeysInPositionOrder)
{
    const uint32_t f = open(fixture::kItems);
    std::vector<int32_t> positions;
    for (uint32_t d = 1; d <= 4; ++d)
        positions.push_back(add(f, Item{1, 5, d, 7, 0, "", ""}));
    fixture::ItemRecord r{};
    const int16_t seven = 7;
    ASSERT_NE(PDB_FindRec(f, fixture::kSmallKey, &seven, r.data()), 0);
    EXPECT_EQ(PDB_GetFilePos(f), positions[0]);
    for (size_t i = 1; i < positions.size(); ++i) {
        ASSERT_NE(PDB_NextRec(f, fixture::kSmallKey, r.data()), 0);
        EXPECT_EQ(PDB_GetFilePos(f), positions[i]);
    }
    EXPECT_EQ(PDB_NextRec(f, fixture::kSmallKey, r.data()), 0);
    EXPECT_EQ(error(), PDB_ERR_NO_RECORD);
    ASSERT_NE(PDB_LessThanOrEqualRec(f, fixture::kSmallKey, &seven, r.data()), 0);
    EXPECT_EQ(PDB_GetFilePos(f), positions.back());
}

// Exact, greater-or-equal and less-or-equal finds before the first key, on keys, between keys and after
// the last, on a signed key.
TEST_P(TestPractice, FindsAtTheBoundaries)
{
    const uint32_t f = open(fixture::kItems);
    for (int32_t big : {-100, -1, 5, 70000})
        add(f, Item{1, uint32_t(big + 200), 0, 0, big, "", ""});

    enum Kind { Equal, AtOrAfter, AtOrBefore };
    struct Case
    {
        Kind kind;
        int32_t value;
        bool found;
        int32_t expected;
    };
    const Case cases[] = {
        {Equal, 5, true, 5},
        {Equal, 6, false, 0},
        {Equal, INT32_MIN, false, 0},
        {AtOrAfter, -200, true, -100},
        {AtOrAfter, -1, true, -1},
        {AtOrAfter, 0, true, 5},
        {AtOrAfter, 70000, true, 70000},
        {AtOrAfter, 70001, false, 0},
        {AtOrBefore, -101, false, 0},
        {AtOrBefore, -100, true, -100},
        {AtOrBefore, 4, true, -1},
        {AtOrBefore, INT32_MAX, true, 70000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " value " << c.value);
        fixture::ItemRecord r{};
        int16_t got = 0;
        switch (c.kind) {
        case Equal:
            got = PDB_FindRec(f, fixture::kBigKey, &c.value, r.data());
            break;
        case AtOrAfter:
            got = PDB_GreaterThanOrEqualRec(f, fixture::kBigKey, &c.value, r.data());
            break;
        case AtOrBefore:
            got = PDB_LessThanOrEqualRec(f, fixture::kBigKey, &c.value, r.data());
            break;
        }
        EXPECT_EQ(got != 0, c.found);
        EXPECT_EQ(PDB_GetLastResultNum(session), c.found ? 0 : PDB_ERR_NO_RECORD);
        EXPECT_EQ(error(), c.found ? 0 : PDB_ERR_NO_RECORD);
        EXPECT_EQ(PDB_GetLastFileNum(session), fixture::kItems);
        if (c.found) {
            EXPECT_EQ(fixture::readItem(r.data()).big, c.expected);
        }
    }
}

// Every kind of move leaves the record it read current; failed moves leave the current record alone.
TEST_P(TestPractice, CurrentRecordAfterEveryMove)
{
    const uint32_t f = open(fixture::kItems);
    fixture::ItemRecord r{};
    EXPECT_EQ(PDB_GetFilePos(f), 0);
    EXPECT_EQ(error(), PDB_ERR_NO_CURRENT);
    EXPECT_EQ(PDB_NextRec(f, fixture::kPatientKey, r.data()), 0);
    EXPECT_EQ(error(), PDB_ERR_NO_CURRENT);

    const int32_t p10 = add(f, Item{1, 10, 0, 0, 0, "ten", ""});
    EXPECT_NE(p10, 0); // AddRec makes the new record current
    const int32_t p30 = add(f, Item{1, 30, 0, 0, 0, "thirty", ""});
    const int32_t p20 = add(f, Item{1, 20, 0, 0, 0, "twenty", ""});
    EXPECT_EQ(PDB_GetFilePos(f), p20);

    const uint32_t ten = 10;
    ASSERT_NE(PDB_FindRec(f, fixture::kPatientKey, &ten, r.data()), 0);
    EXPECT_EQ(PDB_GetFilePos(f), p10);
    ASSERT_NE(PDB_NextRec(f, fixture::kPatientKey, r.data()), 0);
    EXPECT_EQ(PDB_GetFilePos(f), p20);
    ASSERT_NE(PDB_NextRec(f, fixture::kPatientKey, r.data()), 0);
    EXPECT_EQ(PDB_GetFilePos(f), p30);
    // Past the end: 101, the current record stays.
    EXPECT_EQ(PDB_NextRec(f, fixture::kPatientKey, r.data()), 0);
    EXPECT_EQ(error(), PDB_ERR_NO_RECORD);
    EXPECT_EQ(PDB_GetFilePos(f), p30);
    // A step in another key's order goes from the same record: by position, p30 is followed by p20.
    ASSERT_NE(PDB_NextRec(f, fixture::kItems, r.data()), 0);
    EXPECT_EQ(PDB_GetFilePos(f), p20);
    ASSERT_NE(PDB_PrevRec(f, fixture::kPatientKey, r.data()), 0);
    EXPECT_EQ(PDB_GetFilePos(f), p10);
    // A failed find leaves it too.
    const uint32_t missing = 15;
    EXPECT_EQ(PDB_FindRec(f, fixture::kPatientKey, &missing, r.data()), 0);
    EXPECT_EQ(PDB_GetFilePos(f), p10);

    // Positions: read at one, make one current again.
    ASSERT_NE(PDB_ReadRec(f, p30, r.data()), 0);
    EXPECT_EQ(fixture::readItem(r.data()).name, "thirty");
    EXPECT_EQ(PDB_GetFilePos(f), p30);
    ASSERT_NE(PDB_SETCURI(f, fixture::kPatientKey, p20, r.data(), 0), 0);
    EXPECT_EQ(PDB_GetFilePos(f), p20);
    EXPECT_EQ(PDB_ReadRec(f, 9999, r.data()), 0);
    EXPECT_EQ(error(), PDB_ERR_NO_RECORD);
    EXPECT_EQ(PDB_GetFilePos(f), p20);

    // A set moves the current record; a find does not move the set.
    const uint8_t none[4] = {};
    const uint32_t set = PDB_StartSet(f, fixture::kPatientKey, 0, none, r.data(), 0);
    ASSERT_NE(set, 0u);
    EXPECT_EQ(PDB_GetFilePos(f), p10);
    ASSERT_NE(PDB_FindRec(f, fixture::kPatientKey, &ten, r.data()), 0);
    ASSERT_NE(PDB_ReadRec(f, p30, r.data()), 0);
    ASSERT_NE(PDB_NextRecInSet(set, r.data()), 0);
    EXPECT_EQ(PDB_GetFilePos(f), p20);

    // A rewrite keeps the record and its position current, under its new key.
    Item changed = fixture::readItem(r.data());
    changed.patient = 40;
    const auto rewritten = fixture::itemRecord(changed);
    ASSERT_EQ(PDB_WriteRec(f, rewritten.data()), 0);
    EXPECT_EQ(PDB_GetFilePos(f), p20);
    ASSERT_NE(PDB_PrevRec(f, fixture::kPatientKey, r.data()), 0);
    EXPECT_EQ(PDB_GetFilePos(f), p30);

    // After a delete there is no current record, but steps go on from its place.
    ASSERT_EQ(PDB_DeleteCurRec(f), 0);
    EXPECT_EQ(PDB_GetFilePos(f), 0);
    EXPECT_EQ(error(), PDB_ERR_NO_CURRENT);
    EXPECT_EQ(PDB_WriteRec(f, rewritten.data()), PDB_ERR_NO_CURRENT);
    EXPECT_EQ(PDB_DeleteCurRec(f), PDB_ERR_NO_CURRENT);
    ASSERT_NE(PDB_NextRec(f, fixture::kPatientKey, r.data()), 0);
    EXPECT_EQ(PDB_GetFilePos(f), p20);
    EXPECT_EQ(PDB_ReadRec(f, p30, r.data()), 0);
    EXPECT_EQ(error(), PDB_ERR_NO_RECORD);
}

// A duplicate of a unique key is refused with 2 and writes nothing, on add and on rewrite.
TEST_P(TestPractice, DuplicateKeyWritesNothing)
{
    const uint32_t f = open(fixture::kItems);
    const int32_t first = add(f, Item{1, 7, 100, 1, 1, "first", ""});
    const int32_t second = add(f, Item{1, 7, 101, 2, 2, "second", ""});

    const auto dup = fixture::itemRecord(Item{1, 7, 100, 9, 9, "dup", ""});
    EXPECT_EQ(PDB_AddRec(f, dup.data()), PDB_ERR_DUPLICATE_KEY);
    EXPECT_EQ(PDB_GetLastResultNum(session), PDB_ERR_DUPLICATE_KEY);
    EXPECT_EQ(error(), PDB_ERR_DUPLICATE_KEY);
    EXPECT_EQ(PDB_GetLastFileNum(session), fixture::kItems);
    EXPECT_EQ(PDB_GetFilePos(f), second); // the current record is still the last one added
    EXPECT_EQ(walk(f, fixture::kItems, true).size(), 2u);
    const int16_t nine = 9;
    fixture::ItemRecord r{};
    EXPECT_EQ(PDB_FindRec(f, fixture::kSmallKey, &nine, r.data()), 0); // no key of the refused record

    // Rewriting the second record onto the first's key is refused; the second stays as it was.
    EXPECT_EQ(PDB_WriteRec(f, dup.data()), PDB_ERR_DUPLICATE_KEY);
    ASSERT_NE(PDB_ReadRec(f, second, r.data()), 0);
    EXPECT_EQ(fixture::readItem(r.data()).name, "second");
    ASSERT_NE(PDB_ReadRec(f, first, r.data()), 0);
    EXPECT_EQ(fixture::readItem(r.data()).name, "first");
}

// Notes of 25, 26 and 4000 characters: lengths from the contents, finds copy the fixed part only, the
// whole record is read afterwards, and a rewrite may shrink the record.
TEST_P(TestPractice, VariableLengthRecords)
{
    const uint32_t f = open(fixture::kNotes);
    struct Case
    {
        uint32_t date;
        size_t characters;
        int32_t length;
    };
    const Case cases[] = {{1, 25, 36}, {2, 26, 37}, {3, 4000, 4011}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> rec =
            fixture::noteRecord(pdb::kNoteClinical, 77, c.date, std::string(c.characters, 'x'));
        ASSERT_EQ(PDB_AddRec(f, rec.data()), 0);
        EXPECT_EQ(PDB_GetVarRecLength(f), c.length);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.characters);
        std::vector<uint8_t> fixed(fixture::kNoteFixed + 8, 0xEE);
        const auto key = fixture::itemKey(pdb::kNoteClinical, 77, c.date);
        ASSERT_NE(PDB_FindRec(f, fixture::kNoteKey, key.data(), fixed.data()), 0);
        EXPECT_EQ(fixed[fixture::kNoteFixed], 0xEE); // nothing past the fixed part
        EXPECT_EQ(std::string(reinterpret_cast<char*>(&fixed[pdb::kNoteHeaderLength]),
                              std::min<size_t>(c.characters, pdb::kNoteMinTextArea)),
                  std::string(std::min<size_t>(c.characters, pdb::kNoteMinTextArea), 'x'));
        ASSERT_EQ(PDB_GetVarRecLength(f), c.length);
        std::vector<uint8_t> whole(size_t(c.length) + 1, 0xEE);
        ASSERT_NE(PDB_ReadEntireVarRec(f, whole.data()), 0);
        EXPECT_EQ(whole[size_t(c.length)], 0xEE);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(&whole[pdb::kNoteHeaderLength])),
                  std::string(c.characters, 'x'));
    }
    const auto key = fixture::itemKey(pdb::kNoteClinical, 77, 3);
    std::vector<uint8_t> fixed(fixture::kNoteFixed);
    ASSERT_NE(PDB_FindRec(f, fixture::kNoteKey, key.data(), fixed.data()), 0);
    const std::vector<uint8_t> shorter = fixture::noteRecord(pdb::kNoteClinical, 77, 3, "short");
    ASSERT_EQ(PDB_WriteRec(f, shorter.data()), 0);
    ASSERT_NE(PDB_FindRec(f, fixture::kNoteKey, key.data(), fixed.data()), 0);
    EXPECT_EQ(PDB_GetVarRecLength(f), fixture::kNoteFixed);
    EXPECT_STREQ(reinterpret_cast<char*>(&fixed[pdb::kNoteHeaderLength]), "short");
}

// Lock modes read back as they pair: 6, 8, 7 and 14 restore 2, 3, 4 and 11 after a 5.
TEST_P(TestPractice, LockModesReadBack)
{
    EXPECT_EQ(PDB_GetLockMode(session), 0);
    struct Step
    {
        int16_t set;
        int16_t readBack;
        uint16_t error;
    };
    const Step steps[] = {{2, 2, 0}, {5, 5, 0},   {6, 2, 0},  {3, 3, 0},   {5, 5, 0},
                          {8, 3, 0}, {4, 4, 0},   {5, 5, 0},  {7, 4, 0},   {11, 11, 0},
                          {5, 5, 0}, {14, 11, 0}, {9, 11, 1}, {-1, 11, 1}, {0, 0, 0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.set);
        EXPECT_EQ(PDB_LKISAM(session, s.set), int16_t(s.error));
        EXPECT_EQ(error(), s.error);
        EXPECT_EQ(PDB_GetLockMode(session), s.readBack);
    }
    EXPECT_EQ(PDB_LKISAM(0, 2), PDB_ERR_NO_SESSION);
}

// A practice copied to the other backend keeps every record at its position, and the copy gives no deleted
// position again; the comparison finds a rewritten record, a deleted one and nothing else.
TEST_P(TestPractice, CopyToTheOtherBackendAndCompare)
{
    std::unique_ptr<testserver::ServerDatabase> server;
    QTemporaryDir folder;
    std::string target = folder.path().toStdString() + "/copy";
    if (!onServer()) {
        if (testserver::serverUri().empty())
            GTEST_SKIP() << testserver::kSkipMessage;
        server = std::make_unique<testserver::ServerDatabase>();
        ASSERT_FALSE(server->uri().empty()) << server->error();
        target = server->uri();
    }
    const uint32_t items = open(fixture::kItems);
    for (uint32_t p = 1; p <= 5; ++p)
        add(items, Item{1, p, p, int16_t(p), int32_t(p), "n", "payload"});
    const uint32_t notes = open(fixture::kNotes);
    const std::vector<uint8_t> note = fixture::noteRecord(pdb::kNoteClinical, 1, 1, std::string(3000, 'x'));
    ASSERT_EQ(PDB_AddRec(notes, note.data()), 0);
    // The last item goes: its position must stay used in the copy too.
    uint32_t patient = 5;
    fixture::ItemRecord r{};
    ASSERT_NE(PDB_FindRec(items, fixture::kPatientKey, &patient, r.data()), 0);
    ASSERT_EQ(PDB_DeleteCurRec(items), 0);

    size_t copied = 0;
    std::string error;
    ASSERT_TRUE(pdb::copyPracticeDatabase(path(), target, copied, error)) << error;
    EXPECT_EQ(copied, 5u);
    EXPECT_EQ(pdb::comparePracticeDatabases(path(), target), std::vector<std::string>{});
    EXPECT_TRUE(pdb::checkPracticeDatabase(target).empty());
    EXPECT_FALSE(pdb::copyPracticeDatabase(path(), target, copied, error)) << "a second copy onto it";

    ASSERT_EQ(PDB_InitDataBase(target.c_str()), PDB_INIT_READY) << pdb::lastInitError();
    const uint16_t there = PDB_StartSession(1);
    ASSERT_NE(there, 0);
    const uint32_t copyItems = PDB_OpenFile(there, fixture::kItems);
    const auto added = fixture::itemRecord(Item{1, 9, 9, 0, 0, "", ""});
    ASSERT_EQ(PDB_AddRec(copyItems, added.data()), 0);
    EXPECT_EQ(PDB_GetFilePos(copyItems), 6) << "position 5 was given before the copy";
    ASSERT_EQ(PDB_DeleteCurRec(copyItems), 0);
    patient = 2;
    ASSERT_NE(PDB_FindRec(copyItems, fixture::kPatientKey, &patient, r.data()), 0);
    r[30] = 'Z';
    ASSERT_EQ(PDB_WriteRec(copyItems, r.data()), 0);
    patient = 3;
    ASSERT_NE(PDB_FindRec(copyItems, fixture::kPatientKey, &patient, r.data()), 0);
    ASSERT_EQ(PDB_DeleteCurRec(copyItems), 0);
    PDB_EndSession(there);

    const std::vector<std::string> differences = pdb::comparePracticeDatabases(path(), target);
    const std::vector<std::string> expected = {
        "file 10 (items) position 2: the records differ",
        "file 10 (items) position 3: only in " + path(),
        "file 10 (items) position marks differ: 5 and 6",
    };
    EXPECT_EQ(differences, expected);
}

// The answers of PDB_InitDataBase for every kind of path.
TEST(InitDataBase, AnswersForEveryKindOfPath)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    fixture::install();
    const std::string base = dir.path().toStdString();
    QDir(dir.path()).mkpath("empty");
    QDir(dir.path()).mkpath("garbage");
    QDir(dir.path()).mkpath("foreign");
    QDir(dir.path()).mkpath("ready");
    {
        QFile file(dir.filePath("plain-file"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a folder");
    }
    {
        QFile file(dir.filePath("garbage/practice.db"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(8192, 'G'));
    }
    {
        // A sound SQLite database, but not a practice database: the ready one with its mark changed
        // would need SQLite here; an empty file is what SQLite makes of a new database.
        QFile file(dir.filePath("foreign/practice.db"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    std::string error;
    ASSERT_TRUE(pdb::createPracticeDatabase(base + "/ready", error)) << error;
    EXPECT_FALSE(pdb::createPracticeDatabase(base + "/ready", error)); // never overwritten
    EXPECT_FALSE(error.empty());

    struct Case
    {
        const char* name;
        std::string path;
        int16_t answer;
    };
    const Case cases[] = {
        {"ready", base + "/ready", PDB_INIT_READY},
        {"missing folder", base + "/nowhere", PDB_INIT_NOT_FOUND},
        {"empty folder", base + "/empty", PDB_INIT_NOT_FOUND},
        {"plain file", base + "/plain-file", PDB_INIT_NOT_FOLDER},
        {"empty path", "", PDB_INIT_NOT_FOLDER},
        {"garbage database", base + "/garbage", PDB_INIT_NOT_PRACTICE},
        {"database without the mark", base + "/foreign", PDB_INIT_NOT_PRACTICE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PDB_InitDataBase(c.path.c_str()), c.answer);
        EXPECT_EQ(pdb::lastInitError().find("secret"), std::string::npos) << pdb::lastInitError();
    }
    EXPECT_EQ(PDB_InitDataBase(nullptr), PDB_INIT_NOT_FOLDER);
    pdb::useFilesForTesting({});
}

// The answers of PDB_InitDataBase for server URIs: a password in the URI is refused with a reason before
// any connection, a database without a practice is "not found", a foreign pdb_meta "not a practice".
TEST(InitDataBase, AnswersForServerUris)
{
    if (testserver::serverUri().empty())
        GTEST_SKIP() << testserver::kSkipMessage;
    fixture::install();
    testserver::ServerDatabase ready;
    testserver::ServerDatabase empty;
    testserver::ServerDatabase foreign;
    ASSERT_FALSE(ready.uri().empty()) << ready.error();
    ASSERT_FALSE(empty.uri().empty()) << empty.error();
    ASSERT_FALSE(foreign.uri().empty()) << foreign.error();
    std::string error;
    ASSERT_TRUE(pdb::createPracticeDatabase(ready.uri(), error)) << error;
    EXPECT_FALSE(pdb::createPracticeDatabase(ready.uri(), error)); // never overwritten
    EXPECT_NE(error.find("already holds"), std::string::npos) << error;
    // Practices changed behind the engine's back: a newer layout, another program's mark, two marks, and
    // one made before the table of write ids (opened, and the table made).
    testserver::ServerDatabase newer;
    testserver::ServerDatabase otherMark;
    testserver::ServerDatabase twoMarks;
    testserver::ServerDatabase beforeWriteIds;
    const auto change = [](const testserver::ServerDatabase& db, const char* sql) {
        const testserver::Connection c(PQconnectdb(db.uri().c_str()));
        ASSERT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
        const testserver::Result r(PQexec(c.get(), sql));
        ASSERT_EQ(PQresultStatus(r.get()), PGRES_COMMAND_OK) << PQresultErrorMessage(r.get());
    };
    for (const testserver::ServerDatabase* db : {&newer, &otherMark, &twoMarks, &beforeWriteIds}) {
        ASSERT_FALSE(db->uri().empty()) << db->error();
        ASSERT_TRUE(pdb::createPracticeDatabase(db->uri(), error)) << error;
    }
    change(newer, "UPDATE pdb_meta SET layout = layout + 1");
    change(otherMark, "UPDATE pdb_meta SET application_id = 1");
    change(twoMarks, "INSERT INTO pdb_meta SELECT * FROM pdb_meta");
    change(beforeWriteIds, "DROP TABLE pdb_writes");
    change(foreign, "CREATE TABLE pdb_meta (name text)");
    const std::string withPassword = "postgresql://pellara:secret@127.0.0.1:1/practice";
    const std::string readyUri = ready.uri();
    const std::string capitals = "POSTGRESQL" + readyUri.substr(readyUri.find("://"));
    const char* const join = readyUri.find('?') == std::string::npos ? "?" : "&";

    struct Case
    {
        const char* name;
        std::string path;
        int16_t answer;
        const char* reason; // a part of lastInitError(), or null
    };
    const Case cases[] = {
        {"ready", ready.uri(), PDB_INIT_READY, nullptr},
        {"no practice in the database", empty.uri(), PDB_INIT_NOT_FOUND, "no practice database"},
        {"foreign pdb_meta", foreign.uri(), PDB_INIT_NOT_PRACTICE, "not a practice mark"},
        {"newer layout", newer.uri(), PDB_INIT_NEWER, "has layout 2, newer than 1"},
        {"another program's mark", otherMark.uri(), PDB_INIT_NOT_PRACTICE, "no practice mark in pdb_meta"},
        {"two marks", twoMarks.uri(), PDB_INIT_NOT_PRACTICE, "no practice mark in pdb_meta"},
        {"made before write ids", beforeWriteIds.uri(), PDB_INIT_READY, nullptr},
        {"password in the URI", withPassword, PDB_INIT_FAILED, "carries a password"},
        {"scheme in capitals", capitals, PDB_INIT_READY, nullptr},
        {"sslpassword parameter", readyUri + join + "sslpassword=secret", PDB_INIT_FAILED,
         "carries a password"},
        {"percent-encoded password key", capitals + join + "%70assword=secret", PDB_INIT_FAILED,
         "carries a password"},
        {"database missing on the server", testserver::withDatabase(testserver::serverUri(), "pdb_none"),
         PDB_INIT_FAILED, "cannot connect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PDB_InitDataBase(c.path.c_str()), c.answer);
        EXPECT_EQ(pdb::lastInitError().find("secret"), std::string::npos) << pdb::lastInitError();
        if (c.reason)
            EXPECT_NE(pdb::lastInitError().find(c.reason), std::string::npos) << pdb::lastInitError();
        else
            EXPECT_EQ(pdb::lastInitError(), "");
    }
    {
        const testserver::Connection c(PQconnectdb(beforeWriteIds.uri().c_str()));
        const testserver::Result r(PQexec(c.get(), "SELECT to_regclass('pdb_writes') IS NOT NULL"));
        ASSERT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQresultErrorMessage(r.get());
        EXPECT_STREQ(PQgetvalue(r.get(), 0, 0), "t");
    }
    EXPECT_FALSE(pdb::createPracticeDatabase(withPassword, error));
    EXPECT_NE(error.find("carries a password"), std::string::npos) << error;
    pdb::useFilesForTesting({});
}

INSTANTIATE_TEST_SUITE_P(Backends, TestPractice, allBackends(), backendCaseName);

} // namespace
