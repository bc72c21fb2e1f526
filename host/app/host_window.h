// The host's hidden window "ExamHost": runs the exam on ID_START and passes the hand-off of a later start
// (WM_EXAM_SWITCH) and close requests (WM_EXAM_CLOSE) to the exam library.
#pragma once

#include "examform_api.h"
#include "host_services.h"

#include <QWidget>

#include <cstdint>

class QEvent;

namespace platform {
class MessageWindowServer;
class SharedBlock;
} // namespace platform

namespace examhost {

// The window message that carries commands (WM_COMMAND); the command is the low word of wParam.
inline constexpr uint32_t kWmCommand = 0x0111;

// Private messages of the host window; the only ones another process may post to it.
inline constexpr uint32_t WM_EXAM_CLOSE = 3126;
inline constexpr uint32_t WM_EXAM_SWITCH = 3127;

// Commands of the window and items of its menu "WellScrMenu".
inline constexpr int ID_START = 101;
inline constexpr int ID_EXIT = 104;
inline constexpr int ID_PROV = 130;
inline constexpr int ID_EXAMS = 131;
inline constexpr int ID_GATHERPROCDATA = 132;
inline constexpr int ID_GETPERIODATA = 133;

inline constexpr char kHostWindowClass[] = "ExamHost";
inline constexpr char kHostWindowTitle[] = "Pellara Clinical Record";

// The hand-off block: patient id (signed) at offset 0, day number at offset 4, little-endian.
inline constexpr char kHandOffBlockName[] = "Pellara_ExamRecmemfilemap";
inline constexpr std::size_t kHandOffBlockSize = 8;

// Day numbers the host takes from outside (command line, hand-off): 0 (no date), or a day from
// 1 March 1700 (day 1) to 31 December 9999, the range of the date routines.
bool IsUsableDay(int32_t day);
// Tells the user that the day number (as it was given) is outside that range and that nothing was opened
// or switched.
void ReportUnusableDay(QWidget* owner, const QString& day, bool handOff);

// The exam library's three entries as bound by name; each may be null (a missing library or export).
struct ExamLibraryEntries
{
    ClMainFn ClMain = nullptr;
    ClUpdateFn ClUpdate = nullptr;
    ClDestroyFn ClDestroy = nullptr;
};

// The wrappers through which the host calls the entries: each answers 0 without calling when its
// entry is missing, else the entry's own result.
int32_t CallClMain(const ExamLibraryEntries& exam, void* window, int32_t patient, int32_t examDate,
                   HostServices* table);
uint8_t CallClUpdate(const ExamLibraryEntries& exam, void* window, int32_t bringToFront, int32_t patient,
                     int32_t examDate);
int32_t CallClDestroy(const ExamLibraryEntries& exam, void* window);

// What the host holds for the life of the process. The window reads and updates it; the caller owns it
// and the hand-off block it points to, and keeps both alive as long as the window.
struct HostState
{
    int32_t currentPatient = 0;
    int32_t currentDay = 0;                   // day number; 0 = none
    void* moduleInstance = nullptr;           // passed to PLR_AppStartup, which does not use it here
    platform::SharedBlock* handOff = nullptr; // null when the block could not be created
    ExamLibraryEntries exam;
    HostServices table{}; // filled by ID_START just before ClMain; its address is what ClMain keeps
};

// The hidden window. It is never shown; its messages arrive as platform::WindowMessageEvent (posted
// within the process) or through the message window server (posted from another process).
//
// Creating it posts ID_START to itself, so the exam starts once an event loop runs. Destroying it
// (destroyHostWindow) ends the host's database session and emits quitRequested(0) once; after that it
// handles no further message. The window also listens as class "ExamHost" for other processes once
// listen() succeeded, and stops listening when destroyed.
class HostWindow : public QWidget
{
    Q_OBJECT
public:
    explicit HostWindow(HostState& state);
    ~HostWindow() override;

    // Lets later starts find this window: listens under the class name, taking only WM_EXAM_CLOSE and
    // WM_EXAM_SWITCH. False when another live window of the class answers or no socket can be made.
    bool listen();

    // Queues a window message to this window, as PostMessage would.
    void post(uint32_t message, uintptr_t wParam, intptr_t lParam);

    // The window's destroy: ends the database session and asks for the quit with code 0. Later calls do
    // nothing.
    void destroyHostWindow();
    bool isDestroyed() const { return m_destroyed; }

signals:
    void quitRequested(int exitCode);

protected:
    bool event(QEvent* event) override;

private:
    intptr_t HostWndProc(uint32_t message, uintptr_t wParam, intptr_t lParam);
    void onCommand(int command);
    void startExam();
    void switchExam(uintptr_t bringToFront);
    // One switch: the block's patient and day to ClUpdate. False when it was refused (by the form or
    // for an unusable day).
    bool switchOnce(uintptr_t bringToFront);

    HostState& m_state;
    platform::MessageWindowServer* m_server = nullptr;
    bool m_destroyed = false;
    // A switch is running (ClUpdate may show a box, inside which later messages arrive).
    bool m_switching = false;
    // A switch request arrived meanwhile; only the latest counts, as the block holds only the latest. It
    // runs once the running switch has ended, taken or refused.
    bool m_switchPending = false;
    uintptr_t m_pendingBringToFront = 0;
};

} // namespace examhost
