// Crash drafts: the checked file format, its atomic write, and the notes editor's unsaved text.
#include "drafts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtEndian>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QSaveFile>
#endif

namespace platform {
namespace {

// A draft file: the magic, the format version and the payload's length (little-endian 32-bit words),
// the payload, then the SHA-256 of everything before it.
constexpr char kMagic[8] = {'P', 'L', 'R', 'D', 'R', 'A', 'F', 'T'};
constexpr quint32 kFormatVersion = 1;
constexpr qsizetype kHeaderSize = 16;
constexpr qsizetype kHashSize = 32;
const QString kTemporaryInfix = QStringLiteral(".tmp-");

QByteArray hashOf(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

QByteArray encode(const QByteArray& payload)
{
    QByteArray file(kMagic, sizeof kMagic);
    char words[8];
    qToLittleEndian<quint32>(kFormatVersion, words);
    qToLittleEndian<quint32>(static_cast<quint32>(payload.size()), words + 4);
    file.append(words, sizeof words);
    file.append(payload);
    file.append(hashOf(file));
    return file;
}

void fail(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
}

#ifdef Q_OS_UNIX
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The temporary file is written, flushed and renamed with the system's own calls: Qt offers no way to
// flush the folder, and the rename must be the last step.
bool writeAtomically(const QString& path, const QString& temporary, const QByteArray& bytes, QString* error)
{
    const QByteArray tmp = QFile::encodeName(temporary);
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        fail(error, QStringLiteral("%1: %2").arg(temporary, systemError()));
        return false;
    }
    qsizetype written = 0;
    bool ok = true;
    QString reason;
    while (ok && written < bytes.size()) {
        const ssize_t n =
            ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that takes nothing sets no error of its own: say so instead of an older one.
            reason = n == 0 ? QStringLiteral("no more bytes could be written") : systemError();
            ok = false;
        } else {
            written += n;
        }
    }
    if (ok && ::fsync(fd) != 0) {
        reason = systemError();
        ok = false;
    }
    if (!ok)
        fail(error, QStringLiteral("%1: %2").arg(temporary, reason));
    if (::close(fd) != 0 && ok) {
        fail(error, QStringLiteral("%1: %2").arg(temporary, systemError()));
        ok = false;
    }
    if (ok && ::rename(tmp.constData(), QFile::encodeName(path).constData()) != 0) {
        fail(error, QStringLiteral("%1: %2").arg(path, systemError()));
        ok = false;
    }
    if (!ok) {
        ::unlink(tmp.constData());
        return false;
    }
    // The rename itself reaches the disk with the folder.
    const int folder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Until the folder is flushed, a crash can still take the new draft back to the old one: told as a
    // failure, so that the next look writes it again. A file system that cannot flush a folder (EINVAL)
    // has nothing more to give.
    if (folder < 0 || (::fsync(folder) != 0 && errno != EINVAL)) {
        fail(error, QStringLiteral("%1: %2").arg(QFileInfo(path).absolutePath(), systemError()));
        if (folder >= 0)
            ::close(folder);
        return false;
    }
    ::close(folder);
    return true;
}
#else
bool writeAtomically(const QString& path, const QString&, const QByteArray& bytes, QString* error)
{
    // QSaveFile writes a temporary file, flushes it to the disk and renames it over the target.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        fail(error, file.errorString());
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        fail(error, file.errorString());
        return false;
    }
    return true;
}
#endif

struct NoteSlots
{
    std::optional<DraftNote> unsaved;
    std::optional<DraftNote> recovered;
};

NoteSlots& notes()
{
    static NoteSlots held;
    return held;
}

} // namespace

bool makeOwnerOnlyFolder(const QString& path)
{
    const QString folder = QDir::cleanPath(QDir(path).absolutePath());
    if (QFileInfo(folder).isDir())
        return true;
    const QString parent = QFileInfo(folder).path();
    if (parent != folder && !makeOwnerOnlyFolder(parent))
        return false;
    // The owner's bits only: no umask can widen them.
    return QDir().mkdir(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner) ||
           QFileInfo(folder).isDir();
}

bool writeDraftFile(const QString& path, const QByteArray& payload, QString* error)
{
    if (payload.size() > kMaxDraftPayload) {
        fail(error, QStringLiteral("the draft is larger than a draft may be"));
        return false;
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!makeOwnerOnlyFolder(folder)) {
        fail(error, QStringLiteral("the folder %1 cannot be made").arg(folder));
        return false;
    }
    const QString temporary =
        path + kTemporaryInfix + QString::number(QRandomGenerator::global()->generate64(), 36);
    return writeAtomically(path, temporary, encode(payload), error);
}

std::optional<QByteArray> readDraftFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    if (size < kHeaderSize + kHashSize || size > kHeaderSize + kMaxDraftPayload + kHashSize)
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (bytes.size() != size || !bytes.startsWith(QByteArray::fromRawData(kMagic, sizeof kMagic)))
        return std::nullopt;
    const quint32 version = qFromLittleEndian<quint32>(bytes.constData() + 8);
    const quint32 length = qFromLittleEndian<quint32>(bytes.constData() + 12);
    if (version != kFormatVersion || static_cast<qint64>(length) != size - kHeaderSize - kHashSize)
        return std::nullopt;
    const QByteArray body = bytes.left(size - kHashSize);
    if (hashOf(body) != bytes.right(kHashSize))
        return std::nullopt;
    return body.mid(kHeaderSize);
}

void removeDraftFile(const QString& path)
{
    QFile::remove(path);
    const QFileInfo info(path);
    const QDir folder = info.absoluteDir();
    const QStringList leftovers =
        folder.entryList({info.fileName() + kTemporaryInfix + QLatin1Char('*')}, QDir::Files | QDir::Hidden);
    for (const QString& name : leftovers)
        QFile::remove(folder.filePath(name));
}

void setUnsavedNote(const std::optional<DraftNote>& note)
{
    notes().unsaved = note;
}

std::optional<DraftNote> unsavedNote()
{
    return notes().unsaved;
}

void setRecoveredNote(const std::optional<DraftNote>& note)
{
    notes().recovered = note;
}

std::optional<DraftNote> recoveredNote()
{
    return notes().recovered;
}

std::optional<QByteArray> takeRecoveredNote(uint32_t patient, int32_t day)
{
    std::optional<DraftNote>& recovered = notes().recovered;
    if (!recovered || recovered->patient != patient || recovered->day != day)
        return std::nullopt;
    QByteArray text = recovered->text;
    recovered.reset();
    return text;
}

} // namespace platform
