// pdbtool's helpers shared by its commands.
#include "command_line.h"

#include "record_fields.h"

#include "pdb/pdb.h"
#include "pdb/practice_db.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonValue>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace pdbtool {

// One static stream, built on the first call, serves every caller, so their text shares one buffer
// and keeps its order. Text can sit in that buffer until the stream is flushed.
QTextStream& out()
{
    static QTextStream s(stdout);
    return s;
}

QTextStream& err()
{
    static QTextStream s(stderr);
    return s;
}

// Returns kUsage, so a command can report the mistake and end with the exit code in one statement.
int usageError(const QString& message)
{
    err() << "pdbtool: " << message << "\n"
          << "Try 'pdbtool --help'.\n";
    // The stream is buffered, so the flush puts the message out before the caller goes on.
    err().flush();
    return kUsage;
}

// The name is passed with its length, so the conversion doesn't depend on a terminating null.
QString fileName(const pdb::FileDef& f)
{
    return QString::fromLatin1(f.name.data(), static_cast<int>(f.name.size()));
}

// Accepts a file number or an exact, case-sensitive name, and returns null when neither matches.
const pdb::FileDef* fileArgument(const QString& text)
{
    bool ok = false;
    const int number = text.toInt(&ok);
    // Text that parses as a number is never tried as a name. The range check comes before the
    // narrowing to int16_t: 40000 gives null here, where the cast alone would turn it into -25536.
    if (ok)
        return number > 0 && number < 32768 ? pdb::findFile(static_cast<int16_t>(number)) : nullptr;
    for (const pdb::FileDef& f : pdb::practiceFiles())
        if (fileName(f) == text)
            return &f;
    return nullptr;
}

// A server path passes through unchanged, since making it absolute would treat it as a local
// folder. A relative folder is resolved against the current directory: "data" under /srv becomes
// "/srv/data".
std::string dataPath(const QString& dir)
{
    const std::string given = dir.toStdString();
    return pdb::isServerDataPath(given) ? given : QDir(dir).absolutePath().toStdString();
}

// Judges only the form of the path. True doesn't mean that the folder exists.
bool isFolder(const QString& dir)
{
    return !pdb::isServerDataPath(dir.toStdString());
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

namespace {

// What a path that cannot be looked at is: a symbolic link to nowhere, or the system's reason. Nothing when
// the path simply does not exist.
std::optional<QString> unreachable(const QString& path, int error)
{
    const QByteArray bytes = QFile::encodeName(path);
    struct stat link
    {
    };
    // stat follows links and lstat doesn't, so ENOENT from the caller's stat together with a
    // successful lstat means a dangling link. The error comes in as a value because lstat may
    // overwrite errno.
    if (error == ENOENT && ::lstat(bytes.constData(), &link) == 0 && S_ISLNK(link.st_mode))
        return QStringLiteral("%1 is a symbolic link to %2, which does not exist")
            .arg(path, QFile::symLinkTarget(path));
    if (error == ENOENT)
        return std::nullopt;
    return QStringLiteral("cannot reach %1: %2").arg(path, systemReason(error));
}

} // namespace

// Throws for a folder that exists but can't be used. Server paths are skipped, and a path that
// doesn't exist passes, so callers must handle absence themselves.
void requireUsableFolder(const QString& dir)
{
    if (!isFolder(dir))
        return;
    const QByteArray bytes = QFile::encodeName(dir);
    struct stat info
    {
    };
    if (::stat(bytes.constData(), &info) != 0) {
        if (const auto problem = unreachable(dir, errno))
            throw ToolError(*problem);
        return;
    }
    if (!S_ISDIR(info.st_mode))
        throw ToolError(QStringLiteral("%1 is not a folder").arg(dir));
    // Reading lists the folder's entries, while execute permission is needed to reach the files
    // inside it.
    if (::access(bytes.constData(), R_OK | X_OK) != 0)
        throw ToolError(QStringLiteral("cannot read the folder %1: %2").arg(dir, systemReason(errno)));
}

// The missing text is a template whose %1 receives the path. It is used only when nothing exists
// there; dangling links and other failures get their own message.
void requireInputFile(const QString& file, const QString& missing)
{
    const QByteArray bytes = QFile::encodeName(file);
    struct stat info
    {
    };
    if (::stat(bytes.constData(), &info) != 0) {
        // Saved at once, before later calls can change errno.
        const int error = errno;
        throw ToolError(unreachable(file, error).value_or(missing.arg(file)));
    }
    if (!S_ISREG(info.st_mode))
        throw ToolError(QStringLiteral("%1 is not a regular file (%2); only a file is read")
                            .arg(file, S_ISDIR(info.st_mode)    ? QStringLiteral("a folder")
                                       : S_ISFIFO(info.st_mode) ? QStringLiteral("a FIFO")
                                                                : QStringLiteral("a device or socket")));
}

void requireNewFile(const QString& file)
{
    const QByteArray bytes = QFile::encodeName(file);
    struct stat info
    {
    };
    // lstat makes a symbolic link count as existing even when its target is gone, so nothing is
    // written through it.
    if (::lstat(bytes.constData(), &info) == 0)
        throw ToolError(QStringLiteral("%1 exists; a backup never overwrites a file").arg(file));
    // ENOENT is the one good outcome here. Any other error leaves it unknown whether the file
    // exists.
    if (const int error = errno; error != ENOENT)
        throw ToolError(QStringLiteral("cannot create %1: %2").arg(file, systemReason(error)));
    const QString folder = QFileInfo(file).absolutePath();
    const QByteArray folderBytes = QFile::encodeName(folder);
    if (::stat(folderBytes.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        throw ToolError(QStringLiteral("cannot create %1: its folder %2 %3")
                            .arg(file, folder,
                                 errno == ENOENT || S_ISDIR(info.st_mode)
                                     ? QStringLiteral("does not exist")
                                     : QStringLiteral("is not a folder")));
    if (::access(folderBytes.constData(), W_OK | X_OK) != 0)
        throw ToolError(QStringLiteral("cannot create %1: %2").arg(file, systemReason(errno)));
}

bool hasDatabase(const QString& dir)
{
    requireUsableFolder(dir);
    std::string error;
    const bool found = pdb::hasPracticeDatabase(dataPath(dir), error);
    // An error starting with "no practice database" is the ordinary negative answer and returns
    // false. Any other text means the check itself failed and throws.
    if (!found && !error.empty() && !error.starts_with("no practice database"))
        throw ToolError(QString::fromStdString(error));
    return found;
}

// Files without variable records return the fixed bytes as they came. Otherwise the length is read
// first, because it sizes the buffer that the second call fills; lastError is checked after each
// call.
QByteArray currentRecord(PracticeSession& db, uint32_t handle, const pdb::FileDef& file,
                         const QByteArray& fixed)
{
    if (!file.variable)
        return fixed;
    const int32_t length = PDB_GetVarRecLength(handle);
    if (length < 0 || db.lastError() != 0)
        throw ToolError(QStringLiteral("reading the length of a record of file %1 failed: %2")
                            .arg(file.number)
                            .arg(db.lastErrorText()));
    // A damaged file may hold an empty record: it is shown as one of no bytes.
    QByteArray whole(length, '\0');
    PDB_ReadEntireVarRec(handle, whole.data());
    if (db.lastError() != 0)
        throw ToolError(QStringLiteral("reading a record of file %1 failed: %2")
                            .arg(file.number)
                            .arg(db.lastErrorText()));
    return whole;
}

void printText(const pdb::FileDef& file, const QByteArray& record, int32_t position)
{
    QTextStream& o = out();
    o << "record at position " << position << ", " << record.size() << " bytes\n";
    int width = 0;
    // Measured over all fields, including those skipped below as zero, so the columns line up
    // alike for every record of a file.
    for (const pdb::FieldDef& f : file.fields)
        width = std::max(width, static_cast<int>(f.name.size()));
    for (const pdb::FieldDef& f : file.fields) {
        if (pdbtool::fieldIsZero(file, record, f))
            continue;
        const QJsonValue v = pdbtool::fieldValue(file, record, f);
        QString shown;
        // Quotes set text apart from Bytes values, which also arrive as strings but are shown
        // bare.
        if (v.isString())
            shown = f.kind == pdb::FieldKind::Bytes ? v.toString()
                                                    : QLatin1Char('"') + v.toString() + QLatin1Char('"');
        else if (v.isBool())
            shown = v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        else if (f.kind == pdb::FieldKind::F64)
            shown = QString::number(v.toDouble(), 'g', 17);
        else
            shown = QString::number(static_cast<qint64>(v.toDouble()));
        // Line breaks inside a value are shown as escapes, to keep each field on one line.
        o << "  " << QString::fromLatin1(f.name.data(), static_cast<int>(f.name.size())).leftJustified(width)
          << "  " << shown.replace(QLatin1String("\r\n"), QLatin1String("\\r\\n")) << "\n";
    }
    // The bytes, 32 to a line, up to the last nonzero byte.
    int end = record.size();
    // For a 128-byte record whose last nonzero byte is at 69, end becomes 70: hex lines start at
    // 0, 32 and 64, and the closing line reports zeros from 70 to 128. An all-zero record prints
    // no hex lines.
    while (end > 0 && record[end - 1] == 0)
        --end;
    for (int at = 0; at < end; at += 32)
        o << QStringLiteral("  %1  ").arg(at, 4, 10, QLatin1Char(' ')) << record.mid(at, 32).toHex(' ')
          << "\n";
    if (end < record.size())
        o << QStringLiteral("  (zero bytes from %1 to %2)\n").arg(end).arg(record.size());
}

QByteArray readInputFile(const QString& path, qint64 limit)
{
    requireInputFile(path, QStringLiteral("cannot read %1: there is no such file"));
    // O_NONBLOCK keeps the open from hanging if the path has become a FIFO with no writer since
    // the check above.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw ToolError(QStringLiteral("cannot read %1: %2").arg(path, systemReason(errno)));
    QFile f;
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw ToolError(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
    }
    struct stat info
    {
    };
    // Repeats the type check on the opened descriptor, because the path could have been replaced
    // between the first check and the open.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        throw ToolError(QStringLiteral("%1 is not a regular file; only a file is read").arg(path));
    // Reads up to one byte beyond the limit, so a result longer than limit tells the caller that
    // the file is too big without loading all of it.
    const QByteArray input = f.read(limit + 1);
    if (f.error() != QFileDevice::NoError)
        throw ToolError(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
    return input;
}

} // namespace pdbtool
