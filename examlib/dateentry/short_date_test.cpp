// The short date format: normalising, dates as text, and the conversions and clock behind them.
#include "short_date.h"

#include "plr.h"

#include <gtest/gtest.h>

namespace {

// Keeps the process-wide format and the test clock as they were before the test.
class ShortDate : public ::testing::Test
{
protected:
    // The format and the clock belong to the process, so a test that left them changed would
    // affect the tests after it.
    void TearDown() override
    {
        SetShortDateFormat(m_saved);
        plr::setTodayForTesting(0);
    }

private:
    // Read while the fixture is constructed, before the test body can change the format. If none
    // was set yet, this call loads the system's format.
    QString m_saved = ShortDateFormat();
};

} // namespace

// A plain TEST is enough, since normalising works on its argument alone and leaves the stored
// format untouched.
TEST(NormaliseDateFormat, WidensYearMonthAndDayInThatOrder)
{
    const struct
    {
        const char* format;
        const char* expected;
    } cases[] = {
        {"M/d/yy", "mm/dd/yyyy"},
        {"dd.MM.yyyy", "dd.mm.yyyy"},
        {"MM/dd/yy", "mm/dd/yyyy"},
        {"d/M/yyyy", "dd/mm/yyyy"},
        {"yy/M/d", "yyyy/mm/dd"},
        {"yyyy-MM-dd", "yyyy-mm-dd"},
        {"d-MMM-yy", "dd-mmm-yyyy"}, // "mm" is already there inside "mmm"
        {"y/m/d", "y/mm/dd"},        // a lone "y" is not widened
        {"ddd M/yy", "ddd mm/yyyy"}, // "dd" already there
        {"yyy m d", "yyyyy mm dd"},  // "yy" found inside "yyy", no "yyyy" yet
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(NormaliseDateFormat(QString::fromLatin1(c.format)), QString::fromLatin1(c.expected));
    }
}

TEST_F(ShortDate, TextOfADateInSeveralFormats)
{
    // Day and month differ and are both below 10, so swapped parts and missing zero padding would
    // show in the text.
    const int32_t march5th2004 = QDateToExamDate(QDate(2004, 3, 5));
    // The rows with 0 and -1 show that day zero and the days before it are ordinary dates here.
    // 36526 is 1 January 2000, whose two-digit year must keep both zeros.
    const struct
    {
        const char* format;
        int32_t date;
        const char* expected;
    } cases[] = {
        {"mm/dd/yyyy", march5th2004, "03/05/2004"},
        {"dd.mm.yyyy", march5th2004, "05.03.2004"},
        {"yyyy-mm-dd", march5th2004, "2004-03-05"},
        {"m/d/yy", march5th2004, "3/5/04"},
        {"MM/DD/YYYY", march5th2004, "03/05/2004"},
        {"dd 'of' mm \"in\" yyyy", march5th2004, "05 of 03 in 2004"},
        {"mm/dd/yyyy", 0, "12/30/1899"},
        {"mm/dd/yyyy", -1, "12/29/1899"},
        {"dd/mm/yy", 36526, "01/01/00"},
        {"d/m/yyyy", QDateToExamDate(QDate(3999, 12, 31)), "31/12/3999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // Stored without normalising, so the capital letters and single-letter parts reach
        // ShortDateText as written.
        SetShortDateFormat(QString::fromLatin1(c.format));
        EXPECT_EQ(ShortDateText(c.date), QString::fromLatin1(c.expected));
    }
}

TEST_F(ShortDate, NormalisedTwoDigitYearFormatShowsFullDates)
{
    // Unnormalised, the same format would give "3/5/04".
    SetShortDateFormat(NormaliseDateFormat(QStringLiteral("M/d/yy")));
    EXPECT_EQ(ShortDateText(QDateToExamDate(QDate(2004, 3, 5))), QStringLiteral("03/05/2004"));
}

TEST_F(ShortDate, InitTakesTheSystemFormatNormalisedWithSlashSeparator)
{
    // A format without date letters, so the checks below can pass only if the initialisation
    // replaced it.
    SetShortDateFormat(QStringLiteral("x"));
    InitShortDateFormat();
    const QString format = ShortDateFormat();
    EXPECT_EQ(format, format.toLower());
    // The order of the parts depends on the machine's settings, so the test asks only that each
    // wide part is present.
    EXPECT_TRUE(format.contains(QStringLiteral("yyyy"))) << format.toStdString();
    EXPECT_TRUE(format.contains(QStringLiteral("mm"))) << format.toStdString();
    EXPECT_TRUE(format.contains(QStringLiteral("dd"))) << format.toStdString();
    EXPECT_EQ(ShortDateSeparator(), QStringLiteral("/"));
    // Day 36526 is 1 January 2000; its full year must appear whatever the order of the parts.
    EXPECT_TRUE(ShortDateText(36526).contains(QStringLiteral("2000")));
}

TEST(ExamDates, ConvertBothWaysAroundTheFirstDay)
{
    // 60 and 61 are 28 February and 1 March 1900: 1900 was no leap year, so no number is spent on
    // a 29 February. The negative rows check days before day zero.
    const struct
    {
        int32_t examDate;
        QDate date;
    } cases[] = {
        {0, QDate(1899, 12, 30)},   {1, QDate(1899, 12, 31)},      {-1, QDate(1899, 12, 29)},
        {36526, QDate(2000, 1, 1)}, {-36522, QDate(1800, 1, 1)},   {60, QDate(1900, 2, 28)},
        {61, QDate(1900, 3, 1)},    {767010, QDate(3999, 12, 31)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.examDate);
        EXPECT_EQ(ExamDateToQDate(c.examDate), c.date);
        EXPECT_EQ(QDateToExamDate(c.date), c.examDate);
    }
    // An invalid date gives the same number as the first row, so this result cannot be converted
    // back.
    EXPECT_EQ(QDateToExamDate(QDate()), 0);
}

TEST_F(ShortDate, TodayAndEpochFollowTheHostLibraryClock)
{
    plr::setTodayForTesting(PLR_DateIn(2024, 6, 12));
    EXPECT_EQ(ExamDateToQDate(TodayExamDate()), QDate(2024, 6, 12));
    EXPECT_EQ(EpochYear(), 1944);

    // The host library's number for this day equals the offset, so the difference is 0. The epoch
    // follows as 1899 - 80 = 1819.
    plr::setTodayForTesting(PLR_DateIn(1899, 12, 30));
    EXPECT_EQ(TodayExamDate(), 0);
    EXPECT_EQ(EpochYear(), 1819);
}
