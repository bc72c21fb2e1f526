// The notes accessors in the audit trail: each stored, appended or deleted note leaves one entry with the
// logged-in user, the action and the hashes of the note before and after; a failed write leaves none,
// and a write's name never reaches a later write.
#include "notes.h"

#include "dbsession.h"
#include "practice_fixture.h"
#include "scripted_boxes.h"
#include "ui.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

class TextHolder : public NoteTextWindow
{
public:
    QByteArray text;
    QByteArray noteText() const override { return text; }
    void setNoteText(const QByteArray& t) override { text = t; }
};

constexpr uint32_t kPatient = 21;
constexpr int32_t kDay = 81000;

class NotesAudit : public PracticeFixture
{
protected:
    void SetUp() override
    {
        PracticeFixture::SetUp();
        logIn(QStringLiteral("DR1"));
    }

    const DbFileDesc& notes() const { return *DbFileForKey(FN_NOTE_DATA); }

    int fromWindow(int mode, const QByteArray& text)
    {
        TextHolder holder;
        holder.text = text;
        return NoteSaveFromWindow(mode, notes(), kNoteClinical, kPatient, kDay, holder);
    }

    // Runs `act` and checks its one entry: the action, and the note before and after it.
    void expectOneEntry(const char* action, const std::function<void()>& act)
    {
        SCOPED_TRACE(action);
        const QByteArray before = storedNote(kNoteClinical, kPatient, kDay);
        const std::size_t mark = auditTrail().size();
        act();
        const QByteArray after = storedNote(kNoteClinical, kPatient, kDay);
        const auto added = auditEntriesSince(mark);
        ASSERT_EQ(added.size(), 1u);
        const pdb::AuditEntry& e = added.front();
        EXPECT_EQ(e.action, action);
        EXPECT_EQ(e.file, FN_NOTE_DATA);
        EXPECT_EQ(e.noteType, kNoteClinical);
        EXPECT_EQ(e.patient, kPatient);
        EXPECT_EQ(e.day, static_cast<uint32_t>(kDay));
        EXPECT_EQ(e.user, "DR1");
        EXPECT_EQ(e.overrideUser, "");
        ASSERT_EQ(e.hasBefore(), !before.isEmpty());
        if (e.hasBefore()) {
            EXPECT_EQ(e.beforeHash, hashOf(before));
        }
        ASSERT_EQ(e.hasAfter(), !after.isEmpty());
        if (e.hasAfter()) {
            EXPECT_EQ(e.afterHash, hashOf(after));
        }
    }
};

} // namespace

TEST_F(NotesAudit, StoreAppendAndDeleteEachLeaveTheirEntry)
{
    expectOneEntry(
        "append", [&] { ASSERT_EQ(NoteAppendText(kNoteClinical, notes(), kPatient, kDay, "\r\nfirst"), 1); });
    expectOneEntry("append",
                   [&] { ASSERT_EQ(NoteAppendText(kNoteClinical, notes(), kPatient, kDay, " second"), 1); });
    expectOneEntry("rewrite", [&] { ASSERT_EQ(fromWindow(0, "Rewritten in the editor."), 1); });
    expectOneEntry("delete",
                   [&] { ASSERT_EQ(NoteDelete(kNoteClinical, kPatient, kDay, notes(), FN_NOTE_DATA), 1); });
    expectOneEntry("add", [&] { ASSERT_EQ(fromWindow(1, "Stored anew."), 1); });
    expectOneEntry("delete", [&] { ASSERT_EQ(fromWindow(0, ""), 1); });
    expectOneEntry("add", [&] {
        TextBlock block = platform::MemoryBlock::allocate(5);
        std::memcpy(block->data(), "saved", 5);
        ASSERT_EQ(NoteSaveText(0, notes(), kNoteClinical, kPatient, kDay, block), 1);
    });
}

TEST_F(NotesAudit, AFailedAddLeavesNoEntryAndANameGoesOnlyToItsOwnWrite)
{
    ASSERT_EQ(fromWindow(1, "exists"), 1);
    const std::size_t mark = auditTrail().size();
    {
        testsupport::ScriptedBoxes boxes;
        boxes.answer(platform::BoxAnswer::Ok);
        const DbAuditAction action("addendum");
        EXPECT_EQ(fromWindow(1, "again"), 0); // a duplicate key
        EXPECT_EQ(boxes.count(), 1u);
    }
    EXPECT_TRUE(auditEntriesSince(mark).empty());
    // The failed write took its name with it; a scope that wrote nothing leaves none behind either.
    {
        const DbAuditAction unused("sign");
    }
    expectOneEntry("rewrite", [&] { ASSERT_EQ(fromWindow(0, "changed"), 1); });
    // One name, one write: the second write of the scope has the engine's own name.
    const DbAuditAction once("append");
    expectOneEntry("append", [&] { ASSERT_EQ(fromWindow(0, "changed again"), 1); });
    expectOneEntry("delete", [&] { ASSERT_EQ(fromWindow(0, ""), 1); });
}
