// Writes whose server connection is lost around COMMIT: the engine answers what the server did. Lost
// before COMMIT is sent: nothing was written, so the engine writes again on a new connection and answers
// success, with one copy stored. Lost after COMMIT is sent, before its answer: the engine reconnects,
// learns from its write id that the write committed, and answers success. When the server cannot be
// reached again: error 25, and a caller that reads again before retrying finds the truth and never writes
// twice.
#include "pg_connection.h"
#include "schema.h"
#include "test_practice.h"

#include <QDeadlineTimer>
#include <QThread>

#include <string>
#include <vector>

namespace {

using fixture::Item;

class LostCommit : public TestPractice
{
protected:
    // The names of the patient's items, read afresh.
    std::vector<std::string> namesOf(uint32_t f, uint32_t patient)
    {
        std::vector<std::string> names;
        fixture::ItemRecord found{};
        const uint32_t set = PDB_StartSet(f, fixture::kPatientKey, 0, &patient, found.data(), 4);
        EXPECT_NE(set, 0u) << "error " << error();
        for (int more = set != 0 && error() == 0; more; more = PDB_NextRecInSet(set, found.data()))
            names.push_back(fixture::readItem(found.data()).name);
        PDB_EndSet(set);
        return names;
    }
};

TEST_P(LostCommit, AnswersWhatTheServerDid)
{
    using pdb::engine::CommitFault;
    struct Case
    {
        const char* name;
        CommitFault fault;
        uint16_t answer;
        bool written;
    };
    const Case cases[] = {
        {"lost before COMMIT is sent", CommitFault::LoseBeforeCommit, PDB_ERR_NONE, true},
        {"lost after COMMIT is sent", CommitFault::LoseAfterCommitSent, PDB_ERR_NONE, true},
        {"lost after COMMIT is sent, server gone", CommitFault::LoseAfterCommitSentAndServer,
         PDB_ERR_OUTCOME_UNKNOWN, true},
    };
    const uint32_t f = open(fixture::kItems);
    ASSERT_NE(f, 0u);
    uint32_t patient = 100;
    for (const Case& c : cases) {
        for (const bool rewrite : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (rewrite ? ", rewrite" : ", add"));
            ++patient;
            if (rewrite)
                add(f, Item{1, patient, 0, 0, 1, "before", ""});
            const auto record = fixture::itemRecord(Item{1, patient, 0, 0, 2, "after", ""});
            pdb::engine::injectCommitFaultForTesting(c.fault);
            const uint16_t answer =
                uint16_t(rewrite ? PDB_WriteRec(f, record.data()) : PDB_AddRec(f, record.data()));
            EXPECT_EQ(answer, c.answer);
            EXPECT_EQ(error(), c.answer) << pdb::lastStorageError(session);
            if (c.answer != PDB_ERR_NONE) {
                EXPECT_FALSE(pdb::lastStorageError(session).empty());
            }

            // Read again (as a caller must before any retry): the record is there exactly when the answer
            // or the server says so, and once.
            // With the outcome unknown, the server handles the COMMIT it was sent in its own time.
            const std::string expected = c.written ? "after" : "before";
            const int expectedCopies = rewrite || c.written ? 1 : 0;
            std::vector<std::string> names;
            for (QDeadlineTimer settled(10000);; QThread::msleep(20)) {
                names = namesOf(f, patient);
                const bool done =
                    int(names.size()) == expectedCopies && (names.empty() || names[0] == expected);
                if (done || c.answer != PDB_ERR_OUTCOME_UNKNOWN || settled.hasExpired())
                    break;
            }
            EXPECT_EQ(int(names.size()), expectedCopies);
            for (const std::string& name : names)
                EXPECT_EQ(name, expected);
            // A retry after reading again: a rewrite of the record found, or an add only when none is.
            if (!c.written) {
                const int16_t retry = rewrite ? PDB_WriteRec(f, record.data()) : PDB_AddRec(f, record.data());
                EXPECT_EQ(retry, 0) << "error " << error();
            }
        }
    }
    EXPECT_TRUE(pdb::checkPracticeDatabase(path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, LostCommit, testing::Values(testserver::Backend::Server), backendCaseName);

// On a server that writes the audit trail, an add of a clinical record is one statement that answers the
// record's position. When that answer is lost and the add turns out committed, the position is found by
// the record's unique key: the call answers 0 and the handle's current record is the one added.
TEST(LostAuditedAdd, KnowsItsPositionOnceSettled)
{
    if (testserver::serverUri().empty())
        GTEST_SKIP() << testserver::kSkipMessage;
    testserver::ServerDatabase server;
    ASSERT_FALSE(server.uri().empty()) << server.error();
    pdb::useFilesForTesting({});
    std::string error;
    ASSERT_TRUE(pdb::createPracticeDatabase(server.uri(), error)) << error;
    ASSERT_EQ(PDB_InitDataBase(server.uri().c_str()), PDB_INIT_READY) << pdb::lastInitError();
    const uint16_t session = PDB_StartSession(1);
    const uint32_t notes = PDB_OpenFile(session, fixture::kNotes);
    ASSERT_NE(notes, 0u);
    ASSERT_EQ(PDB_AddRec(notes, fixture::noteRecord(6, 1, 1, "first").data()), 0);
    const int32_t first = PDB_GetFilePos(notes);
    const std::vector<uint8_t> note = fixture::noteRecord(6, 1, 2, "second");
    pdb::engine::injectCommitFaultForTesting(pdb::engine::CommitFault::LoseAfterCommitSent);
    EXPECT_EQ(PDB_AddRec(notes, note.data()), 0) << pdb::lastStorageError(session);
    const int32_t added = PDB_GetFilePos(notes);
    EXPECT_GT(added, first);
    std::vector<uint8_t> read(size_t(PDB_GetVarRecLength(notes)));
    ASSERT_EQ(PDB_ReadRec(notes, added, read.data()), 1);
    std::vector<uint8_t> whole(size_t(PDB_GetVarRecLength(notes)));
    ASSERT_EQ(PDB_ReadEntireVarRec(notes, whole.data()), 1);
    EXPECT_EQ(whole, note);
    PDB_EndSession(session);
}

} // namespace
