// The exam form's print commands: the summary report and the printer setup.
#include "cl_exam.h"

void TClExamForm::connectPrintCommands()
{
    // The print commands are connected here once the report is built.
}
