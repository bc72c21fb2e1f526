// Order-preserving key encoding: turns key values in record form into byte strings that compare, byte by
// byte, in the key's order (integers numerically, text and bytes as they are).
#pragma once

#include "pdb/schema.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pdb::engine {

using Bytes = std::vector<uint8_t>;

// The encoded key of a record is the concatenation of its encoded segments. Unsigned little-endian
// integers become big-endian; signed ones become big-endian with the sign bit flipped, so negative values
// come before positive ones; text and bytes are kept as they are. Every segment has a fixed length, so the
// concatenation keeps the order segment by segment.
class KeyLayout
{
public:
    // The position key (a data file's own number): one unsigned 4-byte segment whose value is the record's
    // position, not record bytes. Key values for it are 4-byte little-endian positions.
    static KeyLayout forPosition();
    static KeyLayout forKey(const KeyDef& key);

    bool isPosition() const { return m_position; }
    // Length of a key value in record form; the encoded key has the same length.
    uint16_t length() const { return m_length; }

    // Encodes `length()` bytes of a key value in record form (segments packed in order).
    Bytes encodeValue(const uint8_t* value) const;
    // Encodes the key of a stored record. Bytes a short record lacks count as zero.
    Bytes encodeRecord(std::span<const uint8_t> record, uint32_t position) const;
    // The same into `out`, reusing its buffer.
    void encodeRecordInto(std::span<const uint8_t> record, uint32_t position, Bytes& out) const;

    // The records of a set: those whose key value starts with the first `prefixLength` bytes of `value`.
    // A prefix that ends inside a text or byte segment keeps the bytes it has; one that ends inside an
    // integer segment cannot be a range of the encoded order (its first bytes are the low-order ones), so
    // the range stops before that segment and `checks` compare the low-order bytes record by record.
    struct ByteCheck
    {
        uint16_t encodedOffset;
        uint8_t value;
    };
    struct PrefixRange
    {
        Bytes low;                 // inclusive, full length
        std::optional<Bytes> high; // exclusive, full length; none when the range runs to the end
        std::vector<ByteCheck> checks;
        bool matches(const Bytes& encodedKey) const;
        bool contains(const Bytes& encodedKey) const; // in [low, high) and matching the checks
    };
    // `prefixLength` is clamped to 0..length(): 0 takes every record, length() or more exactly one value.
    PrefixRange prefixRange(const uint8_t* value, int prefixLength) const;

    // A byte string greater than every encoded key of this layout (the end of an open range).
    Bytes pastEnd() const { return Bytes(size_t(m_length) + 1, 0xFF); }

private:
    std::vector<KeySegment> m_segments;
    uint16_t m_length = 0;
    bool m_position = false;
};

// Big-endian form of a position (the encoded value of the position key).
Bytes encodePosition(uint32_t position);

} // namespace pdb::engine
