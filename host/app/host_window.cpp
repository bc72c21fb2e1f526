// The host window's messages: ID_START runs the exam, the diagnostic commands, and the hand-off and
// close requests passed on to the exam library.
#include "host_window.h"

#include "app_icon.h"
#include "dbsession.h"
#include "gather.h"
#include "instance.h"
#include "messagebox.h"
#include "plr.h"
#include "winmsg.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenuBar>
#include <QtEndian>

#include <array>
#include <memory>

namespace examhost {

namespace {

// The user right that opens the exam module.
constexpr int32_t kExamModuleRight = 58;

struct MenuItem
{
    int command;
    const char* text;
};

// "WellScrMenu": a flat bar, in this order.
constexpr std::array<MenuItem, 6> kMenuItems{{
    {ID_EXIT, "&EXIT "},
    {ID_START, "&Start"},
    {ID_PROV, "&Prov"},
    {ID_EXAMS, "&Exams "},
    {ID_GATHERPROCDATA, "&GatherProcData "},
    {ID_GETPERIODATA, "&GetPerioData "},
}};

} // namespace

bool IsUsableDay(int32_t day)
{
    static const int32_t lastDay = PLR_DateIn(9999, 12, 31);
    return day == 0 || (day >= 1 && day <= lastDay);
}

void ReportUnusableDay(QWidget* owner, const QString& day, bool handOff)
{
    platform::errorBox(owner, QStringLiteral("The exam date given (day number %1) lies outside the dates the "
                                             "practice supports (1 March 1700 to 31 December 9999).\n%2")
                                  .arg(day)
                                  .arg(handOff ? QStringLiteral("The exam form was not switched.")
                                               : QStringLiteral("No exam was opened.")));
}

int32_t CallClMain(const ExamLibraryEntries& exam, void* window, int32_t patient, int32_t examDate,
                   HostServices* table)
{
    return exam.ClMain ? exam.ClMain(window, patient, examDate, table) : 0;
}

uint8_t CallClUpdate(const ExamLibraryEntries& exam, void* window, int32_t bringToFront, int32_t patient,
                     int32_t examDate)
{
    return exam.ClUpdate ? exam.ClUpdate(window, bringToFront, patient, examDate) : 0;
}

int32_t CallClDestroy(const ExamLibraryEntries& exam, void* window)
{
    return exam.ClDestroy ? exam.ClDestroy(window) : 0;
}

HostWindow::HostWindow(HostState& state) : m_state(state)
{
    setObjectName(QString::fromLatin1(kHostWindowClass));
    setWindowTitle(QString::fromLatin1(kHostWindowTitle));
    setWindowIcon(platform::applicationIcon());
    setGeometry(50, 50, 480, 300);

    auto* menu = new QMenuBar(this);
    menu->setObjectName(QStringLiteral("WellScrMenu"));
    for (const MenuItem& item : kMenuItems) {
        QAction* action = menu->addAction(QString::fromLatin1(item.text));
        action->setData(item.command);
        const int command = item.command;
        connect(action, &QAction::triggered, this, [this, command] { post(kWmCommand, command, 0); });
    }

    // The window's creation: the exam starts as soon as the event loop runs.
    post(kWmCommand, ID_START, 0);
}

HostWindow::~HostWindow() = default;

bool HostWindow::listen()
{
    auto server = std::make_unique<platform::MessageWindowServer>(this);
    server->accept(WM_EXAM_CLOSE);
    server->accept(WM_EXAM_SWITCH);
    if (!server->listen(QString::fromLatin1(kHostWindowClass)))
        return false;
    // Queued, as PostMessage from another process would be: the message is handled by whichever event
    // loop runs next, the exam form's modal loop included.
    connect(server.get(), &platform::MessageWindowServer::messagePosted, this,
            [this](uint32_t message, uint32_t wParam, uint32_t lParam) { post(message, wParam, lParam); });
    delete m_server;
    m_server = server.release();
    return true;
}

void HostWindow::post(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    QCoreApplication::postEvent(this, new platform::WindowMessageEvent(message, wParam, lParam));
}

void HostWindow::destroyHostWindow()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    // Later starts must no longer find a window that takes no messages.
    delete m_server;
    m_server = nullptr;
    DbEndSession();
    emit quitRequested(0);
}

bool HostWindow::event(QEvent* event)
{
    if (event->type() == platform::WindowMessageEvent::eventType()) {
        auto* message = static_cast<platform::WindowMessageEvent*>(event);
        message->result = HostWndProc(message->message, message->wParam, message->lParam);
        return true;
    }
    return QWidget::event(event);
}

intptr_t HostWindow::HostWndProc(uint32_t message, uintptr_t wParam, intptr_t /*lParam*/)
{
    // A destroyed window receives nothing: messages still queued for it are dropped.
    if (m_destroyed)
        return 0;
    switch (message) {
    case kWmCommand:
        onCommand(static_cast<int>(wParam & 0xFFFF));
        return 0;
    case WM_EXAM_CLOSE:
        // A switch still waiting came before this close and is moot now.
        m_switchPending = false;
        // Passed on whether or not a form runs: ClDestroy does nothing without one.
        CallClDestroy(m_state.exam, this);
        return 0;
    case WM_EXAM_SWITCH:
        switchExam(wParam);
        return 0;
    default:
        return 0;
    }
}

void HostWindow::onCommand(int command)
{
    switch (command) {
    case ID_START:
        startExam();
        break;
    case ID_PROV: {
        HostServices table{};
        FillHostServices(table);
        std::array<char, 5> providerId{};
        if (table.SelectProvider)
            table.SelectProvider(this, providerId.data());
        break;
    }
    case ID_EXAMS: {
        HostServices table{};
        FillHostServices(table);
        if (table.SelectExam)
            table.SelectExam(this, m_state.currentPatient);
        break;
    }
    case ID_GATHERPROCDATA: {
        RestorativeSummary summary{};
        GatherProcedureHistory(this, m_state.currentPatient, PLR_SysDate(0, nullptr), summary);
        break;
    }
    case ID_GETPERIODATA: {
        PerioSummary summary{};
        GatherPerioData(this, m_state.currentPatient, PLR_SysDate(0, nullptr), summary);
        break;
    }
    default: // ID_EXIT and every other number
        break;
    }
}

void HostWindow::startExam()
{
    if (PLR_AppStartup(m_state.moduleInstance, this) != -1 &&
        PLR_CheckUserRight(this, kExamModuleRight, 0) > 0) {
        PLR_SetOverrideToLoggedIn();
        FillHostServices(m_state.table);
        DbLockISAM(2);
        DbLockISAM(5);
        // The exam form runs modally inside this call; switch and close messages reach it re-entrantly.
        CallClMain(m_state.exam, this, m_state.currentPatient, ExamDateOfDay(m_state.currentDay),
                   &m_state.table);
        DbLockISAM(0);
    }
    // The exam runs once per process.
    destroyHostWindow();
}

void HostWindow::switchExam(uintptr_t bringToFront)
{
    // A switch that arrives while another one runs (its box is up, say) does not start a second one
    // inside it: it waits, and of several waiting only the latest is kept. It runs once the running switch
    // has ended, whether that one was taken or refused (a refused switch is dropped, not the ones that
    // came during its box): the chart's latest request is never lost.
    if (m_switching) {
        m_switchPending = true;
        m_pendingBringToFront = bringToFront;
        return;
    }
    m_switching = true;
    switchOnce(bringToFront);
    while (m_switchPending && !m_destroyed) {
        m_switchPending = false;
        switchOnce(m_pendingBringToFront);
    }
    m_switchPending = false;
    m_switching = false;
}

bool HostWindow::switchOnce(uintptr_t bringToFront)
{
    if (!m_state.handOff)
        return false;
    const auto* view = static_cast<const unsigned char*>(m_state.handOff->map());
    if (!view)
        return false;
    const int32_t patient = qFromLittleEndian<qint32>(view);
    const int32_t day = qFromLittleEndian<qint32>(view + 4);
    // Unmapped before the exam library runs: a switch handled re-entrantly inside ClUpdate maps and
    // unmaps the same view, and these values are already read.
    m_state.handOff->unmap();

    if (!IsUsableDay(day)) {
        ReportUnusableDay(nullptr, QString::number(day), true);
        return false;
    }
    const uint8_t took =
        CallClUpdate(m_state.exam, this, static_cast<int32_t>(bringToFront), patient, ExamDateOfDay(day));
    // Without a running form ClUpdate answers 0, so the current patient and date stay.
    if (took == 0)
        return false;
    m_state.currentPatient = patient;
    m_state.currentDay = day;
    return true;
}

} // namespace examhost
