// Test fixture: a fresh suite home with an empty practice database and the host's session open on it.
#pragma once

#include "pdb/audit.h"
#include "temp_home.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

class PracticeFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes PELLARA.INI settings (section, key, value) before the session loads them.
    void setSetting(const char* section, const char* key, const char* value);
    QString dataPath() const { return m_home.file(QStringLiteral("data")); }

    // Logs the practice user in at this workstation (as plruser login does) and has the host's database
    // layer name them in the audit trail from now on.
    void logIn(const QString& id);
    // Every entry of the practice's audit trail, oldest first, without a server's seals (the test fails
    // when it cannot be read).
    std::vector<pdb::AuditEntry> auditTrail();
    // The entries added since the trail had `count` entries.
    std::vector<pdb::AuditEntry> auditEntriesSince(std::size_t count);
    // The note's record as stored (header and text, at its stored length), read in a session of its own;
    // empty when there is none.
    static QByteArray storedNote(int type, uint32_t patient, int32_t date);
    static pdb::AuditHash hashOf(const QByteArray& record)
    {
        return pdb::sha256(record.constData(), static_cast<std::size_t>(record.size()));
    }

    testsupport::TempHome m_home;
};
