// Registered window messages and their synchronous broadcast to every top-level window of the process.
#pragma once

#include "platform_export.h"

#include <QEvent>
#include <QString>

#include <cstdint>
#include <functional>

namespace platform {

// Returns the process-wide number of a named message, from 0xC000 up: the same name (compared
// without regard to case) always gives the same number. An empty name gives 0, and so does a new
// name once all numbers up to 0xFFFF are taken. Safe to call from any thread.
PLATFORM_EXPORT std::uint32_t registerWindowMessage(const QString& name);

// The event that carries a window message to a widget (posted or broadcast). Widgets that answer
// window messages handle it in event(); the widget's answer goes into `result`.
class PLATFORM_EXPORT WindowMessageEvent : public QEvent
{
public:
    WindowMessageEvent(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
    static QEvent::Type eventType();

    std::uint32_t message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    std::intptr_t result = 0;
};

// Sends the message to every top-level widget of the process (shown or hidden), one after another,
// and returns when all have handled it; then calls every listener. Returns the number of widgets it
// was sent to. Call it from the GUI thread. A receiver may delete other top-level widgets meanwhile;
// those not yet reached are skipped. Without a QApplication only the listeners are called.
PLATFORM_EXPORT int broadcastWindowMessage(std::uint32_t message, std::uintptr_t wParam,
                                           std::intptr_t lParam);

// Listeners see every broadcast (tests, and receivers that are not widgets), in the order they were
// added, on the broadcasting thread. addBroadcastListener returns the id that removes it. A listener
// may add or remove listeners while called; the change applies from the next broadcast.
using BroadcastListener =
    std::function<void(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)>;
PLATFORM_EXPORT int addBroadcastListener(BroadcastListener listener);
PLATFORM_EXPORT void removeBroadcastListener(int id);

} // namespace platform
