// A fresh practice database for each host database test.
#include "practice_fixture.h"

#include "datapath.h"
#include "dbsession.h"
#include "pdb/pdb.h"
#include "pdb/practice_db.h"
#include "pdb/practice_files.h"
#include "pdb/session.h"
#include "plr.h"
#include "users.h"

#include <QDir>

#include <array>
#include <cstring>
#include <vector>

// Gives each test a new practice database with the host's session open, and reads back what the
// host stored. The audit helpers build on each other: a test notes the trail's size, acts, then
// asks for the entries past that count. Notes are read through a separate session, not the host's.
void PracticeFixture::SetUp()
{
    QDir().mkpath(dataPath());
    ASSERT_TRUE(pdb::createPracticeDatabase(dataPath().toStdString()));
    ASSERT_EQ(DbInitDatabase(), 1);
}

void PracticeFixture::TearDown()
{
    // A fatal failure in SetUp skips the test body but still runs TearDown, so the session may
    // never have opened.
    if (DbLayer().session != 0)
        DbEndSession();
    DbLayer() = DbLayerState{};
}

void PracticeFixture::setSetting(const char* section, const char* key, const char* value)
{
    ASSERT_EQ(PLR_WritePrivateInfString(section, key, value), 1);
}

void PracticeFixture::logIn(const QString& id)
{
    ASSERT_TRUE(plr::setLoggedInUserId(id));
    DbInstallAuditActor();
}

std::vector<pdb::AuditEntry> PracticeFixture::auditTrail()
{
    // The practice the settings name: the data folder, or a server database a test switched to.
    const std::string path = plr::dataPathSetting().toStdString();
    std::vector<pdb::AuditEntry> entries;
    // gtest's ASSERT macros cannot be used in a function that returns a value, hence EXPECT below.
    std::string error;
    EXPECT_TRUE(pdb::readAuditTrail(path, entries, error)) << error;
    // A server's seals link the entries; they record no write.
    std::erase_if(entries, [](const pdb::AuditEntry& e) { return e.isSeal(); });
    return entries;
}

std::vector<pdb::AuditEntry> PracticeFixture::auditEntriesSince(std::size_t count)
{
    std::vector<pdb::AuditEntry> entries = auditTrail();
    if (entries.size() < count) {
        ADD_FAILURE() << "the trail lost entries: " << entries.size() << " of " << count;
        return {};
    }
    // With count 3 and five entries, the last two remain; the size check above keeps this range
    // within the vector.
    entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(count));
    return entries;
}

QByteArray PracticeFixture::storedNote(int type, uint32_t patient, int32_t date)
{
    const pdb::Session session;
    const pdb::OpenFile notes(session, pdb::FN_NOTE_DATA);
    std::array<unsigned char, 16> key{};
    // Packed key without padding: type in byte 0, patient in bytes 1 to 4, date in bytes 5 to 8.
    key[0] = static_cast<unsigned char>(type);
    std::memcpy(key.data() + 1, &patient, 4);
    std::memcpy(key.data() + 5, &date, 4);
    std::array<char, 64> fixed{};
    QByteArray record;
    if (notes && PDB_FindRec(notes.handle(), pdb::kNoteKey, key.data(), fixed.data())) {
        // One byte more than the record, dropped again below: a 120-byte record gets a 121-byte
        // buffer.
        std::vector<char> whole(static_cast<std::size_t>(PDB_GetVarRecLength(notes.handle())) + 1, '\0');
        if (PDB_ReadEntireVarRec(notes.handle(), whole.data()))
            record = QByteArray(whole.data(), static_cast<qsizetype>(whole.size() - 1));
    }
    return record;
}
