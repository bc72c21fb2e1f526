// Test fixture of the host services: a fresh practice with the host's session in lock mode 5 (as while
// the exam library runs), records written straight through the engine, and a modal driver seam.
#pragma once

#include "exam_record.h"
#include "modal.h"
#include "practice_files.h"
#include "practice_fixture.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace servicestest {

// Little helpers to build record bytes at the offsets of the practice files.
template <std::size_t N, typename T>
void put(std::array<unsigned char, N>& record, std::size_t offset, T value)
{
    std::memcpy(record.data() + offset, &value, sizeof value);
}
template <std::size_t N>
void putText(std::array<unsigned char, N>& record, std::size_t offset, std::string_view text)
{
    std::memcpy(record.data() + offset, text.data(), text.size());
}

using PatientRecord = std::array<unsigned char, kPatientRecordLength>;
using ResourceRecord = std::array<unsigned char, kResourceRecordLength>;

// A patient standing for itself (guarantor and subscriber its own id).
PatientRecord patientRecord(uint32_t id, std::string_view last, std::string_view first);
// A resource (provider, staff or operatory) of the resource file; `kind` is one of kResourceProvider,
// kResourceStaff and kResourceOperatory.
ResourceRecord resourceRecord(uint8_t kind, std::string_view id4, std::string_view last,
                              std::string_view first, uint8_t status = 0, bool inactive = false);

// A stored exam as the exam library holds it (exam library dates).
StoredExam examOf(int32_t patient, int32_t date, uint8_t flags = 0);
ScoreRecord scoreOf(int32_t patient, int32_t date, double index, double baseline);

// Day number of an exam library date.
constexpr int32_t dayOf(int32_t examDate)
{
    return examDate + 72988;
}

} // namespace servicestest

class ServicesFixture : public PracticeFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Adds a record in a session of its own (so the host's session and its locks are not involved).
    void addRecord(int file, const void* record);
    // The raw record found under the key in a session of its own; empty when none.
    QByteArray findRaw(int file, int key, const void* keyValue);
    // Every raw record of the file whose key starts with the prefix, in key order.
    std::vector<QByteArray> rawSet(int file, int key, const void* keyValue, int prefixLength);

    // Moves the host's session to a new practice database made in the server database `uri` (which must
    // outlive the test): the data path setting names it, and the session is in lock mode 5 again.
    void useServerDatabase(const std::string& uri);

    // Runs every modal dialog through the driver while the test lives.
    void driveDialogs(std::function<int(QDialog&)> driver) { platform::setModalDriver(std::move(driver)); }
};
