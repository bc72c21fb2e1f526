// The host services table: the 17 slots filled with the host's functions.
#include "host_services.h"

#include "exam_store.h"
#include "gather.h"

// Connects the host's functions to the services table. The table is first reset to a fresh value,
// so nothing from an earlier fill survives, and then each slot assigned here receives the address
// of the function of the same name; none of them is called.
void FillHostServices(HostServices& table)
{
    table = HostServices{};
    table.ReadPatientInfo = &ReadPatientInfo;
    table.SelectProvider = &SelectProvider;
    table.ReadProviderInfo = &ReadProviderInfo;
    table.ReadClinicalNote = &ReadClinicalNote;
    table.EditClinicalNotes = &EditClinicalNotes;
    table.SelectExam = &SelectExam;
    table.ReadExam = &ReadExam;
    table.SaveExam = &SaveExam;
    table.DeleteExam = &DeleteExam;
    table.ReadScore = &ReadScore;
    table.ReadPreviousScore = &ReadPreviousScore;
    table.SaveScore = &SaveScore;
    table.ReadTmdSymptoms = &ReadTmdSymptoms;
    table.SaveTmdSymptoms = &SaveTmdSymptoms;
    table.GatherRestorativePerio = &GatherRestorativePerio;
    table.ReserveExam = &ReserveExam;
    table.ReleaseExam = &ReleaseExam;
}
