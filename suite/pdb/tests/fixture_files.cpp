// Test fixture files of the practice database engine tests and their peer process.
#include "fixture_files.h"
#include "pdb/pdb_testing.h"

#include <algorithm>
#include <cstring>

namespace fixture {

namespace {

using K = pdb::SegmentKind;

// Each segment is offset, length and kind. The three cover 1 + 4 + 4 = 9 bytes and skip the spare
// byte at offset 1.
constexpr pdb::KeySegment kItemKeySegments[] = {
    {0, 1, K::Unsigned}, {2, 4, K::Unsigned}, {6, 4, K::Unsigned}};
constexpr pdb::KeySegment kSmallSegments[] = {{10, 2, K::Signed}};
constexpr pdb::KeySegment kBigSegments[] = {{12, 4, K::Signed}};
constexpr pdb::KeySegment kNameSegments[] = {{16, 8, K::Text}};
constexpr pdb::KeySegment kPatientSegments[] = {{2, 4, K::Unsigned}};
// Only the first key is unique; several items may share a patient, name or number.
constexpr pdb::KeyDef kItemKeys[] = {{kItemKey, true, kItemKeySegments},
                                     {kSmallKey, false, kSmallSegments},
                                     {kBigKey, false, kBigSegments},
                                     {kNameKey, false, kNameSegments},
                                     {kPatientKey, false, kPatientSegments}};

// Notes keep type, patient and date at the same offsets 0, 2 and 6 as items, so the segments, and
// itemKey with them, serve both files.
constexpr pdb::KeyDef kNoteKeys[] = {{kNoteKey, true, kItemKeySegments}};

constexpr pdb::FileDef kFiles[] = {
    {kItems, "items", kItemLength, false, kItemKeys, {}},
    {kNotes, "notes", kNoteFixed, true, kNoteKeys, {}},
};

// T decides how many bytes are written, so the argument's type must match the field's width.
// Copying bytes also allows fields at unaligned offsets, such as the u32 at 2.
template <typename T> void put(uint8_t* at, T value)
{
    std::memcpy(at, &value, sizeof value); // little-endian, as records are
}

template <typename T> T get(const uint8_t* at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Longer text is cut at width and shorter text leaves the remaining bytes as they were, so the
// caller passes a zeroed record.
void putText(uint8_t* at, const std::string& text, size_t width)
{
    std::memcpy(at, text.data(), std::min(text.size(), width));
}

std::string getText(const uint8_t* at, size_t width)
{
    // Text that fills its field has no zero byte: an 8-character name ends at the width, not at a
    // terminator.
    return std::string(reinterpret_cast<const char*>(at), strnlen(reinterpret_cast<const char*>(at), width));
}

} // namespace

ItemRecord itemRecord(const Item& item)
{
    // Zeroing sets the spare byte and the unused ends of both text fields.
    ItemRecord r{};
    r[0] = item.type;
    put(&r[2], item.patient);
    put(&r[6], item.date);
    put(&r[10], item.small);
    put(&r[12], item.big);
    putText(&r[16], item.name, 8);
    putText(&r[24], item.payload, 16);
    return r;
}

Item readItem(const uint8_t* r)
{
    Item item;
    item.type = r[0];
    item.patient = get<uint32_t>(&r[2]);
    item.date = get<uint32_t>(&r[6]);
    item.small = get<int16_t>(&r[10]);
    item.big = get<int32_t>(&r[12]);
    item.name = getText(&r[16], 8);
    item.payload = getText(&r[24], 16);
    return item;
}

// The key packs its segments without the record's spare byte, so patient sits at 1 and date at 5,
// not at 2 and 6.
std::array<uint8_t, 9> itemKey(uint8_t type, uint32_t patient, uint32_t date)
{
    std::array<uint8_t, 9> k{};
    k[0] = type;
    put(&k[1], patient);
    put(&k[5], date);
    return k;
}

std::vector<uint8_t> noteRecord(uint8_t type, uint32_t patient, uint32_t date, const std::string& text)
{
    // One byte beyond the text is reserved for its terminator; short texts still get the minimum
    // area.
    const size_t area = std::max<size_t>(text.size() + 1, pdb::kNoteMinTextArea);
    // The zero fill supplies both the terminator and the padding, so only the text itself is
    // copied below.
    std::vector<uint8_t> r(pdb::kNoteHeaderLength + area, 0);
    r[0] = type;
    put(&r[2], patient);
    put(&r[6], date);
    std::memcpy(&r[pdb::kNoteHeaderLength], text.data(), text.size());
    return r;
}

void install()
{
    pdb::useFilesForTesting(kFiles);
}

} // namespace fixture
