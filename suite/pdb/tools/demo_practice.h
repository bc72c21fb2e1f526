// The demo practice: providers, staff, patients and their histories, seeded relative to today.
#pragma once

#include "practice_session.h"

#include <QDate>
#include <QTextStream>

#include <cstdint>

namespace pdbtool {

// Day number of a calendar date (day 1 = 1 March 1700) and today's.
int32_t dayNumber(int year, int month, int day);
int32_t todayDayNumber();
// The calendar date of a day number (day 1 = 1 March 1700).
QDate calendarDate(int32_t dayNumber);

// Ids of the demo practice that tests and run.sh rely on.
constexpr uint32_t kDemoPatient = 1001;      // the rich, typical patient run.sh opens
constexpr uint32_t kBenchmarkPatient = 1099; // 10,000 procedure log entries
constexpr int kBenchmarkLogEntries = 10000;

// Adds the demo practice to the (empty) database of `db`, dated around `today`, and prints the ids it
// created to `out`. Throws ToolError when a record cannot be added (for example a database that is not
// empty: error 2 on the first duplicate key).
void seedDemoPractice(PracticeSession& db, int32_t today, QTextStream& out);

} // namespace pdbtool
