// The practice files the host reads and writes, by the host's names: the data dictionary of the practice
// database (pdb/practice_files.h), where every number, key and length is defined, brought into the host's
// namespace. A data file's own number is also its first key (position order); the keys are its further
// keys.
#pragma once

#include "pdb/practice_files.h"

// Procedure codes: key 2 by record id (the id a procedure log entry names).
using pdb::FN_PROC_CODE_DATA;
using pdb::kProcCodeKey;
using pdb::kProcCodeRecordLength;
// Providers, staff and operatories: key 7 by kind, then id.
using pdb::FN_RESOURCE_DATA;
using pdb::kResourceKey;
using pdb::kResourceOperatory;
using pdb::kResourceProvider;
using pdb::kResourceRecordLength;
using pdb::kResourceStaff;
// Patients: key 20 by patient id.
using pdb::FN_PATIENT_DATA;
using pdb::kPatientKey;
using pdb::kPatientRecordLength;
// Notes: key 43 by type, patient and date; the note types the host writes.
using pdb::FN_NOTE_DATA;
using pdb::kNoteClinical;
using pdb::kNoteFixedLength;
using pdb::kNoteHeaderLength;
using pdb::kNoteKey;
using pdb::kNoteSignature;
using pdb::kNoteTmdSymptoms;
// Definitions (medical alerts, custom note lines, ...): key 45 by type, then code.
using pdb::FN_DEFINITION_DATA;
using pdb::kDefinitionKey;
using pdb::kDefinitionMedicalAlert;
using pdb::kDefinitionNoteTemplate;
using pdb::kDefinitionRecordLength;
// Wellness links: key 50 by link id.
using pdb::FN_WELLNESS_LINK_DATA;
using pdb::kWellnessLinkKey;
using pdb::kWellnessLinkRecordLength;
// Procedure log: key 53 by patient, date and entry id.
using pdb::FN_PROC_LOG_DATA;
using pdb::kProcLogKey;
using pdb::kProcLogRecordLength;
// Month-end records: key 88 by kind, year and month.
using pdb::FN_MONTH_END_DATA;
using pdb::kMonthEndKey;
// Full perio exams: key 91 by patient, then day number.
using pdb::FN_PERIO_DATA;
using pdb::kPerioKey;
using pdb::kPerioRecordLength;
// Fee schedules: key 107 by procedure code id, then schedule.
using pdb::FN_FEE_SCHEDULE_DATA;
using pdb::kFeeScheduleKey;
using pdb::kFeeScheduleRecordLength;
// Exams and index scores: keys 114 and 121 by patient id, then day number.
using pdb::FN_EXAM_DATA;
using pdb::FN_SCORE_DATA;
using pdb::kExamKey;
using pdb::kExamKeyLength;
using pdb::kExamRecordLength;
using pdb::kScoreIndexOffset;
using pdb::kScoreKey;
using pdb::kScorePointsOffset;
using pdb::kScoreRecordLength;
// Wellness programs: key 269 by program id.
using pdb::FN_WELLNESS_PROGRAM_DATA;
using pdb::kWellnessProgramKey;
using pdb::kWellnessProgramRecordLength;
