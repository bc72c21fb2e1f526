// The suite's date routines: day numbers from 1 March 1700, formatting, week days and date parsing.
#include "plr.h"

#include <QDate>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string_view>

namespace {

// Day numbers are counted in March-based years (1 March to the end of February), so the leap day
// is the last day of its year and month starts need no leap correction. The count runs from
// 1 March 1600, the start of a 400-year cycle; 1 March 1700 lies 36524 days after it.
constexpr int32_t kDaysPerCycle = 146097;  // 400 years
constexpr int32_t kDaysPerCentury = 36524; // 100 years whose last February is not a leap day
constexpr int32_t kDaysPerQuad = 1461;     // 4 years whose last February is a leap day
constexpr int32_t kCycleStartYear = 1600;
constexpr int32_t kDaysBeforeDayOne = 36524; // 1 March 1600 .. 28 February 1700

constexpr int32_t kFirstYear = 1700;
constexpr int32_t kLastYear = 9999;

// Length of each month of a March-based year; February comes last and is handled apart.
constexpr std::array<int32_t, 12> kMarchBasedLengths = {31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 31, 29};

constexpr std::array<const char*, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December",
};

std::atomic<int32_t> g_todayForTesting{0};

constexpr bool isLeapYear(int32_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

constexpr int32_t monthLength(int32_t year, int32_t month)
{
    constexpr std::array<int32_t, 12> lengths = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && isLeapYear(year))
        return 29;
    return lengths[month - 1];
}

// A real Gregorian date with a year the suite can hold (1..9999); the lower limit of day numbers
// is checked by the callers that need it.
constexpr bool isRealDate(int32_t year, int32_t month, int32_t day)
{
    return year >= 1 && year <= kLastYear && month >= 1 && month <= 12 && day >= 1 &&
           day <= monthLength(year, month);
}

// Days from 1 March 1600 to the given real date, for dates from 1 March 1600 on.
constexpr int32_t daysFromCycleStart(int32_t year, int32_t month, int32_t day)
{
    const int32_t marchYear = (month <= 2 ? year - 1 : year) - kCycleStartYear;
    const int32_t monthIndex = month >= 3 ? month - 3 : month + 9;
    int32_t dayOfYear = day - 1;
    for (int32_t i = 0; i < monthIndex; ++i)
        dayOfYear += kMarchBasedLengths[i];
    // Each March-based year ends with the February of the next calendar year; the leap Februaries
    // among the years 1601..(marchYear + 1600) follow the Gregorian rule shifted by a whole cycle.
    const int32_t leapDays = marchYear / 4 - marchYear / 100 + marchYear / 400;
    return 365 * marchYear + leapDays + dayOfYear;
}

static_assert(daysFromCycleStart(1700, 3, 1) == kDaysBeforeDayOne);
constexpr int32_t kLastDayNumber = daysFromCycleStart(kLastYear, 12, 31) - kDaysBeforeDayOne + 1;

struct Ymd
{
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
};

// The inverse of daysFromCycleStart, for day counts from 0 on.
constexpr Ymd dateFromCycleStart(int32_t days)
{
    const int32_t cycles = days / kDaysPerCycle;
    days %= kDaysPerCycle;
    // The last century of a cycle is one day longer (its last February is a leap day); the clamp
    // keeps that extra day in the fourth century.
    const int32_t centuries = std::min(days / kDaysPerCentury, 3);
    days -= centuries * kDaysPerCentury;
    const int32_t quads = days / kDaysPerQuad;
    days %= kDaysPerQuad;
    const int32_t years = std::min(days / 365, 3);
    days -= years * 365;

    int32_t marchYear = kCycleStartYear + 400 * cycles + 100 * centuries + 4 * quads + years;
    int32_t monthIndex = 0;
    while (monthIndex < 11 && days >= kMarchBasedLengths[monthIndex])
        days -= kMarchBasedLengths[monthIndex++];
    const int32_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    if (monthIndex >= 10)
        ++marchYear;
    return {marchYear, month, days + 1};
}

// Writes `width` decimal digits of a non-negative value, zero-padded.
char* putDigits(char* out, int32_t value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

// "MM/DD/YYYY" into 11 bytes; the year must have at most four digits.
void writeDateText(char* out, int32_t year, int32_t month, int32_t day)
{
    out = putDigits(out, month, 2);
    *out++ = '/';
    out = putDigits(out, day, 2);
    *out++ = '/';
    out = putDigits(out, year, 4);
    *out = '\0';
}

int32_t today()
{
    if (const int32_t day = g_todayForTesting.load())
        return day;
    const QDate now = QDate::currentDate();
    return PLR_DateIn(now.year(), now.month(), now.day());
}

// ---- Parsing ----------------------------------------------------------------------------------

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads a run of digits at `pos`; false when the run is shorter than minDigits or longer than
// maxDigits.
bool readNumber(std::string_view text, std::size_t& pos, int minDigits, int maxDigits, int32_t& value)
{
    const std::size_t start = pos;
    value = 0;
    while (pos < text.size() && isDigit(text[pos])) {
        if (pos - start >= static_cast<std::size_t>(maxDigits))
            return false;
        value = value * 10 + (text[pos] - '0');
        ++pos;
    }
    return pos - start >= static_cast<std::size_t>(minDigits);
}

bool readSeparator(std::string_view text, std::size_t& pos, char separator)
{
    if (pos >= text.size() || text[pos] != separator)
        return false;
    ++pos;
    return true;
}

// "YYYY-MM-DD" (exactly four, two and two digits).
bool parseIsoDate(std::string_view text, Ymd& out)
{
    std::size_t pos = 0;
    return readNumber(text, pos, 4, 4, out.year) && readSeparator(text, pos, '-') &&
           readNumber(text, pos, 2, 2, out.month) && readSeparator(text, pos, '-') &&
           readNumber(text, pos, 2, 2, out.day) && pos == text.size();
}

// "M/D/YYYY", "M/D/YY", "M-D-YYYY", "M.D.YYYY": month and day of one or two digits, one separator
// used twice; a two-digit year only with '/'.
bool parseUsDate(std::string_view text, Ymd& out)
{
    std::size_t pos = 0;
    if (!readNumber(text, pos, 1, 2, out.month) || pos >= text.size())
        return false;
    const char separator = text[pos];
    if (separator != '/' && separator != '-' && separator != '.')
        return false;
    ++pos;
    if (!readNumber(text, pos, 1, 2, out.day) || !readSeparator(text, pos, separator))
        return false;
    const std::size_t yearStart = pos;
    if (!readNumber(text, pos, 2, 4, out.year) || pos != text.size())
        return false;
    const std::size_t yearDigits = pos - yearStart;
    if (yearDigits == 2 && separator == '/') {
        out.year += out.year < 50 ? 2000 : 1900;
        return true;
    }
    return yearDigits == 4;
}

} // namespace

int32_t PLR_DateIn(int32_t year, int32_t month, int32_t day)
{
    if (!isRealDate(year, month, day) || year < kFirstYear || (year == kFirstYear && month < 3))
        return 0;
    return daysFromCycleStart(year, month, day) - kDaysBeforeDayOne + 1;
}

// Day numbers past 31 December 9999 are no date either: they split into 0, 0, 0 like those below 1.
void PLR_DateOut(int32_t dayNumber, int32_t* year, int32_t* month, int32_t* day)
{
    Ymd date;
    if (dayNumber >= 1 && dayNumber <= kLastDayNumber)
        date = dateFromCycleStart(dayNumber - 1 + kDaysBeforeDayOne);
    if (year)
        *year = date.year;
    if (month)
        *month = date.month;
    if (day)
        *day = date.day;
}

int32_t PLR_SysDate(int32_t mode, char* buffer)
{
    const int32_t dayNumber = today();
    if (mode == 2 && buffer)
        PLR_FormatNDate2000(dayNumber, buffer);
    return dayNumber;
}

// Day numbers past 31 December 9999 would need a fifth year digit; they format as "" like those
// below 1, so the 11-byte buffer is never overrun.
char* PLR_FormatNDate2000(int32_t dayNumber, char* buffer)
{
    if (!buffer)
        return buffer;
    if (dayNumber < 1 || dayNumber > kLastDayNumber) {
        buffer[0] = '\0';
        return buffer;
    }
    const Ymd date = dateFromCycleStart(dayNumber - 1 + kDaysBeforeDayOne);
    writeDateText(buffer, date.year, date.month, date.day);
    return buffer;
}

// Any real date of years 1..9999 has a week day, not only those with a day number: the Gregorian
// calendar repeats its week days every 400 years (146097 days are exactly 20871 weeks), so earlier
// years are moved into the counted range first.
int32_t PLR_week_day(int32_t year, int32_t month, int32_t day)
{
    if (!isRealDate(year, month, day))
        return 0;
    const int32_t shiftedYear = year <= kFirstYear ? year + 2000 : year;
    const int32_t dayNumber = PLR_DateIn(shiftedYear, month, day);
    // Day 1, 1 March 1700, was a Monday (2).
    return dayNumber % 7 + 1;
}

const char* PLR_getmonth_name(int32_t month)
{
    static char name[20];
    const char* text = month >= 1 && month <= 12 ? kMonthNames[month - 1] : "";
    std::strncpy(name, text, sizeof name - 1);
    name[sizeof name - 1] = '\0';
    return name;
}

// Returns the day number of the parsed date (nonzero). On failure the numeric outputs are set to 0
// and `work` is left as it was. `work` may be the same buffer as `text`.
int32_t PLR_fmtDateString2000(char* work, const char* text, int32_t /*flags*/, int32_t* day, int32_t* month,
                              int32_t* year)
{
    std::string_view input = text ? std::string_view(text) : std::string_view();
    while (!input.empty() && isBlank(input.front()))
        input.remove_prefix(1);
    while (!input.empty() && isBlank(input.back()))
        input.remove_suffix(1);

    Ymd date;
    const bool parsed = parseIsoDate(input, date) || parseUsDate(input, date);
    const int32_t dayNumber = parsed ? PLR_DateIn(date.year, date.month, date.day) : 0;
    if (dayNumber == 0)
        date = Ymd();
    if (day)
        *day = date.day;
    if (month)
        *month = date.month;
    if (year)
        *year = date.year;
    if (dayNumber != 0 && work)
        writeDateText(work, date.year, date.month, date.day);
    return dayNumber;
}

namespace plr {

void setTodayForTesting(int32_t dayNumber)
{
    g_todayForTesting.store(dayNumber);
}

} // namespace plr
