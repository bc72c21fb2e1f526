// TCalculating: the progress window shown while the wellness module calculates an index.
#pragma once

#include <QDialog>

#include <cstdint>

class QLabel;
class QProgressBar;
class QTimer;

// A small captioned window without border icons, centred on the screen. Its bar starts at 3 and
// climbs by 5 every 800 ms up to 33, where it waits for the module's "RIRCalcComplete" broadcast; the
// broadcast moves it to 35, the next tick fills it and the tick after hides the window. Shown without
// a modal loop by the index actions, which own it and free it once the module returns.
class TCalculating : public QDialog
{
    Q_OBJECT

public:
    // Phases of the window (the timer's tag).
    enum Phase { kRunning = 0, kCompleting = 1, kClosing = 2 };

    explicit TCalculating(QWidget* owner = nullptr);

    // One timer tick; the timer calls it every 800 ms while the window exists.
    void Timer1Timer();

    int phase() const { return m_phase; }
    // The number of the registered message "RIRCalcComplete".
    uint16_t completionMessage() const { return m_completionMessage; }

    QLabel* Label1 = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QTimer* Timer1 = nullptr;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    int m_phase = kRunning;
    uint16_t m_completionMessage = 0;
};
