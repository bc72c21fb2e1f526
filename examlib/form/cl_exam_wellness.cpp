// The exam form's index commands: Calculate, View and About of the wellness index group.
#include "cl_exam.h"

void TClExamForm::connectWellnessCommands()
{
    // The index commands are connected here once the wellness binding is built.
}
