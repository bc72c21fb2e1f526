// SHA-256 (FIPS 180-4) for the audit trail. The engine keeps its own so that a program on a data folder
// loads no cryptographic library at start for the few hashes a write needs.
#include "audit_internal.h"

#include "pdb/pdb_testing.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace pdb {

namespace {

// Hashes one buffer, or several parts as if they were joined end to end, into a SHA-256 digest.
// The public functions feed a Sha256 object through update and close it with finish, which pads
// the message by calling update again. Whole 64-byte blocks go to either the processor's SHA
// instructions or the portable rounds; both read this table and advance the same eight state
// words, so they must agree bit for bit. An object serves one message, since finish leaves the
// padding mixed into its state.
constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// Off only while a test compares the portable compression with the processor's.
std::atomic<bool> g_instructionsAllowed{true};

#if defined(__x86_64__)
// Whether the processor has the SHA extensions (and the SSE4.1 and SSSE3 they are used with here).
bool hasShaInstructions()
{
    // The static's initializer runs once, even with several threads, so later calls don't repeat
    // the CPUID queries.
    static const bool has = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        // Leaf 1 reports SSE4.1 in ECX bit 19 and SSSE3 in bit 9.
        if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & (1u << 19)) || !(c & (1u << 9)))
            return false;
        if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
            return false;
        // Leaf 7, subleaf 0 reports the SHA extensions in EBX bit 29.
        return (b & (1u << 29)) != 0;
    }();
    return has;
}

// The compression of `blocks` 64-byte blocks with the SHA extensions: sixteen groups of four rounds, the
// state kept as the instructions take it (A, B, E, F and C, D, G, H).
__attribute__((target("sha,sse4.1,ssse3"))) void compressWithSha(uint32_t state[8], const uint8_t* data,
                                                                 size_t blocks)
{
    // Reverses the bytes of each 32-bit lane, because message words are big-endian: bytes 00 01 02
    // 03 load as 0x03020100 and become 0x00010203.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
    for (; blocks > 0; --blocks, data += 64) {
        const __m128i abefStart = abef;
        const __m128i cdghStart = cdgh;
        // A ring of the last sixteen schedule words, four per vector; from group 4 on, w[g % 4]
        // holds the oldest four and is overwritten with the newest.
        __m128i w[4];
        for (int i = 0; i < 4; ++i)
            w[i] =
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byteSwap);
        for (int g = 0; g < 16; ++g) {
            if (g >= 4) {
                // W[t..t+3] from W[t-16..t-13], W[t-15..t-12] (sigma 0), W[t-7..t-4] and W[t-2..t-1] (sigma
                // 1).
                __m128i t = _mm_sha256msg1_epu32(w[g % 4], w[(g + 1) % 4]);
                // Adds W[t-7..t-4], which straddles two vectors: for g = 4 it takes words 9 to 11
                // from w[2] and word 12 from w[3].
                t = _mm_add_epi32(t, _mm_alignr_epi8(w[(g + 3) % 4], w[(g + 2) % 4], 4));
                w[g % 4] = _mm_sha256msg2_epu32(t, w[(g + 3) % 4]);
            }
            __m128i m =
                _mm_add_epi32(w[g % 4], _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kRound[4 * g])));
            // Each call does two rounds with the low two words of m and returns the new A, B, E,
            // F. The old A, B, E, F serve as the new C, D, G, H, so the two variables swap roles
            // here and swap back in the second call.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, m);
            // Brings the upper two words down for the next two rounds.
            m = _mm_shuffle_epi32(m, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, m);
        }
        abef = _mm_add_epi32(abef, abefStart);
        cdgh = _mm_add_epi32(cdgh, cdghStart);
    }
    // Undoes the rearrangement made on entry, so state is again in the order A to H that
    // compressPortably uses.
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    dcba = _mm_blend_epi16(feba, dchg, 0xF0);
    hgfe = _mm_alignr_epi8(dchg, feba, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), dcba);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), hgfe);
}
#endif

constexpr uint32_t rotr(uint32_t x, int n)
{
    // n must be 1 to 31, as a shift by 32 is undefined.
    return (x >> n) | (x << (32 - n));
}

class Sha256
{
public:
    // Between calls m_used stays below 64. With 40 bytes held and 30 arriving, 24 complete the
    // block, which is compressed, and the other 6 start the next one.
    void update(const uint8_t* data, size_t length)
    {
        m_total += length;
        if (m_used > 0) {
            const size_t take = std::min(length, sizeof m_block - m_used);
            std::memcpy(m_block + m_used, data, take);
            m_used += take;
            data += take;
            length -= take;
            if (m_used < sizeof m_block)
                return;
            compress(m_block, 1);
            m_used = 0;
        }
        if (length >= sizeof m_block) {
            // Whole blocks are compressed straight from the caller's buffer, without a copy
            // through m_block.
            compress(data, length / sizeof m_block);
            data += length / sizeof m_block * sizeof m_block;
            length %= sizeof m_block;
        }
        if (length > 0) {
            std::memcpy(m_block, data, length);
            m_used = length;
        }
    }

    AuditHash finish()
    {
        // Taken before the padding goes through update, which adds to m_total as well.
        const uint64_t bits = m_total * 8;
        // The padding: one bit, zeros up to 8 bytes before a block's end, then the length in bits.
        uint8_t padding[72] = {0x80};
        // With 55 bytes held no zeros are needed and the padding is 9 bytes; with 56 the length no
        // longer fits, so 63 zeros run into another block and fill all 72 bytes of the array.
        const size_t zeros = (m_used < 56 ? 56 - m_used : 120 - m_used) - 1;
        for (int i = 0; i < 8; ++i)
            padding[1 + zeros + size_t(i)] = uint8_t(bits >> (56 - 8 * i));
        update(padding, 1 + zeros + 8);
        AuditHash out{};
        for (int i = 0; i < 8; ++i) {
            // The digest holds each state word with its high byte first, whatever the processor's
            // byte order.
            for (int b = 0; b < 4; ++b)
                out[size_t(4 * i + b)] = uint8_t(m_state[i] >> (24 - 8 * b));
        }
        return out;
    }

private:
    void compress(const uint8_t* blocks, size_t count)
    {
#if defined(__x86_64__)
        // Relaxed order is enough: the flag only picks between equal results and guards no other
        // data.
        if (hasShaInstructions() && g_instructionsAllowed.load(std::memory_order_relaxed)) {
            compressWithSha(m_state, blocks, count);
            return;
        }
#endif
        for (size_t i = 0; i < count; ++i)
            compressPortably(blocks + 64 * i);
    }

    void compressPortably(const uint8_t* block)
    {
        uint32_t w[64];
        for (int i = 0; i < 16; ++i)
            w[i] = (uint32_t(block[4 * i]) << 24) | (uint32_t(block[4 * i + 1]) << 16) |
                   (uint32_t(block[4 * i + 2]) << 8) | uint32_t(block[4 * i + 3]);
        // Extends the block's 16 words to 64; the sums wrap modulo 2^32, as the algorithm
        // requires.
        for (int i = 16; i < 64; ++i) {
            const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3], e = m_state[4],
                 f = m_state[5], g = m_state[6], h = m_state[7];
        for (int i = 0; i < 64; ++i) {
            const uint32_t t1 =
                h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
            const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            // The shift runs from h down so that each value is copied before it is overwritten; e
            // needs the old d, and a comes last.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        m_state[0] += a;
        m_state[1] += b;
        m_state[2] += c;
        m_state[3] += d;
        m_state[4] += e;
        m_state[5] += f;
        m_state[6] += g;
        m_state[7] += h;
    }

    // The standard's initial hash value, advanced by each compressed block.
    uint32_t m_state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                           0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    uint8_t m_block[64] = {};
    size_t m_used = 0;
    uint64_t m_total = 0;
};

} // namespace

// Part boundaries leave no trace in the digest: "ab" and "c" hash the same as "abc".
AuditHash sha256Parts(std::initializer_list<std::pair<const void*, std::size_t>> parts)
{
    Sha256 hash;
    for (const auto& [data, length] : parts) {
        // Skipping empty parts keeps a null pointer with length zero away from memcpy.
        if (length > 0)
            hash.update(static_cast<const uint8_t*>(data), length);
    }
    return hash.finish();
}

AuditHash sha256(const void* data, std::size_t length)
{
    return sha256Parts({{data, length}});
}

// Process-wide, and in force until the next call; allowing the instructions has no effect on a
// processor that lacks them.
void allowShaInstructionsForTesting(bool allowed)
{
    g_instructionsAllowed = allowed;
}

} // namespace pdb
