// Windows-1252 conversion with the code page's own table for 0x80-0x9F.
#include "codec.h"

#include <array>
#include <cstring>
#include <unordered_map>

namespace platform {
namespace {

// 0x80-0x9F; undefined positions map to the control character of the same value.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Converts between Windows-1252 bytes and UTF-16 text, one byte to one code unit in both
// directions. Only 0x80-0x9F needs kHigh; encoding searches the same table inverted, which is
// built once on first use. Reading a field finds its length and then decodes, while writing
// encodes first and then cuts and pads.
const std::unordered_map<char16_t, unsigned char>& reverseHigh()
{
    static const auto table = [] {
        std::unordered_map<char16_t, unsigned char> t;
        for (std::size_t i = 0; i < kHigh.size(); ++i)
            t.emplace(kHigh[i], static_cast<unsigned char>(0x80 + i));
        return t;
    }();
    return table;
}

} // namespace

QString fromCp1252(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        // Where char is signed, 0x85 would arrive negative and miss the range test; as unsigned it
        // gives index 5, hence 0x2026.
        const auto b = static_cast<unsigned char>(c);
        out.append(QChar(b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char16_t(b)));
    }
    return out;
}

QString fromCp1252Field(const char* field, std::size_t width)
{
    const void* end = std::memchr(field, 0, width);
    const std::size_t length = end ? static_cast<const char*>(end) - field : width;
    return fromCp1252(QByteArray(field, static_cast<qsizetype>(length)));
}

QByteArray toCp1252(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    // Goes by UTF-16 unit, so a character stored as a surrogate pair becomes two question marks.
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.append(static_cast<char>(u));
        } else if (auto it = reverseHigh().find(u); it != reverseHigh().end()) {
            out.append(static_cast<char>(it->second));
        } else {
            out.append('?');
        }
    }
    return out;
}

void writeCp1252Field(char* field, std::size_t width, const QString& text)
{
    if (width == 0)
        return;
    const QByteArray bytes = toCp1252(text);
    // The subtraction relies on the return for width 0, or it would wrap around. With width 6,
    // "abcdefgh" gives n = 5 and one zero byte, "ab" gives n = 2 and four.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(bytes.size()), width - 1);
    std::memcpy(field, bytes.constData(), n);
    std::memset(field + n, 0, width - n);
}

} // namespace platform
