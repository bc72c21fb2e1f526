// Windows-1252 conversion: the special range, round trips, unmappable characters and fixed fields.
#include "codec.h"

#include <gtest/gtest.h>

#include <array>

using namespace platform;

// Checks decoding at chosen bytes in and around the special range, then both directions together,
// then the fixed-field functions on small buffers. The buffers are filled with 'x' beforehand, so
// a byte that a write leaves untouched shows up.
TEST(Codec, DecodesTheSpecialRangeAndLatin1)
{
    struct Case
    {
        unsigned char byte;
        char16_t expected;
    };
    const Case cases[] = {
        {0x41, u'A'},   {0x80, 0x20AC}, {0x81, 0x0081}, {0x85, 0x2026}, {0x8A, 0x0160},
        {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xFF, 0x00FF}, {0x96, 0x2013},
    };
    for (const auto& c : cases) {
        const QString s = fromCp1252(QByteArray(1, static_cast<char>(c.byte)));
        ASSERT_EQ(s.size(), 1);
        EXPECT_EQ(s.at(0).unicode(), c.expected) << "byte " << int(c.byte);
    }
}

TEST(Codec, EveryByteRoundTrips)
{
    QByteArray all;
    for (int b = 1; b < 256; ++b)
        all.append(static_cast<char>(b));
    // Holds only while no two bytes decode to the same character; the five undefined bytes come
    // back because they map to themselves.
    EXPECT_EQ(toCp1252(fromCp1252(all)), all);
}

TEST(Codec, UnmappableCharactersBecomeQuestionMarks)
{
    // The expected literal is split because 'c' is a hex digit and would otherwise be read as part
    // of the \x80 escape.
    EXPECT_EQ(toCp1252(QStringLiteral(u"a\u4E2Db\u20ACc")), QByteArray("a?b\x80"
                                                                       "c"));
}

TEST(Codec, FieldsAreCutToWidthMinusOneAndZeroFilled)
{
    std::array<char, 6> field;
    field.fill('x');
    writeCp1252Field(field.data(), field.size(), QStringLiteral("abcdefgh"));
    // The explicit length of 6 brings the zero bytes into the comparison.
    EXPECT_EQ(QByteArray(field.data(), 6), QByteArray("abcde\0", 6));

    field.fill('x');
    writeCp1252Field(field.data(), field.size(), QStringLiteral("ab"));
    EXPECT_EQ(QByteArray(field.data(), 6), QByteArray("ab\0\0\0\0", 6));

    field.fill('x');
    writeCp1252Field(field.data(), 0, QStringLiteral("ab"));
    EXPECT_EQ(field[0], 'x');
}

TEST(Codec, FieldReadStopsAtZeroOrWidth)
{
    EXPECT_EQ(fromCp1252Field("abc\0def", 7), QStringLiteral("abc"));
    // No zero within the first four bytes, so the width ends the text.
    EXPECT_EQ(fromCp1252Field("abcdef", 4), QStringLiteral("abcd"));
    EXPECT_EQ(fromCp1252Field("\xe9t\xe9", 3), QStringLiteral(u"\u00E9t\u00E9"));
}
