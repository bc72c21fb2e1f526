// The host services table: the 17 slots filled with the host's functions.
#include "host_services.h"

#include "exam_store.h"

#ifdef PELLARA_HAVE_GATHER
#include "gather.h"
#endif

// Points the slots of the caller's table at the host's functions, with the clinical notes editor
// and the gathering included only when their build macros are defined.
void FillHostServices(HostServices& table)
{
    // Clears whatever the table held before, so a slot skipped by the conditions below ends up
    // null instead of keeping an old pointer.
    table = HostServices{};
    table.ReadPatientInfo = &ReadPatientInfo;
    table.SelectProvider = &SelectProvider;
    table.ReadProviderInfo = &ReadProviderInfo;
    table.ReadClinicalNote = &ReadClinicalNote;
#ifdef PELLARA_HAVE_NOTES_EDITOR
    table.EditClinicalNotes = &EditClinicalNotes;
#endif
    table.SelectExam = &SelectExam;
    table.ReadExam = &ReadExam;
    table.SaveExam = &SaveExam;
    table.DeleteExam = &DeleteExam;
    table.ReadScore = &ReadScore;
    table.ReadPreviousScore = &ReadPreviousScore;
    table.SaveScore = &SaveScore;
    table.ReadTmdSymptoms = &ReadTmdSymptoms;
    table.SaveTmdSymptoms = &SaveTmdSymptoms;
#ifdef PELLARA_HAVE_GATHER
    table.GatherRestorativePerio = &GatherRestorativePerio;
#endif
    table.ReserveExam = &ReserveExam;
    table.ReleaseExam = &ReleaseExam;
}
