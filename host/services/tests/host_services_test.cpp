// The services table: every slot filled, and callable through the table as the exam library calls it.
#include "host_services.h"

#include "dbsession.h"
#include "exam_store.h"
#include "services_fixture.h"

#include <gtest/gtest.h>

#include <array>

using namespace servicestest;

namespace {

// Tests the table of host functions as a caller meets it: each pointer in it is set, and an exam
// can be reserved, saved, read back and deleted through the table alone. The fixture fills a
// zeroed table after the base SetUp, so the calls run in a fresh practice with the session in lock
// mode 5.
class HostServicesTable : public ServicesFixture
{
protected:
    void SetUp() override
    {
        ServicesFixture::SetUp();
        FillHostServices(table);
    }
    HostServices table{};
};

} // namespace

TEST_F(HostServicesTable, EverySlotIsFilled)
{
    // Treats the struct as a plain array of pointers, which holds only while the table has nothing
    // but kHostServiceSlots pointers in it. A slot left unfilled would still be null from the
    // table's zero initialisation.
    const auto* entries = reinterpret_cast<void* const*>(&table);
    for (int slot = 0; slot < kHostServiceSlots; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_NE(entries[slot], nullptr);
    }
    EXPECT_EQ(table.ReadExam, &ReadExam);
    EXPECT_EQ(table.ReadPatientInfo, &ReadPatientInfo);
}

TEST_F(HostServicesTable, AnExamRoundTripThroughTheSlots)
{
    constexpr int32_t date = 45200;
    addRecord(FN_PATIENT_DATA, patientRecord(55, "Table", "Tess").data());
    ExamRecord record{};
    ASSERT_EQ(table.ReadPatientInfo(nullptr, 55, &record.header), 0);
    EXPECT_EQ(textOf(record.header.lastName), "Table");

    record.exam.patientId = 55;
    record.exam.examDate = date;
    record.exam.flags = kExamFlagNew;
    record.filedDate = date;
    ASSERT_EQ(table.ReserveExam(nullptr, &record.exam, record.filedDate, 1), 0);
    EXPECT_EQ(table.SelectExam != nullptr, true);
    record.exam.overjet = 3;
    ASSERT_EQ(table.SaveExam(nullptr, &record.exam, record.filedDate), 0);
    setText(record.tmdSymptoms, "clicking");
    ASSERT_EQ(table.SaveTmdSymptoms(nullptr, 55, date, record.tmdSymptoms, record.filedDate), 0);
    record.score.patientId = 55;
    record.score.examDate = date;
    record.score.status = kScoreCalculated;
    ASSERT_EQ(table.SaveScore(nullptr, &record.score, record.filedDate), 0);
    ASSERT_EQ(table.ReleaseExam(nullptr, &record.exam, record.filedDate), 0);

    ExamRecord again{};
    ASSERT_EQ(table.ReadExam(nullptr, 55, date, &again.exam, 0), 0);
    EXPECT_EQ(+again.exam.overjet, 3);
    // Nothing is stored for 45201, so with -1 the read goes back to the exam of 45200 and still
    // gives 0.
    EXPECT_EQ(table.ReadExam(nullptr, 55, date + 1, &again.exam, -1), 0);
    ASSERT_EQ(table.ReadScore(nullptr, 55, date, &again.score), 0);
    EXPECT_EQ(+again.score.status, kScoreCalculated);
    EXPECT_EQ(table.ReadPreviousScore(nullptr, 55, date + 1, &again.score), 0);
    ASSERT_EQ(table.ReadTmdSymptoms(nullptr, 55, date, again.tmdSymptoms, 3999), 0);
    EXPECT_EQ(textOf(again.tmdSymptoms), "clicking");
    // No clinical note was saved, and that gives 101, not 0 with an empty text.
    EXPECT_EQ(table.ReadClinicalNote(nullptr, 55, date, again.clinicalNote, 3999), 101);
    ASSERT_EQ(table.DeleteExam(nullptr, 55, date), 0);
    EXPECT_EQ(table.ReadExam(nullptr, 55, date, &again.exam, 0), 101);
    // The services must hand the session back in the lock mode SetUp gave it.
    EXPECT_EQ(DbReadLockState(), 5);
}
