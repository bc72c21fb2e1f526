// One instance per user and suite home: the named lock of the first instance, the hand-off block,
// and the hidden message window that later starts post to.
#pragma once

#include "platform_export.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

class QLocalServer;

namespace platform {

// Names of cross-process objects are scoped to the user and to the suite home (PELLARA_HOME, by
// default ~/.local/share/pellara), so two practices, or two test runs, never see each other's
// objects: "pellara-<uid>-<first 12 hex digits of the SHA-1 of the home's absolute path>-<name>".
// Names given to the objects below must be usable as file names (no '/').
PLATFORM_EXPORT QString scopedObjectName(const QString& name);

// A named mutex that the process holds until it ends: an exclusive lock on a lock file in the
// user's runtime folder (XDG_RUNTIME_DIR, or a private folder under /tmp). Destruction releases it
// and removes the file; the system releases it when the process dies. Child processes do not
// inherit it.
// The lock file behind the named mutex of that name; empty when there is no private runtime folder.
PLATFORM_EXPORT QString namedMutexPath(const QString& name);

class PLATFORM_EXPORT NamedMutex
{
public:
    // Tries to take the lock without waiting; `owned()` tells whether this object now holds it. Not
    // owned when someone else (another process, or another NamedMutex of this process) holds it, or
    // when the runtime folder or lock file cannot be had.
    explicit NamedMutex(const QString& name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;
    bool owned() const { return m_fd >= 0; }
    // Not owned because someone else holds it (as opposed to a lock that could not be tried at all).
    bool heldElsewhere() const { return m_heldElsewhere; }
    // Why the lock could not be tried (no private runtime folder, lock file refused); empty otherwise.
    QString error() const { return m_error; }

private:
    int m_fd = -1;
    bool m_heldElsewhere = false;
    QString m_error;
    QByteArray m_path; // the lock file, removed when the owner lets go
};

// Named shared memory of a fixed size (the hand-off block, POSIX shared memory readable and writable
// by the user only). Creating a block that exists opens it.
class PLATFORM_EXPORT SharedBlock
{
public:
    // Creates or opens the block; null when the system refuses, when size is 0 or when a block of that
    // name belongs to another user. A new block is zero-filled; an existing block smaller than size
    // grows, keeping its bytes, with the growth zero-filled. The caller owns the result.
    static std::unique_ptr<SharedBlock> create(const QString& name, std::size_t size);
    ~SharedBlock();
    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;

    // Maps the block for reading and writing; null on failure. Valid until unmap() or destruction;
    // mapping again while mapped returns the same view.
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
struct PostedMessage
{
    std::uint32_t message;
    std::uint32_t wParam;
    std::uint32_t lParam;
};

// The receiving side of a hidden window of a named class: a local socket in the user's runtime
// folder that only the same user can reach (the peer's user is checked on every connection). Only
// the messages given to accept() are taken from outside; anything else is dropped, counted and
// logged with qDebug.
class PLATFORM_EXPORT MessageWindowServer : public QObject
{
    Q_OBJECT
public:
    explicit MessageWindowServer(QObject* parent = nullptr);
    ~MessageWindowServer() override;

    // Starts listening under the class name (closing any earlier listening of this object); false
    // when a live window of the class answers already (this or another process), or when the socket
    // cannot be made. A socket left by a process that died is replaced. Waits up to a second for a
    // live window to answer.
    bool listen(const QString& className);
    void accept(std::uint32_t message);
    // Messages dropped as not accepted, plus connections refused because they came from another user.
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

// True when a window of the class listens (the "find window" of a later start). Waits up to a second
// for it to answer.
PLATFORM_EXPORT bool findMessageWindow(const QString& className);

// Posts a message to the window of the class in another process; false when there is none or the
// message could not be delivered. Waits up to a second each to connect and to hand the bytes over,
// but not for the message to be handled.
PLATFORM_EXPORT bool postToMessageWindow(const QString& className, const PostedMessage& message);

} // namespace platform
