// The exam form's saving and maintenance: save, the save prompt, refresh, date change, delete, provider,
// clinical notes, startup options, and the replacing of the exam (new, open, switch).
#include "cl_exam.h"

void TClExamForm::connectSavingCommands() {}
