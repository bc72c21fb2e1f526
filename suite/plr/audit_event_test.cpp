// Events appended to the audit trail of the practice database at the data path: a long data path is
// read whole, and a refused or unusable one says why without showing a credential.
#include "audit_event.h"

#include "pdb/practice_db.h"
#include "temp_home.h"

#include <QDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

pdb::AuditEvent codesEvent()
{
    pdb::AuditEvent event;
    event.subject = "condition codes";
    event.action = "change";
    event.before = {'a'};
    event.after = {'b'};
    return event;
}

class AuditEventAtDataPath : public ::testing::Test
{
protected:
    void useDataPath(const QByteArray& dataPath) const
    {
        m_home.write(QStringLiteral("PELLARA.INI"), "[GENERAL]\nDataPath=" + dataPath + "\n");
    }
    testsupport::TempHome m_home;
};

TEST_F(AuditEventAtDataPath, ALongDataPathIsReadWhole)
{
    // Longer than the buffers callers used to read the data path into, within what the storage opens.
    QString folder = m_home.path();
    while (folder.size() < 400)
        folder += QStringLiteral("/practice-folder-of-a-long-name");
    ASSERT_TRUE(QDir().mkpath(folder));
    std::string error;
    ASSERT_TRUE(pdb::createPracticeDatabase(folder.toStdString(), error)) << error;
    useDataPath(folder.toLocal8Bit());

    const plr::AuditAppend appended = plr::appendAuditEventAtDataPath(codesEvent());
    EXPECT_TRUE(appended.appended()) << appended.problem.toStdString();
    EXPECT_EQ(appended.shownPath, folder);
    std::vector<pdb::AuditEntry> entries;
    ASSERT_TRUE(pdb::readAuditTrail(folder.toStdString(), entries, error)) << error;
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().subject, "condition codes");
    EXPECT_EQ(entries.back().action, "change");
}

TEST_F(AuditEventAtDataPath, ADataPathWithoutAPracticeSaysWhy)
{
    const QString folder = m_home.file(QStringLiteral("nowhere"));
    useDataPath(folder.toLocal8Bit());
    const plr::AuditAppend appended = plr::appendAuditEventAtDataPath(codesEvent());
    EXPECT_FALSE(appended.appended());
    EXPECT_FALSE(appended.problem.isEmpty());
    EXPECT_EQ(appended.shownPath, folder);
}

TEST_F(AuditEventAtDataPath, ACredentialInTheDataPathIsRefusedAndNeverShown)
{
    useDataPath("postgresql://clinic:Secret-Word-9@dbserver/practice");
    const plr::AuditAppend appended = plr::appendAuditEventAtDataPath(codesEvent());
    EXPECT_FALSE(appended.appended());
    EXPECT_FALSE(appended.problem.contains(QStringLiteral("Secret-Word-9")))
        << appended.problem.toStdString();
    EXPECT_FALSE(appended.shownPath.contains(QStringLiteral("Secret-Word-9")))
        << appended.shownPath.toStdString();
    EXPECT_TRUE(appended.shownPath.contains(QStringLiteral("dbserver"))) << appended.shownPath.toStdString();
}

} // namespace
