// The exam library's run of the exam module (behind the exports ClMain, ClUpdate, ClDestroy, ClHInst)
// and its library-wide state.
#pragma once

#include "services_table.h"

#include <QString>

#include <cstdint>

class TClExamForm;

// Library start-up: records the loading process and normalises the short date format. Runs once when
// the library is loaded (the shared library calls it from its load hook; tests call it themselves).
void ExamLibraryStartup();

// ClMain's work; see examform_api.h for the result codes.
int32_t RunClMain(void* window, int32_t patient, int32_t examDate, HostServices* table);
// ClUpdate: the running form's SwitchPatient, 0 when no form runs.
uint8_t RunClUpdate(void* window, int32_t bringToFront, int32_t patient, int32_t examDate);
// ClDestroy: asks the running form to close (queued, so the close query runs from the event loop).
int32_t RunClDestroy(void* window);

// The running exam form, null outside ClMain's form path.
TClExamForm* ClExamForm();
// The table as the host passed it (for the wellness module); null before ClMain.
HostServices* CallerServices();
// "Clinical Record" once ClMain has started.
QString ApplicationTitle();

// Test seams.
void resetExamLibraryForTesting();            // has-run flag cleared, loading process := this process
void setLoadingProcessForTesting(qint64 pid); // pretend another process loaded the library
