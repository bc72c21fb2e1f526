// The note templates against the real engine: the chooser, each template's appended text, the
// occlusion line, the custom notes list, and the locks they leave.
#include "note_templates.h"

#include "dates.h"
#include "modal.h"
#include "notes.h"
#include "pdb/pdb.h"
#include "practice_fixture.h"
#include "scripted_boxes.h"
#include "ui.h"

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <new>

namespace {

// Held as a 32-bit value because the lock tests copy exactly four bytes of it into a record key.
constexpr uint32_t kPatient = 1234;

using Step = std::function<int(QDialog&)>;

// Clicks the named button of the dialog; the dialog's result is what the click leaves.
Step click(const char* id)
{
    // The step keeps the pointer, not a copy of the text, so `id` must outlive the queue; the
    // callers here pass string literals.
    return [id](QDialog& d) {
        auto* b = d.findChild<QPushButton*>(QString::fromLatin1(id));
        // An EXPECT, since the ASSERT macros return without a value and cannot be used in a lambda
        // that returns int; the null check after it keeps a missing button from being
        // dereferenced.
        EXPECT_NE(b, nullptr) << d.objectName().toStdString() << " has no button " << id;
        if (b)
            b->click();
        return 0;
    };
}

// Drives modal dialogs from a queue instead of a user. The modal driver installed by SetUp takes
// one step off `steps` for each dialog that would be shown and records the dialog's name in
// `seen`. Steps therefore have to be queued in the order the dialogs appear, the chooser first,
// before the templates are run. A dialog without a step fails the test, and so does a step without
// a dialog.
class Templates : public PracticeFixture
{
protected:
    void SetUp() override
    {
        PracticeFixture::SetUp();
        // The driver captures `this`, so it must not outlive the fixture; TearDown removes it.
        platform::setModalDriver([this](QDialog& d) {
            seen.push_back(d.objectName());
            // Taking the front of an empty deque is undefined, so an unscripted dialog is reported
            // here and ended with 0, the value of QDialog::Rejected.
            if (steps.empty()) {
                ADD_FAILURE() << "unexpected dialog " << d.objectName().toStdString();
                return 0;
            }
            // The step leaves the queue before it runs, so a dialog opened from within a step
            // would meet the following step and not this one again.
            Step step = std::move(steps.front());
            steps.pop_front();
            return step(d);
        });
    }

    void TearDown() override
    {
        platform::setModalDriver({});
        // Catches a template that showed fewer dialogs than the test scripted.
        EXPECT_TRUE(steps.empty()) << steps.size() << " dialog steps left";
        PracticeFixture::TearDown();
    }

    const DbFileDesc& notes() const { return *DbFileForKey(FN_NOTE_DATA); }

    // Runs the chooser, picking `id`, then the template's own steps.
    int choose(const char* id, int32_t date, std::initializer_list<Step> templateSteps = {})
    {
        // The chooser's click goes in ahead of the template's steps because the driver works from
        // the front: choose("1104", day, {click("1")}) queues the click on 1104, then the click on
        // 1. The result is the chooser's button, so it does not tell whether the template was
        // accepted.
        steps.push_back(click(id));
        for (const Step& s : templateSteps)
            steps.push_back(s);
        return RunNoteTemplates(&editor, notes(), kPatient, date);
    }

    void store(int32_t date, const QByteArray& text)
    {
        // The block is exactly as long as the text, with no terminating zero.
        auto block = platform::MemoryBlock::allocate(static_cast<std::size_t>(text.size()));
        std::memcpy(block->data(), text.constData(), static_cast<std::size_t>(text.size()));
        ASSERT_EQ(NoteSaveText(0, notes(), kNoteClinical, kPatient, date, block), 1);
    }

    QByteArray note(int32_t date)
    {
        TextBlock block;
        if (!NoteReadText(kNoteClinical, notes(), kPatient, date, block))
            return "<none>";
        // The text ends at the first zero byte or at the end of the block, whichever comes first,
        // so a block stored without a terminator is not read past its end.
        return QByteArray(block->data(), static_cast<qsizetype>(strnlen(block->data(), block->size())));
    }

    // Adds a definition record (file 44) straight through the engine.
    static void addDefinition(int type, int code, const char* name)
    {
        const uint16_t s = PDB_StartSession(1);
        const uint32_t f = PDB_OpenFile(s, 44);
        // Byte 0 holds the type, byte 1 the code and the name starts at byte 2. At most 80
        // characters are copied, up to byte 81, so the zeroed bytes behind them still terminate a
        // name of full length.
        char record[96] = {};
        record[0] = static_cast<char>(type);
        record[1] = static_cast<char>(code);
        std::strncpy(record + 2, name, 80);
        EXPECT_EQ(PDB_AddRec(f, record), 0);
        PDB_CloseFile(f);
        PDB_EndSession(s);
    }

    QWidget editor;
    std::deque<Step> steps;
    QStringList seen;
    // Tests that need a day without a note count on from this one, as in `day + 1`.
    const int32_t day = hostdb::DateIn(2024, 4, 9);
};

// Fills a line edit of the dialog.
Step withField(int id, const QString& text, Step then)
{
    // Captures by value because the step runs after withField has returned. Nested calls work from
    // the outside in: withField(855, a, withField(853, b, click("1"))) fills 855, then 853, then
    // presses the button.
    return [id, text, then](QDialog& d) {
        auto* edit = d.findChild<QLineEdit*>(QString::number(id));
        EXPECT_NE(edit, nullptr) << "no field " << id;
        if (edit)
            edit->setText(text);
        return then(d);
    };
}

} // namespace

TEST_F(Templates, ChooserShowsTheSixTemplatesAndCancelAppendsNothing)
{
    steps.push_back([](QDialog& d) {
        EXPECT_EQ(d.objectName(), QStringLiteral("TP_CLINICALNOTES"));
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Clinical Notes"));
        const auto* group = d.findChild<QGroupBox*>();
        EXPECT_TRUE(group && group->title() == QStringLiteral("Note Templates:"));
        const std::pair<const char*, const char*> buttons[] = {
            {"1106", "&Soft Tissue"}, {"1102", "&Oral Hygiene"}, {"1101", "&Functional"},
            {"1103", "O&rthodontic"}, {"1104", "&Periodontium"}, {"1105", "Custom &Notes"},
            {"2", "&Cancel"},
        };
        for (const auto& [id, text] : buttons) {
            const auto* b = d.findChild<QPushButton*>(QString::fromLatin1(id));
            EXPECT_TRUE(b && b->text() == QString::fromLatin1(text)) << id;
        }
        // focusWidget() names the child that last asked for focus, so the check holds even if the
        // window is not active.
        EXPECT_EQ(d.focusWidget(), d.findChild<QPushButton*>(QStringLiteral("1106")));
        d.findChild<QPushButton*>(QStringLiteral("2"))->click();
        return 0;
    });
    EXPECT_EQ(RunNoteTemplates(&editor, notes(), kPatient, day), 2);
    EXPECT_EQ(note(day), "<none>");
    EXPECT_EQ(seen, QStringList{QStringLiteral("TP_CLINICALNOTES")});
}

TEST_F(Templates, PeriodontiumPresetsCreateTheNoteWithoutALeadingBreak)
{
    // The day has no note yet, so the header has to start the text; each later line brings its own
    // "\r\n" in front.
    const int chosen = choose(
        "1104", day, {[this](QDialog& d) {
            EXPECT_EQ(d.objectName(), QStringLiteral("TP_CN_PERIO"));
            EXPECT_EQ(d.windowTitle(), QStringLiteral("Add to Clinical Notes - Periodontium "));
            EXPECT_EQ(d.parentWidget(), &editor);
            EXPECT_EQ(d.findChild<QPushButton*>(QStringLiteral("1"))->text(), QStringLiteral("OK/Post"));
            // These fields open empty, yet every line expected in the note reads Normal.
            for (int id : {1125, 1126, 1127})
                EXPECT_TRUE(d.findChild<QLineEdit*>(QString::number(id))->text().isEmpty());
            return click("1")(d);
        }});
    EXPECT_EQ(chosen, kTemplatePeriodontium);
    EXPECT_EQ(note(day), " -- Periodontium --"
                         "\r\n Color/Texture: Normal"
                         "\r\n Architecture: Normal"
                         "\r\n Attached Gingiva: Normal"
                         "\r\n Frenum Attachments: Normal"
                         "\r\n Bone Level (X-rays): Normal");
    EXPECT_EQ(seen, (QStringList{QStringLiteral("TP_CLINICALNOTES"), QStringLiteral("TP_CN_PERIO")}));
}

TEST_F(Templates, SoftTissueAppendsToAnExistingNoteInTableOrder)
{
    // With a note already stored, the header too must be preceded by a line break, unlike on a day
    // without one.
    store(day, "Patient seen for recall.");
    // Covers three kinds of field: 858 is emptied and yields no line, 863 is overwritten and
    // yields its new text, and the untouched ones yield Normal. The é must arrive in the note as
    // the single byte E9.
    choose("1106", day,
           {withField(858, QString(), withField(863, QStringLiteral("Coated, café"), [](QDialog& d) {
                          EXPECT_EQ(d.objectName(), QStringLiteral("TP_CN_SOFT_TISSUE"));
                          EXPECT_EQ(d.windowTitle(),
                                    QStringLiteral("Add to Clinical Notes - Soft Tissue Exam"));
                          return click("1")(d);
                      }))});
    EXPECT_EQ(note(day), "Patient seen for recall."
                         "\r\n -- Soft Tissue Exam --"
                         "\r\n Ext.Head/Neck: Normal"
                         "\r\n Lymph Chain: Normal"
                         "\r\n Labial/Buccal Mucosa: Normal"
                         "\r\n Tongue: Coated, caf\xe9"
                         "\r\n Floor of Mouth: Normal"
                         "\r\n Palate,Hard/Soft: Normal"
                         "\r\n Pharynx: Normal");
}

TEST_F(Templates, OralHygieneAppendsFilledFieldsOnlyAndKeeps254Characters)
{
    // 300 characters go in and 254 are expected back, so the last 46 are dropped while the line
    // after it stays whole.
    const QString longText(300, QLatin1Char('p'));
    // Field 855 comes before 853 in the note, so the lines do not follow ascending field numbers.
    choose("1102", day, {withField(855, longText, withField(853, QStringLiteral("LR molars"), click("1")))});
    EXPECT_EQ(note(day), " -- Oral Hygiene --"
                         "\r\n Stain: " +
                             QByteArray(254, 'p') + "\r\n Food Impaction Areas: LR molars");

    // Nothing filled: the header alone.
    const int32_t next = day + 1;
    // Accepting an empty form still creates a note, unlike the custom notes list with nothing
    // selected.
    choose("1102", next, {click("1")});
    EXPECT_EQ(note(next), " -- Oral Hygiene --");
}

TEST_F(Templates, FunctionalOcclusionLine)
{
    // `clicks` are pressed in order, `checked` lists the boxes that must be on afterwards, and
    // `line` is the occlusion text expected in the note, empty when there should be none.
    struct Case
    {
        const char* name;
        std::vector<int> clicks;
        QByteArray line;
        std::vector<int> checked;
    };
    const Case cases[] = {
        {"nothing chosen", {}, "", {}},
        {"class II only", {841}, "\r\n Occlusion: Class II ", {841}},
        {"CO only", {844}, "\r\n Occlusion: CO", {844}},
        {"class changed, then CR", {840, 842, 843}, "\r\n Occlusion: Class III CR", {842, 843}},
        {"class I with CO", {840, 844}, "\r\n Occlusion: Class I CO", {840, 844}},
        {"class chosen twice clears it", {841, 841}, "", {}},
        {"relation changed then cleared", {843, 844, 844}, "", {}},
        {"cleared class chosen again", {840, 840, 840, 844}, "\r\n Occlusion: Class I CO", {840, 844}},
    };
    int32_t date = day;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new day for each case, so that no case appends to the note of the one before.
        ++date;
        const std::vector<int> clicks = c.clicks;
        const std::vector<int> checked = c.checked;
        choose("1101", date, {withField(848, QStringLiteral("None"), [clicks, checked](QDialog& d) {
                   EXPECT_EQ(d.windowTitle(),
                             QStringLiteral("Add to Clinical Notes - Functional Evaluation"));
                   for (int id : clicks)
                       d.findChild<QCheckBox*>(QString::number(id))->click();
                   // All five boxes are checked after the last click, which also catches a box
                   // that stayed on when its group moved to another.
                   for (int id : {840, 841, 842, 843, 844}) {
                       const bool expected = std::find(checked.begin(), checked.end(), id) != checked.end();
                       EXPECT_EQ(d.findChild<QCheckBox*>(QString::number(id))->isChecked(), expected) << id;
                   }
                   return click("1")(d);
               })});
        // The filled field 848 shows that the occlusion line goes between the header and the field
        // lines, and that without a choice it vanishes entirely.
        EXPECT_EQ(note(date), " -- Functional Evaluation --" + c.line + "\r\n Motion/Deviation: None");
    }
}

TEST_F(Templates, FunctionalFieldsUseTheNoteLabels)
{
    // Field numbers are unique only within a dialog: 853 is Speech here but Food Impaction Areas
    // in the oral hygiene template.
    const std::pair<int, QByteArray> fields[] = {
        {845, "Left Lateral:"},
        {846, "Right Lateral:"},
        {847, "Space for Appliances:"},
        {848, "Motion/Deviation:"},
        {849, "Subluxation/Crepitus:"},
        {850, "Symptoms Reported:"},
        {851, "Tongue:"},
        {852, "Lips:"},
        {853, "Speech:"},
    };
    // Each field receives its own number as text, so swapped labels would show: 845 must give
    // "Left Lateral: 845". Capturing by reference is fine because the dialogs run before choose
    // returns.
    choose("1101", day, {[&](QDialog& d) {
               for (const auto& [id, label] : fields)
                   d.findChild<QLineEdit*>(QString::number(id))->setText(QString::number(id));
               return click("1")(d);
           }});
    QByteArray expected = " -- Functional Evaluation --";
    for (const auto& [id, label] : fields)
        expected += "\r\n " + label + ' ' + QByteArray::number(id);
    EXPECT_EQ(note(day), expected);
}

TEST_F(Templates, CancelledTemplateAppendsNothing)
{
    choose("1106", day, {withField(857, QStringLiteral("Swelling"), click("2"))});
    EXPECT_EQ(note(day), "<none>");
    choose("1104", day, {[](QDialog&) { return QDialog::Rejected; }}); // closed without a button
    EXPECT_EQ(note(day), "<none>");
}

TEST_F(Templates, OrthodonticAppendsWithoutADialog)
{
    store(day, "Brackets checked.");
    // No template step is queued, so a dialog after the chooser would fail the test in the driver.
    EXPECT_EQ(choose("1103", day), kTemplateOrthodontic);
    EXPECT_EQ(note(day), "Brackets checked.\r\n -- Orthodontia --");
    EXPECT_EQ(seen, QStringList{QStringLiteral("TP_CLINICALNOTES")});
}

TEST_F(Templates, CustomNotesListsTemplateLinesInKeyOrderAndAppendsTheSelected)
{
    // The codes are added as 3, 1, 2 and mixed with types 2 and 12, so the list below passes only
    // if it keeps type 11 alone and sorts by code.
    addDefinition(11, 3, "Next visit: recall.");
    addDefinition(2, 1, "Penicillin allergy");
    addDefinition(11, 1, "Patient tolerated procedure well.");
    addDefinition(12, 1, "Not a note line");
    addDefinition(11, 2, "Fluoride varnish applied.");
    store(day, "Prophy.");

    choose("1105", day, {[](QDialog& d) {
               EXPECT_EQ(d.objectName(), QStringLiteral("TP_PRESCRIPTIONS"));
               EXPECT_EQ(d.windowTitle(), QStringLiteral("Add to Clinical Notes - Custom Notes"));
               EXPECT_EQ(d.findChild<QPushButton*>(QStringLiteral("1"))->text(), QStringLiteral("OK"));
               auto* list = d.findChild<QListWidget*>(QStringLiteral("870"));
               EXPECT_EQ(list->count(), 3);
               QStringList names;
               for (int i = 0; i < list->count(); ++i)
                   names << list->item(i)->text();
               EXPECT_EQ(names, (QStringList{QStringLiteral("Patient tolerated procedure well."),
                                             QStringLiteral("Fluoride varnish applied."),
                                             QStringLiteral("Next visit: recall.")}));
               // Selected last entry first; the note takes them in list order.
               list->item(2)->setSelected(true);
               list->item(0)->setSelected(true);
               return click("1")(d);
           }});
    EXPECT_EQ(note(day), "Prophy.\r\n Patient tolerated procedure well.\r\n Next visit: recall.");

    // Nothing selected: nothing appended, and no note made on a day without one.
    choose("1105", day + 1, {click("1")});
    // Custom notes have no header line, so an empty selection leaves nothing to write.
    EXPECT_EQ(note(day + 1), "<none>");
}

TEST_F(Templates, CustomNotesWithoutDefinitionsShowsAnEmptyList)
{
    choose("1105", day, {[](QDialog& d) {
               EXPECT_EQ(d.findChild<QListWidget*>(QStringLiteral("870"))->count(), 0);
               return click("1")(d);
           }});
    EXPECT_EQ(note(day), "<none>");
}

TEST_F(Templates, LeaveTheLockModeAtZeroAndNoLockOnTheNote)
{
    store(day, "Exam.");
    choose("1104", day, {click("1")});
    EXPECT_EQ(DbReadLockState(), 0);

    // Another workstation that locks what it reads gets the note at once.
    const uint16_t other = PDB_StartSession(1);
    ASSERT_NE(other, 0);
    // Must come before the find: with mode 2 set, the session locks the record it reads.
    PDB_LKISAM(other, 2);
    const uint32_t f = PDB_OpenFile(other, FN_NOTE_DATA);
    // The key is the note type in byte 0, the patient in bytes 1 to 4 and the day in bytes 5 to 8,
    // with the rest zero.
    unsigned char key[16] = {kNoteClinical};
    std::memcpy(key + 1, &kPatient, 4);
    std::memcpy(key + 5, &day, 4);
    char fixed[64] = {};
    // A nonzero result means the record was found; the error number of 0 after it shows that no
    // lock stood in the way.
    EXPECT_NE(PDB_FindRec(f, kNoteKey, key, fixed), 0);
    EXPECT_EQ(PDB_GetLastErrorNum(other), 0);
    PDB_CloseFile(f);
    PDB_EndSession(other);
}

TEST_F(Templates, ANoteLockedElsewhereStopsTheTemplateAfterItsFirstPiece)
{
    store(day, "Exam.");
    // Another workstation holds the note locked.
    const uint16_t other = PDB_StartSession(1);
    ASSERT_NE(other, 0);
    PDB_LKISAM(other, 2);
    const uint32_t f = PDB_OpenFile(other, FN_NOTE_DATA);
    unsigned char key[16] = {kNoteClinical};
    std::memcpy(key + 1, &kPatient, 4);
    std::memcpy(key + 5, &day, 4);
    char fixed[64] = {};
    // An ASSERT, because the rest of the test means nothing unless this session really holds the
    // note.
    ASSERT_NE(PDB_FindRec(f, kNoteKey, key, fixed), 0);

    {
        // The first piece meets the lock: the retry prompt (given up), then the failed store. No box
        // follows for the other pieces (a box beyond the script would fail the test).
        testsupport::ScriptedBoxes boxes;
        boxes.answer(platform::BoxAnswer::Cancel).answer(platform::BoxAnswer::Ok);
        // The template is accepted in its dialog, so what stops it is the failed append and not a
        // cancel.
        choose("1104", day, {click("1")});
        ASSERT_EQ(boxes.count(), 2u);
        EXPECT_EQ(boxes.shown()[0].buttons, platform::BoxButtons::RetryCancel);
        EXPECT_EQ(boxes.shown()[1].kind, platform::BoxKind::Error);
    }
    EXPECT_EQ(DbReadLockState(), 0);
    // The other session is closed before the note is read back, so that the read does not run into
    // its lock.
    PDB_CloseFile(f);
    PDB_EndSession(other);
    EXPECT_EQ(note(day), "Exam.");
}

TEST_F(Templates, ADialogThatCannotBeMadeShowsMessage3040AndAppendsNothing)
{
    struct Case
    {
        const char* failing; // the dialog that cannot be made
        const char* chosen;  // the chooser's button, when the chooser is made
    };
    // When the chooser itself fails there is no button to press, so the first case queues no step
    // and expects the Cancel result 2. The other two get past the chooser, so its button number is
    // still returned although the template fails.
    const Case cases[] = {
        {"TP_CLINICALNOTES", nullptr}, {"TP_CN_ORAL", "1102"}, {"TP_PRESCRIPTIONS", "1105"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        // The hook refers to the loop's current case, so it has to be removed before the next one.
        setTemplateDialogHookForTesting([&c](const QString& name) {
            if (name == QLatin1String(c.failing))
                throw std::bad_alloc();
        });
        testsupport::ScriptedBoxes boxes;
        boxes.answer(platform::BoxAnswer::Ok);
        if (c.chosen)
            steps.push_back(click(c.chosen));
        EXPECT_EQ(RunNoteTemplates(&editor, notes(), kPatient, day), c.chosen ? std::atoi(c.chosen) : 2);
        // Removed before the ASSERT below, which could leave the test early with the hook still in
        // place.
        setTemplateDialogHookForTesting({});
        ASSERT_EQ(boxes.count(), 1u);
        EXPECT_EQ(boxes.last().kind, platform::BoxKind::Error);
        EXPECT_TRUE(boxes.last().systemModal);
        // The category-0 message has its own text, not the note of an unknown message.
        EXPECT_TRUE(boxes.last().text.startsWith(QStringLiteral("There is not enough memory")))
            << boxes.last().text.toStdString();
    }
    // All three cases use the same day, so one check at the end covers them together.
    EXPECT_EQ(note(day), "<none>");
}
