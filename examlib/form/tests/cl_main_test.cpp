// The exam module's run: the start checks, the result codes and their messages, and the calls the host
// makes into a running form.
#include "form_fixture.h"

#include "cl_library.h"
#include "exam_errors.h"
#include "examform_api.h"
#include "library.h"
#include "messagebox.h"
#include "modal.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QPushButton>
#include <QThread>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <vector>

using namespace formtest;
using platform::BoxAnswer;

namespace {

class ClMainTest : public FormTest
{
protected:
    ClMainTest()
    {
        resetExamLibraryForTesting();
        // The form closes as soon as it is shown.
        platform::setModalDriver([](QDialog&) { return int(QDialog::Rejected); });
    }
    ~ClMainTest() override
    {
        platform::setModalDriver({});
        setFormCreationHookForTesting({});
    }
    int32_t run(int32_t patient = kPatient) { return RunClMain(nullptr, patient, kToday, &services); }
};

// Runs the event loop, as the form's modal loop would, until `done` holds (at most thirty seconds, which
// only a test that fails, or a very busy machine, comes near).
bool loopUntil(const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(30000);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return done();
}

// Lets the event loop run for a while, as a box or dialog of the form would while it is up.
void spinEvents(int ms)
{
    loopUntil([deadline = QDeadlineTimer(ms)] { return deadline.hasExpired(); });
}

// The host's clinical notes editor as a modal dialog of its own.
int32_t notesEditorDialog(QWidget* owner, int32_t, int32_t)
{
    QDialog editor(owner);
    editor.setObjectName(QStringLiteral("LB_DLG_CLINNOTEEDIT"));
    return platform::runModal(editor) == QDialog::Accepted ? 0 : -2;
}

TEST_F(ClMainTest, ShowsTheFormOnceAndThenRefusesAnotherRun)
{
    bool shown = false;
    platform::setModalDriver([&shown](QDialog& dialog) {
        shown = dialog.windowTitle().startsWith(QStringLiteral("Pellara Clinical Record - Smith"));
        EXPECT_NE(ClExamForm(), nullptr);
        return int(QDialog::Rejected);
    });
    boxes.answer(BoxAnswer::No); // the close query of the new exam: close without saving
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(shown);
    EXPECT_EQ(boxes.last().text, QStringLiteral("A new exam was created.  Do you want to save this exam?"));
    EXPECT_EQ(ClExamForm(), nullptr);
    EXPECT_EQ(CallerServices(), &services);
    EXPECT_EQ(ApplicationTitle(), QStringLiteral("Clinical Record"));
    EXPECT_EQ(host.calls.back(), "Release 1234 38051");
    EXPECT_EQ(run(), -2);
}

TEST_F(ClMainTest, PatientZeroReturnsAtOnceAndLeavesTheLibraryReady)
{
    EXPECT_EQ(run(0), -4);
    EXPECT_TRUE(host.calls.empty());
    boxes.answer(BoxAnswer::No);
    EXPECT_EQ(run(), 0);
}

TEST_F(ClMainTest, AnotherProcessIsRefused)
{
    // A child process shares the library's state but is not the process that loaded it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(static_cast<uint8_t>(run()));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(static_cast<int8_t>(WEXITSTATUS(status)), -3);
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(ClMainTest, FailuresBecomeResultCodesAndMessages)
{
    struct Case
    {
        const char* name;
        std::function<void()> raise;
        int32_t result;
        const char* message; // null: nothing shown
    };
    const Case cases[] = {
        {"resources", [] { throw EOutOfResources(); }, -6,
         "You have run out of resources. You need to close some applications to free additional resources."},
        {"memory", [] { throw std::bad_alloc(); }, -5,
         "You have run out of memory. You need to close some applications to free additional memory."},
        {"incomplete", [] { throw EIncompleteInit(); }, -7, "Error in initializing Clinical Record data."},
        {"lock", [] { throw ELockNotObtained(); }, -7, nullptr},
        {"cancel", [] { throw EStartCanceled(); }, -7, nullptr},
        {"other", [] { throw std::runtime_error("disk on fire"); }, -1, "disk on fire"},
        {"not an exception", [] { throw 42; }, -1, "An unexpected error has occurred."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetExamLibraryForTesting();
        setFormCreationHookForTesting(c.raise);
        const std::size_t before = boxes.count();
        if (c.message)
            boxes.answer(BoxAnswer::Ok);
        EXPECT_EQ(run(), c.result);
        if (c.message) {
            ASSERT_EQ(boxes.count(), before + 1);
            EXPECT_EQ(boxes.last().caption, QStringLiteral("Error"));
            EXPECT_EQ(boxes.last().text, QString::fromLatin1(c.message));
        } else {
            EXPECT_EQ(boxes.count(), before);
        }
        EXPECT_EQ(ClExamForm(), nullptr);
        EXPECT_EQ(run(), -2);
    }
}

TEST_F(ClMainTest, LoadFailuresEndTheRunWithMinusSeven)
{
    host.failures["ReserveExam"] = 42;
    EXPECT_EQ(run(), -7);
    EXPECT_EQ(boxes.count(), 0u);

    resetExamLibraryForTesting();
    host.failures.clear();
    host.patients.clear();
    boxes.answer(BoxAnswer::Ok).answer(BoxAnswer::Ok);
    EXPECT_EQ(run(), -7);
    ASSERT_EQ(boxes.count(), 2u);
    EXPECT_EQ(boxes.shown()[0].text, QStringLiteral("Error reading patient information."));
    EXPECT_EQ(boxes.shown()[1].text, QStringLiteral("Error in initializing Clinical Record data."));
}

TEST_F(ClMainTest, UpdateAndDestroyActOnTheRunningFormOnly)
{
    EXPECT_EQ(RunClUpdate(nullptr, 1, 99, 0), 0);
    EXPECT_EQ(RunClDestroy(nullptr), 0);

    bool closedByHost = false;
    platform::setModalDriver([&closedByHost](QDialog& dialog) {
        dialog.show();
        EXPECT_EQ(RunClDestroy(nullptr), 0);
        EXPECT_TRUE(dialog.isVisible()); // the close comes from the event loop
        QCoreApplication::processEvents();
        closedByHost = !dialog.isVisible();
        return int(QDialog::Rejected);
    });
    boxes.answer(BoxAnswer::No); // the host's close request runs the close query like the user's
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(boxes.count(), 1u);
    EXPECT_TRUE(closedByHost);
}

TEST_F(ClMainTest, CloseRequestUnderABoxWaitsForItAndAsksOnce)
{
    // A save fails; while its error box is up (its own event loop running), the host asks the form to
    // close, twice.
    host.failures["SaveExam"] = 42;
    std::vector<QString> texts;
    int deepest = 0;
    bool visibleAfterRequest = false;
    platform::setMessageBoxResponder([&](const platform::MessageBoxRequest& request) {
        texts.push_back(request.text);
        deepest = std::max(deepest, platform::messageBoxesOpen());
        if (texts.size() == 1) {
            EXPECT_EQ(RunClDestroy(nullptr), 0);
            EXPECT_EQ(RunClDestroy(nullptr), 0);
            spinEvents(200);
            visibleAfterRequest = ClExamForm() && ClExamForm()->isVisible();
            return BoxAnswer::Ok;
        }
        return BoxAnswer::No;
    });
    bool closed = false;
    platform::setModalDriver([&closed](QDialog& dialog) {
        static_cast<TClExamForm&>(dialog).ui.SaveExamMItem->trigger();
        closed = loopUntil([&dialog] { return !dialog.isVisible(); });
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(run(), 0);
    platform::setMessageBoxResponder({});
    testsupport::installUnexpectedBoxGuard();

    EXPECT_TRUE(visibleAfterRequest);
    EXPECT_TRUE(closed);
    // The close query came after the error box, once, and never on top of it.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], QStringLiteral("Error attempting to save exam information (Error No. 42)."));
    EXPECT_EQ(texts[1], QStringLiteral("A new exam was created.  Do you want to save this exam?"));
    EXPECT_EQ(deepest, 1);
}

TEST_F(ClMainTest, CloseRequestDuringTheNotesEditorWaitsUntilItHasClosed)
{
    services.EditClinicalNotes = &notesEditorDialog;
    bool formVisibleUnderEditor = false;
    std::size_t boxesUnderEditor = 0;
    bool closed = false;
    platform::setModalDriver([&](QDialog& dialog) {
        if (dialog.objectName() == QStringLiteral("LB_DLG_CLINNOTEEDIT")) {
            EXPECT_EQ(RunClDestroy(nullptr), 0);
            spinEvents(200); // the editor's loop runs on meanwhile
            formVisibleUnderEditor = ClExamForm()->isVisible();
            boxesUnderEditor = boxes.count();
            return int(QDialog::Accepted);
        }
        static_cast<TClExamForm&>(dialog).ui.TxEditBtn->click();
        closed = loopUntil([&dialog] { return !dialog.isVisible(); });
        return int(QDialog::Rejected);
    });
    boxes.answer(BoxAnswer::No);
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(formVisibleUnderEditor);
    EXPECT_EQ(boxesUnderEditor, 0u);
    // Once the editor has closed, the request runs the close query.
    EXPECT_TRUE(closed);
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.last().text, QStringLiteral("A new exam was created.  Do you want to save this exam?"));
}

TEST_F(ClMainTest, SwitchRequestsWhileABoxIsOpenAreRefused)
{
    host.addExam(kPatient, kToday - 4, 0); // unfinished: the start asks about it
    std::vector<int32_t> answers;
    std::vector<QString> texts;
    platform::setMessageBoxResponder([&](const platform::MessageBoxRequest& request) {
        texts.push_back(request.text);
        // One hand-off arrives during the start question, one during the close question.
        if (texts.size() == 1 || texts.size() == 2)
            answers.push_back(RunClUpdate(nullptr, 1, 4321, 0));
        return BoxAnswer::No;
    });
    EXPECT_EQ(RunClMain(nullptr, kPatient, 0, &services), 0);
    platform::setMessageBoxResponder({});
    testsupport::installUnexpectedBoxGuard();
    // During the start no form exists yet; during the close question the form is under a box and says why.
    EXPECT_EQ(answers, (std::vector<int32_t>{0, 0}));
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[1], QStringLiteral("A new exam was created.  Do you want to save this exam?"));
    EXPECT_TRUE(
        texts[2].startsWith(QStringLiteral("The Clinical Record window must be enabled/active to change "
                                           "patients")));
}

TEST(ExamFormLibrary, ExportsItsFourEntriesByName)
{
    long error = 0;
    const auto library = platform::Library::load(QString::fromLatin1(kExamFormLibrary), &error);
    ASSERT_TRUE(library) << error;
    const auto clMain = library->entry<ClMainFn>(kClMainName);
    const auto clUpdate = library->entry<ClUpdateFn>(kClUpdateName);
    const auto clDestroy = library->entry<ClDestroyFn>(kClDestroyName);
    const auto clHInst = library->entry<ClHInstFn>(kClHInstName);
    ASSERT_TRUE(clMain && clUpdate && clDestroy && clHInst);
    // Nothing runs without a patient, and no form runs to switch or close.
    EXPECT_EQ(clMain(nullptr, 0, 0, nullptr), -4);
    EXPECT_EQ(clUpdate(nullptr, 1, 1001, 0), 0);
    EXPECT_EQ(clDestroy(nullptr), 0);
    // Nothing else is exported under the library's names.
    EXPECT_EQ(library->resolve("RunClMain"), nullptr);
    EXPECT_EQ(library->resolve("ExamLibraryStartup"), nullptr);
}

} // namespace
