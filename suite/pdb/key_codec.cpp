// Order-preserving key encoding of the practice database engine.
#include "key_codec.h"

#include <algorithm>

namespace pdb::engine {

namespace {

constexpr KeySegment kPositionSegment{0, 4, SegmentKind::Unsigned};

// Reads and writes exactly segment.length bytes. The two buffers must not overlap, since an
// integer reversed in place would overwrite bytes still to be read.
void encodeSegment(const KeySegment& segment, const uint8_t* in, uint8_t* out)
{
    switch (segment.kind) {
    case SegmentKind::Unsigned:
    case SegmentKind::Signed:
        for (uint16_t i = 0; i < segment.length; ++i)
            out[i] = in[segment.length - 1 - i];
        // Flipping the top bit moves negatives below positives: in two bytes, -1 becomes 7F FF and
        // 1 becomes 80 01.
        if (segment.kind == SegmentKind::Signed && segment.length > 0)
            out[0] ^= 0x80;
        break;
    case SegmentKind::Text:
    case SegmentKind::Bytes:
        std::copy_n(in, segment.length, out);
        break;
    }
}

} // namespace

KeyLayout KeyLayout::forPosition()
{
    KeyLayout layout;
    layout.m_segments = {kPositionSegment};
    layout.m_length = kPositionSegment.length;
    // This flag only redirects record encoding to the position argument; encodeValue still runs a
    // position value through the segment above.
    layout.m_position = true;
    return layout;
}

KeyLayout KeyLayout::forKey(const KeyDef& key)
{
    KeyLayout layout;
    layout.m_segments.assign(key.segments.begin(), key.segments.end());
    for (const KeySegment& s : key.segments)
        layout.m_length = uint16_t(layout.m_length + s.length);
    return layout;
}

Bytes KeyLayout::encodeValue(const uint8_t* value) const
{
    Bytes out(m_length);
    uint16_t at = 0;
    for (const KeySegment& s : m_segments) {
        // Key values are packed, so the running sum of lengths locates the segment here; its
        // offset applies only to whole records.
        encodeSegment(s, value + at, out.data() + at);
        at = uint16_t(at + s.length);
    }
    return out;
}

Bytes KeyLayout::encodeRecord(std::span<const uint8_t> record, uint32_t position) const
{
    Bytes out;
    encodeRecordInto(record, position, out);
    return out;
}

void KeyLayout::encodeRecordInto(std::span<const uint8_t> record, uint32_t position, Bytes& out) const
{
    if (m_position) {
        out = encodePosition(position);
        return;
    }
    out.assign(m_length, 0);
    uint16_t at = 0;
    uint8_t field[256];
    for (const KeySegment& s : m_segments) {
        // Segments are at most 255 bytes in practice; a longer one is cut, never overrun.
        const uint16_t len = std::min<uint16_t>(s.length, sizeof field);
        for (uint16_t i = 0; i < len; ++i) {
            const size_t from = size_t(s.offset) + i;
            field[i] = from < record.size() ? record[from] : 0;
        }
        KeySegment cut = s;
        cut.length = len;
        encodeSegment(cut, field, out.data() + at);
        // Advances by the full length even after a cut, so later segments keep their place and the
        // skipped bytes stay zero.
        at = uint16_t(at + s.length);
    }
}

bool KeyLayout::PrefixRange::matches(const Bytes& encodedKey) const
{
    for (const ByteCheck& c : checks) {
        // A key too short to hold the checked byte counts as a mismatch and is never read past its
        // end.
        if (c.encodedOffset >= encodedKey.size() || encodedKey[c.encodedOffset] != c.value)
            return false;
    }
    return true;
}

bool KeyLayout::PrefixRange::contains(const Bytes& encodedKey) const
{
    if (encodedKey < low)
        return false;
    if (high && !(encodedKey < *high))
        return false;
    return matches(encodedKey);
}

// Example: for a 2-byte text segment then a 4-byte unsigned one, prefix length 4 bounds the range
// by the two text bytes and checks encoded byte 5 against value[2] and byte 4 against value[3].
// The whole value is encoded first, so `value` must hold length() bytes even for a short prefix.
KeyLayout::PrefixRange KeyLayout::prefixRange(const uint8_t* value, int prefixLength) const
{
    const uint16_t wanted = uint16_t(std::clamp<int>(prefixLength, 0, m_length));
    const Bytes encoded = encodeValue(value);
    PrefixRange range;
    uint16_t exact = 0; // encoded bytes that bound the range
    uint16_t at = 0;
    for (const KeySegment& s : m_segments) {
        if (at >= wanted)
            break;
        const uint16_t covered = uint16_t(std::min<int>(s.length, wanted - at));
        if (covered == s.length) {
            exact = uint16_t(at + s.length);
        } else if (s.kind == SegmentKind::Text || s.kind == SegmentKind::Bytes) {
            exact = uint16_t(at + covered);
        } else {
            // The first `covered` record bytes of an integer are its low-order bytes, the last ones of
            // its encoded form.
            for (uint16_t i = 0; i < covered; ++i)
                range.checks.push_back({uint16_t(at + s.length - 1 - i), value[at + i]});
        }
        at = uint16_t(at + s.length);
        if (covered < s.length)
            break;
    }

    range.low.assign(encoded.begin(), encoded.begin() + exact);
    // Zero padding gives the smallest full-length key that starts with the exact bytes.
    range.low.resize(m_length, 0);
    // The end of the range: the prefix plus one, in its last byte that is not 0xFF.
    Bytes high(encoded.begin(), encoded.begin() + exact);
    // Dropping trailing FF bytes avoids a carry: prefix 12 FF gives the exclusive end 13 00. If
    // nothing remains, because the prefix was empty or all FF, no key lies above the range and
    // `high` stays unset.
    while (!high.empty() && high.back() == 0xFF)
        high.pop_back();
    if (!high.empty()) {
        ++high.back();
        high.resize(m_length, 0);
        range.high = std::move(high);
    }
    return range;
}

// Position 258 becomes 00 00 01 02, the same bytes encodeValue gives for its little-endian form.
Bytes encodePosition(uint32_t position)
{
    return {uint8_t(position >> 24), uint8_t(position >> 16), uint8_t(position >> 8), uint8_t(position)};
}

} // namespace pdb::engine
