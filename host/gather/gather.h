// Procedure-history gathering: the Restor. and Perio summaries of an exam, computed from the patient's
// procedure log (through the configurable condition codes) and latest full perio exam.
#pragma once

#include "exam_record.h"

#include <array>
#include <cstdint>

class QWidget;

namespace gather {

// The sixteen condition codes of section "CLINICALRECORD", in the order of kConditionKeys.
enum Condition : int {
    ToothMissGT1,
    ToothMissByDate,
    PremPrimLossGT1,
    PremPrimLossByDate,
    DeepDenCemCaries,
    NormalCaries,
    IncipientCaries,
    RecurCariesSurfRest,
    RestPoorMargInt,
    FracturedRest,
    FractToothNeedRest,
    NonFuncTooth,
    OpenContactMesial,
    OpenContactDistal,
    UneruptedTooth,
    PeriapicalAbs,
    kConditionCount
};

// Setting keys and their defaults ("15100" to "15115"), indexed by Condition.
extern const std::array<const char*, kConditionCount> kConditionKeys;
extern const std::array<const char*, kConditionCount> kConditionDefaults;

// Buffers of 10 bytes: a code uses at most 9 characters.
using ConditionCodes = std::array<std::array<char, 10>, kConditionCount>;

// Reads the sixteen codes with their defaults through the host library's settings.
ConditionCodes ReadConditionCodes();

} // namespace gather

// Walks the patient's procedure log up to `examDay` (a day number) and counts into `out`, which the caller
// has zeroed. Entries of kind 'Z' or '_', entries after the exam day, conditions resolved on or before the
// exam day and entries whose tooth is not 1 to 52 are skipped; a code record that cannot be read gives an
// empty code. When the log cannot be read at all, `out` holds the counts of a mouth without history
// (4 quadrants, 32 permanent teeth). Database failures have been reported by the database layer.
// Always returns 1.
int GatherProcedureHistory(QWidget* window, int32_t patientId, int32_t examDay, RestorativeSummary& out);

// Counts the patient's newest full perio exam dated from examDay - 30 to examDay (day numbers, both
// included) into the first 30 bytes of `out`, which the caller has zeroed.
// Returns 0; 101 when no perio exam falls in that window; or the error number of the set start or step
// (reported by the database layer). `out` is written only on 0.
int GatherPerioData(QWidget* window, int32_t patientId, int32_t examDay, PerioSummary& out);

// Host service slot 14: both gatherings for the patient at the exam library date `date`.
// The restorative counts are always written to `restorativeOut`. The perio part's result decides what
// `perioOut` gets: 0 its first 30 bytes (the gathered values; the status fields after them stay the
// caller's); 101 only its perio exam date, set to 0; any other result nothing.
// Returns the perio part's result.
int32_t GatherRestorativePerio(QWidget* window, int32_t patientId, int32_t date, PerioSummary* perioOut,
                               RestorativeSummary* restorativeOut);
