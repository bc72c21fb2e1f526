// Test fixture of the exam form: an in-memory host behind the services table, with failures on demand
// and a log of reservations, and a helper that creates the form the way ClMain does.
#pragma once

#include "cl_exam.h"
#include "scripted_boxes.h"
#include "services_table.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace formtest {

// Exam library dates used by the tests: 5 March 2004 and a few days around it.
constexpr int32_t kToday = 38051;
constexpr int32_t kPatient = 1234;

class FakeHost
{
public:
    FakeHost();
    ~FakeHost();

    using Key = std::pair<int32_t, int32_t>; // patient, exam library date

    std::map<int32_t, PatientHeader> patients;
    std::map<std::string, ProviderBlock> providers;
    std::map<Key, StoredExam> exams;
    std::map<Key, ScoreRecord> scores;
    std::map<Key, std::string> notes;
    std::map<Key, std::string> tmd;
    PerioSummary perio{};
    int32_t perioResult = 0; // 0 a perio exam found, 101 none
    RestorativeSummary restorative{};
    // Slot name -> result it answers instead of doing its work ("ReadExam", "ReadExamPrevious", ...).
    std::map<std::string, int32_t> failures;
    std::vector<std::string> calls; // "Reserve 1234 38051", "Release ...", "SaveExam ...", ... in order
    std::string chosenProvider;     // SelectProvider's answer; empty: nothing chosen
    int32_t chosenExamDate = 0;     // SelectExam's answer

    HostServices table() const;

    // A patient "John Q Smith" with provider "DDS1" (who exists).
    PatientHeader& addPatient(int32_t id = kPatient);
    // A saved exam of the patient at the date, flags as given.
    StoredExam& addExam(int32_t patient, int32_t date, uint8_t flags = 0);

    static FakeHost* current;
};

// Creates forms for the fake host; the settings home, the clock and the boxes are the test's.
class FormTest : public ::testing::Test
{
protected:
    FormTest();
    ~FormTest() override;

    void setSetting(const char* key, int value);
    // A practice user "DR1" with `rights`, logged in on this workstation.
    static void logInWithRights(const QList<int>& rights);
    // Makes every page of `form` ready to be considered (zero values verified, plaque and pocket depth
    // statuses known) and shows it with the page rules.
    static void readyToConsider(TClExamForm& form);
    // The form as ClMain creates it; rethrows what the creation raises.
    std::unique_ptr<TClExamForm> create(int32_t patient = kPatient, int32_t date = kToday);

    testsupport::TempHome home;
    FakeHost host;
    HostServices services{};
    testsupport::ScriptedBoxes boxes;
};

} // namespace formtest
