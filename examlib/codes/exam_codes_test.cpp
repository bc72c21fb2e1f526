// Tests of the exam record: code converters, clearing, applying the gathering's counts, text fields.
#include "exam_codes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace {

// Checks the converters and the record's byte layout against values written out by hand, so that a
// change to stored codes or field offsets shows up here. The layout tests fill a record with a
// recognisable byte, run one operation and then look at raw bytes through this helper. That way
// they catch both a field that was missed and a write that landed outside its field. The text
// tests do the same for the cutting, zero filling and bounded reading of fixed fields.
const unsigned char* bytesOf(const ExamRecord& record)
{
    return reinterpret_cast<const unsigned char*>(&record);
}

TEST(ExamRecordCodes, LevelCodes)
{
    struct Case
    {
        int item;
        char code;
    };
    const Case encode[] = {{1, 'G'}, {2, 'F'}, {3, 'P'}, {0, ' '}, {-1, ' '}, {4, ' '}, {255, ' '}};
    for (const Case& c : encode)
        EXPECT_EQ(EncodeLevel(c.item), c.code) << "item " << c.item;

    // The same struct serves the other direction, with `item` as the expected result. Decoding is
    // case-sensitive, so 'g' gives 0, and so does the zero byte of a field that was never set.
    const Case decode[] = {{1, 'G'}, {2, 'F'}, {3, 'P'}, {0, ' '}, {0, 'g'}, {0, '\0'}, {0, 'X'}};
    for (const Case& c : decode)
        EXPECT_EQ(DecodeLevel(c.code), c.item) << "code '" << c.code << "'";
}

TEST(ExamRecordCodes, TreatabilityCodes)
{
    struct EncodeCase
    {
        int item;
        const char* code;
    };
    const EncodeCase encode[] = {{0, "NP"}, {1, "TD"}, {2, "TP"}, {3, "NT"}, {-1, "NP"}, {4, "NP"}};
    for (const EncodeCase& c : encode)
        EXPECT_STREQ(EncodeTreatability(c.item), c.code) << "item " << c.item;

    struct DecodeCase
    {
        std::string_view code;
        int item;
    };
    // The comparison covers the whole text: a prefix ("T"), a longer text ("TDX") and a leading
    // blank each fall to item 0.
    const DecodeCase decode[] = {{"NP", 0}, {"TD", 1},  {"TP", 2}, {"NT", 3}, {"td", 0},
                                 {"T", 0},  {"TDX", 0}, {"", 0},   {" TD", 0}};
    for (const DecodeCase& c : decode)
        EXPECT_EQ(DecodeTreatability(c.code), c.item) << "code \"" << c.code << "\"";
}

TEST(ExamRecordCodes, TreatabilityRoundTripThroughField)
{
    // Nothing selected (-1) is stored as "NP" and shows back as item 0, "Not Present".
    StoredExam exam{};
    for (int item : {-1, 0, 1, 2, 3}) {
        setText(exam.tmdDiagnosis, EncodeTreatability(item));
        EXPECT_EQ(DecodeTreatability(textOf(exam.tmdDiagnosis)), item < 0 ? 0 : item);
    }
}

TEST(ExamRecordCodes, PainCodes)
{
    struct Case
    {
        int item;
        char severity;
        char duration;
    };
    const Case encode[] = {{0, ' ', ' '}, {1, 'L', 'A'}, {2, 'L', 'C'}, {3, 'H', 'A'},
                           {4, 'H', 'C'}, {5, ' ', ' '}, {-1, ' ', ' '}};
    for (const Case& c : encode) {
        const PainCode code = EncodePain(c.item);
        EXPECT_EQ(code.severity, c.severity) << "item " << c.item;
        EXPECT_EQ(code.duration, c.duration) << "item " << c.item;
    }

    // The last entries show that both letters must be valid and in their own place: 'A', 'L' holds
    // two known letters in the wrong order and still decodes to 0.
    const Case decode[] = {{1, 'L', 'A'}, {2, 'L', 'C'}, {3, 'H', 'A'}, {4, 'H', 'C'}, {0, ' ', ' '},
                           {0, 'L', 'X'}, {0, 'L', ' '}, {0, 'M', 'A'}, {0, 'l', 'a'}, {0, 'A', 'L'}};
    for (const Case& c : decode)
        EXPECT_EQ(DecodePain({c.severity, c.duration}), c.item) << c.severity << c.duration;
}

TEST(ExamRecord, ClearPutsTheNoneCodesAndZeroesEverythingElse)
{
    ExamRecord record;
    // Without this fill, bytes that happened to be zero already would hide a gap in the clearing.
    std::memset(&record, 0x5A, sizeof record);
    ClearExamRecord(record);

    // The expected image is built from literal offsets and not through the encoders or field
    // names, so a moved field fails the comparison even if the code still compiles.
    std::array<unsigned char, sizeof(ExamRecord)> expected{};
    for (int i = 0; i < 12; ++i) {
        // Twelve pain codes of two bytes each: the last one, i = 11, takes bytes 456 and 457.
        expected[434 + 2 * i] = ' ';
        expected[435 + 2 * i] = ' ';
    }
    for (int offset : {490, 514, 894}) {
        expected[offset] = 'N';
        expected[offset + 1] = 'P';
    }
    // Four level codes lie side by side from 538; the other four belong to the oral pathology
    // rows, 4 bytes apart.
    for (int offset : {538, 539, 540, 541, 900, 904, 908, 912})
        expected[offset] = ' ';

    for (std::size_t i = 0; i < sizeof record; ++i)
        ASSERT_EQ(bytesOf(record)[i], expected[i]) << "offset " << i;

    // A cleared record decodes to "none" everywhere.
    for (const PainCode& code : record.exam.pain)
        EXPECT_EQ(DecodePain(code), 0);
    EXPECT_EQ(DecodeTreatability(textOf(record.exam.softTissueAber)), 0);
    EXPECT_EQ(DecodeLevel(record.exam.oralPath[3].morbidity), 0);
    EXPECT_EQ(record.exam.classification, 0);
}

TEST(ExamRecord, ApplyRestorativeSummaryCopiesEveryCountToItsPlace)
{
    RestorativeSummary summary{};
    // Each count gets its own value, 100 to 129, so two swapped counts cannot pass unnoticed.
    for (int i = 0; i < 30; ++i)
        summary.counts[i] = static_cast<int16_t>(100 + i);

    ExamRecord record;
    std::memset(&record, 0x11, sizeof record);
    ExamRecord before = record;
    ApplyRestorativeSummary(record.exam, summary);

    // Copies the bytes out because some offsets, such as 383, are odd and unsuited to direct
    // int16_t access.
    auto int16At = [&](int offset) {
        int16_t v;
        std::memcpy(&v, bytesOf(record) + offset, 2);
        return v;
    };
    // These offsets count from the start of the record, where the stored exam begins at 290: its
    // +26 is 316 and its +93 is 383.
    EXPECT_EQ(int16At(316), 100);
    EXPECT_EQ(int16At(318), 101);
    EXPECT_EQ(int16At(320), 102);
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(int16At(383 + 2 * i), 103 + i) << "count at offset " << 383 + 2 * i;
    EXPECT_EQ(int16At(916), 128);
    EXPECT_EQ(int16At(918), 129);

    // Every other byte is as it was.
    auto written = [](int offset) {
        // The ranges are half open: 25 counts of 2 bytes from 383 end before 433.
        return (offset >= 316 && offset < 322) || (offset >= 383 && offset < 433) ||
               (offset >= 916 && offset < 920);
    };
    for (int i = 0; i < static_cast<int>(sizeof record); ++i) {
        if (!written(i)) {
            ASSERT_EQ(bytesOf(record)[i], bytesOf(before)[i]) << "offset " << i;
        }
    }
}

TEST(ExamRecord, IntegersAreLittleEndianAtTheirOffsets)
{
    ExamRecord record{};
    record.exam.patientId = 0x01020304;
    // As 32 bits, -2 is FE FF FF FF, so the lowest byte comes first at 359 and the sign fills up
    // to 362.
    record.exam.perio.perioDate = -2;
    record.score.status = kScoreOutdated;
    record.filedDate = 45000;
    const unsigned char* b = bytesOf(record);
    EXPECT_EQ(b[292], 0x04);
    EXPECT_EQ(b[295], 0x01);
    EXPECT_EQ(b[359], 0xFE);
    EXPECT_EQ(b[362], 0xFF);
    EXPECT_EQ(b[1036], 2);
    // 45000 is 0xAFC8: byte 200 first, then 175, and 175 * 256 + 200 gives 45000.
    EXPECT_EQ(b[9588] | (b[9589] << 8), 45000);
}

TEST(ExamRecordText, WritesAreCutToWidthLessOneAndZeroFilled)
{
    struct Case
    {
        std::string text;
        std::string stored;
    };
    const Case cases[] = {{"", ""},
                          {"ab", "ab"},
                          {std::string(20, 'x'), std::string(20, 'x')},
                          {std::string(21, 'y'), std::string(20, 'y')},
                          {std::string(100, 'z'), std::string(20, 'z')}};
    for (const Case& c : cases) {
        HabitEntry entry;
        // The non-zero fill makes the check of the tail meaningful and lets `spare` show an
        // overrun.
        std::memset(&entry, 0x7F, sizeof entry);
        setText(entry.note, c.text);
        EXPECT_EQ(textOf(entry.note), c.stored);
        for (std::size_t i = c.stored.size(); i < sizeof entry.note; ++i)
            EXPECT_EQ(entry.note[i], 0) << "byte " << i << " of \"" << c.text << "\"";
        EXPECT_EQ(entry.spare, 0x7F) << "the byte after the field is untouched";
    }
    // An empty view has no data pointer at all; the field is still cleared.
    HabitEntry entry;
    std::memset(&entry, 0x7F, sizeof entry);
    setText(entry.note, std::string_view{});
    EXPECT_EQ(textOf(entry.note), "");
}

TEST(ExamRecordText, UiTextIsStoredAsWindows1252AndCut)
{
    PatientHeader header{};
    // In Windows-1252 each é is one byte, so 150 of them are cut to 100 bytes, not to a number of
    // characters times two.
    setUiText(header.medicalAlert, QString(150, QChar(u'é')));
    const std::string_view stored = textOf(header.medicalAlert);
    ASSERT_EQ(stored.size(), 100u);
    EXPECT_EQ(static_cast<unsigned char>(stored[0]), 0xE9);
    EXPECT_EQ(header.providerId[0], 0);

    setUiText(header.firstName, QStringLiteral("Zoë"));
    EXPECT_EQ(textOf(header.firstName), "Zo\xEB");
}

TEST(ExamRecordText, ReadingAFieldWithoutTerminatorStaysInsideIt)
{
    StoredExam exam{};
    // No zero byte ends this field, so textOf has to stop at its width of 21.
    std::memset(exam.softTissueAberLoc, 'q', sizeof exam.softTissueAberLoc);
    std::memset(exam.skeletalAber, 'r', sizeof exam.skeletalAber);
    EXPECT_EQ(textOf(exam.softTissueAberLoc), std::string(21, 'q'));
    // Copies three letters without the literal's closing zero; the text read back is not "TD" and
    // decodes to 0.
    std::memcpy(exam.tmdDiagnosis, "TDX", 3);
    EXPECT_EQ(DecodeTreatability(textOf(exam.tmdDiagnosis)), 0);
}

} // namespace
