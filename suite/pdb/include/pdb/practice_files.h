// The practice data dictionary: the numbers of the practice's data files and of their keys, the record
// lengths, the values of the type fields that say what a record is, the files whose every write the
// audit trail keeps, and where a score record holds the figures of its index.
//
// Each of these is defined here and nowhere else: the schema's file table (schema.h) is built from them,
// and every module that names a practice file, key, length or type names it through this header.
// doc/practice-files.md describes the records field by field. Header only: it includes nothing of the
// engine, so a module that needs no more than these numbers links the engine's header-only target
// pdb_dictionary.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pdb {

// ---- Data files and keys ------------------------------------------------------------------------------
// A data file's number is also its first key, which walks the file in record-position order; the keys
// named here are its further keys. Integers in a key are little-endian in the record and order by value.

// Procedure codes: key 2 by record id (the id a procedure log entry names), key 3 by code text.
constexpr int16_t FN_PROC_CODE_DATA = 1;
constexpr int16_t kProcCodeKey = 2;
constexpr int16_t kProcCodeTextKey = 3;
constexpr int kProcCodeRecordLength = 256;

// Providers, staff and operatories: key 7 by kind (byte 0), then the 4-character id.
constexpr int16_t FN_RESOURCE_DATA = 6;
constexpr int16_t kResourceKey = 7;
constexpr int kResourceRecordLength = 667;
constexpr uint8_t kResourceProvider = 1;
constexpr uint8_t kResourceStaff = 2;
constexpr uint8_t kResourceOperatory = 3;

// Patients: key 20 by patient id, key 21 by last, then first name.
constexpr int16_t FN_PATIENT_DATA = 19;
constexpr int16_t kPatientKey = 20;
constexpr int16_t kPatientNameKey = 21;
constexpr int kPatientRecordLength = 640;

// Notes, variable length: key 43 by type (byte 0), patient id and day number, one note per key. A record
// is a 10-byte header, then its text and the text's zero byte in a text area of at least 26 bytes, so the
// fixed part that finds and sets return is 36 bytes.
constexpr int16_t FN_NOTE_DATA = 42;
constexpr int16_t kNoteKey = 43;
constexpr int kNoteHeaderLength = 10;
constexpr int kNoteMinTextArea = 26;
constexpr int kNoteFixedLength = kNoteHeaderLength + kNoteMinTextArea;
constexpr uint8_t kNoteClinical = 6;     // the patient's clinical note of a day
constexpr uint8_t kNoteTmdSymptoms = 30; // the TMD symptoms of an exam
constexpr uint8_t kNoteSignature = 53;   // the provider's signature under a day's clinical note

// Definitions: key 45 by type (byte 0), then code (byte 1).
constexpr int16_t FN_DEFINITION_DATA = 44;
constexpr int16_t kDefinitionKey = 45;
constexpr int kDefinitionRecordLength = 96;
constexpr uint8_t kDefinitionMedicalAlert = 2;
constexpr uint8_t kDefinitionNoteTemplate = 11; // a line of the custom clinical note template

// Wellness links: key 50 by link id, key 51 by patient.
constexpr int16_t FN_WELLNESS_LINK_DATA = 49;
constexpr int16_t kWellnessLinkKey = 50;
constexpr int16_t kWellnessLinkPatientKey = 51;
constexpr int kWellnessLinkRecordLength = 32;

// Procedure log: key 53 by patient, date and entry id, key 54 by entry id.
constexpr int16_t FN_PROC_LOG_DATA = 52;
constexpr int16_t kProcLogKey = 53;
constexpr int16_t kProcLogEntryKey = 54;
constexpr int kProcLogRecordLength = 128;

// Month-end records: key 88 by kind, year and month.
constexpr int16_t FN_MONTH_END_DATA = 87;
constexpr int16_t kMonthEndKey = 88;
constexpr int kMonthEndRecordLength = 32;

// Full perio exams: key 91 by patient, then day number.
constexpr int16_t FN_PERIO_DATA = 90;
constexpr int16_t kPerioKey = 91;
constexpr int kPerioRecordLength = 1766;

// Fee schedules: key 107 by procedure code id, then schedule.
constexpr int16_t FN_FEE_SCHEDULE_DATA = 106;
constexpr int16_t kFeeScheduleKey = 107;
constexpr int kFeeScheduleRecordLength = 64;

// Exams and their score records: keys 114 and 121 by patient id, then day number (8 bytes).
constexpr int16_t FN_EXAM_DATA = 113;
constexpr int16_t kExamKey = 114;
constexpr int kExamRecordLength = 730;
constexpr int16_t FN_SCORE_DATA = 120;
constexpr int16_t kScoreKey = 121;
constexpr int kScoreRecordLength = 568;
constexpr int kExamKeyLength = 8;
// A calculated score's two figures, doubles in the wellness module's part of the record: the index the
// exam list shows first, and the finding points it shows second.
constexpr std::size_t kScoreIndexOffset = 26;
constexpr std::size_t kScorePointsOffset = 18;

// Wellness programme records: key 269 by id, key 270 by patient.
constexpr int16_t FN_WELLNESS_PROGRAM_DATA = 268;
constexpr int16_t kWellnessProgramKey = 269;
constexpr int16_t kWellnessProgramPatientKey = 270;
constexpr int kWellnessProgramRecordLength = 400;

// ---- The audit trail (audit.h) ------------------------------------------------------------------------
// A variable-length file whose entries only the engine appends: key 901 by sequence, key 902 by patient,
// then sequence. An entry's fixed part is 396 bytes when a workstation's engine wrote it, 512 when the
// server did.
constexpr int16_t kAuditFileNumber = 900;
constexpr int16_t kAuditSequenceKey = 901;
constexpr int16_t kAuditPatientKey = 902;
constexpr std::size_t kAuditWorkstationFixedPart = 396;
constexpr std::size_t kAuditServerFixedPart = 512;

// The files whose every add, rewrite and delete the audit trail keeps: notes, exams and scores.
constexpr bool isAuditedFile(int16_t fileNumber)
{
    return fileNumber == FN_NOTE_DATA || fileNumber == FN_EXAM_DATA || fileNumber == FN_SCORE_DATA;
}

} // namespace pdb
