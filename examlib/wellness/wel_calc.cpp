// The wellness progress window: bar, timer and the completion message.
#include "wel_calc.h"

#include "plr.h"
#include "ui_look.h"
#include "winmsg.h"
#include "zoom.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>

namespace {

// The bar starts at 3, so its running steps end on 33 and never land on the maximum by themselves.
constexpr int kBarMaximum = 40;
constexpr int kStep = 5;
constexpr int kTickMs = 800;

// The interface font, bold, at `pointSize` points (in pixels at 96 dots per inch, as the layout is).
QFont sansFont(int pointSize)
{
    // 8 points become 11 pixels (10.67 rounded) and 10 points become 13 (13.33 rounded).
    return platform::uiFont(qRound(pointSize * 96.0 / 72.0), true);
}

} // namespace

// CustomizeWindowHint drops the default title bar buttons, leaving only the caption.
TCalculating::TCalculating(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("Calculating"));
    setWindowTitle(QStringLiteral("Zevara Zazadoru Zaduv"));
    setFont(sansFont(8));
    setFixedSize(261, 60);

    Label1 = new QLabel(QStringLiteral("Preparing and Calculating Index..."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(sansFont(10));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setGeometry(0, 8, 261, 18);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, kBarMaximum);
    ProgressBar->setTextVisible(false);
    ProgressBar->setGeometry(8, 32, 245, 18);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kTickMs);
    connect(Timer1, &QTimer::timeout, this, &TCalculating::Timer1Timer);

    ProgressBar->setValue(3);
    m_phase = kRunning;
    m_completionMessage =
        static_cast<uint16_t>(platform::registerWindowMessage(QStringLiteral("RIRCalcComplete")));
    // Ticks count from construction, not from the first show, and need events to be processed.
    Timer1->start();
}

void TCalculating::Timer1Timer()
{
    const int position = ProgressBar->value();
    // While running, steps stop once the bar is past 30: 28 still goes to 33, and 33 stays.
    // Completing lifts that limit, and std::min keeps the value in range.
    if (position <= kBarMaximum - 2 * kStep || m_phase == kCompleting)
        ProgressBar->setValue(std::min(position + kStep, kBarMaximum));
    // Tested before the phase moves to kClosing below, so the full bar stays up for one more tick
    // before the window hides.
    if (m_phase == kClosing)
        hide();
    if (ProgressBar->value() == kBarMaximum && m_phase == kCompleting)
        m_phase = kClosing;
}

bool TCalculating::event(QEvent* event)
{
    if (event->type() == platform::WindowMessageEvent::eventType()) {
        const auto* message = static_cast<platform::WindowMessageEvent*>(event);
        // An id of 0 matches no message, so the bar then just waits at 33.
        if (m_completionMessage != 0 && message->message == m_completionMessage) {
            // One step short of full, wherever the bar was, so the next tick takes 35 to 40.
            ProgressBar->setValue(kBarMaximum - kStep);
            m_phase = kCompleting;
        }
    }
    // The message also goes on to the base class.
    return QDialog::event(event);
}

void TCalculating::showEvent(QShowEvent* event)
{
    // Shown without the modal runner: it takes the module's zoom itself.
    platform::zoomWindow(this);
    QDialog::showEvent(event);
    // Centred on the screen, whoever owns the window.
    PLR_SetupDialog(this, nullptr, 0);
}
