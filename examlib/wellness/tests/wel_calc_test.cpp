// The progress window: the bar's climb, the completion message and the closing ticks.
#include "wel_calc.h"

#include "winmsg.h"

#include <QProgressBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Drives the progress window without waiting for real time: the tests call the tick method by
// hand, broadcast registered messages, and then check the bar, the phase and whether the window is
// visible. The checks follow a broadcast directly, with no turn of the event loop between, so they
// rely on the message having been handled when the broadcast returns.
void broadcast(const char* name)
{
    platform::broadcastWindowMessage(platform::registerWindowMessage(QString::fromLatin1(name)), 0, 0);
}

// A shown window whose ticks the test gives by hand.
struct Window
{
    Window()
    {
        // The constructor starts the timer; left running, it could add ticks of its own whenever
        // events are processed and upset the expected values.
        w.Timer1->stop();
        w.show();
    }
    // Ticks `n` times and returns the bar after each tick.
    std::vector<int> tick(int n)
    {
        std::vector<int> seen;
        for (int i = 0; i < n; ++i) {
            w.Timer1Timer();
            seen.push_back(w.ProgressBar->value());
        }
        return seen;
    }
    TCalculating w;
};

TEST(Calculating, StartsAtThreeWithItsCaptionBarAndTimer)
{
    TCalculating w;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Zevara Zazadoru Zaduv"));
    EXPECT_EQ(w.ProgressBar->minimum(), 0);
    EXPECT_EQ(w.ProgressBar->maximum(), 40);
    EXPECT_EQ(w.ProgressBar->value(), 3);
    EXPECT_EQ(w.phase(), TCalculating::kRunning);
    EXPECT_EQ(w.Timer1->interval(), 800);
    EXPECT_TRUE(w.Timer1->isActive());
    EXPECT_EQ(w.completionMessage(), platform::registerWindowMessage(QStringLiteral("RIRCalcComplete")));
    EXPECT_FALSE(w.windowFlags() & Qt::WindowCloseButtonHint);
}

TEST(Calculating, ClimbsToThirtyThreeWaitsThenCompletesAndHides)
{
    Window window;
    // Six ticks lead from 3 to 33. That is above 40 - 2 * 5 = 30, the last position a running bar
    // climbs from, so the other three ticks change nothing.
    EXPECT_EQ(window.tick(9), (std::vector<int>{8, 13, 18, 23, 28, 33, 33, 33, 33}));
    EXPECT_TRUE(window.w.isVisible()) << "without the completion message the window stays";

    broadcast("RIRCalcComplete");
    EXPECT_EQ(window.w.ProgressBar->value(), 35);
    EXPECT_EQ(window.w.phase(), TCalculating::kCompleting);

    // This tick adds 5 to 35 and moves the phase on to closing, but leaves hiding to the tick
    // after.
    EXPECT_EQ(window.tick(1), std::vector<int>{40});
    EXPECT_EQ(window.w.phase(), TCalculating::kClosing);
    EXPECT_TRUE(window.w.isVisible());
    window.tick(1);
    EXPECT_FALSE(window.w.isVisible());
}

TEST(Calculating, EarlyCompletionJumpsAheadAndOtherMessagesAreIgnored)
{
    Window window;
    window.tick(1);
    broadcast("SomeOtherMessage");
    EXPECT_EQ(window.w.ProgressBar->value(), 8);
    EXPECT_EQ(window.w.phase(), TCalculating::kRunning);

    broadcast("rircalccomplete"); // registered names ignore case
    // The message has lifted the bar from 8 to 35, so the first tick fills it and the second hides
    // the window.
    EXPECT_EQ(window.tick(2), (std::vector<int>{40, 40}));
    EXPECT_FALSE(window.w.isVisible());
}

TEST(Calculating, CompletionWithoutWindowLeavesTheNextWindowUntouched)
{
    {
        Window gone;
    }
    // The first window is already destroyed here, and the second one takes its values from its own
    // constructor.
    broadcast("RIRCalcComplete");
    Window window;
    EXPECT_EQ(window.w.ProgressBar->value(), 3);
    EXPECT_EQ(window.w.phase(), TCalculating::kRunning);
}

} // namespace
