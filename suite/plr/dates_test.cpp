// The host library's date routines, checked against std::chrono's civil calendar.
#include "plr.h"

#include <QDate>
#include <QString>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <string>

namespace {

using namespace std::chrono;

// sys_days counts Gregorian days even for years before that calendar was in use, so subtracting
// this point from a later real date gives the days passed since day 1.
constexpr sys_days kDayOne = sys_days{year{1700} / March / 1};

// The day number of a date by an independent route: chrono's day count from 1 March 1700.
int32_t expectedDayNumber(int y, unsigned m, unsigned d)
{
    // The difference is 0 for 1 March 1700 itself, so 1 is added; that leaves 0 free to mean no
    // date. The date must exist: chrono turns a day past the month's end into a day of the next
    // month instead of refusing it.
    return static_cast<int32_t>((sys_days{year{y} / month{m} / day{d}} - kDayOne).count()) + 1;
}

int32_t topDayNumber()
{
    // Comes to 3031453, the last number PLR_DateOut still splits and PLR_FormatNDate2000 still
    // writes.
    return expectedDayNumber(9999, 12, 31);
}

std::string dateText(int y, int m, int d)
{
    return QString::asprintf("%02d/%02d/%04d", m, d, y).toStdString();
}

// Clears the clock seam on every path out of a test.
class FixedToday
{
public:
    // dayNumber must not be 0, since today() takes 0 as no override and asks the clock.
    explicit FixedToday(int32_t dayNumber) { plr::setTodayForTesting(dayNumber); }
    ~FixedToday() { plr::setTodayForTesting(0); }
    FixedToday(const FixedToday&) = delete;
    FixedToday& operator=(const FixedToday&) = delete;
};

TEST(Dates, IndependentCountAgreesWithTheAnchors)
{
    EXPECT_EQ(expectedDayNumber(1700, 3, 1), 1);
    EXPECT_EQ(expectedDayNumber(1899, 12, 30), 72988);
}

TEST(Dates, KnownDatesMapToTheirDayNumbers)
{
    struct Case
    {
        int y, m, d;
    };
    // Many of these flank the end of a February, where the clamps in dateFromCycleStart matter. 29
    // February 1704 is day 1461: after the century is taken off, 1460 days remain, 1460 / 365 is
    // 4, and only the cap at 3 leaves 365 days, which the month loop turns into 29 February. 29
    // February 2000 needs the same cap on centuries, as 146096 / 36524 is 4.
    const Case cases[] = {
        {1700, 3, 1},   {1700, 12, 31}, {1701, 2, 28}, {1701, 3, 1},   {1704, 2, 29},
        {1704, 3, 1},   {1800, 2, 28},  {1800, 3, 1},  {1900, 2, 28},  {1900, 3, 1},
        {1899, 12, 30}, {1999, 12, 31}, {2000, 1, 1},  {2000, 2, 29},  {2000, 3, 1},
        {2024, 2, 29},  {2100, 2, 28},  {2100, 3, 1},  {9999, 12, 31},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(dateText(c.y, c.m, c.d));
        const int32_t expected = expectedDayNumber(c.y, c.m, c.d);
        EXPECT_EQ(PLR_DateIn(c.y, c.m, c.d), expected);

        int32_t y = -1, m = -1, d = -1;
        PLR_DateOut(expected, &y, &m, &d);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(m, c.m);
        EXPECT_EQ(d, c.d);
    }
    EXPECT_EQ(PLR_DateIn(1700, 3, 1), 1);
    EXPECT_EQ(PLR_DateIn(1899, 12, 30), 72988);
}

TEST(Dates, EveryDayNumberSplitsAsTheCalendarSays)
{
    const int32_t top = topDayNumber();
    for (int32_t n = 1; n <= top; ++n) {
        const year_month_day expected{kDayOne + days{n - 1}};
        int32_t y = 0, m = 0, d = 0;
        PLR_DateOut(n, &y, &m, &d);
        // One plain comparison per day and a stop at the first mismatch: a wrong leap rule could
        // otherwise report a failure for millions of days.
        if (y != int(expected.year()) || m != int(unsigned(expected.month())) ||
            d != int(unsigned(expected.day())) || PLR_DateIn(y, m, d) != n) {
            ADD_FAILURE() << "day " << n << " split as " << y << "-" << m << "-" << d;
            break;
        }
    }
}

TEST(Dates, DatesThatDoNotExistOrLieOutsideTheRangeHaveNoDayNumber)
{
    struct Case
    {
        int y, m, d;
    };
    // Three kinds of refusal: days missing from their month, months or days out of bounds, and
    // dates outside 1 March 1700 to 31 December 9999. 28 February 1700 is a real date but the day
    // before day 1, so PLR_DateIn turns it down by its lower limit. Months 0 and -1 must be
    // refused before monthLength uses month - 1 as an index.
    const Case cases[] = {
        {1701, 2, 29}, {1700, 2, 29},  {1800, 2, 29},  {1900, 2, 29}, {2023, 2, 29},
        {2000, 2, 30}, {2000, 13, 1},  {2000, 0, 1},   {2000, 1, 0},  {2000, 4, 31},
        {2000, 6, 31}, {2000, 1, 32},  {2000, -1, 10}, {2000, 5, -3}, {1700, 2, 28},
        {1700, 1, 1},  {1699, 12, 31}, {0, 3, 1},      {10000, 1, 1}, {-2000, 3, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PLR_DateIn(c.y, c.m, c.d), 0) << c.y << "-" << c.m << "-" << c.d;
}

TEST(Dates, DayNumbersOutsideTheRangeSplitIntoZeros)
{
    // The extremes need the range test to come before any arithmetic: INT32_MIN - 1, or INT32_MAX
    // - 1 + 36524, would overflow.
    for (const int32_t n : {0, -1, -72988, topDayNumber() + 1, INT32_MAX, INT32_MIN}) {
        int32_t y = 7, m = 7, d = 7;
        PLR_DateOut(n, &y, &m, &d);
        EXPECT_EQ(y, 0) << n;
        EXPECT_EQ(m, 0) << n;
        EXPECT_EQ(d, 0) << n;
    }
    // Null outputs are skipped.
    int32_t m = 0;
    PLR_DateOut(expectedDayNumber(2000, 2, 29), nullptr, &m, nullptr);
    EXPECT_EQ(m, 2);
}

TEST(Dates, FormatsDayNumbersAsMonthDayYear)
{
    struct Case
    {
        int32_t dayNumber;
        const char* text;
    };
    const Case cases[] = {
        {1, "03/01/1700"},
        {72988, "12/30/1899"},
        {expectedDayNumber(2000, 2, 29), "02/29/2000"},
        {expectedDayNumber(2024, 11, 5), "11/05/2024"},
        {topDayNumber(), "12/31/9999"},
        {0, ""},
        {-1, ""},
        {topDayNumber() + 1, ""},
    };
    for (const auto& c : cases) {
        char buffer[11];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(PLR_FormatNDate2000(c.dayNumber, buffer), buffer);
        EXPECT_STREQ(buffer, c.text) << c.dayNumber;
    }
    EXPECT_EQ(PLR_FormatNDate2000(1, nullptr), nullptr);
}

TEST(Dates, WeekDaysCountFromSunday)
{
    // Known anchors first, then chrono's week day for a spread of dates, some before day 1.
    EXPECT_EQ(PLR_week_day(1700, 3, 1), 2);   // Monday
    EXPECT_EQ(PLR_week_day(2000, 1, 1), 7);   // Saturday
    EXPECT_EQ(PLR_week_day(1899, 12, 30), 7); // Saturday

    struct Case
    {
        int y, m, d;
    };
    // PLR_week_day moves years up to 1700 forward by 2000, which is five whole cycles, so leap
    // years stay leap years: 29 February 1600 is looked up as 29 February 3600, which exists as
    // well.
    const Case cases[] = {
        {1, 1, 1},    {1582, 10, 15}, {1600, 2, 29}, {1700, 1, 1},   {1700, 2, 28}, {1776, 7, 4},
        {1900, 1, 1}, {1969, 7, 20},  {2000, 2, 29}, {2024, 12, 25}, {2100, 3, 1},  {9999, 12, 31},
    };
    for (const auto& c : cases) {
        const weekday expected{sys_days{year{c.y} / month(c.m) / day(c.d)}};
        // c_encoding() runs from 0 for Sunday to 6 for Saturday, the suite's numbers from 1 to 7.
        EXPECT_EQ(PLR_week_day(c.y, c.m, c.d), int32_t(expected.c_encoding()) + 1) << dateText(c.y, c.m, c.d);
    }

    // Seven consecutive days give each week day once, in order.
    const int32_t start = PLR_week_day(2024, 3, 3);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(PLR_week_day(2024, 3, 3 + i), (start - 1 + i) % 7 + 1);

    for (const Case c : {Case{2023, 2, 29}, Case{2000, 13, 1}, Case{2000, 4, 31}, Case{0, 1, 1},
                         Case{10000, 1, 1}, Case{2000, 1, 0}})
        EXPECT_EQ(PLR_week_day(c.y, c.m, c.d), 0) << c.y << "-" << c.m << "-" << c.d;
}

TEST(Dates, MonthNamesShareOneBuffer)
{
    const std::array<const char*, 12> names = {"January",   "February", "March",    "April",
                                               "May",       "June",     "July",     "August",
                                               "September", "October",  "November", "December"};
    for (int m = 1; m <= 12; ++m)
        EXPECT_STREQ(PLR_getmonth_name(m), names[m - 1]);

    const char* first = PLR_getmonth_name(9);
    // Has to be compared before the next call, which overwrites the text behind first.
    EXPECT_STREQ(first, "September");
    const char* second = PLR_getmonth_name(5);
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "May");

    for (const int m : {0, 13, -1, 100})
        EXPECT_STREQ(PLR_getmonth_name(m), "") << m;
    // An invalid month empties the shared buffer and returns it, not a null pointer or a separate
    // literal.
    EXPECT_EQ(PLR_getmonth_name(0), first);
}

TEST(Dates, SysDateAnswersTheSeamOrTheLocalClock)
{
    {
        const int32_t leapDay = expectedDayNumber(2024, 2, 29);
        FixedToday fixed(leapDay);
        EXPECT_EQ(PLR_SysDate(0, nullptr), leapDay);

        char buffer[11];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(PLR_SysDate(2, buffer), leapDay);
        EXPECT_STREQ(buffer, "02/29/2024");
        EXPECT_EQ(PLR_SysDate(2, nullptr), leapDay);

        // Mode 0 leaves the buffer alone.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(PLR_SysDate(0, buffer), leapDay);
        EXPECT_EQ(buffer[0], 'x');
    }

    // Without the seam: the local date (either side of midnight, should the test straddle it).
    const QDate before = QDate::currentDate();
    char buffer[11];
    const int32_t got = PLR_SysDate(2, buffer);
    const QDate after = QDate::currentDate();
    const int32_t atBefore = expectedDayNumber(before.year(), before.month(), before.day());
    const int32_t atAfter = expectedDayNumber(after.year(), after.month(), after.day());
    EXPECT_TRUE(got == atBefore || got == atAfter) << got;
    // Picks the date that matched, so the text is compared with the same day as the number even
    // when midnight passed between the two readings. PLR_SysDate reads the clock once and formats
    // that very number.
    const QDate shown = got == atBefore ? before : after;
    EXPECT_EQ(std::string(buffer), shown.toString(QStringLiteral("MM/dd/yyyy")).toStdString());
}

TEST(Dates, ParsesTheAcceptedDateForms)
{
    struct Case
    {
        const char* text;
        int y, m, d;
    };
    // Two-digit years split at 50: 49 becomes 2049 and 50 becomes 1950. They are accepted only
    // with '/', so the '-' and '.' cases carry four digits.
    const Case cases[] = {
        {"3/5/2024", 2024, 3, 5},        {"03/05/2024", 2024, 3, 5},     {"12/31/9999", 9999, 12, 31},
        {"3/1/1700", 1700, 3, 1},        {"2/29/2000", 2000, 2, 29},     {"1/2/00", 2000, 1, 2},
        {"1/2/49", 2049, 1, 2},          {"1/2/50", 1950, 1, 2},         {"1/2/99", 1999, 1, 2},
        {"2/29/04", 2004, 2, 29},        {"7-4-1776", 1776, 7, 4},       {"07-04-1776", 1776, 7, 4},
        {"12.25.2023", 2023, 12, 25},    {"1999-12-31", 1999, 12, 31},   {"2000-02-29", 2000, 2, 29},
        {"  4/15/2021\t ", 2021, 4, 15}, {"\t2021-04-15 ", 2021, 4, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        char work[11];
        std::memset(work, 'x', sizeof work);
        int32_t d = -1, m = -1, y = -1;
        EXPECT_EQ(PLR_fmtDateString2000(work, c.text, 0, &d, &m, &y), expectedDayNumber(c.y, c.m, c.d));
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(m, c.m);
        EXPECT_EQ(d, c.d);
        EXPECT_EQ(std::string(work), dateText(c.y, c.m, c.d));
    }
}

TEST(Dates, RejectsTextThatIsNoDate)
{
    // Some fail while being read and some only in PLR_DateIn. "3/5/202" gets past readNumber,
    // which takes two to four year digits, and falls at the final check for exactly four;
    // "24-03-05" reads as month 24 with a two-digit year, which '-' does not allow; "2/28/1700"
    // reads well but lies before day 1.
    const char* const texts[] = {
        "",           "   ",       "today",      "3/5",           "3/5/",        "/5/2024",
        "3//2024",    "3/5/2024x", "3/5/2024 1", "x3/5/2024",     "3 /5/2024",   "3/ 5/2024",
        "3/5-2024",   "3-5/2024",  "3/5/202",    "3/5/2",         "3/5/20245",   "123/5/2024",
        "3/123/2024", "+3/5/2024", "3/-5/2024",  "2/29/2023",     "2/29/1900",   "4/31/2024",
        "13/1/2024",  "0/1/2024",  "1/0/2024",   "2/28/1700",     "12/31/1699",  "2024-3-5",
        "2024/03/05", "24-03-05",  "2024-13-01", "2024-02-30",    "10000-01-01", "2024-03-05-",
        "3-5-24",     "3.5.24",    "3.5/2024",   "March 5, 2024", "3/5/2O24",
    };
    for (const char* text : texts) {
        char work[11] = "untouched";
        int32_t d = -1, m = -1, y = -1;
        EXPECT_EQ(PLR_fmtDateString2000(work, text, 0, &d, &m, &y), 0) << '"' << text << '"';
        // "2/29/2023" has three readable parts, yet all outputs must be 0: the parsed fields are
        // dropped once PLR_DateIn gives 0.
        EXPECT_EQ(d, 0) << text;
        EXPECT_EQ(m, 0) << text;
        EXPECT_EQ(y, 0) << text;
        EXPECT_STREQ(work, "untouched") << text;
    }
}

TEST(Dates, ParsingToleratesNullPointers)
{
    int32_t d = -1, m = -1, y = -1;
    EXPECT_EQ(PLR_fmtDateString2000(nullptr, nullptr, 0, &d, &m, &y), 0);
    EXPECT_EQ(d, 0);
    EXPECT_EQ(PLR_fmtDateString2000(nullptr, nullptr, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(PLR_fmtDateString2000(nullptr, "6/7/2008", 0, nullptr, nullptr, nullptr),
              expectedDayNumber(2008, 6, 7));
    EXPECT_EQ(PLR_fmtDateString2000(nullptr, "6/7/2008", 0, nullptr, &m, nullptr),
              expectedDayNumber(2008, 6, 7));
    EXPECT_EQ(m, 6);

    // The text may be normalised in place.
    char text[16] = " 6/7/08";
    // Works because the fields are held in a local date before work is written. The text grows
    // from 7 to 10 characters, so the buffer must hold 11 bytes whatever the length of the input.
    EXPECT_NE(PLR_fmtDateString2000(text, text, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_STREQ(text, "06/07/2008");
}

} // namespace
