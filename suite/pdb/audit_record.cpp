// Audit entries as stored (the layout of file 900 in schema.cpp), and their hashes.
#include "audit_internal.h"
#include "pdb/audit.h"
#include "pdb/schema.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace pdb {

namespace {

// Offsets of the entry's fields; doc/practice-files.md lists them for people.
constexpr size_t kLength = 0, kSequence = 4, kTime = 8, kUser = 32, kOverride = 48, kWorkstation = 64,
                 kProgram = 128, kAccount = 160, kFile = 192, kNoteType = 194, kAction = 196,
                 kRecordPosition = 212, kPatient = 216, kDay = 220, kFromDay = 224, kSubject = 228,
                 kFlags = 260, kFormat = 261, kBeforeHash = 264, kAfterHash = 296, kPreviousHash = 328,
                 kEntryHash = 360, kBeforeLength = 392;
// A server entry's own fields after the common part, and where its kept version starts.
constexpr size_t kRole = 396, kClientAddress = 428, kKeyId = 476, kMac = 480;
constexpr size_t kWorkstationFixed = kAuditWorkstationFixedPart, kServerFixed = kAuditServerFixedPart;
// Text field widths.
constexpr size_t kTimeWidth = 24, kUserWidth = 16, kWorkstationWidth = 64, kProgramWidth = 32,
                 kAccountWidth = 32, kActionWidth = 16, kSubjectWidth = 32, kRoleWidth = 32,
                 kClientAddressWidth = 48;

// Any format but the server's gets the workstation length here, so decodeAuditEntry rejects
// unknown formats before it calls this; encodeAuditEntry does no such check.
size_t fixedPartOf(uint8_t format)
{
    return format == kAuditFormatServer ? kServerFixed : kWorkstationFixed;
}

// Numbers are stored low byte first whatever the machine's byte order: 0x01020304 becomes 04 03 02
// 01. The buffer must already reach at + 4, as nothing here grows it.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

void put16(std::vector<uint8_t>& b, size_t at, int16_t v)
{
    // Going through uint16_t keeps the bit pattern of a negative number: -2 is stored as FE FF,
    // and get16 turns it back into -2.
    b[at] = uint8_t(uint16_t(v));
    b[at + 1] = uint8_t(uint16_t(v) >> 8);
}

uint32_t get32(const uint8_t* b, size_t at)
{
    // Each byte is widened to uint32_t before its shift; as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) |
           (uint32_t(b[at + 3]) << 24);
}

int16_t get16(const uint8_t* b, size_t at)
{
    return int16_t(uint16_t(b[at] | (b[at + 1] << 8)));
}

// A text in a fixed field, zero-padded; a longer text is cut at the last whole UTF-8 character that fits
// with room for one zero byte, so that the field always ends in zero.
void putText(std::vector<uint8_t>& b, size_t at, size_t width, const std::string& text)
{
    // Only the text's own bytes are written, so the zero padding comes from the zero-filled buffer
    // of encodeAuditEntry; a field must not be written twice.
    size_t n = std::min(text.size(), width - 1);
    // text[n] is the first byte left out. While it is a UTF-8 continuation byte the cut lies
    // inside a character and moves back. With width 16, 14 letters and a two-byte character make
    // 16 bytes: n starts at 15, text[15] is a continuation byte, and n becomes 14. A text that
    // fits has n equal to its size and is left whole.
    while (n > 0 && n < text.size() && (uint8_t(text[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(b.data() + at, text.data(), n);
}

std::string getText(const uint8_t* b, size_t at, size_t width)
{
    // The width bounds the search for the zero byte, which a full time field does not have.
    const auto* p = reinterpret_cast<const char*>(b + at);
    return std::string(p, strnlen(p, width));
}

void putHash(std::vector<uint8_t>& b, size_t at, const AuditHash& h)
{
    std::copy(h.begin(), h.end(), b.begin() + std::ptrdiff_t(at));
}

AuditHash getHash(const uint8_t* b, size_t at)
{
    AuditHash h;
    std::copy(b + at, b + at + h.size(), h.begin());
    return h;
}

} // namespace

std::string hexOf(const AuditHash& hash)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(hash.size() * 2);
    // The high half of each byte comes first, so 0x0A gives "0a" and a hash gives 64 characters,
    // the form hashFromHex reads back.
    for (uint8_t b : hash) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// Writes entryHash as it stands in the entry. appendEntry therefore encodes with that field zero,
// hashes the bytes and patches the result in. The entry's position is not part of the bytes.
std::vector<uint8_t> encodeAuditEntry(const AuditEntry& e)
{
    const size_t fixed = fixedPartOf(e.format);
    std::vector<uint8_t> b(fixed + e.before.size(), 0);
    // The total includes the kept version; decodeAuditEntry refuses bytes whose stored length
    // differs from it.
    put32(b, kLength, uint32_t(b.size()));
    put32(b, kSequence, e.sequence);
    putText(b, kTime, kTimeWidth + 1, e.time); // the time fills its field: no zero byte after it
    putText(b, kUser, kUserWidth, e.user);
    putText(b, kOverride, kUserWidth, e.overrideUser);
    putText(b, kWorkstation, kWorkstationWidth, e.workstation);
    putText(b, kProgram, kProgramWidth, e.program);
    putText(b, kAccount, kAccountWidth, e.account);
    put16(b, kFile, e.file);
    put16(b, kNoteType, e.noteType);
    putText(b, kAction, kActionWidth, e.action);
    put32(b, kRecordPosition, e.recordPosition);
    put32(b, kPatient, e.patient);
    put32(b, kDay, e.day);
    put32(b, kFromDay, e.fromDay);
    putText(b, kSubject, kSubjectWidth, e.subject);
    b[kFlags] = e.flags;
    b[kFormat] = e.format;
    putHash(b, kBeforeHash, e.beforeHash);
    putHash(b, kAfterHash, e.afterHash);
    putHash(b, kPreviousHash, e.previousHash);
    putHash(b, kEntryHash, e.entryHash);
    put32(b, kBeforeLength, uint32_t(e.before.size()));
    if (e.format == kAuditFormatServer) {
        putText(b, kRole, kRoleWidth, e.role);
        putText(b, kClientAddress, kClientAddressWidth, e.clientAddress);
        put32(b, kKeyId, e.keyId);
        putHash(b, kMac, e.mac);
    }
    if (!e.before.empty())
        std::memcpy(b.data() + fixed, e.before.data(), e.before.size());
    return b;
}

// Checks the format and lengths before it touches the entry, so a failure leaves the entry as it
// was. It does not compare the entry's hash, which the Verifier does, and leaves position for the
// caller to set.
bool decodeAuditEntry(const uint8_t* b, std::size_t length, AuditEntry& e, std::string& error)
{
    // This comes first because the format byte and both lengths are read from the fixed part next.
    if (!b || length < kWorkstationFixed) {
        error = "shorter than an entry (" + std::to_string(length) + " bytes)";
        return false;
    }
    const uint8_t format = b[kFormat];
    if (format != kAuditFormatWorkstation && format != kAuditFormatServer) {
        error = "its format " + std::to_string(format) + " is not an entry's";
        return false;
    }
    const size_t fixed = fixedPartOf(format);
    const uint32_t whole = get32(b, kLength);
    const uint32_t beforeLength = get32(b, kBeforeLength);
    // The sum is made in 64 bits: in 32 bits a kept length of 0xFFFFFFFF would wrap round to one
    // less than the fixed part.
    if (length < fixed || whole != length || uint64_t(fixed) + beforeLength != whole) {
        error = "its lengths do not add up (" + std::to_string(length) + " bytes stored, " +
                std::to_string(whole) + " in the entry, " + std::to_string(beforeLength) + " kept)";
        return false;
    }
    e.sequence = get32(b, kSequence);
    e.time = getText(b, kTime, kTimeWidth);
    e.user = getText(b, kUser, kUserWidth);
    e.overrideUser = getText(b, kOverride, kUserWidth);
    e.workstation = getText(b, kWorkstation, kWorkstationWidth);
    e.program = getText(b, kProgram, kProgramWidth);
    e.account = getText(b, kAccount, kAccountWidth);
    e.file = get16(b, kFile);
    e.noteType = get16(b, kNoteType);
    e.action = getText(b, kAction, kActionWidth);
    e.recordPosition = get32(b, kRecordPosition);
    e.patient = get32(b, kPatient);
    e.day = get32(b, kDay);
    e.fromDay = get32(b, kFromDay);
    e.subject = getText(b, kSubject, kSubjectWidth);
    e.flags = b[kFlags];
    e.format = format;
    e.beforeHash = getHash(b, kBeforeHash);
    e.afterHash = getHash(b, kAfterHash);
    e.previousHash = getHash(b, kPreviousHash);
    e.entryHash = getHash(b, kEntryHash);
    if (format == kAuditFormatServer) {
        e.role = getText(b, kRole, kRoleWidth);
        e.clientAddress = getText(b, kClientAddress, kClientAddressWidth);
        e.keyId = get32(b, kKeyId);
        e.mac = getHash(b, kMac);
    } else {
        // A caller may reuse an entry that held a server's one; its role, address, key and MAC
        // must not show up in this one.
        e.role.clear();
        e.clientAddress.clear();
        e.keyId = 0;
        e.mac.fill(0);
    }
    e.before.assign(b + fixed, b + length);
    return true;
}

// The hash field counts as zeros, so the result is the same before the hash is written in and when
// verification recomputes it from the stored bytes.
AuditHash auditEntryHash(const std::vector<uint8_t>& encoded)
{
    // Bytes this short are hashed as they are, since the subtractions below would wrap for them.
    if (encoded.size() < kWorkstationFixed)
        return sha256(encoded.data(), encoded.size());
    static const uint8_t zeros[32] = {};
    // The MAC is computed over the entry hash, so the hash cannot cover the MAC: both fields count
    // as zeros. The 88 bytes between them (392 to 479) and all from 512 on are hashed as stored.
    if (encoded[kFormat] == kAuditFormatServer && encoded.size() >= kServerFixed)
        return sha256Parts({{encoded.data(), kEntryHash},
                            {zeros, sizeof zeros},
                            {encoded.data() + kEntryHash + 32, kMac - kEntryHash - 32},
                            {zeros, sizeof zeros},
                            {encoded.data() + kMac + 32, encoded.size() - kMac - 32}});
    return sha256Parts({{encoded.data(), kEntryHash},
                        {zeros, sizeof zeros},
                        {encoded.data() + kEntryHash + 32, encoded.size() - kEntryHash - 32}});
}

// Standard HMAC with SHA-256; checkMac passes an entry's hash as the data and compares the result
// with the stored MAC.
AuditHash hmacSha256(const std::vector<uint8_t>& key, const void* data, std::size_t length)
{
    constexpr size_t kBlock = 64;
    uint8_t block[kBlock] = {};
    // A key of exactly 64 bytes is used as it is; only a longer one is replaced by its 32-byte
    // hash, with zeros filling the rest of the block.
    if (key.size() > kBlock) {
        const AuditHash k = sha256(key.data(), key.size());
        std::copy(k.begin(), k.end(), block);
    } else if (!key.empty()) {
        std::memcpy(block, key.data(), key.size());
    }
    uint8_t inner[kBlock];
    uint8_t outer[kBlock];
    for (size_t i = 0; i < kBlock; ++i) {
        inner[i] = uint8_t(block[i] ^ 0x36);
        outer[i] = uint8_t(block[i] ^ 0x5c);
    }
    const AuditHash innerHash = sha256Parts({{inner, kBlock}, {data, length}});
    return sha256Parts({{outer, kBlock}, {innerHash.data(), innerHash.size()}});
}

} // namespace pdb
