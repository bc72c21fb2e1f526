// The numbers of the practice files the host reads and writes, and of the keys it reads them by. A data
// file's own number is also its first key (position order); the keys below are the further keys.
#pragma once

// Procedure codes: key 2 by record id (the id a procedure log entry names).
constexpr int FN_PROC_CODE_DATA = 1;
constexpr int kProcCodeKey = 2;
// Providers, staff and operatories: key 7 by kind, then id.
constexpr int FN_RESOURCE_DATA = 6;
constexpr int kResourceKey = 7;
// Patients: key 20 by patient id.
constexpr int FN_PATIENT_DATA = 19;
constexpr int kPatientKey = 20;
// Notes: key 43 by type, patient and date.
constexpr int FN_NOTE_DATA = 42;
constexpr int kNoteKey = 43;
// Definitions (medical alerts, custom note lines, ...): key 45 by type, then code.
constexpr int FN_DEFINITION_DATA = 44;
constexpr int kDefinitionKey = 45;
// Wellness links: key 50 by link id.
constexpr int FN_WELLNESS_LINK_DATA = 49;
constexpr int kWellnessLinkKey = 50;
// Procedure log: key 53 by patient, date and entry id.
constexpr int FN_PROC_LOG_DATA = 52;
constexpr int kProcLogKey = 53;
// Month-end records: key 88 by kind, year and month.
constexpr int FN_MONTH_END_DATA = 87;
constexpr int kMonthEndKey = 88;
// Full perio exams: key 91 by patient, then day number.
constexpr int FN_PERIO_DATA = 90;
constexpr int kPerioKey = 91;
// Fee schedules: key 107 by procedure code id, then schedule.
constexpr int FN_FEE_SCHEDULE_DATA = 106;
constexpr int kFeeScheduleKey = 107;
// Exams: key 114 by patient id, then day number.
constexpr int FN_EXAM_DATA = 113;
constexpr int kExamKey = 114;
// Index scores: key 121 by patient id, then day number.
constexpr int FN_SCORE_DATA = 120;
constexpr int kScoreKey = 121;
// Wellness programs: key 269 by program id.
constexpr int FN_WELLNESS_PROGRAM_DATA = 268;
constexpr int kWellnessProgramKey = 269;
