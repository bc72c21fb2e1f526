// Registered window messages: the process-wide name registry, the message event and the broadcast.
#include "winmsg.h"

#include <QApplication>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QWidget>

#include <map>
#include <utility>
#include <vector>

namespace platform {
namespace {

// Numbers handed out to names; the range above 0xC000 is the one Windows keeps for registered
// messages, so numbers never collide with the fixed message numbers the suite uses.
constexpr std::uint32_t kFirstRegisteredMessage = 0xC000;
constexpr std::uint32_t kLastRegisteredMessage = 0xFFFF;

struct MessageRegistry
{
    QMutex mutex;
    QHash<QString, std::uint32_t> numbers; // keyed by the case-folded name
    std::uint32_t next = kFirstRegisteredMessage;
};

MessageRegistry& messageRegistry()
{
    static MessageRegistry registry;
    return registry;
}

struct ListenerRegistry
{
    QMutex mutex;
    std::map<int, BroadcastListener> listeners; // ordered by id, so listeners run in the order added
    int nextId = 1;
};

ListenerRegistry& listenerRegistry()
{
    static ListenerRegistry registry;
    return registry;
}

} // namespace

std::uint32_t registerWindowMessage(const QString& name)
{
    if (name.isEmpty())
        return 0;
    const QString key = name.toCaseFolded();
    MessageRegistry& registry = messageRegistry();
    QMutexLocker lock(&registry.mutex);
    const auto found = registry.numbers.constFind(key);
    if (found != registry.numbers.constEnd())
        return found.value();
    // The range is spent: answer 0 as for a name that cannot be registered.
    if (registry.next > kLastRegisteredMessage)
        return 0;
    const std::uint32_t number = registry.next++;
    registry.numbers.insert(key, number);
    return number;
}

WindowMessageEvent::WindowMessageEvent(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
    : QEvent(eventType()), message(message), wParam(wParam), lParam(lParam)
{}

QEvent::Type WindowMessageEvent::eventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

int broadcastWindowMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    int sent = 0;
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // A receiver may close or delete other top-level widgets while it handles the message;
        // guarded pointers skip the ones that are gone.
        std::vector<QPointer<QWidget>> targets;
        for (QWidget* widget : QApplication::topLevelWidgets())
            targets.emplace_back(widget);
        for (const QPointer<QWidget>& widget : targets) {
            if (!widget)
                continue;
            WindowMessageEvent event(message, wParam, lParam);
            QCoreApplication::sendEvent(widget.data(), &event);
            ++sent;
        }
    }

    // Copy the listeners so that one may add or remove listeners (itself included) while called.
    std::vector<BroadcastListener> listeners;
    {
        ListenerRegistry& registry = listenerRegistry();
        QMutexLocker lock(&registry.mutex);
        for (const auto& entry : registry.listeners)
            listeners.push_back(entry.second);
    }
    for (const BroadcastListener& listener : listeners)
        listener(message, wParam, lParam);
    return sent;
}

int addBroadcastListener(BroadcastListener listener)
{
    ListenerRegistry& registry = listenerRegistry();
    QMutexLocker lock(&registry.mutex);
    const int id = registry.nextId++;
    registry.listeners.emplace(id, std::move(listener));
    return id;
}

void removeBroadcastListener(int id)
{
    ListenerRegistry& registry = listenerRegistry();
    QMutexLocker lock(&registry.mutex);
    registry.listeners.erase(id);
}

} // namespace platform
