// The audit trail of the exam record store: every clinical write of the services leaves its entry, with
// the logged-in user, the override user, the action the host names and the hashes of the record before
// and after; a write that fails leaves none.
#include "exam_store.h"

#include "dbsession.h"
#include "modal.h"
#include "pdb/pdb.h"
#include "pdb/practice_db.h"
#include "pdb/test_server.h"
#include "plr.h"
#include "scripted_boxes.h"
#include "services_fixture.h"
#include "users.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace servicestest;

namespace {

// The patient of every case: check compares each entry's patient with this number, so a case for
// another patient would fail there.
constexpr int32_t kPatient = 7;
constexpr int32_t kDay1 = 45000; // exam library dates
constexpr int32_t kDay2 = 45100;

// Where a record lives: its file and the key that finds it.
struct Where
{
    int file = 0;
    int key = 0;
    // The key bytes from the start, the rest zero: exam and score keys use 8 of them, note keys 9.
    std::array<unsigned char, 16> value{};
};

Where examAt(int32_t patient, int32_t date)
{
    Where w{FN_EXAM_DATA, kExamKey, {}};
    // The files are keyed by day number and not by exam library date, so the date is converted
    // before it goes into the key.
    const int32_t day = dayOf(date);
    std::memcpy(w.value.data(), &patient, 4);
    std::memcpy(w.value.data() + 4, &day, 4);
    return w;
}

Where scoreAt(int32_t patient, int32_t date)
{
    // Score keys have the same layout as exam keys, patient then day, so only the file and the key
    // number change.
    Where w = examAt(patient, date);
    w.file = FN_SCORE_DATA;
    w.key = kScoreKey;
    return w;
}

Where noteAt(int type, int32_t patient, int32_t date)
{
    Where w{FN_NOTE_DATA, kNoteKey, {}};
    const int32_t day = dayOf(date);
    // The type takes a single byte, which puts the patient at offset 1 and the day at offset 5.
    w.value[0] = static_cast<unsigned char>(type);
    std::memcpy(w.value.data() + 1, &patient, 4);
    std::memcpy(w.value.data() + 5, &day, 4);
    return w;
}

// One entry a case must leave: what it names, and where the record was before and is after the write.
struct Expected
{
    int16_t file;
    const char* action;
    // 0 for exam and score records, which have no note type.
    int16_t noteType;
    int32_t date;                // the record's date (exam library date) after the write
    std::optional<Where> before; // the record the write replaced or removed
    std::optional<Where> after;  // the record the write left
    // 0 leaves the entry's fromDay unchecked. The two entries of a text move rely on this, as they
    // name "move" but give no earlier date here.
    int32_t fromDate = 0;        // a move: the date it had
};

struct Case
{
    const char* name;
    // May be null, when the case needs no record beforehand or works on what the test has already
    // stored.
    std::function<void()> prepare;
    std::function<void()> act;
    // In the order the entries must be written; check compares them by position.
    std::vector<Expected> entries;
};

class AuditedStore : public ServicesFixture
{
protected:
    void SetUp() override
    {
        ServicesFixture::SetUp();
        // After the base set-up. This is the user that check expects in each entry unless told
        // otherwise.
        logIn(QStringLiteral("DR1"));
    }
    void TearDown() override
    {
        // The override test leaves a second user in force and a changed iteration count. Resetting
        // both here covers every test, including one that an ASSERT ended early.
        PLR_SetOverrideToLoggedIn();
        plr::setPasswordIterationsForTesting(0);
        ServicesFixture::TearDown();
    }

    // An empty array stands for no such record; check relies on that to tell a missing record from
    // a stored one.
    QByteArray raw(const Where& where) { return findRaw(where.file, where.key, where.value.data()); }
    void checkEveryWrite();

    // Runs the case and checks that it left exactly its entries, named as expected.
    void check(const Case& c, const char* user = "DR1", const char* overrideUser = "")
    {
        SCOPED_TRACE(c.name);
        if (c.prepare)
            c.prepare();
        // The old versions must be read between prepare and act: prepare creates them, and act
        // replaces or removes them. An entry without a before record still gets an empty element,
        // so that before[i] belongs to entries[i].
        std::vector<QByteArray> before;
        for (const Expected& e : c.entries)
            before.push_back(e.before ? raw(*e.before) : QByteArray());
        // Taken after prepare, so that its own writes are not counted. "exam rewrite" first adds
        // the exam, yet only the rewrite is expected.
        const std::size_t mark = auditTrail().size();
        c.act();
        const std::vector<pdb::AuditEntry> added = auditEntriesSince(mark);
        // Has to end the check on a mismatch, because the loop below uses the index of an added
        // entry for c.entries and before as well.
        ASSERT_EQ(added.size(), c.entries.size());
        for (std::size_t i = 0; i < added.size(); ++i) {
            const pdb::AuditEntry& got = added[i];
            const Expected& want = c.entries[i];
            SCOPED_TRACE(want.action);
            EXPECT_EQ(got.file, want.file);
            EXPECT_EQ(got.action, want.action);
            EXPECT_EQ(got.noteType, want.noteType);
            EXPECT_EQ(got.user, user);
            EXPECT_EQ(got.overrideUser, overrideUser);
            EXPECT_EQ(got.patient, static_cast<uint32_t>(kPatient));
            EXPECT_EQ(got.day, static_cast<uint32_t>(dayOf(want.date)));
            if (want.fromDate != 0) {
                EXPECT_EQ(got.fromDay, static_cast<uint32_t>(dayOf(want.fromDate)));
            }
            // Stops here on a mismatch, since the hash and the kept version mean something only
            // when both sides have a before record.
            ASSERT_EQ(got.hasBefore(), want.before.has_value());
            if (want.before) {
                ASSERT_FALSE(before[i].isEmpty()) << "the case's record was not there before";
                EXPECT_EQ(got.beforeHash, hashOf(before[i]));
                // Compared byte for byte as well as by hash, since the trail keeps the old version
                // itself and not just its hash.
                EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(got.before.data()),
                                     static_cast<qsizetype>(got.before.size())),
                          before[i])
                    << "the version before the write is kept";
            }
            ASSERT_EQ(got.hasAfter(), want.after.has_value());
            if (want.after) {
                // Read once the whole act is over, not at the moment of the entry. A case that
                // writes the same record twice would therefore compare its first entry with the
                // final record and fail.
                const QByteArray now = raw(*want.after);
                ASSERT_FALSE(now.isEmpty()) << "the record is not stored";
                EXPECT_EQ(got.afterHash, hashOf(now));
            }
        }
    }
};

StoredExam exam(int32_t date, uint8_t flags = 0)
{
    return examOf(kPatient, date, flags);
}

void saveExam(const StoredExam& e, int32_t keyDate)
{
    // keyDate finds the stored record, while the exam carries the date it is to have. Equal dates
    // add or rewrite; exam(kDay2) with keyDate kDay1 moves the exam. A failed ASSERT here leaves
    // only this helper, and the calling case runs on.
    ASSERT_EQ(SaveExam(nullptr, &e, keyDate), 0);
}

void saveScore(int32_t date, double index, int32_t keyDate)
{
    const ScoreRecord s = scoreOf(kPatient, date, index, 1.0);
    ASSERT_EQ(SaveScore(nullptr, &s, keyDate), 0);
}

void saveTmd(int32_t date, const char* text, int32_t keyDate)
{
    // An empty text deletes the stored one, which is how the "TMD delete" case works. The two
    // dates act as in saveExam.
    ASSERT_EQ(SaveTmdSymptoms(nullptr, kPatient, date, text, keyDate), 0);
}

} // namespace

// Every write of the store, each from an empty patient.
void AuditedStore::checkEveryWrite()
{
    const auto examWithOverbite = [](int32_t date, int16_t overbite) {
        StoredExam e = exam(date);
        e.overbite = overbite;
        return e;
    };
    // Each expected entry lists file, action, note type, date after the write, record before,
    // record after and, for exam and score moves, the earlier date. No record before means that
    // the write created one; no record after means that it removed one. "exam move" thus names
    // 45100 as its date, the record at 45000 as before, the record at 45100 as after, and 45000 as
    // the earlier date.
    const Case cases[] = {
        {"exam add",
         nullptr,
         [] { saveExam(exam(kDay1), kDay1); },
         {{FN_EXAM_DATA, "add", 0, kDay1, std::nullopt, examAt(kPatient, kDay1)}}},
        {"exam rewrite",
         [] { saveExam(exam(kDay1), kDay1); },
         [&] { saveExam(examWithOverbite(kDay1, 3), kDay1); },
         {{FN_EXAM_DATA, "rewrite", 0, kDay1, examAt(kPatient, kDay1), examAt(kPatient, kDay1)}}},
        {"exam move",
         [] { saveExam(exam(kDay1), kDay1); },
         [] { saveExam(exam(kDay2), kDay1); },
         {{FN_EXAM_DATA, "move", 0, kDay2, examAt(kPatient, kDay1), examAt(kPatient, kDay2), kDay1}}},
        {"exam reserve",
         nullptr,
         [] {
             const StoredExam e = exam(kDay1);
             ASSERT_EQ(ReserveExam(nullptr, &e, kDay1, 1), 0);
         },
         {{FN_EXAM_DATA, "reserve", 0, kDay1, std::nullopt, examAt(kPatient, kDay1)}}},
        {"exam release",
         [] {
             // The exam has to be reserved and not saved: releasing a saved exam returns 0 too,
             // but writes nothing and leaves no entry, as a later test shows.
             const StoredExam e = exam(kDay1);
             ASSERT_EQ(ReserveExam(nullptr, &e, kDay1, 1), 0);
         },
         [] {
             const StoredExam e = exam(kDay1);
             ASSERT_EQ(ReleaseExam(nullptr, &e, kDay1), 0);
         },
         {{FN_EXAM_DATA, "release", 0, kDay1, examAt(kPatient, kDay1), std::nullopt}}},
        {"exam delete",
         [] { saveExam(exam(kDay1), kDay1); },
         [] { ASSERT_EQ(DeleteExam(nullptr, kPatient, kDay1), 0); },
         {{FN_EXAM_DATA, "delete", 0, kDay1, examAt(kPatient, kDay1), std::nullopt}}},
        {"score add",
         nullptr,
         [] { saveScore(kDay1, 2.5, kDay1); },
         {{FN_SCORE_DATA, "add", 0, kDay1, std::nullopt, scoreAt(kPatient, kDay1)}}},
        {"score rewrite",
         [] { saveScore(kDay1, 2.5, kDay1); },
         [] { saveScore(kDay1, 3.5, kDay1); },
         {{FN_SCORE_DATA, "rewrite", 0, kDay1, scoreAt(kPatient, kDay1), scoreAt(kPatient, kDay1)}}},
        {"score move",
         [] { saveScore(kDay1, 2.5, kDay1); },
         [] { saveScore(kDay2, 2.5, kDay1); },
         {{FN_SCORE_DATA, "move", 0, kDay2, scoreAt(kPatient, kDay1), scoreAt(kPatient, kDay2), kDay1}}},
        {"score delete",
         [] { saveScore(kDay1, 2.5, kDay1); },
         [] { ASSERT_EQ(DeleteScore(nullptr, kPatient, kDay1), 0); },
         {{FN_SCORE_DATA, "delete", 0, kDay1, scoreAt(kPatient, kDay1), std::nullopt}}},
        {"TMD add",
         nullptr,
         [] { saveTmd(kDay1, "Clicking, left.", kDay1); },
         {{FN_NOTE_DATA, "add", kNoteTmdSymptoms, kDay1, std::nullopt,
           noteAt(kNoteTmdSymptoms, kPatient, kDay1)}}},
        {"TMD rewrite",
         [] { saveTmd(kDay1, "Clicking, left.", kDay1); },
         [] { saveTmd(kDay1, "Clicking, both sides.", kDay1); },
         {{FN_NOTE_DATA, "rewrite", kNoteTmdSymptoms, kDay1, noteAt(kNoteTmdSymptoms, kPatient, kDay1),
           noteAt(kNoteTmdSymptoms, kPatient, kDay1)}}},
        // A text moves by an add at the new day and the delete of the old one: two entries, both a move.
        {"TMD move",
         [] { saveTmd(kDay1, "Clicking, left.", kDay1); },
         [] { saveTmd(kDay2, "Clicking, left.", kDay1); },
         {{FN_NOTE_DATA, "move", kNoteTmdSymptoms, kDay2, std::nullopt,
           noteAt(kNoteTmdSymptoms, kPatient, kDay2)},
          {FN_NOTE_DATA, "move", kNoteTmdSymptoms, kDay1, noteAt(kNoteTmdSymptoms, kPatient, kDay1),
           std::nullopt}}},
        {"TMD delete",
         [] { saveTmd(kDay1, "Clicking, left.", kDay1); },
         [] { saveTmd(kDay1, "", kDay1); },
         {{FN_NOTE_DATA, "delete", kNoteTmdSymptoms, kDay1, noteAt(kNoteTmdSymptoms, kPatient, kDay1),
           std::nullopt}}},
        // An exam deleted with its score and TMD text: one entry for each record.
        {"exam delete with its records",
         [] {
             // All three records lie on the same day, because deleting the exam takes along the
             // score and the text of its day. The entries must come in that order: exam, score,
             // text.
             saveExam(exam(kDay2), kDay2);
             saveScore(kDay2, 2.5, kDay2);
             saveTmd(kDay2, "Clicking, left.", kDay2);
         },
         [] { ASSERT_EQ(DeleteExam(nullptr, kPatient, kDay2), 0); },
         {{FN_EXAM_DATA, "delete", 0, kDay2, examAt(kPatient, kDay2), std::nullopt},
          {FN_SCORE_DATA, "delete", 0, kDay2, scoreAt(kPatient, kDay2), std::nullopt},
          {FN_NOTE_DATA, "delete", kNoteTmdSymptoms, kDay2, noteAt(kNoteTmdSymptoms, kPatient, kDay2),
           std::nullopt}}},
    };
    for (const Case& c : cases) {
        check(c);
        // Clears both days, whichever the case used, so that the next one starts from an empty
        // patient. The results are ignored, as there is often nothing to delete. Entries written
        // here come before the next case's mark and are not counted.
        DeleteExam(nullptr, kPatient, kDay1);
        DeleteExam(nullptr, kPatient, kDay2);
        // Scores and texts are also deleted by themselves, since their own cases store them
        // without an exam.
        DeleteScore(nullptr, kPatient, kDay1);
        DeleteScore(nullptr, kPatient, kDay2);
        // DeleteNote takes a day number, unlike DeleteExam and DeleteScore, which take the exam
        // library date.
        DeleteNote(kNoteTmdSymptoms, kPatient, dayOf(kDay1));
        DeleteNote(kNoteTmdSymptoms, kPatient, dayOf(kDay2));
    }
}

TEST_F(AuditedStore, EveryWriteOfTheStoreLeavesItsEntry)
{
    checkEveryWrite();
}

TEST_F(AuditedStore, EveryWriteOfTheStoreLeavesItsEntryOnAServer)
{
    // Without a configured server the test counts as skipped, not failed.
    if (testserver::serverUri().empty())
        GTEST_SKIP() << testserver::kSkipMessage;
    testserver::ServerDatabase server;
    ASSERT_FALSE(server.uri().empty()) << server.error();
    useServerDatabase(server.uri());
    // A fatal failure inside useServerDatabase ends only that helper. Without this test the cases
    // would run on although the switch to the server had failed.
    if (HasFatalFailure())
        return;
    checkEveryWrite();
}

TEST_F(AuditedStore, AWriteUnderAnOverrideNamesBothUsers)
{
    plr::setPasswordIterationsForTesting(1000);
    plr::UserStore users;
    users.put({QStringLiteral("DR1"), QStringLiteral("Dr One"), {58}, plr::hashPassword("Molar-42")});
    users.put({QStringLiteral("DR2"), QStringLiteral("Dr Two"), {49, 58}, plr::hashPassword("Incisor-9")});
    // The right check below is not handed this object, so the two users have to be saved before it
    // runs.
    ASSERT_TRUE(users.save());
    // DR1 lacks right 49; DR2 authorises it with a password.
    driveDialogs([](QDialog& dialog) {
        dialog.findChild<QLineEdit*>(QStringLiteral("userId"))->setText(QStringLiteral("DR2"));
        dialog.findChild<QLineEdit*>(QStringLiteral("password"))->setText(QStringLiteral("Incisor-9"));
        dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttons"))->button(QDialogButtonBox::Ok)->click();
        return dialog.result();
    });
    // Opens the dialog that the driver above fills in and confirms, so the driver has to be
    // installed first. From here DR2 is the override user, while DR1 stays the logged-in one.
    ASSERT_EQ(PLR_CheckUserRight(nullptr, 49, 0), 1);
    check({"exam add under an override",
           nullptr,
           [] { saveExam(exam(kDay1), kDay1); },
           {{FN_EXAM_DATA, "add", 0, kDay1, std::nullopt, examAt(kPatient, kDay1)}}},
          "DR1", "DR2");

    // Back to the logged-in user: no override named.
    PLR_SetOverrideToLoggedIn();
    // Needs no prepare: it deletes the exam that the check above stored. The default arguments
    // expect DR1 and an empty override user.
    check({"exam delete after the override",
           nullptr,
           [] { ASSERT_EQ(DeleteExam(nullptr, kPatient, kDay1), 0); },
           {{FN_EXAM_DATA, "delete", 0, kDay1, examAt(kPatient, kDay1), std::nullopt}}});
}

TEST_F(AuditedStore, AFailedWriteLeavesNoEntryAndItsNameGoesNoFurther)
{
    // Both days hold an exam and a text, so that each move from the first day to the second meets
    // a record already there.
    saveExam(exam(kDay1), kDay1);
    saveExam(exam(kDay2), kDay2);
    saveTmd(kDay1, "first", kDay1);
    saveTmd(kDay2, "second", kDay2);
    // Taken after the four saves, whose entries would otherwise count as left by the failed
    // writes.
    const std::size_t mark = auditTrail().size();
    {
        testsupport::ScriptedBoxes boxes;
        // One answer for each of the two writes that fail below.
        boxes.answer(platform::BoxAnswer::Ok).answer(platform::BoxAnswer::Ok);
        // Moving the exam onto the day of another: a duplicate key, reported.
        const StoredExam moved = exam(kDay2);
        // Only a result other than 0 is required here, whereas the failed text move must give
        // exactly 1.
        EXPECT_NE(SaveExam(nullptr, &moved, kDay1), 0);
        // Moving the TMD text onto another text: the add fails, the text stays where it was.
        EXPECT_EQ(SaveTmdSymptoms(nullptr, kPatient, kDay2, "first", kDay1), 1);
        EXPECT_GE(boxes.count(), 2u);
    }
    EXPECT_TRUE(auditEntriesSince(mark).empty());

    // The failed move's name is not taken by the next write of the session.
    check({"TMD delete after a failed move",
           nullptr,
           [] { saveTmd(kDay1, "", kDay1); },
           {{FN_NOTE_DATA, "delete", kNoteTmdSymptoms, kDay1, noteAt(kNoteTmdSymptoms, kPatient, kDay1),
             std::nullopt}}});
    // Nor is a release's that found no placeholder to delete.
    const StoredExam saved = exam(kDay2);
    // The exam on this day was saved, not reserved, so the release succeeds without deleting it.
    // The next check needs that exam as its before record, and needs the action "rewrite" rather
    // than a left-over "release".
    ASSERT_EQ(ReleaseExam(nullptr, &saved, kDay2), 0);
    check({"exam rewrite after a release that wrote nothing",
           nullptr,
           [] { saveExam(exam(kDay2), kDay2); },
           {{FN_EXAM_DATA, "rewrite", 0, kDay2, examAt(kPatient, kDay2), examAt(kPatient, kDay2)}}});
}

TEST_F(AuditedStore, ALockedExamIsNotWrittenAndLeavesNoEntry)
{
    // Stored by another workstation (so this one holds no lock on it), which then holds the exam.
    StoredExam stored = exam(kDay1);
    // addRecord puts the bytes into the file without going through SaveExam, so the date must
    // already be the day number that the file holds.
    stored.examDate = dayOf(kDay1);
    addRecord(FN_EXAM_DATA, &stored);
    const uint16_t other = PDB_StartSession(1);
    ASSERT_NE(other, 0);
    // Set before the record is looked up, so that the lookup itself takes the lock for the other
    // session.
    PDB_LKISAM(other, 2);
    const uint32_t file = PDB_OpenFile(other, FN_EXAM_DATA);
    const Where where = examAt(kPatient, kDay1);
    std::array<unsigned char, 1024> record{};
    PDB_FindRec(file, kExamKey, where.value.data(), record.data());
    // Shows that the other session did find the exam. Otherwise no lock would be held, and the
    // writes below would not be tested against one.
    ASSERT_EQ(PDB_GetLastErrorNum(other), 0);
    const std::size_t mark = auditTrail().size();
    {
        testsupport::ScriptedBoxes boxes;
        // One Cancel for each of the two refused calls, the save and the delete; both must then
        // return kDbLocked.
        boxes.answer(platform::BoxAnswer::Cancel).answer(platform::BoxAnswer::Cancel);
        StoredExam changed = exam(kDay1);
        changed.overbite = 4;
        EXPECT_EQ(SaveExam(nullptr, &changed, kDay1), kDbLocked);
        EXPECT_EQ(DeleteExam(nullptr, kPatient, kDay1), kDbLocked);
    }
    EXPECT_TRUE(auditEntriesSince(mark).empty());
    // Ended only after both calls and the look at the trail, so that the lock stands throughout.
    PDB_EndSession(other);
}
