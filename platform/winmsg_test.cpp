// Registered window messages: numbering of names, and the synchronous broadcast to widgets and listeners.
#include "winmsg.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace platform;

namespace {

// A top-level widget that records the window messages it receives, and its turn among all receivers.
class RecordingWidget : public QWidget
{
public:
    RecordingWidget(int tag, std::vector<int>* order) : m_tag(tag), m_order(order) {}

    struct Seen
    {
        std::uint32_t message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
    };
    std::vector<Seen> seen;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != WindowMessageEvent::eventType())
            return QWidget::event(e);
        auto* message = static_cast<WindowMessageEvent*>(e);
        seen.push_back({message->message, message->wParam, message->lParam});
        m_order->push_back(m_tag);
        return true;
    }

private:
    int m_tag;
    std::vector<int>* m_order;
};

} // namespace

TEST(WindowMessages, NamesGetStableNumbersFromC000)
{
    const std::uint32_t first = registerWindowMessage(QStringLiteral("PellaraTest_Refresh"));
    const std::uint32_t second = registerWindowMessage(QStringLiteral("PellaraTest_Close"));
    EXPECT_GE(first, 0xC000u);
    EXPECT_GE(second, 0xC000u);
    EXPECT_LE(first, 0xFFFFu);
    EXPECT_NE(first, second);

    struct Case
    {
        const char* name;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"PellaraTest_Refresh", first},                                         // the same name again
        {"pellaratest_refresh", first},                                         // case does not matter
        {"PELLARATEST_REFRESH", first}, {"PellaraTest_Close", second}, {"", 0}, // an empty name has no number
    };
    for (const auto& c : cases)
        EXPECT_EQ(registerWindowMessage(QString::fromLatin1(c.name)), c.expected) << c.name;
}

TEST(WindowMessages, EventTypeIsOneRegisteredCustomType)
{
    const QEvent::Type type = WindowMessageEvent::eventType();
    EXPECT_GE(type, QEvent::User);
    EXPECT_LE(type, QEvent::MaxUser);
    EXPECT_EQ(WindowMessageEvent::eventType(), type);
    EXPECT_EQ(WindowMessageEvent(1, 2, 3).type(), type);
}

// Every top-level widget, shown or hidden, has handled the message when the call returns; then the
// listeners run. A removed listener is not called again.
TEST(WindowMessages, BroadcastReachesEveryTopLevelWidgetThenListeners)
{
    std::vector<int> order;
    RecordingWidget shown(1, &order);
    RecordingWidget hidden(2, &order);
    shown.show();
    // A child is not a top-level window and gets nothing.
    RecordingWidget child(3, &order);
    child.setParent(&shown);

    const std::uint32_t message = registerWindowMessage(QStringLiteral("PellaraTest_Broadcast"));
    int listenerCalls = 0;
    const int id = addBroadcastListener([&](std::uint32_t m, std::uintptr_t w, std::intptr_t l) {
        ++listenerCalls;
        order.push_back(100);
        EXPECT_EQ(m, message);
        EXPECT_EQ(w, 7u);
        EXPECT_EQ(l, -9);
    });

    const int sent = broadcastWindowMessage(message, 7, -9);
    EXPECT_EQ(sent, QApplication::topLevelWidgets().size());
    ASSERT_EQ(shown.seen.size(), 1u);
    ASSERT_EQ(hidden.seen.size(), 1u);
    EXPECT_TRUE(child.seen.empty());
    EXPECT_EQ(shown.seen[0].message, message);
    EXPECT_EQ(shown.seen[0].wParam, 7u);
    EXPECT_EQ(shown.seen[0].lParam, -9);
    EXPECT_EQ(hidden.seen[0].message, message);
    EXPECT_EQ(listenerCalls, 1);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order.back(), 100); // listeners come after the widgets

    removeBroadcastListener(id);
    broadcastWindowMessage(message, 0, 0);
    EXPECT_EQ(listenerCalls, 1);
    EXPECT_EQ(shown.seen.size(), 2u);
}

// Receivers may delete other windows, and listeners may remove themselves, while a broadcast runs:
// deleted windows are skipped (not touched after deletion) and every listener present at the start runs.
TEST(WindowMessages, BroadcastSurvivesReceiversThatDeleteWindowsAndListeners)
{
    std::vector<int> order;
    auto first = std::make_unique<RecordingWidget>(1, &order);
    auto second = std::make_unique<RecordingWidget>(2, &order);

    // Deletes both others when it receives the message, whichever order the broadcast takes.
    class Deleting : public QWidget
    {
    public:
        std::vector<std::unique_ptr<RecordingWidget>*> victims;

    protected:
        bool event(QEvent* e) override
        {
            if (e->type() != WindowMessageEvent::eventType())
                return QWidget::event(e);
            for (auto* victim : victims)
                victim->reset();
            return true;
        }
    } deleting;
    deleting.victims = {&first, &second};

    int selfRemovingCalls = 0;
    int selfRemovingId = 0;
    selfRemovingId = addBroadcastListener([&](std::uint32_t, std::uintptr_t, std::intptr_t) {
        ++selfRemovingCalls;
        removeBroadcastListener(selfRemovingId);
    });
    int laterCalls = 0;
    const int laterId =
        addBroadcastListener([&](std::uint32_t, std::uintptr_t, std::intptr_t) { ++laterCalls; });

    const int before = QApplication::topLevelWidgets().size();
    const int sent =
        broadcastWindowMessage(registerWindowMessage(QStringLiteral("PellaraTest_Delete")), 0, 0);
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    // The deleting window always receives it; each victim only if its turn came first.
    EXPECT_EQ(sent, before - 2 + static_cast<int>(order.size()));
    EXPECT_EQ(selfRemovingCalls, 1);
    EXPECT_EQ(laterCalls, 1);

    broadcastWindowMessage(1, 0, 0);
    EXPECT_EQ(selfRemovingCalls, 1);
    EXPECT_EQ(laterCalls, 2);
    removeBroadcastListener(laterId);
}
