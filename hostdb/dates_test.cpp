// The host's date routines: month lengths, whole-year shifts and date texts.
#include "dates.h"

#include "plr.h"

#include <gtest/gtest.h>

using namespace hostdb;

TEST(HostDates, DaysInMonth)
{
    struct Case
    {
        int32_t year, month;
        int expected;
    };
    // 1900 and 2100 are centuries that 400 does not divide, 2000 is one that it does, and months 0
    // and 13 lie just outside the valid range.
    const Case cases[] = {{1900, 2, 28}, {2000, 2, 29}, {2004, 2, 29},  {2003, 2, 28}, {2100, 2, 28},
                          {2024, 1, 31}, {2024, 4, 30}, {2024, 12, 31}, {2024, 0, 0},  {2024, 13, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(DaysInMonth(c.year, c.month), c.expected) << c.year << "-" << c.month;
}

TEST(HostDates, DateShiftKeepsMonthAndDay)
{
    struct Case
    {
        int32_t y, m, d, count;
        int32_t ey, em, ed;
    };
    const Case cases[] = {
        {2008, 2, 29, 1, 2007, 2, 28}, // 29 February moves to 28 February
        {2008, 3, 15, 1, 2007, 3, 15},
        {2008, 2, 29, 4, 2004, 2, 29}, // leap year to leap year keeps the 29th
        {2024, 12, 31, 3, 2021, 12, 31},
        {2001, 1, 1, -1, 2002, 1, 1},
    };
    for (const auto& c : cases) {
        const int32_t shifted = DateShift(PLR_DateIn(c.y, c.m, c.d), c.count);
        // Both sides go through PLR_DateIn, so the cases stay readable as dates and hold no raw
        // day numbers.
        EXPECT_EQ(shifted, PLR_DateIn(c.ey, c.em, c.ed))
            << c.y << "-" << c.m << "-" << c.d << " by " << c.count;
        // If both dates came out as 0, the comparison above would pass without proving anything.
        EXPECT_NE(shifted, 0);
    }
    EXPECT_EQ(DateShift(0, 1), 0);
}

TEST(HostDates, ParseDateText)
{
    EXPECT_EQ(ParseDateText(""), 0);
    EXPECT_EQ(ParseDateText(nullptr), 0);
    EXPECT_EQ(ParseDateText("not a date"), 0);
    // The text is well formed, but February 2020 ends on the 29th.
    EXPECT_EQ(ParseDateText("02/30/2020"), 0);
    EXPECT_EQ(ParseDateText("03/15/2008"), PLR_DateIn(2008, 3, 15));
    // A literal day number ties the result to a fixed value that does not depend on PLR_DateIn.
    EXPECT_EQ(ParseDateText("12/30/1899"), 72988);
}

TEST(HostDates, ForwardsToTheHostLibrary)
{
    // Setting the day keeps the check independent of the clock.
    plr::setTodayForTesting(PLR_DateIn(2026, 12, 15));
    EXPECT_EQ(Today(), PLR_DateIn(2026, 12, 15));
    plr::setTodayForTesting(0);
    EXPECT_EQ(FormatDate(PLR_DateIn(2026, 1, 5)), "01/05/2026");
    EXPECT_EQ(FormatDate(0), "");
    int32_t y = 0, m = 0, d = 0;
    DateOut(72988, y, m, d);
    // Packing the parts as 1899 * 10000 + 12 * 100 + 30 checks all three in one comparison.
    EXPECT_EQ(y * 10000 + m * 100 + d, 18991230);
    EXPECT_EQ(WeekDay(2000, 1, 1), 7);
    EXPECT_STREQ(MonthName(2), "February");
}
