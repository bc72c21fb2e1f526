// Writes whose server connection is lost around COMMIT: the engine answers what the server did. Lost
// before COMMIT is sent: error 20 and nothing written. Lost after COMMIT is sent, before its answer: the
// engine reconnects, learns from its write id that the write committed, and answers success. When the
// server cannot be reached again: error 25, and a caller that reads again before retrying finds the truth
// and never writes twice.
#include "pg_connection.h"
#include "test_practice.h"

namespace {

using fixture::Item;

class LostCommit : public TestPractice
{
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
        {"lost before COMMIT is sent", CommitFault::LoseBeforeCommit, PDB_ERR_STORAGE, false},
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
            fixture::ItemRecord found{};
            int copies = 0;
            const uint32_t set = PDB_StartSet(f, fixture::kPatientKey, 0, &patient, found.data(), 4);
            ASSERT_NE(set, 0u) << "error " << error();
            for (int more = error() == 0; more; more = PDB_NextRecInSet(set, found.data())) {
                ++copies;
                EXPECT_EQ(fixture::readItem(found.data()).name, c.written ? "after" : "before");
            }
            PDB_EndSet(set);
            EXPECT_EQ(copies, rewrite || c.written ? 1 : 0);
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

} // namespace
