// The exam record's operations and code converters.
#include "exam_codes.h"

#include "codec.h"

// Translates between the item numbers of a selection and the character codes stored in an exam,
// and puts whole records into a known state. Encoders turn an unexpected item into the "none" code
// and decoders turn an unexpected code into 0, so nothing here reports an error. Clearing uses the
// encoders, which is why a cleared record decodes to 0.
void setTextFromUi(char* field, std::size_t width, const QString& text)
{
    platform::writeCp1252Field(field, width, text);
}

void ClearExamRecord(ExamRecord& record)
{
    // Clearing the raw bytes also resets spare ones; TClExamForm::examChanged compares whole
    // records byte by byte, so leftovers would count as edits.
    std::memset(&record, 0, sizeof record);
    StoredExam& exam = record.exam;
    for (PainCode& code : exam.pain)
        code = EncodePain(0);
    setText(exam.softTissueAber, EncodeTreatability(0));
    setText(exam.skeletalAber, EncodeTreatability(0));
    setText(exam.tmdDiagnosis, EncodeTreatability(0));
    exam.malFuncPat = exam.malFuncPro = exam.malAestPat = exam.malAestPro = EncodeLevel(0);
    for (OralPathRow& row : exam.oralPath)
        row.morbidity = EncodeLevel(0);
}

void ApplyRestorativeSummary(StoredExam& exam, const RestorativeSummary& summary)
{
    exam.quadrantsPresent = summary.counts[kQuadrantsPresent];
    exam.permanentPresent = summary.counts[kPermanentPresent];
    exam.primaryPresent = summary.counts[kPrimaryPresent];
    // Counts 3 to 27 are the exam form's 25 restorative counts in the same order.
    for (int i = 0; i < 25; ++i)
        exam.restorativeCounts[i] = summary.counts[kPrematureLossGT1 + i];
    exam.unerupted = summary.counts[kUnerupted];
    exam.unerupted3M = summary.counts[kUnerupted3M];
}

char EncodeLevel(int item)
{
    switch (item) {
    case 1:
        return 'G';
    case 2:
        return 'F';
    case 3:
        return 'P';
    default:
        return ' ';
    }
}

int DecodeLevel(char code)
{
    switch (code) {
    case 'G':
        return 1;
    case 'F':
        return 2;
    case 'P':
        return 3;
    default:
        return 0;
    }
}

const char* EncodeTreatability(int item)
{
    switch (item) {
    case 1:
        return "TD";
    case 2:
        return "TP";
    case 3:
        return "NT";
    default:
        return "NP";
    }
}

int DecodeTreatability(std::string_view code)
{
    if (code == "TD")
        return 1;
    if (code == "TP")
        return 2;
    if (code == "NT")
        return 3;
    return 0; // "NP" and every unknown text
}

PainCode EncodePain(int item)
{
    if (item < 1 || item > 4)
        return {' ', ' '};
    // Items 1 and 2 share 'L' and odd items take 'A': item 3 is above 2 and odd, which gives 'H',
    // 'A'.
    return {item <= 2 ? 'L' : 'H', item % 2 == 1 ? 'A' : 'C'};
}

int DecodePain(PainCode code)
{
    const bool low = code.severity == 'L';
    // Past this check a code that is not low must be 'H', so the returns below test only `low`.
    if (!low && code.severity != 'H')
        return 0;
    if (code.duration == 'A')
        return low ? 1 : 3;
    if (code.duration == 'C')
        return low ? 2 : 4;
    return 0;
}
