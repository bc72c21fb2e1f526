// The host's date routines: one-line forwards to the host library, and the two things the host
// computes itself (month lengths and whole-year shifts).
#pragma once

#include <cstdint>
#include <string>

namespace hostdb {

// Forwards to the host library (argument order as the library's).
int32_t DateIn(int32_t year, int32_t month, int32_t day); // 0 for a date that does not exist
void DateOut(int32_t dayNumber, int32_t& year, int32_t& month, int32_t& day);
int32_t Today();                                           // today's day number
std::string FormatDate(int32_t dayNumber);                 // "MM/DD/YYYY"; "" for no date
int32_t WeekDay(int32_t year, int32_t month, int32_t day); // 1 = Sunday
const char* MonthName(int32_t month);                      // shared buffer, overwritten by the next call

// Day number of a date text; 0 for an empty text (the library is not asked) or text that is no date.
int32_t ParseDateText(const char* text);

// 28 to 31; 0 for a month outside 1-12.
int DaysInMonth(int32_t year, int32_t month);

// The day number `count` whole years before `dayNumber` (same month and day; 29 February becomes
// 28 February in a common year). 0 stays 0.
int32_t DateShift(int32_t dayNumber, int32_t count);

} // namespace hostdb
