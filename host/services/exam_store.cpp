// The exam record store: reading, saving, reserving, releasing and deleting exams and score records,
// and the texts of an exam day.
#include "exam_store.h"

#include "dbsession.h"
#include "notes.h"
#include "store_files.h"
#include "ui.h"

#include <algorithm>
#include <cstring>

namespace {

// Exam dates as the caller holds them (exam library dates) and as the store keys them (day numbers):
// the exam date always, the other three only when they are set.
int32_t setDateToDay(int32_t date)
{
    return date != 0 ? ExamDateToDay(date) : 0;
}

void examDatesToDays(StoredExam& exam)
{
    exam.examDate = ExamDateToDay(exam.examDate);
    exam.startDate = setDateToDay(exam.startDate);
    exam.otherDate = setDateToDay(exam.otherDate);
    exam.perio.perioDate = setDateToDay(exam.perio.perioDate);
}

void examDaysToDates(StoredExam& exam)
{
    exam.examDate = DayToExamDate(exam.examDate);
    exam.startDate = ExamDateOfDay(exam.startDate);
    exam.otherDate = ExamDateOfDay(exam.otherDate);
    exam.perio.perioDate = ExamDateOfDay(exam.perio.perioDate);
}

// Finds the record under the key and rewrites it (moving it when the record carries another key), or
// adds the record when there is none. The file is open and the session in lock mode 6.
template <typename Record>
int32_t storeRecord(QWidget* window, const DbFileDesc& desc, int key, const StoreKey& where,
                    const Record& record)
{
    Record found{};
    const int find = DbFindPrompted(window, desc, key, where.bytes.data(), kExamKeyLength, &found);
    if (find == 0)
        return DbWriteChecked(window, desc, desc.fileNumber, &record);
    if (find == kDbNoRecord)
        return DbAddChecked(window, desc, desc.fileNumber, &record);
    return find;
}

// The record with the greatest key at or before the day before `day`, when it belongs to the patient.
template <typename Record>
int32_t readPrevious(const DbFileDesc& desc, int key, int32_t patient, int32_t day, Record& out)
{
    // Nothing is stored before day 0 of the unsigned key.
    if (day == 0)
        return kDbNoRecord;
    const StoreKey before = StoreKey::of(patient, static_cast<int32_t>(static_cast<uint32_t>(day) - 1u));
    StoreFile file(desc);
    if (!file.ok())
        return file.error();
    Record found{};
    int32_t result = DbLessOrEqualRec(key, before.bytes.data(), &found);
    if (result == 0 && found.patientId != patient)
        result = kDbNoRecord;
    if (result == 0)
        out = found;
    return result;
}

const DbFileDesc& notesFile()
{
    return *DbFileForKey(FN_NOTE_DATA);
}

// Stores the text as a note in the given mode (1 add, 0 rewrite). 0 saved, 1 failed.
int32_t putNote(int mode, int type, int32_t patient, int32_t day, int32_t length, const char* text)
{
    TextBlock block = platform::MemoryBlock::allocate(static_cast<std::size_t>(length));
    if (!block)
        return 1;
    std::memcpy(block->data(), text, static_cast<std::size_t>(length));
    return NoteSaveText(mode, notesFile(), type, static_cast<uint32_t>(patient), day, block) == 1 ? 0 : 1;
}

} // namespace

// ---- Exams --------------------------------------------------------------------------------------------

int32_t ReadExam(QWidget* window, int32_t patient, int32_t date, StoredExam* out, int32_t previous)
{
    if (!out)
        return kStoreBadArgument;
    const int32_t day = ExamDateToDay(date);
    StoredExam found{};
    int32_t result = 0;
    if ((previous & 0xFF) == 0) {
        const StoreKey key = StoreKey::of(patient, day);
        result = DbReadByKey(window, examFile(), kExamKey, key.bytes.data(), kExamKeyLength, &found, nullptr);
    } else {
        result = readPrevious(examFile(), kExamKey, patient, day, found);
    }
    if (result == 0) {
        examDaysToDates(found);
        *out = found;
    }
    return result;
}

int32_t SaveExam(QWidget* window, const StoredExam* record, int32_t keyDate)
{
    if (!record)
        return kStoreBadArgument;
    ChangeLocks locks;
    StoreFile file(examFile());
    if (!file.ok())
        return file.error();
    StoredExam stored = *record;
    examDatesToDays(stored);
    stored.flags = static_cast<uint8_t>(stored.flags & ~kPlaceholderFlag);
    return storeRecord(window, examFile(), kExamKey, StoreKey::of(record->patientId, ExamDateToDay(keyDate)),
                       stored);
}

int32_t ReserveExam(QWidget* window, const StoredExam* record, int32_t keyDate, int32_t)
{
    if (!record)
        return kStoreBadArgument;
    ChangeLocks locks;
    const StoreKey key = StoreKey::of(record->patientId, ExamDateToDay(keyDate));
    StoredExam found{};
    const int32_t read =
        DbReadByKey(window, examFile(), kExamKey, key.bytes.data(), kExamKeyLength, &found, nullptr);
    if (read != kDbNoRecord)
        return read; // 0: the key is taken (by this exam or another workstation's placeholder)
    StoredExam placeholder = *record;
    examDatesToDays(placeholder);
    placeholder.flags = static_cast<uint8_t>(placeholder.flags | kPlaceholderFlag);
    StoreFile file(examFile());
    if (!file.ok())
        return file.error();
    const DbAuditAction action("reserve");
    return DbAddChecked(window, examFile(), FN_EXAM_DATA, &placeholder);
}

int32_t ReleaseExam(QWidget* window, const StoredExam* record, int32_t keyDate)
{
    if (!record)
        return kStoreBadArgument;
    ChangeLocks locks(false);
    StoreFile file(examFile());
    if (!file.ok())
        return file.error();
    const StoreKey key = StoreKey::of(record->patientId, ExamDateToDay(keyDate));
    StoredExam found{};
    int32_t result = DbFindPrompted(window, examFile(), kExamKey, key.bytes.data(), kExamKeyLength, &found);
    if (result != 0)
        return result;
    locks.begin();
    if (found.flags & kPlaceholderFlag) {
        const DbAuditAction action("release");
        return DbDeleteChecked(window, examFile(), FN_EXAM_DATA);
    }
    DbUnlockCurRec(FN_EXAM_DATA);
    return DbLayer().lastError;
}

int32_t DeleteExam(QWidget* window, int32_t patient, int32_t keyDate)
{
    StoreFile file(examFile());
    if (!file.ok())
        return file.error();
    ChangeLocks locks;
    const int32_t day = ExamDateToDay(keyDate);
    const StoreKey key = StoreKey::of(patient, day);
    StoredExam found{};
    int32_t result = DbFindPrompted(window, examFile(), kExamKey, key.bytes.data(), kExamKeyLength, &found);
    if (result != 0)
        return result;
    result = DbDeleteChecked(window, examFile(), FN_EXAM_DATA);
    if (result == 0) {
        // The exam's own records go with it; the clinical note of the day is the patient's and stays.
        DeleteScore(window, patient, keyDate);
        DeleteNote(kNoteTmdSymptoms, patient, day);
    }
    return result;
}

// ---- Scores -------------------------------------------------------------------------------------------

int32_t DeleteScore(QWidget* window, int32_t patient, int32_t date)
{
    StoreFile file(scoreFile());
    if (!file.ok())
        return file.error();
    ChangeLocks locks;
    const StoreKey key = StoreKey::of(patient, ExamDateToDay(date));
    ScoreRecord found{};
    const int32_t result =
        DbFindPrompted(window, scoreFile(), kScoreKey, key.bytes.data(), kExamKeyLength, &found);
    if (result != 0)
        return result;
    return DbDeleteChecked(window, scoreFile(), FN_SCORE_DATA);
}

int32_t ReadScore(QWidget* window, int32_t patient, int32_t date, ScoreRecord* out)
{
    if (!out)
        return kStoreBadArgument;
    const StoreKey key = StoreKey::of(patient, ExamDateToDay(date));
    ScoreRecord found{};
    const int32_t result =
        DbReadByKey(window, scoreFile(), kScoreKey, key.bytes.data(), kExamKeyLength, &found, nullptr);
    if (result == 0) {
        found.examDate = DayToExamDate(found.examDate);
        *out = found;
    }
    return result;
}

int32_t ReadPreviousScore(QWidget*, int32_t patient, int32_t date, ScoreRecord* out)
{
    if (!out)
        return kStoreBadArgument;
    ScoreRecord found{};
    const int32_t result = readPrevious(scoreFile(), kScoreKey, patient, ExamDateToDay(date), found);
    if (result == 0) {
        found.examDate = DayToExamDate(found.examDate);
        *out = found;
    }
    return result;
}

int32_t SaveScore(QWidget* window, const ScoreRecord* record, int32_t keyDate)
{
    if (!record)
        return kStoreBadArgument;
    ChangeLocks locks;
    StoreFile file(scoreFile());
    if (!file.ok())
        return file.error();
    ScoreRecord stored = *record;
    stored.examDate = ExamDateToDay(stored.examDate);
    return storeRecord(window, scoreFile(), kScoreKey,
                       StoreKey::of(record->patientId, ExamDateToDay(keyDate)), stored);
}

// ---- Texts of an exam day ---------------------------------------------------------------------------

int32_t ReadNote(int type, int32_t patient, int32_t day, char* buffer, int32_t maximum)
{
    if (!buffer || maximum < 0)
        return kDbNoRecord;
    TextBlock block;
    if (!NoteReadText(type, notesFile(), static_cast<uint32_t>(patient), day, block) || !block)
        return kDbNoRecord;
    const std::size_t length = strnlen(block->data(), block->size());
    const std::size_t count = std::min(length, static_cast<std::size_t>(maximum));
    std::memcpy(buffer, block->data(), count);
    buffer[count] = '\0';
    return 0;
}

int32_t SaveNote(int type, int32_t patient, int32_t day, int32_t length, const char* text, int32_t oldDay)
{
    if (!text || length < 0)
        length = 0;
    const uint32_t owner = static_cast<uint32_t>(patient);
    bool stored = false;
    {
        TextBlock existing;
        stored = NoteReadText(type, notesFile(), owner, oldDay, existing) != 0;
    }
    if (!stored)
        return length == 0 ? 0 : putNote(1, type, patient, day, length, text);
    if (length == 0) {
        NoteDelete(type, owner, oldDay, notesFile(), FN_NOTE_DATA);
        return 0;
    }
    if (oldDay == day)
        return putNote(0, type, patient, day, length, text);
    // A move: the text is added at the new day first, so that a failed add (a note already there, a
    // full disk) leaves the text where it was instead of losing it. The trail names both writes a move.
    {
        const DbAuditAction action("move");
        if (putNote(1, type, patient, day, length, text) != 0)
            return 1;
    }
    const DbAuditAction action("move");
    NoteDelete(type, owner, oldDay, notesFile(), FN_NOTE_DATA);
    return 0;
}

int32_t DeleteNote(int type, int32_t patient, int32_t day)
{
    TextBlock existing;
    if (NoteReadText(type, notesFile(), static_cast<uint32_t>(patient), day, existing)) {
        existing.reset();
        NoteDelete(type, static_cast<uint32_t>(patient), day, notesFile(), FN_NOTE_DATA);
    }
    return 1;
}

int32_t ReadClinicalNote(QWidget*, int32_t patient, int32_t date, char* buffer, int32_t maximum)
{
    return ReadNote(kNoteClinical, patient, ExamDateToDay(date), buffer, maximum);
}

int32_t ReadTmdSymptoms(QWidget*, int32_t patient, int32_t date, char* buffer, int32_t maximum)
{
    return ReadNote(kNoteTmdSymptoms, patient, ExamDateToDay(date), buffer, maximum);
}

int32_t SaveTmdSymptoms(QWidget*, int32_t patient, int32_t date, const char* text, int32_t keyDate)
{
    // The caller's text field is 4000 bytes wide; a text without its zero byte is read to the field's end.
    const int32_t length = text ? static_cast<int32_t>(strnlen(text, kServiceTextBufferSize)) : 0;
    return SaveNote(kNoteTmdSymptoms, patient, ExamDateToDay(date), length, text, ExamDateToDay(keyDate));
}
