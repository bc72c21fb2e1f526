// The exam form's crash draft against the in-memory host: what is drafted and when, the question after
// a crash (restored as changed, or declined), the files that are never trusted, and when the draft goes.
// A crash is a form destroyed without being closed: nothing of the close runs.
#include "form_fixture.h"

#include "drafts.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>

#include <functional>
#include <vector>

using namespace formtest;
using platform::BoxAnswer;

namespace {

constexpr int32_t kDayOffset = 72988;

FakeHost::Key today()
{
    return {kPatient, kToday};
}
// The warnings the code under test logs while a test listens.
std::vector<QString> g_warnings;

void keepWarning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg)
        g_warnings.push_back(message);
}

const QString kQuestion = QStringLiteral(
    "An unsaved exam of 03/05/2004 was recovered after the program ended unexpectedly. Restore it?");

class DraftTest : public FormTest
{
protected:
    DraftTest()
    {
        host.addExam(kPatient, kToday);
        host.tmd[today()] = "Stiff in the morning.";
    }
    ~DraftTest() override
    {
        platform::setUnsavedNote(std::nullopt);
        platform::setRecoveredNote(std::nullopt);
    }

    QString draft(int32_t patient = kPatient) const { return ExamDraftPath(patient, kToday); }

    // The clinician's work on the TMD page: the page considered and more symptoms typed.
    static void workOnTmd(TClExamForm& form)
    {
        form.ui.ExamTabbedNotebook->requestPage(3);
        form.ui.TMDChk->click();
        form.ui.TMDSymptomsMemo->moveCursor(QTextCursor::End);
        form.ui.TMDSymptomsMemo->insertPlainText(QStringLiteral(" Clicking on wide opening."));
    }

    // A shown form of today's exam with the TMD work in its draft; then the program "crashes".
    void crashWithWork(const std::function<void(TClExamForm&)>& more = {})
    {
        auto form = create();
        form->show();
        workOnTmd(*form);
        if (more)
            more(*form);
        form->KeepDraft();
        ASSERT_TRUE(QFile::exists(draft()));
        form.reset();
        // The process that ended took the editor's unsaved text with it.
        platform::setUnsavedNote(std::nullopt);
        host.calls.clear();
    }
};

TEST_F(DraftTest, UnsavedWorkIsDraftedPrivatelyAndRestoredAsChangedAfterACrash)
{
    const platform::DraftNote note{kPatient, kToday + kDayOffset,
                                   QByteArray("Pain on chewing.\r\nSince Monday.")};
    crashWithWork([&](TClExamForm&) { platform::setUnsavedNote(note); });
    EXPECT_TRUE(testsupport::isOwnerOnly(draft()));
    EXPECT_EQ(QFileInfo(QFileInfo(draft()).absolutePath()).permissions() & 0x0077, 0)
        << "the drafts folder is the owner's";
    EXPECT_EQ(QFileInfo(draft()).absolutePath(), QDir(home.path()).filePath(QStringLiteral("drafts")));

    boxes.answer(BoxAnswer::Yes);
    auto form = create();
    ASSERT_EQ(boxes.count(), 1u) << "one question for the exam and its note";
    EXPECT_EQ(boxes.last().text, kQuestion);
    EXPECT_EQ(boxes.last().caption, QStringLiteral("Clinical Record"));
    EXPECT_EQ(boxes.last().buttons, platform::BoxButtons::YesNo);
    EXPECT_EQ(boxes.last().icon, platform::BoxIcon::Question);

    // The exam as it was left, shown as changed, and nothing written.
    EXPECT_EQ(form->ui.TMDSymptomsMemo->toPlainText(),
              QStringLiteral("Stiff in the morning. Clicking on wide opening."));
    EXPECT_TRUE(form->ui.TMDChk->isChecked());
    EXPECT_FALSE(form->isNewExam());
    for (int page = 0; page <= kPageHeader; ++page)
        form->GatherPage(form->currentExam(), page);
    EXPECT_TRUE(form->examChanged());
    for (const std::string& call : host.calls)
        EXPECT_NE(call.rfind("Save", 0), 0u) << call;
    EXPECT_EQ(host.tmd[today()], "Stiff in the morning.");
    // The note waits for the notes editor, which shows it when it opens that note.
    EXPECT_EQ(platform::recoveredNote(), note);

    // The clinician saves: the draft goes; the exam is stored as restored.
    form->show();
    form->ui.SaveExamMItem->trigger();
    EXPECT_EQ(host.tmd[today()], "Stiff in the morning. Clicking on wide opening.");
    EXPECT_NE(host.exams[today()].considered[3], 0);
    EXPECT_FALSE(QFile::exists(draft()));
    EXPECT_EQ(boxes.count(), 1u);
}

TEST_F(DraftTest, ADeclinedDraftIsRemovedAndNotOfferedAgain)
{
    crashWithWork();
    boxes.answer(BoxAnswer::No);
    auto form = create();
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.last().text, kQuestion);
    EXPECT_EQ(form->ui.TMDSymptomsMemo->toPlainText(), QStringLiteral("Stiff in the morning."));
    EXPECT_FALSE(form->ui.TMDChk->isChecked());
    EXPECT_FALSE(QFile::exists(draft()));
    form->show();
    EXPECT_TRUE(form->close()) << "nothing changed: no save prompt";
    form.reset();
    auto again = create();
    EXPECT_EQ(boxes.count(), 1u);
}

TEST_F(DraftTest, ADraftThatIsNotAWholeDraftOfThisExamOrMatchesTheStoreIsRemovedUnasked)
{
    // A real draft's payload, to damage.
    crashWithWork();
    const std::optional<QByteArray> payload = platform::readDraftFile(draft());
    ASSERT_TRUE(payload);
    // Another patient's exam, whose draft is then found under this patient's name.
    host.addPatient(kPatient + 1);
    host.addExam(kPatient + 1, kToday);
    {
        auto other = create(kPatient + 1);
        other->show();
        workOnTmd(*other);
        other->KeepDraft();
    }
    const std::optional<QByteArray> otherPayload = platform::readDraftFile(draft(kPatient + 1));
    ASSERT_TRUE(otherPayload);

    struct Case
    {
        const char* name;
        std::function<void()> place;
    };
    const Case cases[] = {
        {"not a draft file",
         [&] {
             QFile f(draft());
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("garbage that is no draft");
         }},
        {"a whole draft of another kind", [&] { ASSERT_TRUE(platform::writeDraftFile(draft(), "a note")); }},
        {"an exam draft cut short",
         [&] { ASSERT_TRUE(platform::writeDraftFile(draft(), payload->left(payload->size() - 1))); }},
        {"an exam draft with bytes after it",
         [&] { ASSERT_TRUE(platform::writeDraftFile(draft(), *payload + "x")); }},
        {"another patient's exam", [&] { ASSERT_TRUE(platform::writeDraftFile(draft(), *otherPayload)); }},
        {"the work saved meanwhile (by another workstation)",
         [&] {
             ASSERT_TRUE(platform::writeDraftFile(draft(), *payload));
             host.tmd[today()] = "Stiff in the morning. Clicking on wide opening.";
             host.exams[today()].considered[3] = kBoolTrue;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.place();
        auto form = create();
        EXPECT_EQ(boxes.count(), 0u);
        EXPECT_FALSE(QFile::exists(draft()));
        form.reset();
    }
}

TEST_F(DraftTest, TheDraftHoldsExactlyWhatIsUnsavedAndGoesAfterASaveANoOrADelete)
{
    auto form = create();
    form->show();
    form->KeepDraft();
    EXPECT_FALSE(QFile::exists(draft())) << "an untouched exam has no draft";
    workOnTmd(*form);
    form->KeepDraft();
    EXPECT_TRUE(QFile::exists(draft()));
    // Typed back to the stored state: nothing is unsaved, the draft goes.
    form->ui.TMDChk->click();
    form->ui.TMDSymptomsMemo->setPlainText(QStringLiteral("Stiff in the morning."));
    form->KeepDraft();
    EXPECT_FALSE(QFile::exists(draft()));
    // The editor's unsaved text alone is unsaved work too.
    platform::setUnsavedNote(platform::DraftNote{kPatient, kToday + kDayOffset, QByteArray("typed")});
    form->KeepDraft();
    EXPECT_TRUE(QFile::exists(draft()));
    platform::setUnsavedNote(std::nullopt);
    form->KeepDraft();
    EXPECT_FALSE(QFile::exists(draft()));

    // A save.
    workOnTmd(*form);
    form->KeepDraft();
    ASSERT_TRUE(QFile::exists(draft()));
    form->ui.SaveExamMItem->trigger();
    EXPECT_FALSE(QFile::exists(draft()));
    form->KeepDraft();
    EXPECT_FALSE(QFile::exists(draft())) << "the saved exam is the new reference";

    // A "No" to the save prompt.
    form->ui.TMDSymptomsMemo->insertPlainText(QStringLiteral(" More."));
    form->KeepDraft();
    ASSERT_TRUE(QFile::exists(draft()));
    boxes.answer(BoxAnswer::No);
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(QFile::exists(draft()));
    form.reset();

    // A delete.
    form = create();
    form->show();
    workOnTmd(*form);
    form->KeepDraft();
    ASSERT_TRUE(QFile::exists(draft()));
    boxes.answer(BoxAnswer::Yes);
    form->ui.DeleteMItem->trigger();
    // The module starts again on a new exam of the day, with nothing unsaved.
    EXPECT_TRUE(form->isNewExam());
    EXPECT_FALSE(QFile::exists(draft()));
    form->KeepDraft();
    EXPECT_FALSE(QFile::exists(draft()));
    EXPECT_EQ(boxes.count(), 2u);
}

// A count being typed (not a number yet) keeps none of the rest of its page out of the draft: the
// fields gathered after it on the same page are drafted, the count itself as last gathered.
TEST_F(DraftTest, ACountThatIsNotANumberYetKeepsTheRestOfItsPageInTheDraft)
{
    const StoredExam stored = host.exams[today()];
    crashWithWork([](TClExamForm& form) {
        form.ui.OPUnerupt->setText(QStringLiteral("2x"));
        form.ui.OPUnerup3M->setText(QStringLiteral("4"));
        form.ui.MaxPstPGT1->setText(QStringLiteral("?"));
        form.ui.OpenCntact->setText(QStringLiteral("3"));
    });

    boxes.answer(BoxAnswer::Yes);
    auto form = create();
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(form->ui.OPUnerup3M->text(), QStringLiteral("4"));
    EXPECT_EQ(form->ui.OpenCntact->text(), QStringLiteral("3"));
    EXPECT_EQ(form->ui.OPUnerupt->text(), QString::number(stored.unerupted));
    EXPECT_EQ(form->ui.MaxPstPGT1->text(), QString::number(stored.restorativeCounts[0]));
    EXPECT_EQ(form->ui.TMDSymptomsMemo->toPlainText(),
              QStringLiteral("Stiff in the morning. Clicking on wide opening."));
}

TEST_F(DraftTest, ANewExamsWorkIsRestoredAsTheNewExamItWas)
{
    host.exams.clear();
    host.tmd.clear();
    {
        auto form = create();
        ASSERT_TRUE(form->isNewExam());
        form->show();
        form->KeepDraft();
        EXPECT_FALSE(QFile::exists(draft())) << "an untouched new exam has no draft";
        workOnTmd(*form);
        form->KeepDraft();
        ASSERT_TRUE(QFile::exists(draft()));
    }
    boxes.answer(BoxAnswer::Yes);
    auto form = create();
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_TRUE(form->isNewExam());
    EXPECT_TRUE(form->windowTitle().endsWith(QStringLiteral(" (NEW)")));
    EXPECT_EQ(form->ui.TMDSymptomsMemo->toPlainText(), QStringLiteral(" Clicking on wide opening."));
    EXPECT_TRUE(form->ui.TMDChk->isChecked());
    EXPECT_EQ(host.tmd.count(today()), 0u);
}

TEST_F(DraftTest, ADraftThatCannotBeWrittenIsToldOnceAndWrittenWhenItCanBe)
{
    // A plain file where the drafts folder belongs: no draft can be written.
    const QString folder = QFileInfo(draft()).absolutePath();
    {
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    auto form = create();
    form->show();
    g_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepWarning);
    workOnTmd(*form);
    form->KeepDraft();
    form->ui.TMDSymptomsMemo->insertPlainText(QStringLiteral(" More."));
    form->KeepDraft();
    qInstallMessageHandler(previous);
    EXPECT_EQ(boxes.count(), 0u) << "the clinician's work goes on undisturbed";
    std::vector<QString> told;
    for (const QString& warning : g_warnings)
        if (warning.contains(draft()))
            told.push_back(warning);
    ASSERT_EQ(told.size(), 1u) << "told once, not at every look";
    EXPECT_TRUE(told[0].contains(QStringLiteral("crash draft"))) << told[0].toStdString();

    // Once the folder can be made, the next look writes the draft.
    ASSERT_TRUE(QFile::remove(folder));
    form->KeepDraft();
    EXPECT_TRUE(QFile::exists(draft()));
}

// The form writes its draft on a timer of half a second; the bound here is generous so that a loaded
// machine never fails the test: what it checks is that a change reaches the draft with no further step.
TEST_F(DraftTest, AChangeReachesTheDraftOnItsOwn)
{
    auto form = create();
    form->show();
    QApplication::processEvents();
    workOnTmd(*form);
    QElapsedTimer clock;
    clock.start();
    while (!QFile::exists(draft()) && clock.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(QFile::exists(draft()));
}

} // namespace
