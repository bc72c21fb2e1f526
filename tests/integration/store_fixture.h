// Test fixture of the exam form on the real host services and practice database: one patient with its
// provider, forms created the way ClMain creates them, and readers of what the store holds.
#pragma once

#include "cl_exam.h"
#include "host_services.h"
#include "pdb/test_server.h"
#include "scripted_boxes.h"
#include "services_fixture.h"

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <string>

namespace storetest {

constexpr int32_t kPatient = 1001;
constexpr char kProvider[] = "DR1";
// The test clock's today as an exam library date (15 March 2023), and an earlier exam day.
constexpr int32_t kToday = 45000;
constexpr int32_t kEarlier = kToday - 30;

// The stored exam's flags byte; 0 for an empty record.
uint8_t flagsOf(const QByteArray& storedExam);

} // namespace storetest

class StoreFormFixture : public ServicesFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The form of the patient at `date`, as ClMain creates it; rethrows what the creation raises.
    std::unique_ptr<TClExamForm> createForm(int32_t date);

    // Stores a saved exam of the patient at `date` the way the form saves one (a cleared exam record with
    // its defaults), a calculated score record and the TMD symptoms text; the host's session holds no
    // lock afterwards.
    void storeSavedExam(int32_t date, const char* tmdSymptoms);

    // What the store holds for the patient, read in a session of its own; empty when there is none.
    QByteArray storedExam(int32_t date);
    QByteArray storedScore(int32_t date);
    // The TMD symptoms text of the exam day; "<none>" when there is none.
    std::string storedTmd(int32_t date);
    // Every stored exam of the patient (placeholders included).
    std::size_t storedExamCount();
    // Whether another session that locks what it reads meets a lock on the patient's exam at `date`.
    bool examLockedElsewhere(int32_t date);

    // Makes the host's session retry a locked record `retries` times with `pauseMs` between the tries.
    void setLockRetry(int retries, int pauseMs);

    // Puts the practice on a database of its own on the tests' server (GENERAL/DataPath is its URI);
    // called before SetUp. Without a server the test is skipped.
    void useServer() { m_onServer = true; }
    // The practice's data path: the data folder, or the server database's URI.
    QString practicePath() const;

    int examChangedMessages = 0;
    HostServices m_table{};

private:
    int m_listener = 0;
    bool m_onServer = false;
    std::unique_ptr<testserver::ServerDatabase> m_server;
};
