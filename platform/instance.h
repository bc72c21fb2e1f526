// One instance per user and suite home: the named lock of the first instance, the hand-off block,
// and the hidden message window that later starts post to.
#pragma once

#include "platform_export.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

class QLocalServer;

namespace platform {

// Names of cross-process objects are scoped to the user and to the suite home (PELLARA_HOME), so
// two practices, or two test runs, never see each other's objects.
PLATFORM_EXPORT QString scopedObjectName(const QString& name);

// A named mutex that the process holds until it ends: an exclusive lock on a per-user lock file.
// The system releases it when the process dies.
class PLATFORM_EXPORT NamedMutex {
public:
    // Tries to take the lock; `owned()` tells whether this process now holds it.
    explicit NamedMutex(const QString& name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;
    bool owned() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Named shared memory of a fixed size (the hand-off block). Creating a block that exists opens it.
class PLATFORM_EXPORT SharedBlock {
public:
    // Creates or opens the block; null when the system refuses. A new block is zero-filled.
    static std::unique_ptr<SharedBlock> create(const QString& name, std::size_t size);
    ~SharedBlock();
    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;

    // Maps the block for reading and writing; null on failure. Valid until unmap() or destruction.
    void* map();
    void unmap();
    std::size_t size() const { return m_size; }
    // The creator removes the name at destruction, so the next first instance starts afresh.
    void setRemoveOnClose(bool remove) { m_remove = remove; }

private:
    SharedBlock(QString name, int fd, std::size_t size);
    QString m_name;
    int m_fd;
    std::size_t m_size;
    void* m_view = nullptr;
    bool m_remove = false;
};

// A window message as it crosses processes: three 32-bit values.
struct PostedMessage {
    std::uint32_t message;
    std::uint32_t wParam;
    std::uint32_t lParam;
};

// The receiving side of a hidden window of a named class: a local socket that only the same user
// can reach. Only the messages given to accept() are taken from outside; anything else is dropped
// and counted.
class PLATFORM_EXPORT MessageWindowServer : public QObject {
    Q_OBJECT
public:
    explicit MessageWindowServer(QObject* parent = nullptr);
    ~MessageWindowServer() override;

    // Starts listening under the class name; false when another live process already listens.
    bool listen(const QString& className);
    void accept(std::uint32_t message);
    int droppedCount() const { return m_dropped; }

signals:
    // Emitted from the event loop, in the order the messages arrived.
    void messagePosted(std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam);

private:
    void onNewConnection();
    QLocalServer* m_server;
    QList<std::uint32_t> m_accepted;
    int m_dropped = 0;
};

// True when a window of the class listens (the "find window" of a later start).
PLATFORM_EXPORT bool findMessageWindow(const QString& className);

// Posts a message to the window of the class in another process; false when there is none or the
// message could not be delivered. Does not wait for it to be handled.
PLATFORM_EXPORT bool postToMessageWindow(const QString& className, const PostedMessage& message);

} // namespace platform
