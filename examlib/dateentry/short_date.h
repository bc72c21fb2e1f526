// The exam library's process-wide short date format and its date conversions.
#pragma once

#include <QDate>
#include <QString>

#include <cstdint>

// Lower-cases the format and widens its parts: the first "yy" becomes "yyyy" unless the format has
// "yyyy", then the first "m" becomes "mm" unless it has "mm", then the first "d" becomes "dd" unless
// it has "dd". "M/d/yy" gives "mm/dd/yyyy"; "dd.MM.yyyy" gives "dd.mm.yyyy".
QString NormaliseDateFormat(const QString& format);

// Reads the system's short date format (in the letters d, m and y), normalises it and makes it the
// library's format, with "/" as the date separator. Run once when the library loads; the format is
// also read from the system on first use if nothing set it before.
void InitShortDateFormat();

// The library's short date format. A "/" in it stands for ShortDateSeparator().
QString ShortDateFormat();
// Stores the format as given (no normalising).
void SetShortDateFormat(const QString& format);
// The date separator, "/" after InitShortDateFormat().
QString ShortDateSeparator();

// The exam library date (whole days since 30 December 1899) as text in the library's format.
// Format letters, in either case: d, dd (day), ddd, dddd (day name), m, mm (month), mmm, mmmm (month name),
// yy (two digits), y... (four digits); text in single or double quotes is copied as it stands. Date 0 gives
// 30 December 1899; callers that mean "no date" by 0 leave it out themselves.
QString ShortDateText(int32_t examDate);

// Conversions between exam library dates and QDate. An invalid QDate gives 0.
QDate ExamDateToQDate(int32_t examDate);
int32_t QDateToExamDate(const QDate& date);

// Today as an exam library date, from the host library's clock (PLR_SysDate), so
// plr::setTodayForTesting steers it.
int32_t TodayExamDate();

// The first year of the hundred years into which two-digit years fall: the current year minus 80.
int EpochYear();
