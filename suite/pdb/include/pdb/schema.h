// The practice files: record lengths, keys and named fields of every data file the suite uses, built from
// the data dictionary (practice_files.h).
#pragma once

#include "pdb/pdb_export.h"
#include "pdb/practice_files.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace pdb {

// How a key segment orders: integers by value whatever their byte order in the record (little-
// endian there), text and bytes byte by byte.
enum class SegmentKind : uint8_t { Unsigned, Signed, Text, Bytes };

struct KeySegment
{
    uint16_t offset; // in the record
    uint16_t length; // 1, 2, 4 or 8 for integers
    SegmentKind kind;
};

struct KeyDef
{
    int16_t number;
    bool unique;
    std::span<const KeySegment> segments; // the key value is the segments' bytes, packed in this order
};

// Field kinds, for dumps and loads.
enum class FieldKind : uint8_t { U8, I8, U16, I16, U32, I32, F64, Text, Bytes, Bool };

struct FieldDef
{
    std::string_view name;
    uint16_t offset;
    uint16_t length;
    FieldKind kind;
    std::string_view meaning;
};

struct FileDef
{
    int16_t number;               // also the key number that walks the file in position order
    std::string_view name;        // e.g. "patients"
    uint16_t recordLength;        // fixed length; for a variable-length file, the fixed part
    bool variable;                // variable-length records (length rule in variableLength())
    std::span<const KeyDef> keys; // the numbered keys other than the position key
    std::span<const FieldDef> fields;
};

// Every data file the suite uses, in file-number order.
PDB_EXPORT std::span<const FileDef> practiceFiles();
// The data file of that number, or null.
PDB_EXPORT const FileDef* findFile(int16_t fileNumber);
// The key of that number within the file (null for the file's own number, which is the position key,
// and for numbers the file does not have).
PDB_EXPORT const KeyDef* findKey(const FileDef& file, int16_t keyNumber);
// Total length of a key value in record form.
PDB_EXPORT uint16_t keyLength(const KeyDef& key);
// The length of a variable-length record from its contents (for the notes file: the 10-byte header,
// then the text up to and including its zero byte, at least 26 bytes of text area), never more than
// `available` bytes. For fixed-length files, the record length.
PDB_EXPORT uint32_t variableLength(const FileDef& file, const void* record, uint32_t available);
// The largest record a file takes, in bytes: the whole of a variable-length record (fixed part, text and
// the text's zero byte). Fixed-length records are their file's length, far below it.
constexpr uint32_t kMaxRecordLength = 1u << 20;
// The length of the record these bytes make, or 0 when the file cannot take it: a variable-length record
// whose text has no zero byte within the first `limit` bytes is longer than `limit` (or unterminated).
// At most `limit` bytes are read. For fixed-length files, the record length.
PDB_EXPORT uint32_t recordLengthWithin(const FileDef& file, const void* record, uint32_t limit);
// False for a variable-length record of `length` bytes whose text has no zero byte (damage: the text
// runs off the record's end); true otherwise and for fixed-length files.
PDB_EXPORT bool hasTerminator(const FileDef& file, const void* record, uint32_t length);

// The audit trail (audit.h): a variable-length file whose entries only the engine appends; an entry's
// first field is its whole length, at most maxRecordLength().
inline bool isAuditTrail(const FileDef& file)
{
    return file.number == kAuditFileNumber;
}
// A file whose writes the trail keeps (isAuditedFile of practice_files.h).
inline bool isAuditedFile(const FileDef& file)
{
    return isAuditedFile(file.number);
}
// The largest record of the file: kMaxRecordLength for a note, an audit entry's fixed part more for an
// entry (which keeps a whole note), the record length of a fixed-length file.
PDB_EXPORT uint32_t maxRecordLength(const FileDef& file);

// The table of files the engine works with: practiceFiles(), unless a test installed its own
// (pdb_testing.h).
PDB_EXPORT std::span<const FileDef> activeFiles();

} // namespace pdb
