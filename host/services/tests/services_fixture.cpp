// The host services' test fixture.
#include "services_fixture.h"

#include "dbsession.h"
#include "pdb/pdb.h"
#include "pdb/practice_db.h"
#include "pdb/session.h"

namespace servicestest {

// Builds patient, resource, exam and score records for the tests and moves them in and out of the
// practice files without going through the services under test. The builders start from zeroed
// bytes and set only the fields named in their arguments or needed for a valid key, so a test adds
// the rest by offset. The fixture's SetUp and useServerDatabase both end with the host's session
// in lock mode 5.
PatientRecord patientRecord(uint32_t id, std::string_view last, std::string_view first)
{
    PatientRecord r{};
    put(r, 2, id);
    put(r, 6, id);
    put(r, 172, id);
    putText(r, 10, last);
    putText(r, 31, first);
    return r;
}

ResourceRecord resourceRecord(uint8_t kind, std::string_view id4, std::string_view last,
                              std::string_view first, uint8_t status, bool inactive)
{
    ResourceRecord r{};
    r[0] = kind;
    // The blanks go in first and the id over them, so "JO" is stored as "JO  ". Cutting at four
    // characters keeps a longer id out of the bytes that follow.
    putText(r, 1, "    ");
    putText(r, 1, id4.substr(0, 4));
    putText(r, 8, last);
    putText(r, 29, first);
    r[256] = status;
    r[419] = inactive ? 1 : 0;
    return r;
}

StoredExam examOf(int32_t patient, int32_t date, uint8_t flags)
{
    StoredExam e{};
    e.patientId = patient;
    e.examDate = date;
    e.flags = flags;
    setText(e.providerId, "DR1");
    return e;
}

ScoreRecord scoreOf(int32_t patient, int32_t date, double index, double baseline)
{
    ScoreRecord s{};
    s.patientId = patient;
    s.examDate = date;
    s.status = kScoreCalculated;
    std::memcpy(s.indexData + 8, &index, sizeof index);       // record offset 26
    std::memcpy(s.indexData + 0, &baseline, sizeof baseline); // record offset 18
    return s;
}

} // namespace servicestest

void ServicesFixture::SetUp()
{
    PracticeFixture::SetUp();
    ASSERT_EQ(DbLockISAM(5), 0);
}

void ServicesFixture::TearDown()
{
    // A driver may refer to locals of the test that has just ended, so it is removed before
    // anything else is taken down.
    platform::setModalDriver({});
    PracticeFixture::TearDown();
}

void ServicesFixture::useServerDatabase(const std::string& uri)
{
    ASSERT_TRUE(pdb::createPracticeDatabase(uri));
    // The old session must end before the data path changes, and the new one starts with no lock
    // mode of its own, hence the order of these steps. A failed ASSERT leaves only this function;
    // the test itself goes on.
    DbEndSession();
    setSetting("GENERAL", "DataPath", uri.c_str());
    ASSERT_EQ(DbInitDatabase(), 1);
    ASSERT_EQ(DbLockISAM(5), 0);
}

void ServicesFixture::addRecord(int file, const void* record)
{
    const pdb::Session s;
    ASSERT_NE(s.id(), 0);
    // Declared after the session, so the file is closed before the session ends.
    const pdb::OpenFile f(s, static_cast<int16_t>(file));
    ASSERT_NE(f.handle(), 0u);
    EXPECT_EQ(PDB_AddRec(f.handle(), record), 0) << "adding to file " << file;
}

QByteArray ServicesFixture::findRaw(int file, int key, const void* keyValue)
{
    const auto found = rawSet(file, key, keyValue, 1000);
    return found.empty() ? QByteArray() : found.front();
}

std::vector<QByteArray> ServicesFixture::rawSet(int file, int key, const void* keyValue, int prefixLength)
{
    std::vector<QByteArray> out;
    const pdb::Session s;
    const pdb::OpenFile f(s, static_cast<int16_t>(file));
    std::array<unsigned char, 2048> record{};
    const uint32_t set = PDB_StartSet(f.handle(), static_cast<int16_t>(key), 0, keyValue, record.data(),
                                      static_cast<int16_t>(prefixLength));
    const auto length = [&] { return PDB_GetVarRecLength(f.handle()); };
    // The result is read again after each step, and the first one that is not 0 ends the loop. The
    // length is asked for per record, since records of one file may differ in length.
    for (uint16_t r = PDB_GetLastResultNum(s.id()); set != 0 && r == 0;
         PDB_NextRecInSet(set, record.data()), r = PDB_GetLastResultNum(s.id()))
        out.emplace_back(reinterpret_cast<const char*>(record.data()), length());
    return out;
}
