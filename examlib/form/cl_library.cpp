// The exam library's run of the exam module: the start checks, the form's modal run and the result
// codes that every failure turns into.
#include "cl_library.h"

#include "cl_exam.h"
#include "exam_errors.h"
#include "messagebox.h"
#include "modal.h"
#include "short_date.h"
#include "ui.h"
#include "ui_look.h"
#include "wellness.h"

#include <QCoreApplication>

#include <memory>

namespace {

// Set once at load by ExamLibraryStartup and compared by RunClMain with the calling process; a
// different process id ends the run with -3 before the rest of this state is touched.
qint64 g_loadingProcess = 0;
bool g_hasRun = false;
bool g_running = false;
TClExamForm* g_form = nullptr;
HostServices* g_callerTable = nullptr;
HostServices g_table{};
QString g_applicationTitle;

void showRunError(const QString& text)
{
    platform::setArrowCursor();
    platform::errorBox(nullptr, text);
}

} // namespace

void ExamLibraryStartup()
{
    g_loadingProcess = QCoreApplication::applicationPid();
    InitShortDateFormat();
    // The module's font, colours and style for every window of the process, whichever host loaded it.
    platform::applyUiLook();
}

TClExamForm* ClExamForm()
{
    return g_form;
}

HostServices* CallerServices()
{
    return g_callerTable;
}

QString ApplicationTitle()
{
    return g_applicationTitle;
}

// The three start checks return before g_running is set, so a call they refuse does not use up the
// single run. Their order ranks the codes: a zero patient gives -4 even after a finished run.
int32_t RunClMain(void*, int32_t patient, int32_t examDate, HostServices* table)
{
    if (patient == 0)
        return -4;
    if (QCoreApplication::applicationPid() != g_loadingProcess)
        return -3;
    // A run still in progress counts as having run: there is one exam form per load.
    if (g_hasRun || g_running)
        return -2;
    g_running = true;

    int32_t result = 0;
    std::unique_ptr<TClExamForm> form;
    try {
        // Thrown inside the try block, so a missing table takes the same route as a failed load:
        // -7, a message, and the closing steps below.
        if (!table)
            throw EIncompleteInit();
        g_callerTable = table;
        // The form works on this copy, while CallerServices keeps giving out the host's own
        // pointer.
        g_table = *table;
        g_applicationTitle = QStringLiteral("Clinical Record");
        platform::setWaitCursor();
        form = std::make_unique<TClExamForm>(nullptr, patient, static_cast<double>(examDate), g_table);
        g_form = form.get();
        platform::setArrowCursor();
        platform::runModal(*form);
    } catch (const EOutOfResources&) {
        // This handler must stand before the std::bad_alloc one, because EOutOfResources derives
        // from it and would otherwise end as -5. In the same way the three specific exam
        // exceptions stand before ExamException.
        result = -6;
    } catch (const std::bad_alloc&) {
        result = -5;
    } catch (const EIncompleteInit& error) {
        result = -7;
        showRunError(error.message());
    } catch (const ELockNotObtained&) {
        result = -7;
    } catch (const EStartCanceled&) {
        result = -7;
    } catch (const ExamException& error) {
        result = -1;
        showRunError(error.message());
    } catch (const std::exception& error) {
        result = -1;
        showRunError(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        result = -1;
        showRunError(QStringLiteral("An unexpected error has occurred."));
    }
    platform::setArrowCursor();
    // Cleared before the form is destroyed, so RunClUpdate and RunClDestroy find no form while its
    // destructor runs.
    g_form = nullptr;
    form.reset();

    // The messages of the run-time errors come after the form is gone.
    if (result == -6)
        showRunError(
            QStringLiteral("You have run out of resources. You need to close some applications to free "
                           "additional resources."));
    else if (result == -5)
        showRunError(QStringLiteral(
            "You have run out of memory. You need to close some applications to free additional memory."));

    CallWelExitDLL();
    // Set after a failed start as well as a normal close: once past the start checks, a later call
    // gets -2.
    g_hasRun = true;
    g_running = false;
    return result;
}

uint8_t RunClUpdate(void*, int32_t bringToFront, int32_t patient, int32_t examDate)
{
    return g_form ? g_form->SwitchPatient(bringToFront, patient, examDate) : 0;
}

int32_t RunClDestroy(void*)
{
    if (g_form)
        g_form->requestClose();
    return 0;
}

void resetExamLibraryForTesting()
{
    g_loadingProcess = QCoreApplication::applicationPid();
    g_hasRun = false;
    g_running = false;
}

void setLoadingProcessForTesting(qint64 pid)
{
    g_loadingProcess = pid;
}
