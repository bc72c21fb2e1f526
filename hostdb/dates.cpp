// Date routines of the host.
#include "dates.h"

#include "plr.h"

#include <array>

namespace hostdb {
namespace {

// Index 0 unused; row 1 is a leap year.
constexpr std::array<std::array<int16_t, 13>, 2> kMonthLengths = {{
    {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
}};

// Century years are common unless 400 divides them: 1900 fails the first test and 1900 % 400 is
// 300, while 2000 passes through the last clause.
bool isLeapYear(int32_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

} // namespace

int32_t DateIn(int32_t year, int32_t month, int32_t day)
{
    return PLR_DateIn(year, month, day);
}

void DateOut(int32_t dayNumber, int32_t& year, int32_t& month, int32_t& day)
{
    PLR_DateOut(dayNumber, &year, &month, &day);
}

int32_t Today()
{
    // The library writes into this buffer; only the returned day number is kept.
    std::array<char, 32> work{};
    return PLR_SysDate(0, work.data());
}

std::string FormatDate(int32_t dayNumber)
{
    std::array<char, 32> text{};
    PLR_FormatNDate2000(dayNumber, text.data());
    return text.data();
}

int32_t WeekDay(int32_t year, int32_t month, int32_t day)
{
    return PLR_week_day(year, month, day);
}

const char* MonthName(int32_t month)
{
    return PLR_getmonth_name(month);
}

int32_t ParseDateText(const char* text)
{
    if (!text || !*text)
        return 0;
    std::array<char, 32> work{};
    int32_t day = 0;
    int32_t month = 0;
    int32_t year = 0;
    // The three parts are used only after a nonzero answer, so the zeros they start with never
    // reach PLR_DateIn.
    if (PLR_fmtDateString2000(work.data(), text, 0, &day, &month, &year) == 0)
        return 0;
    return PLR_DateIn(year, month, day);
}

int DaysInMonth(int32_t year, int32_t month)
{
    if (month < 1 || month > 12)
        return 0;
    // The month is known to be 1 to 12 here, so it indexes the 13-entry row directly.
    return kMonthLengths[isLeapYear(year) ? 1 : 0][month];
}

int32_t DateShift(int32_t dayNumber, int32_t count)
{
    if (dayNumber == 0)
        return 0;
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    PLR_DateOut(dayNumber, &year, &month, &day);
    // A positive count goes back in time and a negative one forward: 2001 with count -1 gives
    // 2002.
    const int32_t shifted = PLR_DateIn(year - count, month, day);
    // 29 February 2008 with count 1 asks for 29 February 2007, gets 0 and settles on the 28th.
    if (shifted == 0 && month == 2 && day == 29)
        return PLR_DateIn(year - count, month, 28);
    return shifted;
}

} // namespace hostdb
