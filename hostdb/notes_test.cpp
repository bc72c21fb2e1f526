// The notes accessors against the real engine.
#include "notes.h"

#include "pdb/pdb.h"
#include "practice_fixture.h"
#include "scripted_boxes.h"
#include "ui.h"

#include <gtest/gtest.h>

#include <cstring>

using platform::BoxAnswer;

namespace {

// Holds the text in memory in place of a text control. One holder can serve a save and a load, and
// a holder left untouched has an empty text, which the save functions treat as nothing to store.
class TextHolder : public NoteTextWindow
{
public:
    QByteArray text;
    QByteArray noteText() const override { return text; }
    void setNoteText(const QByteArray& t) override { text = t; }
};

// The block is exactly as long as the text and no terminating zero is copied, so whoever reads it
// has to stop at size().
TextBlock blockOf(const QByteArray& text)
{
    auto block = platform::MemoryBlock::allocate(static_cast<std::size_t>(text.size()));
    std::memcpy(block->data(), text.constData(), static_cast<std::size_t>(text.size()));
    return block;
}

// Cuts at the first zero byte, because a short note comes back in a text area longer than its
// text. The bound by size() keeps the scan inside a block that holds no zero.
QByteArray textOf(const TextBlock& block)
{
    return QByteArray(block->data(), static_cast<qsizetype>(strnlen(block->data(), block->size())));
}

class Notes : public PracticeFixture
{
protected:
    const DbFileDesc& notes() const { return *DbFileForKey(FN_NOTE_DATA); }

    // Mode 0 adds or rewrites, so a test may save the same key twice. ASSERT_EQ needs a void
    // function and leaves only this helper: after a failed save the calling test runs on, marked
    // as failed.
    void save(int type, uint32_t patient, int32_t date, const QByteArray& text)
    {
        TextHolder holder;
        holder.text = text;
        ASSERT_EQ(NoteSaveFromWindow(0, notes(), type, patient, date, holder), 1);
    }

    // The marker keeps a missing or failed read apart from a note whose text is empty.
    QByteArray read(int type, uint32_t patient, int32_t date)
    {
        TextBlock block;
        if (!NoteReadText(type, notes(), patient, date, block))
            return "<none>";
        return textOf(block);
    }

    // The stored length of a note, read straight from the engine.
    int32_t storedLength(int type, uint32_t patient, int32_t date)
    {
        // Works in a session and on a file handle of its own, so the result does not depend on the
        // accessors under test.
        const uint16_t s = PDB_StartSession(1);
        const uint32_t f = PDB_OpenFile(s, FN_NOTE_DATA);
        // The key is packed: type in byte 0, patient in bytes 1 to 4, date in bytes 5 to 8. The
        // numbers start at odd offsets, hence memcpy. On a little-endian machine type 6 and
        // patient 1001 begin 06 E9 03 00 00.
        unsigned char key[16] = {};
        key[0] = static_cast<unsigned char>(type);
        std::memcpy(key + 1, &patient, 4);
        std::memcpy(key + 5, &date, 4);
        char fixed[64] = {};
        // Stays 0 when the find fails, so 0 means no such note; a stored one has at least 36
        // bytes.
        int32_t length = 0;
        if (PDB_FindRec(f, kNoteKey, key, fixed))
            length = PDB_GetVarRecLength(f);
        PDB_CloseFile(f);
        PDB_EndSession(s);
        return length;
    }
};

} // namespace

TEST(NoteRecordLength, TextAreaIsAtLeast26)
{
    EXPECT_EQ(NoteRecordLength(0), 36);
    // 25 + 1 just fills the 26-byte minimum, giving 36; 26 + 1 is the first sum above it, giving
    // 37.
    EXPECT_EQ(NoteRecordLength(25), 36);
    EXPECT_EQ(NoteRecordLength(26), 37);
    EXPECT_EQ(NoteRecordLength(4000), 4011);
}

TEST_F(Notes, TextsOfEveryLengthRoundTrip)
{
    struct Case
    {
        int length;
        int32_t storedLength;
    };
    const Case cases[] = {{1, 36}, {25, 36}, {26, 37}, {4000, 4011}};
    int32_t date = 100000;
    for (const auto& c : cases) {
        QByteArray text(c.length, 'x');
        text[0] = 'A';
        text[c.length - 1] = 'Z';
        save(kNoteClinical, 1001, ++date, text);
        EXPECT_EQ(read(kNoteClinical, 1001, date), text) << c.length;
        EXPECT_EQ(storedLength(kNoteClinical, 1001, date), c.storedLength) << c.length;
        TextBlock record;
        ASSERT_EQ(NoteReadRecord(kNoteClinical, notes(), 1001, date, record), 1);
        EXPECT_EQ(static_cast<unsigned char>(record->data()[0]), kNoteClinical);
        EXPECT_EQ(QByteArray(record->data() + kNoteHeaderLength, c.length), text);
    }
    // Rewriting with a shorter text leaves no tail of the longer one.
    save(kNoteClinical, 1001, date, "short");
    EXPECT_EQ(read(kNoteClinical, 1001, date), "short");
    EXPECT_EQ(DbLayer().files[notes().slot], 0u); // every accessor closes the file
}

TEST_F(Notes, LoadIntoWindowSkipsLeadingBreaksAndTellsMissingNotes)
{
    save(kNoteTmdSymptoms, 5, 200, "\r\n\r\nclicking on the left");
    TextHolder holder;
    EXPECT_EQ(NoteLoadIntoWindow(kNoteTmdSymptoms, notes(), 5, 200, holder), 1);
    EXPECT_EQ(holder.text, "clicking on the left");
    // A valid key without a note gives -1, while a type or patient of 0 gives 0, as the next two
    // calls check.
    EXPECT_EQ(NoteLoadIntoWindow(kNoteTmdSymptoms, notes(), 5, 201, holder), -1);
    EXPECT_EQ(NoteLoadIntoWindow(0, notes(), 5, 200, holder), 0);
    EXPECT_EQ(NoteLoadIntoWindow(kNoteTmdSymptoms, notes(), 0, 200, holder), 0);
}

TEST_F(Notes, EmptyWindowDeletesTheNote)
{
    save(kNoteClinical, 7, 300, "to be removed");
    TextHolder empty;
    EXPECT_EQ(NoteSaveFromWindow(0, notes(), kNoteClinical, 7, 300, empty), 1);
    EXPECT_EQ(read(kNoteClinical, 7, 300), "<none>");
    EXPECT_EQ(NoteSaveFromWindow(0, notes(), kNoteClinical, 7, 300, empty), 1); // nothing to delete
    // Add mode also counts an empty text as success, with nothing stored.
    EXPECT_EQ(NoteSaveFromWindow(1, notes(), kNoteClinical, 7, 300, empty), 1);
}

TEST_F(Notes, PatientZeroStoresNothing)
{
    TextHolder holder;
    holder.text = "for nobody";
    EXPECT_EQ(NoteSaveFromWindow(0, notes(), kNoteClinical, 0, 300, holder), 1);
    auto block = blockOf("for nobody");
    EXPECT_EQ(NoteSaveText(0, notes(), kNoteClinical, 0, 300, block), 1);
    EXPECT_EQ(block, nullptr); // taken and freed
    // Both saves returned 1, so only the engine can show that no record was written.
    EXPECT_EQ(storedLength(kNoteClinical, 0, 300), 0);
}

TEST_F(Notes, SaveTextAddsAndRewrites)
{
    auto first = blockOf("first text");
    ASSERT_EQ(NoteSaveText(0, notes(), kNoteClinical, 9, 400, first), 1);
    EXPECT_EQ(first, nullptr);
    auto second = blockOf("second");
    ASSERT_EQ(NoteSaveText(0, notes(), kNoteClinical, 9, 400, second), 1);
    EXPECT_EQ(read(kNoteClinical, 9, 400), "second");
    // Mode 1 adds: the key is taken, so the add fails with the duplicate message and the block stays.
    testsupport::ScriptedBoxes boxes;
    boxes.answer(BoxAnswer::Ok);
    auto third = blockOf("third");
    EXPECT_EQ(NoteSaveText(1, notes(), kNoteClinical, 9, 400, third), 0);
    EXPECT_NE(third, nullptr);
    EXPECT_EQ(boxes.count(), 1u);
}

TEST_F(Notes, DuplicateAddFromTheWindowShowsTheDuplicateMessage)
{
    save(kNoteClinical, 9, 401, "exists");
    testsupport::ScriptedBoxes boxes;
    boxes.answer(BoxAnswer::Ok);
    TextHolder holder;
    holder.text = "again";
    EXPECT_EQ(NoteSaveFromWindow(1, notes(), kNoteClinical, 9, 401, holder), 0);
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_TRUE(boxes.last().text.contains(QStringLiteral("already exists")))
        << boxes.last().text.toStdString();
    // The refused add must leave the first text as it was.
    EXPECT_EQ(read(kNoteClinical, 9, 401), "exists");
}

TEST_F(Notes, NearestNotesInBothDirections)
{
    // Date 0 sorts before every other date of the patient, so a backward search from 500 would
    // meet this note if it were not excluded.
    save(kNoteClinical, 11, 0, "undated");
    save(kNoteClinical, 11, 500, "five hundred");
    save(kNoteClinical, 11, 600, "six hundred");
    save(kNoteClinical, 11, 700, "seven hundred");
    // This note and the next lie between 600 and 700. A search that strayed to another patient or
    // type would stop at 650.
    save(kNoteClinical, 12, 650, "another patient");
    save(kNoteTmdSymptoms, 11, 650, "another type");

    struct Case
    {
        int32_t from;
        int direction;
        int32_t expected; // 0: none
    };
    const Case cases[] = {
        {600, 1, 700}, // the next later note, not the note of the day itself
        {600, 0, 500}, // the latest earlier note
        {650, 1, 700}, {650, 0, 600}, {700, 1, 0},
        {800, 0, 700}, {500, 0, 0}, // the undated note is never offered
        {100, 1, 500},
    };
    for (const auto& c : cases) {
        // Patient and date are moved to the note found, so each case needs fresh copies. When
        // nothing is found the date must keep its starting value.
        uint32_t patient = 11;
        int32_t date = c.from;
        TextHolder holder;
        const int found =
            NoteLoadNearestIntoWindow(kNoteClinical, notes(), patient, date, holder, c.direction);
        EXPECT_EQ(found, c.expected ? 1 : 0) << c.from << " dir " << c.direction;
        EXPECT_EQ(date, c.expected ? c.expected : c.from) << c.from << " dir " << c.direction;
        EXPECT_EQ(patient, 11u);
        EXPECT_EQ(DbLayer().files[notes().slot], 0u);
    }
}

TEST_F(Notes, AppendToMissingAndExistingNotes)
{
    ASSERT_EQ(NoteAppendText(kNoteClinical, notes(), 13, 800, "\r\n\r\nfirst line"), 1);
    EXPECT_EQ(read(kNoteClinical, 13, 800), "first line");
    // Leading breaks are dropped only when the note is created; here they separate the new line
    // from the old text and must stay.
    ASSERT_EQ(NoteAppendText(kNoteClinical, notes(), 13, 800, "\r\nsecond line"), 1);
    EXPECT_EQ(read(kNoteClinical, 13, 800), "first line\r\nsecond line");
    // Unlike a save, an append of an empty text reports 0.
    EXPECT_EQ(NoteAppendText(kNoteClinical, notes(), 13, 800, ""), 0);
}

TEST_F(Notes, DeleteExistingAndAbsentNotes)
{
    save(kNoteTmdSymptoms, 15, 900, "symptoms");
    EXPECT_EQ(NoteDelete(kNoteTmdSymptoms, 15, 900, notes(), FN_NOTE_DATA), 1);
    EXPECT_EQ(read(kNoteTmdSymptoms, 15, 900), "<none>");
    EXPECT_EQ(NoteDelete(kNoteTmdSymptoms, 15, 900, notes(), FN_NOTE_DATA), 1);
    EXPECT_EQ(NoteDelete(0, 15, 900, notes(), FN_NOTE_DATA), 0);
}

TEST_F(Notes, CopyToClipboardJoinsAllClinicalNotesInDateOrder)
{
    // Saved out of date order, so the joined text proves the sorting.
    save(kNoteClinical, 17, 1200, "third");
    save(kNoteClinical, 17, 1000, "first");
    // Thirty bytes make a record of 41, beyond the 36-byte minimum, so the join covers both padded
    // and longer records.
    save(kNoteClinical, 17, 1100, QByteArray(30, 's'));
    save(kNoteTmdSymptoms, 17, 1050, "not a clinical note");
    save(kNoteClinical, 18, 1000, "other patient");
    ASSERT_EQ(NoteCopyToClipboard(notes(), 17, 0, nullptr), 1);
    EXPECT_EQ(platform::clipboardText(), "first\n\r" + QByteArray(30, 's') + "\n\rthird");
    ASSERT_EQ(NoteCopyToClipboard(notes(), 17, 1100, nullptr), 1);
    EXPECT_EQ(platform::clipboardText(), QByteArray(30, 's'));
    EXPECT_EQ(NoteCopyToClipboard(notes(), 17, 999, nullptr), 0);
}

// Another session that holds the lock of a clinical note's record until it is released.
class HeldNote
{
public:
    HeldNote(uint32_t patient, int32_t date)
    {
        PDB_LKISAM(m_session, 2);
        unsigned char key[16] = {kNoteClinical};
        std::memcpy(key + 1, &patient, 4);
        std::memcpy(key + 5, &date, 4);
        char fixed[64] = {};
        m_found = PDB_FindRec(m_file, kNoteKey, key, fixed) != 0;
    }
    ~HeldNote() { release(); }
    HeldNote(const HeldNote&) = delete;
    HeldNote& operator=(const HeldNote&) = delete;
    bool found() const { return m_found; }
    void release()
    {
        if (m_session == 0)
            return;
        PDB_UnlockCurRecord(m_file);
        PDB_CloseFile(m_file);
        PDB_EndSession(m_session);
        m_session = 0;
    }

private:
    uint16_t m_session = PDB_StartSession(1);
    uint32_t m_file = PDB_OpenFile(m_session, FN_NOTE_DATA);
    bool m_found = false;
};

TEST_F(Notes, LockedNoteIsRetriedSilentlyThenOfferedToTheUser)
{
    save(kNoteClinical, 19, 1300, "held elsewhere");
    HeldNote held(19, 1300);
    ASSERT_TRUE(held.found());

    DbLockISAM(2);
    setSetting("PLCTREEM", "RETRY", "1");
    DbUseSession(DbLayer().session);
    testsupport::ScriptedBoxes boxes;
    boxes.answer(BoxAnswer::Cancel);
    auto block = blockOf("mine");
    EXPECT_EQ(NoteSaveText(0, notes(), kNoteClinical, 19, 1300, block), 0);
    EXPECT_NE(block, nullptr);    // a failed save leaves the block with the caller
    EXPECT_EQ(boxes.count(), 1u); // six silent retries, then one question
    EXPECT_EQ(boxes.last().buttons, platform::BoxButtons::RetryCancel);

    held.release();
    EXPECT_EQ(NoteSaveText(0, notes(), kNoteClinical, 19, 1300, block), 1);
    DbLockISAM(0);
    EXPECT_EQ(read(kNoteClinical, 19, 1300), "mine");
}

// The editor's save does not retry a locked note: the find fails at once with its message.
TEST_F(Notes, LockedNoteFromTheWindowFailsWithTheFindMessage)
{
    save(kNoteClinical, 19, 1301, "held elsewhere");
    HeldNote held(19, 1301);
    ASSERT_TRUE(held.found());

    DbUseSession(DbLayer().session);
    testsupport::ScriptedBoxes boxes;
    boxes.answer(BoxAnswer::Ok);
    TextHolder holder;
    holder.text = "mine";
    EXPECT_EQ(NoteSaveFromWindow(0, notes(), kNoteClinical, 19, 1301, holder), 0);
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_TRUE(boxes.last().text.contains(QStringLiteral("Unable to find the note record.")))
        << boxes.last().text.toStdString();
    EXPECT_TRUE(boxes.last().text.contains(QStringLiteral("Error number: 42")))
        << boxes.last().text.toStdString();

    held.release();
    EXPECT_EQ(read(kNoteClinical, 19, 1301), "held elsewhere");
}
