// Writes whose server connection is lost around COMMIT: the engine answers what the server did. Lost
// before COMMIT is sent: nothing was written, so the engine writes again on a new connection and answers
// success, with one copy stored. Lost after COMMIT is sent, before its answer: the engine reconnects,
// learns from its write id that the write committed, and answers success. When the server cannot be
// reached again: error 25, and a caller that reads again before retrying finds the truth and never writes
// twice.
#include "pdb/pdb_testing.h"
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
    static_assert(PDB_ERR_OUTCOME_UNKNOWN == 25); // the number the shared cases name
    const uint32_t f = open(fixture::kItems);
    ASSERT_NE(f, 0u);
    uint32_t patient = 100;
    for (const testserver::LostCommitCase& c : testserver::lostCommitCases()) {
        for (const bool rewrite : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (rewrite ? ", rewrite" : ", add"));
            ++patient;
            if (rewrite)
                add(f, Item{1, patient, 0, 0, 1, "before", ""});
            const auto record = fixture::itemRecord(Item{1, patient, 0, 0, 2, "after", ""});
            pdb::injectCommitFaultForTesting(c.fault);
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

} // namespace
