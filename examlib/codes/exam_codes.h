// The exam library's code converters and operations on the exam record (exam_record.h): the level,
// treatability and pain codes the pages store, clearing a record to its "none" codes, applying the
// gathering's counts, and texts from the user interface into fixed fields.
#pragma once

#include "exam_record.h"

#include <QString>

#include <cstddef>
#include <string_view>

// ---- Text fields ------------------------------------------------------------------------------------

// Writes a text from the user interface into a fixed field in Windows-1252: at most N - 1 bytes, the
// rest of the field zero.
void setTextFromUi(char* field, std::size_t width, const QString& text);
template <std::size_t N> void setUiText(char (&field)[N], const QString& text)
{
    setTextFromUi(field, N, text);
}

// ---- Operations -------------------------------------------------------------------------------------

// Fills all 9592 bytes with 0, then puts the "none" codes: two blanks into every pain code, "NP" into the
// three treatability codes and a blank into the eight level codes.
void ClearExamRecord(ExamRecord& record);

// Copies the gathering's counts into the stored exam: teeth present to +26..+30, the 25 restorative
// counts to +93.., the unerupted counts to +626 and +628. Nothing else of `exam` changes.
void ApplyRestorativeSummary(StoredExam& exam, const RestorativeSummary& summary);

// ---- Code converters (pure) ---------------------------------------------------------------------------

// Level codes: item 1 'G' (Good), 2 'F' (Fair), 3 'P' (Poor); anything else is a blank and decodes to 0.
char EncodeLevel(int item);
int DecodeLevel(char code);

// Treatability codes: item 1 "TD", 2 "TP", 3 "NT"; every other item (including -1, nothing selected) is
// "NP". Decoding accepts exactly those four texts; anything else is item 0. The result of the encoder
// is a static text.
const char* EncodeTreatability(int item);
int DecodeTreatability(std::string_view code);

// Pain codes: item 1 "LA", 2 "LC", 3 "HA", 4 "HC"; anything else two blanks and decodes to 0.
PainCode EncodePain(int item);
int DecodePain(PainCode code);
