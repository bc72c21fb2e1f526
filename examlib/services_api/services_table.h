// The host services table: the 17 functions through which the exam library (and the wellness module it
// hands the table to) reads and stores everything it needs from the practice database and the host's
// dialogs, in their fixed slot order, with the records and dates that cross it. The host fills it; the
// exam library and the wellness module call it. Nothing here belongs to either side's implementation.
#pragma once

#include "exam_record.h"

#include <cstddef>
#include <cstdint>

class QWidget;

// ---- Dates that cross the table -------------------------------------------------------------------
// The exam library counts days from 30 December 1899 (0 = no date); the host keys every record by day
// number (day 1 = 1 March 1700). The two differ by 72988 days. Both wrap in 32 bits instead of
// overflowing, so a damaged date converts to a damaged date and never to undefined behaviour.
constexpr int32_t kExamDateToDayOffset = 72988;
constexpr int32_t ExamDateToDay(int32_t date)
{
    return static_cast<int32_t>(static_cast<uint32_t>(date) + static_cast<uint32_t>(kExamDateToDayOffset));
}
constexpr int32_t DayToExamDate(int32_t day)
{
    return static_cast<int32_t>(static_cast<uint32_t>(day) - static_cast<uint32_t>(kExamDateToDayOffset));
}
// A day number that may be unset: 0 (no date) stays 0, any other is offset by DayToExamDate, so day 72988
// also arrives as 0. This is how dates are handed to the exam library.
constexpr int32_t ExamDateOfDay(int32_t day)
{
    return day != 0 ? DayToExamDate(day) : 0;
}

// ---- Results ---------------------------------------------------------------------------------------
// 0 success; 101 no such record (never reported to the user); any other positive value is the database
// error number, which the host's database layer has already reported. A few slots add values of their
// own (stated below).
constexpr int32_t kServiceOk = 0;
constexpr int32_t kServiceNoRecord = 101;

// The exam library's text buffers: 4000 bytes, passed with the maximum 3999.
constexpr int32_t kServiceTextBufferSize = 4000;

// ---- Slot function types -----------------------------------------------------------------------------
// Every slot takes the caller's window first (the owner of the boxes and dialogs the service shows; may
// be null). "date" is an exam library date; "key date" the date under which the exam is stored (the
// exam library's filed date). Record pointers point into the caller's ExamRecord; the host fills or
// reads them in place and keeps nothing after it returns. A slot that fails leaves its out record as the
// caller had it, unless stated otherwise.

// Slot 0. 0 with the header built from the patient record; 101 when the patient does not exist; or the
// error number of the read.
using ReadPatientInfoFn = int32_t (*)(QWidget* window, int32_t patient, PatientHeader* out);
// Slot 1. Runs the provider picker. 0 with the chosen id (at most 4 characters, zero-terminated) in the
// 5-byte buffer; 1 when nothing was chosen (the buffer untouched).
using SelectProviderFn = int32_t (*)(QWidget* window, char* providerIdOut);
// Slot 2. The provider id is read up to its first blank or zero, at most 4 bytes. 0 with the block; 101
// when no provider has the id; or the error number of the read.
using ReadProviderInfoFn = int32_t (*)(QWidget* window, const char* providerId, ProviderBlock* out);
// Slots 3 and 12. The buffer holds at least maximum + 1 bytes. 0 with at most `maximum` characters and
// a terminating zero; 101 when there is no such text (buffer untouched).
using ReadExamTextFn = int32_t (*)(QWidget* window, int32_t patient, int32_t date, char* buffer,
                                   int32_t maximum);
// Slot 4. Runs the clinical notes editor for the patient and day. 0 when the editor ended with OK (or
// when no database session could be had, as if it had run); -2 when it was cancelled or refused.
using EditClinicalNotesFn = int32_t (*)(QWidget* window, int32_t patient, int32_t date);
// Slot 5. Runs the exam list. The chosen exam's date; 0 when nothing was chosen.
using SelectExamFn = int32_t (*)(QWidget* window, int32_t patient);
// Slot 6. Low byte of `previous` 0: the exam of that date; otherwise the latest exam before it (of the
// same patient). 0 found; 101 none; or an error number.
using ReadExamFn = int32_t (*)(QWidget* window, int32_t patient, int32_t date, StoredExam* out,
                               int32_t previous);
// Slot 7. Stores the exam under (its patient, key date): a rewrite when one is stored there (moving it
// to the record's own exam date when that differs), else an add. The placeholder flag is cleared in the
// stored copy. 0 or an error number. The caller's record is not changed.
using SaveExamFn = int32_t (*)(QWidget* window, const StoredExam* record, int32_t keyDate);
// Slot 8. Deletes the exam, then its score record and TMD symptoms text; the clinical note stays.
// 0; 101 none; or an error number.
using DeleteExamFn = int32_t (*)(QWidget* window, int32_t patient, int32_t keyDate);
// Slots 9 and 10 (10: the latest score before the date). 0; 101 none; or an error number.
using ReadScoreFn = int32_t (*)(QWidget* window, int32_t patient, int32_t date, ScoreRecord* out);
// Slot 11. As slot 7 for the score record. 0 or an error number.
using SaveScoreFn = int32_t (*)(QWidget* window, const ScoreRecord* record, int32_t keyDate);
// Slot 13. Stores the TMD symptoms (read up to its zero byte, at most 4000 bytes) under the date,
// moving the text from the key date when they differ; an empty text deletes the stored one.
// 0 saved or nothing to store; 1 failed.
using SaveTmdSymptomsFn = int32_t (*)(QWidget* window, int32_t patient, int32_t date, const char* text,
                                      int32_t keyDate);
// Slot 14. The restorative summary is always delivered. Result of the perio part: 0 with the perio
// summary; 101 when no perio exam is in range (only the perio exam date of `perio` is cleared); or an
// error number (`perio` untouched).
using GatherRestorativePerioFn = int32_t (*)(QWidget* window, int32_t patient, int32_t date,
                                             PerioSummary* perio, RestorativeSummary* restorative);
// Slot 15. Takes the key for a new exam: when nothing is stored under (patient, key date), adds the
// record there as a placeholder. `newFlag` is not used. 0 or an error number.
using ReserveExamFn = int32_t (*)(QWidget* window, const StoredExam* record, int32_t keyDate,
                                  int32_t newFlag);
// Slot 16. Deletes the stored exam when it is still a placeholder, else frees its record lock.
// 0 or an error number (101 when nothing is stored there).
using ReleaseExamFn = int32_t (*)(QWidget* window, const StoredExam* record, int32_t keyDate);

// The table, slot 0 first. The exam library copies it and hands its address to the wellness module; the
// functions work for any caller on the host's thread while the host's database session is open.
struct HostServices
{
    ReadPatientInfoFn ReadPatientInfo;               // 0
    SelectProviderFn SelectProvider;                 // 1
    ReadProviderInfoFn ReadProviderInfo;             // 2
    ReadExamTextFn ReadClinicalNote;                 // 3
    EditClinicalNotesFn EditClinicalNotes;           // 4
    SelectExamFn SelectExam;                         // 5
    ReadExamFn ReadExam;                             // 6
    SaveExamFn SaveExam;                             // 7
    DeleteExamFn DeleteExam;                         // 8
    ReadScoreFn ReadScore;                           // 9
    ReadScoreFn ReadPreviousScore;                   // 10
    SaveScoreFn SaveScore;                           // 11
    ReadExamTextFn ReadTmdSymptoms;                  // 12
    SaveTmdSymptomsFn SaveTmdSymptoms;               // 13
    GatherRestorativePerioFn GatherRestorativePerio; // 14
    ReserveExamFn ReserveExam;                       // 15
    ReleaseExamFn ReleaseExam;                       // 16
};

constexpr int kHostServiceSlots = 17;
static_assert(sizeof(HostServices) == kHostServiceSlots * sizeof(void*), "the table is 17 addresses");
static_assert(offsetof(HostServices, ReadPatientInfo) == 0 * sizeof(void*));
static_assert(offsetof(HostServices, SelectProvider) == 1 * sizeof(void*));
static_assert(offsetof(HostServices, ReadProviderInfo) == 2 * sizeof(void*));
static_assert(offsetof(HostServices, ReadClinicalNote) == 3 * sizeof(void*));
static_assert(offsetof(HostServices, EditClinicalNotes) == 4 * sizeof(void*));
static_assert(offsetof(HostServices, SelectExam) == 5 * sizeof(void*));
static_assert(offsetof(HostServices, ReadExam) == 6 * sizeof(void*));
static_assert(offsetof(HostServices, SaveExam) == 7 * sizeof(void*));
static_assert(offsetof(HostServices, DeleteExam) == 8 * sizeof(void*));
static_assert(offsetof(HostServices, ReadScore) == 9 * sizeof(void*));
static_assert(offsetof(HostServices, ReadPreviousScore) == 10 * sizeof(void*));
static_assert(offsetof(HostServices, SaveScore) == 11 * sizeof(void*));
static_assert(offsetof(HostServices, ReadTmdSymptoms) == 12 * sizeof(void*));
static_assert(offsetof(HostServices, SaveTmdSymptoms) == 13 * sizeof(void*));
static_assert(offsetof(HostServices, GatherRestorativePerio) == 14 * sizeof(void*));
static_assert(offsetof(HostServices, ReserveExam) == 15 * sizeof(void*));
static_assert(offsetof(HostServices, ReleaseExam) == 16 * sizeof(void*));
