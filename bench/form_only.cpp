// form_only: the start-up benchmark's second baseline — the exam form built and shown exactly as examhost
// shows it, but in a program with no practice database: the host services answer from memory (one patient
// with a provider, no stored exam, notes or score, empty history). Under PELLARA_EXIT_WHEN_SHOWN the form
// reports its first showing and closes, as in examhost. Usage: form_only PATIENT DAY (the host's day number,
// as examhost takes it).
#include "cl_exam.h"
#include "modal.h"
#include "services_table.h"

#include <QApplication>

#include <cstdlib>
#include <cstring>

namespace {

template <std::size_t N> void putText(char (&field)[N], const char* text)
{
    std::strncpy(field, text, N - 1);
    field[N - 1] = 0;
}

int32_t patientOf(QWidget*, int32_t patient, PatientHeader* out)
{
    *out = PatientHeader{};
    out->patientId = patient;
    putText(out->firstName, "Form");
    putText(out->lastName, "Baseline");
    putText(out->providerId, "DDS1");
    return kServiceOk;
}

int32_t providerOf(QWidget*, const char*, ProviderBlock* out)
{
    *out = ProviderBlock{};
    putText(out->providerId, "DDS1");
    putText(out->name, "Jones, Ann");
    return kServiceOk;
}

int32_t noText(QWidget*, int32_t, int32_t, char*, int32_t)
{
    return kServiceNoRecord;
}

int32_t noExam(QWidget*, int32_t, int32_t, StoredExam*, int32_t)
{
    return kServiceNoRecord;
}

int32_t noScore(QWidget*, int32_t, int32_t, ScoreRecord*)
{
    return kServiceNoRecord;
}

int32_t emptyHistory(QWidget*, int32_t, int32_t, PerioSummary* perio, RestorativeSummary* restorative)
{
    *perio = PerioSummary{};
    *restorative = RestorativeSummary{};
    return kServiceNoRecord; // no perio exam
}

int32_t reserved(QWidget*, const StoredExam*, int32_t, int32_t)
{
    return kServiceOk;
}

int32_t released(QWidget*, const StoredExam*, int32_t)
{
    return kServiceOk;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    QApplication app(argc, argv);
    HostServices table{};
    table.ReadPatientInfo = patientOf;
    table.ReadProviderInfo = providerOf;
    table.ReadClinicalNote = noText;
    table.ReadTmdSymptoms = noText;
    table.ReadExam = noExam;
    table.ReadScore = noScore;
    table.ReadPreviousScore = noScore;
    table.GatherRestorativePerio = emptyHistory;
    table.ReserveExam = reserved;
    table.ReleaseExam = released;
    TClExamForm form(nullptr, std::atoi(argv[1]), static_cast<double>(ExamDateOfDay(std::atoi(argv[2]))),
                     table);
    platform::runModal(form);
    return 0;
}
