// examhost's start-up: update check, command line, single instance and hand-off, then the first
// instance's hidden window and event loop.
#include "host_app.h"

#include "datapath.h"
#include "dbsession.h"
#include "exam_changes_relay.h"
#include "instance.h"
#include "library.h"
#include "messagebox.h"
#include "network_wrapper.h"
#include "pdb/exam_changes.h"
#include "plr.h"

#include <QEventLoop>
#include <QtEndian>
#include <QtGlobal>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace examhost {

namespace {

// PLR_RunProgram's answers below this are failures.
constexpr int32_t kRunProgramFailedBelow = 32;
// The host library's message for a host that could not be started, and its group.
constexpr int32_t kMessageGroup = 5;
constexpr int32_t kHostNotStartedMessage = 3196;

int32_t low32(long value)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long>(value)));
}

QString windowClass()
{
    return QString::fromLatin1(kHostWindowClass);
}

ExamLibraryEntries bindExamLibrary(const platform::Library& library)
{
    return {library.entry<ClMainFn>(kClMainName), library.entry<ClUpdateFn>(kClUpdateName),
            library.entry<ClDestroyFn>(kClDestroyName)};
}

// The single instance: nothing when this process is the first instance (it holds the instance mutex
// from now on); otherwise the exit code, after a later start has handed its patient and day to the
// running instance or the mutex could not be checked.
std::optional<int> handOffToRunningHost(const HostState& state)
{
    std::string mutexProblem;
    const int32_t previous = plr::takeInstanceMutex(kInstanceMutexName, &mutexProblem);
    if (previous < 0) {
        // Not "another instance runs": starting anyway could make two first instances.
        platform::errorBox(nullptr,
                           QStringLiteral("The clinical exam module cannot check whether it is already "
                                          "running, so it does not start.\n\nReason: %1")
                               .arg(QString::fromStdString(mutexProblem)));
        return kExitInstanceUnavailable;
    }
    if (previous > 0) {
        // A running instance whose window does not answer (yet) gets nothing: the hand-off is dropped.
        if (platform::findMessageWindow(windowClass()))
            SignalOrLaunchHost(nullptr, state.currentPatient, state.currentDay, 1);
        return kExitOk;
    }
    return std::nullopt;
}

// The hidden window and its message loop, until the window asks to quit: the loop's exit code.
int runHostWindow(HostState& state)
{
    HostWindow window(state);
    // A window that cannot listen still runs its exam; later starts then find no window and drop
    // their hand-off, as they do while a first instance is still starting.
    if (!window.listen())
        qWarning("examhost: later starts cannot reach this host: the window class does not listen");
    QEventLoop loop;
    QObject::connect(&window, &HostWindow::quitRequested, &loop, &QEventLoop::exit);
    return loop.exec();
}

} // namespace

std::string CommandLineOf(int argc, const char* const* argv)
{
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }
    return commandLine;
}

CommandLineBuffer CopyCommandLine(std::string_view commandLine)
{
    CommandLineBuffer buffer{};
    const std::size_t length = std::min(commandLine.size(), buffer.size() - 1);
    std::copy_n(commandLine.begin(), length, buffer.begin());
    return buffer;
}

PatientAndDay ParseCommandLine(const char* buffer)
{
    PatientAndDay values;
    if (!buffer)
        return values;
    // strtol reads a number exactly as "%ld" does (white space, sign, decimal digits) but is defined
    // for numbers out of range.
    const char* next = buffer;
    for (int32_t* field : {&values.patient, &values.day}) {
        char* end = nullptr;
        const long value = std::strtol(next, &end, 10);
        if (end == next)
            break;
        *field = low32(value);
        if (field == &values.day) {
            values.dayAsWritten = value;
            const char* first = next;
            while (first < end && std::isspace(static_cast<unsigned char>(*first)))
                ++first;
            values.dayText.assign(first, static_cast<const char*>(end));
        }
        next = end;
    }
    return values;
}

int32_t SignalOrLaunchHost(QWidget* owner, int32_t patient, int32_t day, int32_t bringToFront)
{
    if (platform::findMessageWindow(windowClass())) {
        const auto block =
            platform::SharedBlock::create(QString::fromLatin1(kHandOffBlockName), kHandOffBlockSize);
        if (!block)
            return 0;
        auto* view = static_cast<unsigned char*>(block->map());
        if (!view)
            return 0;
        qToLittleEndian<qint32>(patient, view);
        qToLittleEndian<qint32>(day, view + 4);
        block->unmap();
        platform::postToMessageWindow(windowClass(), {WM_EXAM_SWITCH, bringToFront != 0 ? 1u : 0u, 0u});
        return 1;
    }

    std::array<char, 64> commandLine{};
    std::snprintf(commandLine.data(), commandLine.size(), "examhost.exe %lu %lu",
                  static_cast<unsigned long>(static_cast<uint32_t>(patient)),
                  static_cast<unsigned long>(static_cast<uint32_t>(day)));
    const int32_t started = PLR_RunProgram(commandLine.data(), 5);
    if (started < kRunProgramFailedBelow) {
        PLR_ShowMessage(owner, kMessageGroup, kHostNotStartedMessage, static_cast<uint16_t>(started), 0, 0);
        return 0;
    }
    return 1;
}

int RunExamHost(std::string_view commandLine, const StartupOptions& options)
{
    const CommandLineBuffer buffer = CopyCommandLine(commandLine);

    // Loaded on first use and kept until the host ends.
    NetworkWrapper network;
    const int32_t update = options.updateCheck ? options.updateCheck() : network.SmartCheckForUpdates(0);
    if (update == 1)
        return 0;
    if (buffer[0] == '\0')
        return 0;

    HostState state;
    const PatientAndDay start = ParseCommandLine(buffer.data());
    state.currentPatient = start.patient;
    state.currentDay = start.day;

    // Neither opened nor handed off: a day the date routines cannot show would make an exam of it. The day
    // is judged as written, so that one whose low 32 bits happen to be a day is not taken for it.
    if (start.dayAsWritten != state.currentDay || !IsUsableDay(state.currentDay)) {
        ReportUnusableDay(nullptr, QString::fromStdString(start.dayText), false);
        return kExitUnusableDay;
    }

    if (const std::optional<int> ended = handOffToRunningHost(state))
        return *ended;

    // Without the block every later switch fails at its map step and is ignored.
    const std::unique_ptr<platform::SharedBlock> handOff =
        platform::SharedBlock::create(QString::fromLatin1(kHandOffBlockName), kHandOffBlockSize);
    if (handOff)
        handOff->setRemoveOnClose(true);
    state.handOff = handOff.get();

    // The workstation's rule for servers on other computers, before the first connection.
    plr::applyServerSettings();
    if (DbInitDatabase() != 1)
        return kExitNoDatabase; // the database layer has reported why
    // On a server, the exams other workstations save or delete are told on this desktop while the host runs.
    const std::unique_ptr<pdb::ExamChangeListener> otherWorkstations = DbRelayExamChanges();

    std::unique_ptr<platform::Library> library;
    if (options.examLibrary) {
        state.exam = *options.examLibrary;
    } else {
        library = platform::Library::load(QString::fromLatin1(kExamFormLibrary));
        if (library)
            state.exam = bindExamLibrary(*library);
    }

    const int exitCode = runHostWindow(state);
    // The window is gone before the library that may still hold it is unloaded.
    library.reset();
    // A database found damaged while the exam ran has had its one box; the run failed, however the exam
    // then ended.
    if (DbLayer().damageReported)
        return kExitNoDatabase;
    return exitCode;
}

} // namespace examhost
