// One instance per user and suite home: lock files, POSIX shared memory and a user-only local socket.
#include "instance.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// How long a later start waits for the first instance's socket to answer.
constexpr int kConnectTimeoutMs = 1000;
// A message on the wire: message, wParam and lParam as little-endian 32-bit values.
constexpr qint64 kMessageBytes = 12;
// Tries at the named mutex when its lock file is removed under us each time.
constexpr int kLockAttempts = 8;

// Makes sure `path` is a folder that only this user can enter (creating it 0700 when missing).
// Anything else there (another user's folder, a symbolic link, open permissions) is refused.
bool ensurePrivateFolder(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info = {};
    if (::lstat(encoded.constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// The per-user folder for lock files and sockets: the session's runtime folder, or a private folder
// under /tmp named with the user id when the session has none. Empty when neither can be had.
QString runtimeFolder()
{
    // QStandardPaths warns on every call when XDG_RUNTIME_DIR is unset; the answer does not change
    // within a process, so it is asked once.
    static const QString sessionFolder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!sessionFolder.isEmpty() && ensurePrivateFolder(sessionFolder))
        return sessionFolder;
    const QString fallback = QStringLiteral("/tmp/pellara-runtime-%1").arg(::getuid());
    return ensurePrivateFolder(fallback) ? fallback : QString();
}

QString socketPath(const QString& className)
{
    const QString folder = runtimeFolder();
    if (folder.isEmpty())
        return {};
    return folder + QLatin1Char('/') + scopedObjectName(className) + QLatin1String(".sock");
}

// True when the process at the other end of the connection runs as this user.
bool peerIsSameUser(const QLocalSocket& socket)
{
    const qintptr fd = socket.socketDescriptor();
    if (fd < 0)
        return false;
#if defined(Q_OS_LINUX)
    struct ucred credentials = {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials)
        return false;
    return credentials.uid == ::getuid();
#else
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(static_cast<int>(fd), &uid, &gid) != 0)
        return false;
    return uid == ::getuid();
#endif
}

// True when something listens on the socket and takes a connection.
bool socketAnswers(const QString& path)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return false;
    socket.disconnectFromServer();
    return true;
}

} // namespace

QString scopedObjectName(const QString& name)
{
    QString home = qEnvironmentVariable("PELLARA_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QLatin1String("/.local/share/pellara");
    const QString absoluteHome = QDir::cleanPath(QFileInfo(home).absoluteFilePath());
    const QByteArray homeHash =
        QCryptographicHash::hash(absoluteHome.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    return QLatin1String("pellara-") + QString::number(::getuid()) + QLatin1Char('-') +
           QString::fromLatin1(homeHash) + QLatin1Char('-') + name;
}

QString namedMutexPath(const QString& name)
{
    const QString folder = runtimeFolder();
    if (folder.isEmpty())
        return {};
    return folder + QLatin1Char('/') + scopedObjectName(name) + QLatin1String(".lock");
}

NamedMutex::NamedMutex(const QString& name)
{
    const QString path = namedMutexPath(name);
    if (path.isEmpty()) {
        m_error =
            QStringLiteral(
                "no private runtime folder for lock files (XDG_RUNTIME_DIR, or /tmp/pellara-runtime-%1, "
                "is missing, not a folder, or not owned by this user alone)")
                .arg(::getuid());
        return;
    }
    m_path = QFile::encodeName(path);
    // The holder removes the lock file when it lets go. Whoever locked a file that was removed in
    // between holds nothing anyone else can see, so it checks that the name still leads to the file
    // it locked and otherwise starts over with the new file (a few times: if other processes keep
    // taking and releasing the lock meanwhile, it is fair to report it held).
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        // Close-on-exec: a child process must not inherit, and so keep, the lock.
        const int fd = ::open(m_path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            m_error = QStringLiteral("the lock file %1 cannot be opened: %2")
                          .arg(QFile::decodeName(m_path), QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int why = errno;
            ::close(fd);
            if (why == EWOULDBLOCK)
                m_heldElsewhere = true;
            else
                m_error = QStringLiteral("the lock file %1 cannot be locked: %2")
                              .arg(QFile::decodeName(m_path), QString::fromLocal8Bit(std::strerror(why)));
            return;
        }
        struct stat locked = {};
        struct stat named = {};
        if (::fstat(fd, &locked) == 0 && ::stat(m_path.constData(), &named) == 0 &&
            locked.st_dev == named.st_dev && locked.st_ino == named.st_ino) {
            m_fd = fd;
            return;
        }
        ::close(fd);
    }
    // Others kept taking and releasing it meanwhile: it is in use.
    m_heldElsewhere = true;
}

NamedMutex::~NamedMutex()
{
    if (m_fd < 0)
        return;
    // Removed while still locked, so nobody can lock this file and believe it current. A process
    // that dies leaves the file behind; the next owner simply locks it.
    ::unlink(m_path.constData());
    ::close(m_fd); // closing the last descriptor releases the lock
}

std::unique_ptr<SharedBlock> SharedBlock::create(const QString& name, std::size_t size)
{
    if (size == 0)
        return nullptr;
    const QString objectName = QLatin1Char('/') + scopedObjectName(name);
    const QByteArray encoded = QFile::encodeName(objectName);
    const int fd = ::shm_open(encoded.constData(), O_CREAT | O_RDWR, 0600);
    if (fd < 0)
        return nullptr;
    struct stat info = {};
    // A block of that name owned by someone else is not ours to use.
    bool usable = ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid();
    // A new object has size 0; growing it zero-fills. An existing block of the size keeps its bytes.
    if (usable && static_cast<std::size_t>(info.st_size) < size)
        usable = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    if (!usable) {
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<SharedBlock> block(new (std::nothrow) SharedBlock(objectName, fd, size));
    if (!block)
        ::close(fd);
    return block;
}

SharedBlock::SharedBlock(QString name, int fd, std::size_t size)
    : m_name(std::move(name)), m_fd(fd), m_size(size)
{}

SharedBlock::~SharedBlock()
{
    unmap();
    ::close(m_fd);
    if (m_remove)
        ::shm_unlink(QFile::encodeName(m_name).constData());
}

void* SharedBlock::map()
{
    if (m_view)
        return m_view;
    void* view = ::mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    if (view == MAP_FAILED)
        return nullptr;
    m_view = view;
    return m_view;
}

void SharedBlock::unmap()
{
    if (!m_view)
        return;
    ::munmap(m_view, m_size);
    m_view = nullptr;
}

MessageWindowServer::MessageWindowServer(QObject* parent) : QObject(parent), m_server(new QLocalServer(this))
{
    connect(m_server, &QLocalServer::newConnection, this, &MessageWindowServer::onNewConnection);
}

MessageWindowServer::~MessageWindowServer() = default;

bool MessageWindowServer::listen(const QString& className)
{
    if (m_server->isListening())
        m_server->close();
    const QString path = socketPath(className);
    if (path.isEmpty())
        return false;
    // A listening server puts its socket in place even over an existing one, so a live first
    // instance is looked for before listening. A socket that nobody answers is left over from a
    // process that died; it is removed.
    if (socketAnswers(path))
        return false;
    QLocalServer::removeServer(path);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        qDebug() << "MessageWindowServer: cannot listen on" << path << m_server->errorString();
        return false;
    }
    return true;
}

void MessageWindowServer::accept(std::uint32_t message)
{
    if (!m_accepted.contains(message))
        m_accepted.append(message);
}

void MessageWindowServer::onNewConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (!peerIsSameUser(*socket)) {
            ++m_dropped;
            qDebug() << "MessageWindowServer: dropped a connection from another user";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto readMessages = [this, socket] {
            while (socket->bytesAvailable() >= kMessageBytes) {
                char bytes[kMessageBytes];
                if (socket->read(bytes, kMessageBytes) != kMessageBytes)
                    return;
                const PostedMessage posted{qFromLittleEndian<quint32>(bytes),
                                           qFromLittleEndian<quint32>(bytes + 4),
                                           qFromLittleEndian<quint32>(bytes + 8)};
                if (!m_accepted.contains(posted.message)) {
                    ++m_dropped;
                    qDebug() << "MessageWindowServer: dropped message" << posted.message;
                    continue;
                }
                // Queued, like a posted message: receivers run from the event loop, never inside this
                // read, so they may do anything (even delete this server) without pulling the socket
                // from under it. Queued calls keep their order.
                QMetaObject::invokeMethod(
                    this,
                    [this, posted] { emit messagePosted(posted.message, posted.wParam, posted.lParam); },
                    Qt::QueuedConnection);
            }
        };
        connect(socket, &QLocalSocket::readyRead, this, readMessages);
        // Whole messages still buffered when the sender hangs up are taken before the socket goes.
        connect(socket, &QLocalSocket::disconnected, this, readMessages);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Take what has already arrived now, in the order the connections came: a sender that posts
        // one message after another (one connection each) has them handled in that order.
        if (!socket->waitForReadyRead(0))
            readMessages();
    }
}

bool findMessageWindow(const QString& className)
{
    const QString path = socketPath(className);
    return !path.isEmpty() && socketAnswers(path);
}

bool postToMessageWindow(const QString& className, const PostedMessage& message)
{
    const QString path = socketPath(className);
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return false;
    char bytes[kMessageBytes];
    qToLittleEndian<quint32>(message.message, bytes);
    qToLittleEndian<quint32>(message.wParam, bytes + 4);
    qToLittleEndian<quint32>(message.lParam, bytes + 8);
    if (socket.write(bytes, kMessageBytes) != kMessageBytes)
        return false;
    socket.flush();
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(kConnectTimeoutMs))
            return false;
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kConnectTimeoutMs);
    return true;
}

} // namespace platform
