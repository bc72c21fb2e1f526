// Tests of the audit trail on both backends: one entry per write of an audited file in the write's own
// transaction, none for a failed write, the chain, the append-only trail, verification of changes made
// behind the engine's back, the baseline of an older database, and two programs writing at once.
#include "pdb/audit.h"
#include "pdb/pdb.h"
#include "pdb/pdb_testing.h"
#include "pdb/practice_db.h"
#include "pdb/schema.h"
#include "pdb/test_server.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int16_t kNotes = pdb::FN_NOTE_DATA, kExams = pdb::FN_EXAM_DATA, kScores = pdb::FN_SCORE_DATA,
                  kPatients = pdb::FN_PATIENT_DATA;
constexpr int16_t kNoteKey = pdb::kNoteKey, kExamKey = pdb::kExamKey;

std::vector<uint8_t> examRecord(uint32_t patient, uint32_t day, uint8_t fill)
{
    std::vector<uint8_t> r(pdb::kExamRecordLength, 0);
    std::memcpy(r.data() + 2, &patient, 4);
    std::memcpy(r.data() + 6, &day, 4);
    r[100] = fill;
    return r;
}

std::vector<uint8_t> noteRecord(uint8_t type, uint32_t patient, uint32_t day, const std::string& text)
{
    std::vector<uint8_t> r(pdb::kNoteHeaderLength + std::max<size_t>(text.size() + 1, pdb::kNoteMinTextArea),
                           0);
    r[0] = type;
    std::memcpy(r.data() + 2, &patient, 4);
    std::memcpy(r.data() + 6, &day, 4);
    std::memcpy(r.data() + pdb::kNoteHeaderLength, text.data(), text.size());
    return r;
}

std::vector<uint8_t> key8(uint32_t patient, uint32_t day)
{
    std::vector<uint8_t> k(pdb::kExamKeyLength);
    std::memcpy(k.data(), &patient, 4);
    std::memcpy(k.data() + 4, &day, 4);
    return k;
}

std::vector<uint8_t> noteKey(uint8_t type, uint32_t patient, uint32_t day)
{
    std::vector<uint8_t> k(9);
    k[0] = type;
    std::memcpy(k.data() + 1, &patient, 4);
    std::memcpy(k.data() + 5, &day, 4);
    return k;
}

pdb::AuditHash hashOf(const std::vector<uint8_t>& bytes)
{
    return pdb::sha256(bytes.data(), bytes.size());
}

// The entries of writes and events, without a server's seals (which link them).
std::vector<pdb::AuditEntry> withoutSeals(std::vector<pdb::AuditEntry> all)
{
    std::erase_if(all, [](const pdb::AuditEntry& e) { return e.isSeal(); });
    return all;
}

class AuditTrail : public testing::TestWithParam<testserver::Backend>
{
protected:
    void SetUp() override
    {
        if (GetParam() == testserver::Backend::Server && testserver::serverUri().empty())
            GTEST_SKIP() << testserver::kSkipMessage;
        ASSERT_TRUE(m_dir.isValid());
        pdb::useFilesForTesting({});
        fresh();
    }
    // A new, empty practice database (a new folder, or a new server database), initialised, with a
    // session open.
    void fresh()
    {
        if (session)
            PDB_EndSession(session);
        session = 0;
        ++m_number;
        if (GetParam() == testserver::Backend::Server) {
            m_server = std::make_unique<testserver::ServerDatabase>();
            ASSERT_FALSE(m_server->uri().empty()) << m_server->error();
        }
        std::string error;
        ASSERT_TRUE(pdb::createPracticeDatabase(path(), error)) << error;
        ASSERT_EQ(PDB_InitDataBase(path().c_str()), PDB_INIT_READY) << pdb::lastInitError();
        session = PDB_StartSession(1);
        ASSERT_NE(session, 0);
        pdb::setAuditActorSource([this] { return actor; });
    }
    void TearDown() override
    {
        pdb::setAuditActorSource({});
        if (session)
            PDB_EndSession(session);
    }

    std::string path() const
    {
        return m_server ? m_server->uri() : m_dir.path().toStdString() + "/" + std::to_string(m_number);
    }

    std::vector<pdb::AuditEntry> entries()
    {
        std::vector<pdb::AuditEntry> all;
        std::string error;
        EXPECT_TRUE(pdb::readAuditTrail(path(), all, error)) << error;
        return all;
    }

    // Runs SQL on the database directly, as someone with access to its files or its server would. Empty
    // when it ran; the database's refusal otherwise.
    std::string raw(const std::string& sql)
    {
        if (m_server) {
            const testserver::Connection c(PQconnectdb(path().c_str()));
            const testserver::Result r(PQexec(c.get(), sql.c_str()));
            const ExecStatusType st = PQresultStatus(r.get());
            return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK
                       ? std::string()
                       : std::string(PQresultErrorMessage(r.get()));
        }
        sqlite3* db = nullptr;
        sqlite3_open((path() + "/practice.db").c_str(), &db);
        sqlite3_busy_timeout(db, 5000);
        char* message = nullptr;
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
        std::string answer = rc == SQLITE_OK ? std::string() : std::string(message ? message : "failed");
        sqlite3_free(message);
        sqlite3_close(db);
        return answer;
    }
    // Drops the trail's append-only triggers, as an intruder would before editing the trail.
    void dropTriggers()
    {
        const std::string sql = m_server ? "DROP TRIGGER f900_append_only ON f900"
                                         : "DROP TRIGGER f900_no_UPDATE; DROP TRIGGER f900_no_DELETE";
        ASSERT_EQ(raw(sql), "");
    }

    uint16_t session = 0;
    pdb::AuditActor actor{"ADA", ""};

private:
    QTemporaryDir m_dir;
    int m_number = 0;
    std::unique_ptr<testserver::ServerDatabase> m_server;
};

// Every kind of write of an audited file leaves exactly one entry that names it, with the hashes of the
// versions before and after and the version before kept; the entries chain and verify.
TEST_P(AuditTrail, EachWriteLeavesOneEntry)
{
    const uint32_t exams = PDB_OpenFile(session, kExams);
    const uint32_t notes = PDB_OpenFile(session, kNotes);
    const uint32_t scores = PDB_OpenFile(session, kScores);
    ASSERT_NE(exams, 0u);
    ASSERT_NE(notes, 0u);
    ASSERT_NE(scores, 0u);
    std::vector<uint8_t> buffer(pdb::kExamRecordLength);

    struct Step
    {
        const char* name;
        std::function<int16_t()> write;
        int16_t file;
        const char* action;
        std::vector<uint8_t> before; // empty: none
        std::vector<uint8_t> after;  // empty: none
        uint32_t day, fromDay;
        int16_t noteType;
    };
    const auto v1 = examRecord(1001, 100, 1), v2 = examRecord(1001, 100, 2), v3 = examRecord(1001, 101, 2);
    const auto n1 = noteRecord(pdb::kNoteClinical, 1001, 100, "first"),
               n2 = noteRecord(pdb::kNoteClinical, 1001, 100, "first, then more");
    const auto s1 = examRecord(1001, 100, 9); // a score record has the same key places
    std::vector<uint8_t> score(pdb::kScoreRecordLength);
    std::copy(s1.begin(), s1.begin() + pdb::kScoreRecordLength, score.begin());
    const auto findExam = [&](uint32_t day) {
        const auto k = key8(1001, day);
        return PDB_FindRec(exams, kExamKey, k.data(), buffer.data());
    };
    const Step steps[] = {
        {"exam add", [&] { return PDB_AddRec(exams, v1.data()); }, kExams, "add", {}, v1, 100, 100, 0},
        {"exam rewrite",
         [&] {
             findExam(100);
             return PDB_WriteRec(exams, v2.data());
         },
         kExams, "rewrite", v1, v2, 100, 100, 0},
        {"exam move",
         [&] {
             findExam(100);
             return PDB_WriteRec(exams, v3.data());
         },
         kExams, "move", v2, v3, 101, 100, 0},
        {"note store",
         [&] { return PDB_AddRec(notes, n1.data()); },
         kNotes,
         "add",
         {},
         n1,
         100,
         100,
         pdb::kNoteClinical},
        {"note append (named)",
         [&] {
             const auto k = noteKey(pdb::kNoteClinical, 1001, 100);
             PDB_FindRec(notes, kNoteKey, k.data(), buffer.data());
             pdb::setNextAuditAction(session, "append");
             return PDB_WriteRec(notes, n2.data());
         },
         kNotes, "append", n1, n2, 100, 100, pdb::kNoteClinical},
        {"score save",
         [&] { return PDB_AddRec(scores, score.data()); },
         kScores,
         "add",
         {},
         score,
         100,
         100,
         0},
        {"score delete", [&] { return PDB_DeleteCurRec(scores); }, kScores, "delete", score, {}, 100, 100, 0},
        {"exam delete",
         [&] {
             findExam(101);
             return PDB_DeleteCurRec(exams);
         },
         kExams,
         "delete",
         v3,
         {},
         101,
         101,
         0},
    };
    // A data folder's engine chains each entry at once, numbered one by one; a server writes each entry
    // itself (the role and address it saw, its MAC) and links them later with seals.
    const bool server = GetParam() == testserver::Backend::Server;
    size_t count = 0;
    uint32_t sequence = 0;
    pdb::AuditHash previous{};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_EQ(step.write(), 0) << "error " << PDB_GetLastErrorNum(session);
        const std::vector<pdb::AuditEntry> all = withoutSeals(entries());
        ASSERT_EQ(all.size(), ++count);
        const pdb::AuditEntry& e = all.back();
        EXPECT_GT(e.sequence, sequence);
        sequence = e.sequence;
        EXPECT_EQ(e.byServer(), server);
        EXPECT_FALSE(e.outside());
        if (server) {
            EXPECT_EQ(e.previousHash, pdb::AuditHash{});
            EXPECT_FALSE(e.role.empty());
            EXPECT_FALSE(e.clientAddress.empty());
            EXPECT_NE(e.mac, pdb::AuditHash{});
            EXPECT_EQ(e.program, "pdb_lock_tests");
        } else {
            EXPECT_EQ(e.sequence, count);
            EXPECT_EQ(e.previousHash, previous);
            previous = e.entryHash;
        }
        EXPECT_EQ(e.file, step.file);
        EXPECT_EQ(e.action, step.action);
        EXPECT_EQ(e.user, "ADA");
        EXPECT_EQ(e.patient, 1001u);
        EXPECT_EQ(e.day, step.day);
        EXPECT_EQ(e.fromDay, step.fromDay);
        EXPECT_EQ(e.noteType, step.noteType);
        EXPECT_FALSE(e.workstation.empty());
        EXPECT_FALSE(e.account.empty());
        EXPECT_EQ(e.time.size(), 24u);
        EXPECT_EQ(e.hasBefore(), !step.before.empty());
        EXPECT_EQ(e.hasAfter(), !step.after.empty());
        if (!step.before.empty()) {
            EXPECT_EQ(e.beforeHash, hashOf(step.before));
            EXPECT_EQ(e.before, step.before);
        }
        if (!step.after.empty()) {
            EXPECT_EQ(e.afterHash, hashOf(step.after));
        }
    }
    EXPECT_EQ(pdb::verifyAuditTrail(path()), std::vector<std::string>{});
}

// A write that fails writes no entry, and a named action is used up by the call that took it; writes of
// other files and of the trail itself leave nothing in the trail.
TEST_P(AuditTrail, FailedWritesLeaveNoEntry)
{
    const uint32_t exams = PDB_OpenFile(session, kExams);
    const auto v1 = examRecord(1001, 100, 1);
    ASSERT_EQ(PDB_AddRec(exams, v1.data()), 0);
    ASSERT_EQ(entries().size(), 1u);

    // Another session holds the exam: the rewrite is refused (42).
    const uint16_t other = PDB_StartSession(1);
    const uint32_t otherExams = PDB_OpenFile(other, kExams);
    ASSERT_EQ(PDB_LKISAM(other, 2), 0);
    std::vector<uint8_t> buffer(pdb::kExamRecordLength);
    const auto k = key8(1001, 100);
    ASSERT_NE(PDB_FindRec(otherExams, kExamKey, k.data(), buffer.data()), 0);
    ASSERT_NE(PDB_FindRec(exams, kExamKey, k.data(), buffer.data()), 0);
    pdb::setNextAuditAction(session, "release");
    EXPECT_EQ(PDB_WriteRec(exams, examRecord(1001, 100, 2).data()), PDB_ERR_LOCKED);
    EXPECT_EQ(PDB_DeleteCurRec(exams), PDB_ERR_LOCKED);
    PDB_EndSession(other);

    // The same key again (2); the trail itself (27); a file that is not audited.
    EXPECT_EQ(PDB_AddRec(exams, v1.data()), PDB_ERR_DUPLICATE_KEY);
    const uint32_t trail = PDB_OpenFile(session, pdb::kAuditFileNumber);
    ASSERT_NE(trail, 0u);
    std::vector<uint8_t> forged(400, 0);
    forged[0] = 0x90;
    forged[1] = 0x01;
    EXPECT_EQ(PDB_AddRec(trail, forged.data()), PDB_ERR_APPEND_ONLY);
    std::vector<uint8_t> first(pdb::findFile(pdb::kAuditFileNumber)->recordLength);
    ASSERT_NE(PDB_ReadRec(trail, int32_t(entries().front().position), first.data()), 0);
    EXPECT_EQ(PDB_WriteRec(trail, first.data()), PDB_ERR_APPEND_ONLY);
    EXPECT_EQ(PDB_DeleteCurRec(trail), PDB_ERR_APPEND_ONLY);
    const uint32_t patients = PDB_OpenFile(session, kPatients);
    std::vector<uint8_t> patient(pdb::kPatientRecordLength, 0);
    patient[2] = 7;
    EXPECT_EQ(PDB_AddRec(patients, patient.data()), 0);
    ASSERT_EQ(entries().size(), 1u);

    // The refused rewrite used up "release": the next write names its own action.
    ASSERT_NE(PDB_FindRec(exams, kExamKey, k.data(), buffer.data()), 0);
    ASSERT_EQ(PDB_WriteRec(exams, examRecord(1001, 100, 3).data()), 0);
    const std::vector<pdb::AuditEntry> all = entries();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all.back().action, "rewrite");
    EXPECT_EQ(pdb::verifyAuditTrail(path()), std::vector<std::string>{});
}

// The override user of the moment is named; the storage itself refuses to change or delete entries.
TEST_P(AuditTrail, OverrideUserAndAppendOnlyStorage)
{
    const uint32_t exams = PDB_OpenFile(session, kExams);
    actor = {"ADA", "BOSS"};
    ASSERT_EQ(PDB_AddRec(exams, examRecord(1001, 100, 1).data()), 0);
    const pdb::AuditEntry e = entries().back();
    EXPECT_EQ(e.user, "ADA");
    EXPECT_EQ(e.overrideUser, "BOSS");

    EXPECT_NE(raw("UPDATE f900 SET record = record"), "");
    EXPECT_NE(raw("DELETE FROM f900"), "");
    if (GetParam() == testserver::Backend::Server) {
        EXPECT_NE(raw("TRUNCATE f900"), "");
    }
    EXPECT_EQ(entries().size(), 1u);
}

// Changes made behind the engine's back are each found and named; verification is a report: the
// engine goes on writing.
TEST_P(AuditTrail, VerifyNamesChangesMadeOutsideTheProgram)
{
    struct Case
    {
        const char* name;
        std::function<void()> tamper;
        const char* expected;       // a part of the first problem
        const char* serverExpected; // the same on a server, whose trigger records the write itself
    };
    const Case cases[] = {
        {"record changed",
         [&] {
             const std::string set =
                 GetParam() == testserver::Backend::Server
                     ? "UPDATE f113 SET record = overlay(record placing '\\x07'::bytea from 101)"
                     : "UPDATE f113 SET record = substr(record, 1, 100) || x'07' || "
                       "substr(record, 102)";
             ASSERT_EQ(raw(set + " WHERE position = (SELECT min(position) FROM f113)"), "");
         },
         "changed outside the program", "records a write of the exams record at position 1"},
        {"record deleted",
         [&] { ASSERT_EQ(raw("DELETE FROM f113 WHERE position = (SELECT min(position) FROM f113)"), ""); },
         "deleted outside the program", "records a write of the exams record at position 1"},
        {"entry deleted",
         [&] {
             dropTriggers();
             ASSERT_EQ(raw("DELETE FROM f900 WHERE position = (SELECT min(position) + 1 FROM f900)"), "");
         },
         "audit entry 2 is missing", "audit entry 2 is missing"},
        {"entry field changed",
         [&] {
             dropTriggers();
             const std::string set =
                 GetParam() == testserver::Backend::Server
                     ? "UPDATE f900 SET record = overlay(record placing decode('45564500', 'hex') from 33)"
                     : "UPDATE f900 SET record = substr(record, 1, 32) || CAST('EVE' AS BLOB) || "
                       "x'00' || substr(record, 37)";
             ASSERT_EQ(raw(set + " WHERE position = (SELECT min(position) FROM f900)"), "");
         },
         "audit entry 1 (position", "audit entry 1 (position"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        const uint32_t exams = PDB_OpenFile(session, kExams);
        ASSERT_EQ(PDB_AddRec(exams, examRecord(1001, 100, 1).data()), 0);
        ASSERT_EQ(PDB_AddRec(exams, examRecord(1002, 100, 1).data()), 0);
        ASSERT_EQ(PDB_AddRec(exams, examRecord(1003, 100, 1).data()), 0);
        ASSERT_EQ(pdb::verifyAuditTrail(path()), std::vector<std::string>{});
        c.tamper();
        const std::vector<std::string> problems = pdb::verifyAuditTrail(path());
        ASSERT_FALSE(problems.empty());
        const char* expected = GetParam() == testserver::Backend::Server ? c.serverExpected : c.expected;
        EXPECT_NE(problems.front().find(expected), std::string::npos) << problems.front();
        // Nothing stops working: the next write is taken and audited.
        EXPECT_EQ(PDB_AddRec(exams, examRecord(1004, 100, 1).data()), 0);
    }
}

// A record changed outside the program and then rewritten by it: the trail shows the gap (on a server the
// change itself has its entry, which names it a write outside the program).
TEST_P(AuditTrail, ChangeBetweenTwoWritesIsFound)
{
    const uint32_t exams = PDB_OpenFile(session, kExams);
    ASSERT_EQ(PDB_AddRec(exams, examRecord(1001, 100, 1).data()), 0);
    const std::string set =
        GetParam() == testserver::Backend::Server
            ? "UPDATE f113 SET record = overlay(record placing '\\x05'::bytea from 101)"
            : "UPDATE f113 SET record = substr(record, 1, 100) || x'05' || substr(record, 102)";
    ASSERT_EQ(raw(set), "");
    std::vector<uint8_t> buffer(pdb::kExamRecordLength);
    const auto k = key8(1001, 100);
    ASSERT_NE(PDB_FindRec(exams, kExamKey, k.data(), buffer.data()), 0);
    ASSERT_EQ(PDB_WriteRec(exams, examRecord(1001, 100, 2).data()), 0);
    const std::vector<std::string> problems = pdb::verifyAuditTrail(path());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find(GetParam() == testserver::Backend::Server ? "outside the program"
                                                                         : "between audit entries 1 and 2"),
              std::string::npos)
        << problems[0];
}

// A database whose records were there before its trail: the trail starts with a baseline of them, and
// records loaded afterwards are audited as loads. Events from outside the database chain on.
TEST_P(AuditTrail, BaselineLoadsAndEvents)
{
    const uint32_t exams = PDB_OpenFile(session, kExams);
    const uint32_t notes = PDB_OpenFile(session, kNotes);
    ASSERT_EQ(PDB_AddRec(exams, examRecord(1001, 100, 1).data()), 0);
    ASSERT_EQ(PDB_AddRec(notes, noteRecord(pdb::kNoteTmdSymptoms, 1001, 100, "jaw clicks").data()), 0);
    PDB_EndSession(session);
    session = 0;
    ASSERT_EQ(raw("DROP TABLE f900"), "");

    std::string error;
    std::size_t failed = 0;
    ASSERT_TRUE(pdb::addRecords(path(), {{kExams, examRecord(1002, 100, 1)}}, failed, error)) << error;
    pdb::AuditEvent event;
    event.subject = "condition codes";
    event.action = "change";
    event.before = {'a'};
    event.after = {'b'};
    event.keepBefore = true;
    ASSERT_TRUE(pdb::appendAuditEvent(path(), event, error)) << error;

    const std::vector<pdb::AuditEntry> all = withoutSeals(entries());
    std::vector<std::string> actions;
    for (const pdb::AuditEntry& e : all)
        actions.push_back(e.action);
    EXPECT_EQ(actions, (std::vector<std::string>{"baseline", "baseline", "load", "change"}));
    EXPECT_EQ(all.back().file, 0);
    EXPECT_EQ(all.back().subject, "condition codes");
    EXPECT_EQ(all.back().before, std::vector<uint8_t>{'a'});
    EXPECT_EQ(pdb::verifyAuditTrail(path()), std::vector<std::string>{});

    // The trail cannot be loaded into.
    EXPECT_FALSE(
        pdb::addRecords(path(), {{pdb::kAuditFileNumber, std::vector<uint8_t>(400, 0)}}, failed, error));
    EXPECT_NE(error.find("error 27"), std::string::npos) << error;
}

// Two programs adding and rewriting exams at the same time make one unbroken chain with every write in it.
TEST_P(AuditTrail, TwoProgramsWritingMakeOneChain)
{
    constexpr int kEach = 40;
    QProcess first, second;
    for (QProcess* peer : {&first, &second}) {
        peer->setProgram(PDB_TEST_PEER);
        peer->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    first.setArguments({"exams", QString::fromStdString(path()), "1", QString::number(kEach)});
    second.setArguments({"exams", QString::fromStdString(path()), "1001", QString::number(kEach)});
    first.start();
    second.start();
    for (QProcess* peer : {&first, &second}) {
        ASSERT_TRUE(peer->waitForFinished(120000));
        EXPECT_EQ(peer->exitCode(), 0);
    }
    const std::vector<pdb::AuditEntry> all = withoutSeals(entries());
    EXPECT_EQ(all.size(), size_t(4 * kEach));
    EXPECT_EQ(pdb::verifyAuditTrail(path()), std::vector<std::string>{});
}

// On a server, an audited write whose connection is lost around its commit answers what the server did, as
// any write does, and the trail holds its entry exactly when the record was written.
TEST_P(AuditTrail, AWriteWithItsConnectionLostAnswersWhatTheServerDid)
{
    if (GetParam() != testserver::Backend::Server)
        GTEST_SKIP() << "a data folder has no connection to lose";
    const uint32_t exams = PDB_OpenFile(session, kExams);
    std::vector<uint8_t> buffer(pdb::kExamRecordLength);
    uint32_t patient = 2000;
    // (With the server gone the write's outcome is unknown for a while; the engine's own test waits it out.)
    for (const testserver::LostCommitCase& c : testserver::lostCommitCases(false)) {
        for (const bool rewrite : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (rewrite ? ", rewrite" : ", add"));
            ++patient;
            const auto key = key8(patient, 100);
            if (rewrite) {
                ASSERT_EQ(PDB_AddRec(exams, examRecord(patient, 100, 1).data()), 0);
                ASSERT_NE(PDB_FindRec(exams, kExamKey, key.data(), buffer.data()), 0);
            }
            const size_t before = withoutSeals(entries()).size();
            pdb::injectCommitFaultForTesting(c.fault);
            const auto record = examRecord(patient, 100, 2);
            const int16_t answer =
                rewrite ? PDB_WriteRec(exams, record.data()) : PDB_AddRec(exams, record.data());
            EXPECT_EQ(uint16_t(answer), c.answer) << pdb::lastStorageError(session);
            if (answer == 0 && !rewrite) {
                // The new record is current at its position, as after any add.
                ASSERT_NE(PDB_GetFilePos(exams), 0);
            }
            const std::vector<pdb::AuditEntry> all = withoutSeals(entries());
            ASSERT_EQ(all.size(), before + (c.written ? 1 : 0));
            if (c.written) {
                EXPECT_EQ(all.back().afterHash, hashOf(record));
                EXPECT_EQ(all.back().action, rewrite ? "rewrite" : "add");
            }
        }
    }
    EXPECT_EQ(pdb::verifyAuditTrail(path()), std::vector<std::string>{});
}

// Many workstations saving their exams at the same time make one trail that verifies, holding every save
// that was acknowledged exactly once and nothing else.
TEST_P(AuditTrail, ManyWritersMakeOneTrailWithEveryAcknowledgedWriteOnce)
{
    constexpr int kWriters = 6;
    constexpr int kSaves = 25;
    std::vector<std::unique_ptr<QProcess>> peers;
    for (int i = 0; i < kWriters; ++i) {
        auto& peer = peers.emplace_back(std::make_unique<QProcess>());
        peer->setProgram(PDB_TEST_PEER);
        peer->setProcessChannelMode(QProcess::SeparateChannels);
        peer->setArguments(
            {"saves", QString::fromStdString(path()), QString::number(5001 + i), QString::number(kSaves)});
        peer->start();
    }
    std::map<uint32_t, std::set<uint32_t>> acknowledged; // patient -> the counts whose save was acknowledged
    for (int i = 0; i < kWriters; ++i) {
        QProcess& peer = *peers[size_t(i)];
        ASSERT_TRUE(peer.waitForFinished(120000));
        ASSERT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
        for (const QByteArray& line : peer.readAllStandardOutput().split('\n')) {
            if (!line.isEmpty() && line != "done") {
                EXPECT_TRUE(acknowledged[uint32_t(5001 + i)].insert(line.toUInt()).second)
                    << line.toStdString();
            }
        }
    }
    std::map<uint32_t, std::multiset<pdb::AuditHash>> written; // patient -> the versions the entries wrote
    for (const pdb::AuditEntry& e : withoutSeals(entries())) {
        if (e.file == kExams && e.action == "rewrite")
            written[e.patient].insert(e.afterHash);
    }
    for (int i = 0; i < kWriters; ++i) {
        const uint32_t patient = uint32_t(5001 + i);
        SCOPED_TRACE(patient);
        std::multiset<pdb::AuditHash> expected;
        for (const uint32_t count : acknowledged[patient]) {
            auto exam = examRecord(patient, 1, 0);
            std::memcpy(exam.data() + 100, &count, 4);
            expected.insert(hashOf(exam));
        }
        EXPECT_EQ(acknowledged[patient].size(), size_t(kSaves)); // nobody else holds the exam
        EXPECT_EQ(written[patient], expected);
    }
    EXPECT_EQ(pdb::verifyAuditTrail(path()), std::vector<std::string>{});
}

// The published test vectors of SHA-256, and a message whose parts cross the 64-byte blocks.
TEST(AuditHash, Sha256TestVectors)
{
    struct Case
    {
        std::string message;
        const char* hex;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // With the processor's SHA instructions (where it has them) and without.
    for (const bool instructions : {true, false}) {
        pdb::allowShaInstructionsForTesting(instructions);
        for (const Case& c : cases)
            EXPECT_EQ(pdb::hexOf(pdb::sha256(c.message.data(), c.message.size())), c.hex)
                << c.message.size() << (instructions ? "" : " without the instructions");
    }
    // Messages of every length around the blocks' and the padding's edges hash the same both ways.
    std::string message;
    for (int length = 0; length < 300; ++length) {
        message += char('a' + length * 7 % 26);
        pdb::allowShaInstructionsForTesting(false);
        const pdb::AuditHash portable = pdb::sha256(message.data(), message.size());
        pdb::allowShaInstructionsForTesting(true);
        EXPECT_EQ(pdb::sha256(message.data(), message.size()), portable) << length + 1;
    }
}

// HMAC-SHA256 of RFC 4231 (test cases 1, 2 and 6: a short key, a text key, a key longer than a block), as a
// server's MACs are checked.
TEST(AuditHash, HmacSha256TestVectors)
{
    struct Case
    {
        std::vector<uint8_t> key;
        std::string data;
        const char* hex;
    };
    const Case cases[] = {
        {std::vector<uint8_t>(20, 0x0b), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {{'J', 'e', 'f', 'e'},
         "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::vector<uint8_t>(131, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pdb::hexOf(pdb::hmacSha256(c.key, c.data.data(), c.data.size())), c.hex) << c.data;
}

INSTANTIATE_TEST_SUITE_P(Backends, AuditTrail,
                         testing::Values(testserver::Backend::Sqlite, testserver::Backend::Server),
                         [](const testing::TestParamInfo<testserver::Backend>& info) {
                             return std::string(testserver::backendName(info.param));
                         });

} // namespace
