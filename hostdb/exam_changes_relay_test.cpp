// The relay of other workstations' exam changes: which changes heard from the server reach the desktop,
// and, against a real server and a private session bus watched by dbus-monitor, that notifications any
// role may send on the channel reach the desktop only when their numbers can be an exam's.
#include "exam_changes_relay.h"

#include "pdb/exam_changes.h"
#include "pdb/test_server.h"
#include "session_bus.h"
#include "temp_home.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int kWaitMs = 30000;

TEST(ExamChangesRelay, OnlyChangesAnExamCanHaveAreRelayed)
{
    const struct
    {
        const char* what;
        pdb::ExamChange change;
        bool relayed;
    } cases[] = {
        {"another process's change", {1001, 118000, false}, true},
        {"this process's own change", {1001, 118000, true}, false},
        {"the first day and the largest patient id", {2147483647, 1, false}, true},
        {"the last day", {1001, 3031453, false}, true},
        {"patient 0", {0, 118000, false}, false},
        {"a patient id beyond 32 signed bits", {2147483648u, 118000, false}, false},
        {"the largest number as patient", {4294967295u, 118000, false}, false},
        {"day 0", {1001, 0, false}, false},
        {"the day after the last", {1001, 3031454, false}, false},
        {"a day beyond 32 signed bits", {1001, 4294967295u, false}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto notice = relayedExamChange(c.change);
        ASSERT_EQ(notice.has_value(), c.relayed);
        if (!notice)
            continue;
        EXPECT_EQ(notice->wParam, 0u);
        EXPECT_EQ(notice->lParam, 0);
        EXPECT_EQ(notice->patientId, static_cast<int32_t>(c.change.patient));
        EXPECT_EQ(notice->examDay, static_cast<int32_t>(c.change.day));
        EXPECT_TRUE(notice->fromOtherWorkstation);
    }
}

// The data path is read whole: a password past the first 260 bytes of a server URI is refused as any
// other, and no listener connects with what comes before it.
TEST(ExamChangesRelay, APasswordAnywhereInALongDataPathIsRefused)
{
    testsupport::TempHome home;
    const QByteArray uri =
        "postgresql://clinic@127.0.0.1:1/practice?application_name=" + QByteArray(300, 'a') +
        "&password=secret";
    home.write(QStringLiteral("PELLARA.INI"), "[GENERAL]\nDataPath=" + uri + "\n");
    EXPECT_EQ(DbRelayExamChanges(), nullptr);
}

// Notifications another connection sends on the channel, as any role of the server may: the desktop
// hears those that can be an exam's, in order, and nothing of the others.
TEST(ExamChangesRelay, ForgedNotificationsDoNotReachTheDesktop)
{
    const testserver::ServerDatabase database;
    if (database.uri().empty())
        GTEST_SKIP() << database.error();
    testsupport::TempHome home;
    home.write(QStringLiteral("PELLARA.INI"),
               QByteArray("[GENERAL]\nDataPath=") + database.uri().c_str() + "\n");
    QFile::setPermissions(home.file(QStringLiteral("PELLARA.INI")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    testsupport::PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << bus.error().toStdString();
    const testsupport::ScopedEnvironment address("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    testsupport::ExamChangedMonitor monitor(bus.address());
    ASSERT_TRUE(monitor.ready());

    const std::unique_ptr<pdb::ExamChangeListener> relay = DbRelayExamChanges();
    ASSERT_NE(relay, nullptr);
    ASSERT_TRUE(relay->waitUntilListening(kWaitMs));

    const testserver::Connection other(PQconnectdb(database.uri().c_str()));
    ASSERT_EQ(PQstatus(other.get()), CONNECTION_OK) << PQerrorMessage(other.get());
    const std::vector<std::string> payloads = {
        "4294967295 4294967295",
        "0 118000",
        "1001 0",
        "1001 3031454",
        "2147483648 118000",
        "-1 118000",
        "1001 118000 1",
        " 1001 118000",
        "1001",
        "",
        std::string(7990, '9'),
        "1001 118000",
        "2147483647 3031453",
    };
    for (const std::string& payload : payloads) {
        const char* values[] = {payload.c_str()};
        const testserver::Result sent(PQexecParams(other.get(),
                                                   "SELECT pg_notify('pellara_exam_changed', $1)", 1, nullptr,
                                                   values, nullptr, nullptr, 0));
        ASSERT_EQ(PQresultStatus(sent.get()), PGRES_TUPLES_OK) << PQerrorMessage(other.get());
    }
    // The two that can be exams come (the last one sent is the second of them, and the desktop hears them
    // in order); waiting for a third shows nothing else does.
    ASSERT_EQ(monitor.waitFor(2).size(), 2u);
    const std::vector<testsupport::ExamChangedSignal> seen = monitor.waitFor(3, 3000);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].patientId, 1001);
    EXPECT_EQ(seen[0].examDay, 118000);
    EXPECT_EQ(seen[1].patientId, 2147483647);
    EXPECT_EQ(seen[1].examDay, 3031453);
    for (const auto& s : seen)
        EXPECT_TRUE(s.fromOtherWorkstation);
}

} // namespace
