// Registered window messages and their synchronous broadcast to every top-level window of the process.
#pragma once

#include "platform_export.h"

#include <QEvent>
#include <QString>

#include <cstdint>
#include <functional>

namespace platform {

// Returns the process-wide number of a named message, from 0xC000 up: the same name (compared
// without regard to case) always gives the same number. An empty name gives 0.
PLATFORM_EXPORT std::uint32_t registerWindowMessage(const QString& name);

// The event that carries a window message to a widget (posted or broadcast). Widgets that answer
// window messages handle it in event(); the widget's answer goes into `result`.
class PLATFORM_EXPORT WindowMessageEvent : public QEvent {
public:
    WindowMessageEvent(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
    static QEvent::Type eventType();

    std::uint32_t message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    std::intptr_t result = 0;
};

// Sends the message to every top-level widget of the process, one after another, and returns when
// all have handled it; then calls every listener. Returns the number of widgets it was sent to.
PLATFORM_EXPORT int broadcastWindowMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);

// Listeners see every broadcast (tests, and receivers that are not widgets). The id removes it.
using BroadcastListener = std::function<void(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)>;
PLATFORM_EXPORT int addBroadcastListener(BroadcastListener listener);
PLATFORM_EXPORT void removeBroadcastListener(int id);

} // namespace platform
