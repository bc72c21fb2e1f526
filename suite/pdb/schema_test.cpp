// Tests of the practice file table: layouts inside their records, key numbers, the notes length rule.
#include "pdb/schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using pdb::FieldKind;
using pdb::SegmentKind;

// The key numbers that belong to each data file (the host's file-descriptor table).
struct FileRange
{
    // The data file's own number, which opens the range and is the position key, so the numbered
    // keys start at file + 1.
    int16_t file;
    // The highest key number the file may use, inclusive. It is an upper limit rather than a
    // count, so a file need not define a key for each number up to it.
    int16_t last;
};
constexpr FileRange kRanges[] = {{1, 5},     {6, 8},     {19, 28},   {42, 43},  {44, 45},
                                 {49, 51},   {52, 61},   {87, 89},   {90, 91},  {106, 107},
                                 {113, 115}, {120, 121}, {268, 275}, {900, 902}};

// Gives the exact byte width a field of this kind must have, or 0 where the schema chooses the
// length freely, as for text and raw bytes. The overlap test uses it to decide between an exact
// comparison and a mere check that the length is not zero. There is no default label, so a
// compiler that warns about unhandled enumerators can point at a newly added kind.
int widthOf(FieldKind kind)
{
    switch (kind) {
    case FieldKind::U8:
    case FieldKind::I8:
    case FieldKind::Bool:
        return 1;
    case FieldKind::U16:
    case FieldKind::I16:
        return 2;
    case FieldKind::U32:
    case FieldKind::I32:
        return 4;
    case FieldKind::F64:
        return 8;
    case FieldKind::Text:
    case FieldKind::Bytes:
        return 0;
    }
    return -1;
}

// Searches linearly and returns the address of the entry in the file's own table, not of a copy,
// which is why the loop variable is a reference. The first match wins, so the result is
// unambiguous only because the overlap test demands unique names within a file. Callers must
// handle null for an unknown name.
const pdb::FieldDef* fieldNamed(const pdb::FileDef& file, std::string_view name)
{
    for (const pdb::FieldDef& f : file.fields)
        if (f.name == name)
            return &f;
    return nullptr;
}

TEST(PracticeSchema, DefinesExactlyTheFilesInNumberOrder)
{
    std::vector<int16_t> numbers;
    for (const pdb::FileDef& f : pdb::practiceFiles())
        numbers.push_back(f.number);
    // The whole list is compared at once, so a missing file, an extra one and a wrong order all
    // fail. The same numbers then drive the lookups, which ties findFile() to the table that
    // practiceFiles() returns.
    const std::vector<int16_t> expected = {1, 6, 19, 42, 44, 49, 52, 87, 90, 106, 113, 120, 268, 900};
    EXPECT_EQ(numbers, expected);

    for (int16_t n : expected) {
        const pdb::FileDef* f = pdb::findFile(n);
        // Fatal rather than EXPECT, since the next line dereferences the pointer.
        ASSERT_NE(f, nullptr) << n;
        EXPECT_EQ(f->number, n);
    }
    // Numbers of the descriptor table that the suite never touches, keys, and nonsense have no file.
    for (int16_t n : {int16_t(0), int16_t(9), int16_t(20), int16_t(107), int16_t(-1), int16_t(999)})
        EXPECT_EQ(pdb::findFile(n), nullptr) << n;
}

TEST(PracticeSchema, KeyNumbersLieInTheirFilesRange)
{
    for (const pdb::FileDef& f : pdb::practiceFiles()) {
        const auto* range = std::find_if(std::begin(kRanges), std::end(kRanges),
                                         [&](const FileRange& r) { return r.file == f.number; });
        // Must stop the test when no row matches, because range->last is read further down and the
        // end pointer has no element behind it.
        ASSERT_NE(range, std::end(kRanges)) << f.number;
        std::vector<int16_t> seen;
        for (const pdb::KeyDef& k : f.keys) {
            // Strictly greater: a key carrying the file's own number would clash with the position
            // key.
            EXPECT_GT(k.number, f.number) << "file " << f.number << " key " << k.number;
            EXPECT_LE(k.number, range->last) << "file " << f.number << " key " << k.number;
            // Looks among the keys already visited, before this one is added, so the second use of
            // a number is the one reported.
            EXPECT_EQ(std::count(seen.begin(), seen.end(), k.number), 0) << "key " << k.number << " twice";
            seen.push_back(k.number);
            // Compares addresses, so findKey() has to return this very table entry. A copy with
            // equal contents would fail, and so would another entry that shares the number.
            EXPECT_EQ(pdb::findKey(f, k.number), &k);
        }
        // The file's own number is the position key, not one of the numbered keys.
        EXPECT_EQ(pdb::findKey(f, f.number), nullptr);
        // One past the range, such as 6 for file 1, which is the number of the next data file.
        // Lookup must stay within the given file and not resolve numbers that belong to another.
        // The cast is needed because the addition yields an int.
        EXPECT_EQ(pdb::findKey(f, static_cast<int16_t>(range->last + 1)), nullptr);
    }
}

TEST(PracticeSchema, KeySegmentsLieInsideTheirRecords)
{
    for (const pdb::FileDef& f : pdb::practiceFiles()) {
        for (const pdb::KeyDef& k : f.keys) {
            ASSERT_FALSE(k.segments.empty()) << "key " << k.number;
            for (const pdb::KeySegment& s : k.segments) {
                // Both operands are promoted to int, so an offset near 65535 cannot wrap round and
                // pass. For a variable-length file recordLength is the fixed part, so keys may not
                // reach into the part whose size varies.
                EXPECT_LE(s.offset + s.length, f.recordLength) << "key " << k.number << " at " << s.offset;
                EXPECT_GT(s.length, 0) << "key " << k.number;
                // Integer segments are ordered by value, so their width has to be one of the
                // integer sizes KeySegment allows. Text and bytes are compared byte by byte and
                // may have any length above zero.
                if (s.kind == SegmentKind::Unsigned || s.kind == SegmentKind::Signed) {
                    EXPECT_TRUE(s.length == 1 || s.length == 2 || s.length == 4 || s.length == 8)
                        << "key " << k.number << " at " << s.offset;
                }
            }
        }
    }
}

TEST(PracticeSchema, FieldsLieInsideTheirRecordsWithoutOverlap)
{
    for (const pdb::FileDef& f : pdb::practiceFiles()) {
        ASSERT_FALSE(f.fields.empty()) << f.number;
        // A copy, because the schema's span is read-only and its entries need not be listed by
        // offset. Once sorted, comparing each field with the one before it is enough to find an
        // overlap anywhere in the record.
        std::vector<pdb::FieldDef> sorted(f.fields.begin(), f.fields.end());
        std::sort(sorted.begin(), sorted.end(),
                  [](const pdb::FieldDef& a, const pdb::FieldDef& b) { return a.offset < b.offset; });
        for (size_t i = 0; i < sorted.size(); ++i) {
            const pdb::FieldDef& field = sorted[i];
            EXPECT_FALSE(field.name.empty()) << f.number << " at " << field.offset;
            EXPECT_FALSE(field.meaning.empty()) << f.number << " " << field.name;
            EXPECT_LE(field.offset + field.length, f.recordLength) << f.number << " " << field.name;
            const int width = widthOf(field.kind);
            if (width > 0)
                EXPECT_EQ(field.length, width) << f.number << " " << field.name;
            else
                EXPECT_GT(field.length, 0) << f.number << " " << field.name;
            if (i > 0) {
                const pdb::FieldDef& before = sorted[i - 1];
                // Touching fields are fine: four bytes at offset 2 end at 6, and the next field
                // may start at 6. Gaps pass too, so bytes that no field describes are not
                // reported.
                EXPECT_LE(before.offset + before.length, field.offset)
                    << f.number << ": " << before.name << " overlaps " << field.name;
            }
            // The count includes the field itself, hence 1 and not 0. fieldNamed() relies on this,
            // as it would hide a second field of the same name.
            EXPECT_EQ(std::count_if(f.fields.begin(), f.fields.end(),
                                    [&](const pdb::FieldDef& other) { return other.name == field.name; }),
                      1)
                << f.number << ": " << field.name << " named twice";
        }
    }
}

// The record lengths and the fields that the host and the module read, at the offsets they read them.
TEST(PracticeSchema, RecordsAsTheyAreRead)
{
    struct Length
    {
        int16_t file;
        uint16_t length;
        bool variable;
    };
    // The 36 bytes of file 42 are its fixed part only: a 10-byte header and the 26-byte minimum
    // text area. NotesLengthRule builds on the same numbers.
    const Length lengths[] = {{6, 667, false}, {42, 36, true}, {113, 730, false}, {120, 568, false}};
    for (const Length& l : lengths) {
        const pdb::FileDef* f = pdb::findFile(l.file);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->recordLength, l.length) << l.file;
        EXPECT_EQ(f->variable, l.variable) << l.file;
    }
    for (const pdb::FileDef& f : pdb::practiceFiles())
        EXPECT_EQ(f.variable, f.number == 42 || f.number == 900) << f.number;

    struct Read
    {
        int16_t file;
        const char* name;
        uint16_t offset;
        // The fewest bytes the field must cover. The schema may declare it longer, while the
        // offset has to match exactly.
        uint16_t minWidth;
    };
    // The offsets are written out rather than taken from the schema, so that moving a field there
    // fails here. In file 90 the teeth repeat every 54 bytes from offset 38, and attachment6 lies
    // 47 bytes into its tooth: 38 + 47 = 85 for tooth 1, and 38 + 31 * 54 + 47 = 1759 for tooth
    // 32. Checking the last tooth catches a wrong stride that tooth 1 alone would not show.
    const Read reads[] = {
        {1, "code", 0, 6},
        {1, "notCaries", 192, 1},
        {1, "toothChange", 193, 1},
        {6, "kind", 0, 1},
        {6, "id", 1, 4},
        {6, "feeSchedule", 6, 2},
        {6, "lastName", 8, 21},
        {6, "firstName", 29, 16},
        {6, "middleInitial", 45, 2},
        {6, "operatoryTitle", 47, 21},
        {6, "taxId", 154, 10},
        {6, "stateLicense", 180, 16},
        {6, "status", 256, 1},
        {6, "npi", 296, 11},
        {6, "inactive", 419, 1},
        {6, "specialty", 448, 16},
        {19, "patientId", 2, 4},
        {19, "guarantorId", 6, 4},
        {19, "lastName", 10, 21},
        {19, "firstName", 31, 16},
        {19, "middleInitial", 47, 1},
        {19, "ssn", 133, 10},
        {19, "providerId", 143, 5},
        {19, "insured", 151, 1},
        {19, "secondaryInsured", 153, 1},
        {19, "planLevel", 154, 1},
        {19, "accountType", 156, 1},
        {19, "birthDate", 164, 4},
        {19, "subscriberId", 172, 4},
        {19, "medicalAlerts", 184, 8},
        {19, "link1", 214, 4},
        {19, "link2", 222, 4},
        {19, "privacyRequests", 519, 1},
        {42, "noteType", 0, 1},
        {42, "patientId", 2, 4},
        {42, "date", 6, 4},
        {42, "text", 10, 26},
        {44, "name", 2, 2},
        {49, "programId", 6, 4},
        {52, "kind", 14, 1},
        {52, "date", 16, 4},
        {52, "codeId", 20, 4},
        {52, "tooth", 74, 1},
        {52, "surfaceMesial", 96, 1},
        {52, "surfaceLingual", 100, 1},
        {52, "resolvedOn", 106, 4},
        {87, "month", 4, 2},
        {87, "year", 6, 2},
        {90, "date", 6, 4},
        {90, "tooth1.mobility", 38, 1},
        {90, "tooth1.pocket1", 50, 1},
        {90, "tooth1.pocket4", 68, 1},
        {90, "tooth1.bleeding6", 73, 1},
        {90, "tooth1.attachment6", 85, 1},
        {90, "tooth32.attachment6", 38 + 31 * 54 + 47, 1},
        {106, "schedule", 6, 2},
        {106, "name", 8, 8},
        {113, "patientId", 2, 4},
        {113, "examDate", 6, 4},
        {113, "startDate", 10, 4},
        {113, "flags", 19, 1},
        {113, "extraDate", 22, 4},
        {113, "perioDate", 69, 4},
        {120, "patientId", 2, 4},
        {120, "date", 6, 4},
        {120, "indexBaseline", 18, 8},
        {120, "indexScore", 26, 8},
        {268, "memberText", 192, 25},
        {268, "active", 371, 1},
    };
    for (const Read& r : reads) {
        const pdb::FileDef* f = pdb::findFile(r.file);
        ASSERT_NE(f, nullptr) << r.file;
        const pdb::FieldDef* field = fieldNamed(*f, r.name);
        ASSERT_NE(field, nullptr) << r.file << " " << r.name;
        EXPECT_EQ(field->offset, r.offset) << r.file << " " << r.name;
        EXPECT_GE(field->length, r.minWidth) << r.file << " " << r.name;
    }
}

// Each key as its readers build its value: segment offsets, lengths and the order they give.
TEST(PracticeSchema, KeysAsTheyAreRead)
{
    struct Seg
    {
        uint16_t offset;
        uint16_t length;
    };
    struct Key
    {
        int16_t file;
        int16_t key;
        bool unique;
        // In the order the bytes are packed into the key value, which need not be the order of the
        // offsets in the record.
        std::vector<Seg> segments;
    };
    // Segment order decides sort order. File 87 takes offset 6 (year) before offset 4 (month), so
    // December of one year sorts before January of the next; in record order, months would group
    // across years. Only offsets, lengths and uniqueness are compared for these rows, not the
    // segment kinds.
    const Key keys[] = {
        {1, 2, true, {{8, 4}}},
        {6, 7, true, {{0, 1}, {1, 4}}},
        {19, 20, true, {{2, 4}}},
        {42, 43, true, {{0, 1}, {2, 4}, {6, 4}}},
        {44, 45, true, {{0, 1}, {1, 1}}},
        {49, 50, true, {{2, 4}}},
        {52, 53, true, {{2, 4}, {16, 4}, {6, 4}}}, // patient prefix, then oldest first
        {87, 88, true, {{0, 2}, {6, 2}, {4, 2}}},  // kind, year, month
        {90, 91, true, {{2, 4}, {6, 4}}},
        {106, 107, true, {{2, 4}, {6, 2}}}, // four zero bytes, then the schedule number
        {113, 114, true, {{2, 4}, {6, 4}}},
        {120, 121, true, {{2, 4}, {6, 4}}},
        {268, 269, true, {{2, 4}}},
    };
    for (const Key& k : keys) {
        const pdb::FileDef* f = pdb::findFile(k.file);
        ASSERT_NE(f, nullptr) << k.file;
        const pdb::KeyDef* key = pdb::findKey(*f, k.key);
        ASSERT_NE(key, nullptr) << k.key;
        EXPECT_EQ(key->unique, k.unique) << k.key;
        // Fatal, because the loop below indexes both lists by the same counter and would run past
        // the shorter one.
        ASSERT_EQ(key->segments.size(), k.segments.size()) << k.key;
        uint16_t total = 0;
        for (size_t i = 0; i < k.segments.size(); ++i) {
            EXPECT_EQ(key->segments[i].offset, k.segments[i].offset) << k.key << " segment " << i;
            EXPECT_EQ(key->segments[i].length, k.segments[i].length) << k.key << " segment " << i;
            // Sums the expected lengths independently of keyLength(). For key 53 that is 4 + 4 + 4
            // = 12, although its segments are scattered over the record.
            total = static_cast<uint16_t>(total + k.segments[i].length);
        }
        EXPECT_EQ(pdb::keyLength(*key), total) << k.key;
    }
    // Integer segments order numerically; the id of file 6 is text.
    const pdb::KeyDef* resource = pdb::findKey(*pdb::findFile(6), 7);
    EXPECT_EQ(resource->segments[0].kind, SegmentKind::Unsigned);
    // The kind matters beyond the offsets checked above: as text, "10" sorts before "9", while an
    // integer segment of the same four bytes would give a different order.
    EXPECT_EQ(resource->segments[1].kind, SegmentKind::Text);
    // 1 + 4 + 4: the byte at offset 1 lies between the first two segments and is not part of the
    // key.
    EXPECT_EQ(pdb::keyLength(*pdb::findKey(*pdb::findFile(42), 43)), 9);
}

// Builds a note record of bufferSize bytes with letters from offset 10 on. No terminator is
// written: the zero fill supplies it, provided the buffer is longer than 10 + characters. With 30
// characters in 36 bytes the letters stop at the buffer's end and no zero byte follows, which is
// how the unterminated case is made. bufferSize must be at least 1 for the type byte.
std::vector<unsigned char> noteWithText(size_t characters, size_t bufferSize)
{
    std::vector<unsigned char> record(bufferSize, 0);
    record[0] = 6;
    for (size_t i = 0; i < characters && 10 + i < bufferSize; ++i)
        record[10 + i] = 'a' + static_cast<unsigned char>(i % 26);
    return record;
}

TEST(PracticeSchema, NotesLengthRule)
{
    const pdb::FileDef& notes = *pdb::findFile(42);
    struct Case
    {
        size_t characters;
        size_t buffer;
        // The limit passed to variableLength(), which can be smaller than the buffer to imitate a
        // record that is only partly there.
        uint32_t available;
        uint32_t expected;
    };
    // Where the zero byte is in reach, the expected length is 10 + characters + 1, raised to 36 if
    // smaller. So 0 characters give 11 and become 36, 25 give exactly 36, and 26 give 37.
    const Case cases[] = {
        {0, 36, 36, 36},          // empty text still has the 26-byte text area
        {25, 36, 36, 36},         // 25 characters and the zero byte fill the fixed part exactly
        {26, 37, 37, 37},         // one more character needs one more byte
        {26, 100, 100, 37},       // bytes after the zero byte are not counted
        {4000, 4011, 4011, 4011}, // the longest clinical note
        {4000, 4100, 4100, 4011}, {4000, 4011, 200, 200}, // never more than is available
        {30, 36, 36, 36},                                 // no zero byte inside what is available: all of it
    };
    for (const Case& c : cases) {
        const std::vector<unsigned char> record = noteWithText(c.characters, c.buffer);
        EXPECT_EQ(pdb::variableLength(notes, record.data(), c.available), c.expected)
            << c.characters << " characters, " << c.available << " available";
    }
    // A fixed-length file's records are always their record length.
    const pdb::FileDef& exams = *pdb::findFile(113);
    // All zero on purpose: under the notes rule these bytes would be an empty text and give 36, so
    // a result of 730 shows that the contents are ignored for a fixed-length file.
    const std::vector<unsigned char> exam(730, 0);
    EXPECT_EQ(pdb::variableLength(exams, exam.data(), 730), 730u);
}

// An audit entry is as long as its first field says, never shorter than its fixed part; one whose field
// runs past the bytes there are is damaged. Its limit leaves room for a whole note after a server entry's
// longer fixed part. Neither of its keys is unique, so that no stray row can stop the next entry.
TEST(PracticeSchema, AuditTrailLengthRule)
{
    const pdb::FileDef& trail = *pdb::findFile(pdb::kAuditFileNumber);
    EXPECT_EQ(pdb::maxRecordLength(trail), pdb::kMaxRecordLength + 512);
    for (const pdb::KeyDef& key : trail.keys)
        EXPECT_FALSE(key.unique) << key.number;
    EXPECT_EQ(pdb::maxRecordLength(*pdb::findFile(42)), pdb::kMaxRecordLength);
    struct Case
    {
        uint32_t field;
        uint32_t bytes;
        uint32_t length; // variableLength
        bool whole;      // hasTerminator
    };
    const uint32_t fixed = trail.recordLength;
    const Case cases[] = {
        {fixed, fixed, fixed, true},
        {fixed + 100, fixed + 100, fixed + 100, true},
        {fixed + 100, fixed + 300, fixed + 100, true}, // bytes after the entry are not counted
        {fixed + 100, fixed + 50, fixed + 50, false},  // runs past what there is
        {10, fixed, fixed, false},                     // shorter than an entry can be
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> record(c.bytes, 0);
        for (int i = 0; i < 4; ++i)
            record[size_t(i)] = static_cast<unsigned char>(c.field >> (8 * i));
        EXPECT_EQ(pdb::variableLength(trail, record.data(), c.bytes), c.length) << c.field << "/" << c.bytes;
        EXPECT_EQ(pdb::hasTerminator(trail, record.data(), c.bytes), c.whole) << c.field << "/" << c.bytes;
    }
}

} // namespace
