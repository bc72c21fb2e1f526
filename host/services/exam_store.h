// The exam record store: exams (file 113), their score records (file 120) and the texts of an exam day
// (notes of type 30 and 6), as the host services read, save, reserve, release and delete them, and the
// exam list behind the SelectExam slot.
//
// On disk an exam's dates at +6 (always) and +10, +22, +69 (when not 0) are day numbers, as is the score
// record's date at +6; in the records handed to the caller they are exam library dates. Every change
// runs in lock mode 6 and leaves the session in lock mode 5. Results are those of host_services.h.
#pragma once

#include "host_services.h"
#include "practice_files.h"

#include <cstdint>

class QDialog;
class QWidget;

// The placeholder mark of a reserved, never saved exam (StoredExam flags).
constexpr uint8_t kPlaceholderFlag = kExamFlagNew;

// ---- Slot functions (see host_services.h for the contracts) ------------------------------------------
int32_t ReadClinicalNote(QWidget* window, int32_t patient, int32_t date, char* buffer, int32_t maximum);
int32_t SelectExam(QWidget* window, int32_t patient);
int32_t ReadExam(QWidget* window, int32_t patient, int32_t date, StoredExam* out, int32_t previous);
int32_t SaveExam(QWidget* window, const StoredExam* record, int32_t keyDate);
int32_t DeleteExam(QWidget* window, int32_t patient, int32_t keyDate);
int32_t ReadScore(QWidget* window, int32_t patient, int32_t date, ScoreRecord* out);
int32_t ReadPreviousScore(QWidget* window, int32_t patient, int32_t date, ScoreRecord* out);
int32_t SaveScore(QWidget* window, const ScoreRecord* record, int32_t keyDate);
int32_t ReadTmdSymptoms(QWidget* window, int32_t patient, int32_t date, char* buffer, int32_t maximum);
int32_t SaveTmdSymptoms(QWidget* window, int32_t patient, int32_t date, const char* text, int32_t keyDate);
int32_t ReserveExam(QWidget* window, const StoredExam* record, int32_t keyDate, int32_t newFlag);
int32_t ReleaseExam(QWidget* window, const StoredExam* record, int32_t keyDate);

// Deletes the score record of the patient and date (an exam library date). 0; 101 none; or an error
// number.
int32_t DeleteScore(QWidget* window, int32_t patient, int32_t date);

// ---- The texts of an exam day, by note type and day number ------------------------------------------
// 0 with min(text length, maximum) characters and a zero in the buffer (maximum + 1 bytes at least);
// 101 when there is no such note or its text cannot be had (buffer untouched; also for a negative
// maximum).
int32_t ReadNote(int type, int32_t patient, int32_t day, char* buffer, int32_t maximum);
// Stores `length` bytes of text at the new day. The note at the old day is rewritten (same day), moved
// (other day) or deleted (empty text); without one, an empty text stores nothing. 0 saved or nothing to
// store; 1 failed (the notes accessors have shown their messages).
int32_t SaveNote(int type, int32_t patient, int32_t day, int32_t length, const char* text, int32_t oldDay);
// Deletes the note when there is one. Always 1.
int32_t DeleteNote(int type, int32_t patient, int32_t day);

// ---- The exam list ------------------------------------------------------------------------------------
// Fills the list of the dialog whose objectName is the number `listId` with the patient's saved exams,
// newest first: "date \tscore" where score is "%02.1f / %02.1f" (index at +26, then +18 of the score
// record) or "(no index)"; each entry's data (Qt::UserRole) is the exam's day number. Placeholders are
// not listed. The list stays empty when the exam file cannot be opened; a failed step ends the list.
void FillExamList(QDialog* dialog, int32_t patient, int listId);
