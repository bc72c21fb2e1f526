// pdbtool: creates, seeds, dumps, loads, checks and copies practice databases, and shows, verifies and
// restores from their audit trail, from the command line.
#include "demo_practice.h"
#include "practice_session.h"
#include "record_fields.h"

#include "audit.h"
#include "datapath.h"
#include "ini.h"
#include "pdb.h"
#include "practice_db.h"
#include "schema.h"
#include "users.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using pdbtool::PracticeSession;
using pdbtool::ToolError;

// Exit codes: 0 done, 1 the operation failed or found damage, 2 bad command line.
constexpr int kFailed = 1;
constexpr int kUsage = 2;
// The largest input load reads: 64 MiB of JSON (a largest record is 2 MiB of hex).
constexpr qint64 kMaxLoadInput = qint64(64) << 20;

// The usage table. Each command (and --help) starts a line at two spaces' indent with its synopsis,
// which ends at two spaces or at the end of the line; its description follows. Keep that layout: the
// manual page test reads the commands, options and exit statuses from this text.
const char kHelp[] = R"(usage: pdbtool COMMAND ...

Practice database tool. DIR is the suite's data path (by default
$PELLARA_HOME/data): a data folder, the database being the file practice.db
inside it, or a PostgreSQL URI such as
postgresql://clinic@dbserver:5432/practice?sslmode=verify-full naming a
database that exists on the server. A URI never holds a password: libpq takes
it from the password file (PGPASSFILE or ~/.pgpass, mode 0600). A server on
another computer needs sslmode=verify-full or verify-ca (a checked
certificate) unless AllowUnverifiedServer=1 under [GENERAL] in PELLARA.INI
allows weaker modes. A keyword/value connection string (host=... dbname=...)
is refused and never shown.

  create DIR [--group]
                      create an empty practice database; refuses a folder that
                      already holds one. The folder and files are the owner's
                      only (0700, 0600); --group makes a new folder 2770 so that
                      its group shares it (files 0660)
  create URI [--role ROLE]
                      on a server, as the role that is to own the tables: the
                      tables and the audit trail the server writes itself;
                      --role gives the workstations' role ROLE its rights
                      (otherwise the SQL that does is printed)
  seed-demo DIR       build the demo practice (providers, staff, patients and
                      their histories, dated around today) and print the ids it
                      created; creates the database when there is none, refuses
                      one that already holds patients
  dump DIR FILE [--key N] [--prefix HEX] [--json]
                      list the records of FILE (a number or a name such as
                      patients) in the order of key N (default: the file's own
                      number, record position order), only those whose key value
                      starts with the bytes HEX (integers little-endian, as in
                      the record). Text output shows the nonzero named fields and
                      the record bytes; --json prints every field. A damaged
                      file whose records come out of order ends the dump with
                      an error naming the file and position
  load DIR FILE.json  add records from JSON: {"file": N, "records": [...]} or a
                      list of such objects; each record an object of field values
                      by name, {"hex": "..."} raw bytes, or both (fields written
                      over the bytes). The records are added in one
                      transaction: the first refused one (named by its index
                      and field) leaves the database as it was. At most 64 MiB
                      of input, from a regular file (a FIFO or device is
                      refused); day numbers from 1 (1 March 1700) to 3031453
                      (31 December 9999), or 0 for no date where no key takes
                      the date
  check DIR           check the database's integrity and verify its audit trail
                      (as audit verify); exit 1 on damage. Warns about database
                      files, and the suite home's USERS.INI, that other accounts
                      can read
  copy FROM TO [--role ROLE]
                      copy the practice database at FROM (a folder or a URI) to
                      TO (a folder or a URI that holds none yet), every record at
                      its position, then compare the two record by record; exit
                      1 on any difference. To a server, as create URI
  backup SOURCE FILE  take a consistent copy of the practice at SOURCE (a
                      folder or a URI) into the new file FILE (mode 0600) while
                      workstations go on working, then check the copy and
                      compare it record by record with what it copied; exit 1
                      on any problem (the file is then removed). Writes the
                      digest of the copy's audit trail to FILE.digest
  restore FILE DEST [--force] [--role ROLE]
                      restore a backup FILE into DEST (a folder or a URI);
                      refuses a DEST that holds a practice unless --force, which
                      replaces it (no workstation may use it meanwhile); the
                      result is compared with the backup record by record, and
                      its audit trail records the restore with the backup's
                      digest. To a server, as create URI
  audit SOURCE [--patient N] [--since YYYY-MM-DD] [--seals] [--json]
                      list the audit trail newest first: who (and whose rights)
                      changed which note, exam or score, when, on which
                      workstation, with short hashes of the record before and
                      after; only one patient's entries, only entries from a
                      UTC date on; --seals also lists a server's seals; --json
                      prints every field of every entry
  audit verify SOURCE [--digest FILE...]
                      check the trail's chain (on a server, run as the owner
                      role, also every entry's MAC), its guards, and that every
                      note, exam and score is the version its latest entry
                      wrote; with digests, that the trail still holds each
                      digest's entry; exit 1 naming each problem, the first one
                      first, and the first digest it does not hold
  audit digest SOURCE print the digest of the trail as it is now (on a server
                      its entries are sealed first): keep it where the
                      workstations cannot write
  audit history SOURCE FILE --patient N --date D [--type T] [--show SEQ]
                      the entries of one record of FILE (notes, exams, scores;
                      notes need their --type), oldest first; D is YYYY-MM-DD
                      or a day number. --show prints the version kept in entry
                      SEQ: the record as it was before it
  audit restore SOURCE --entry SEQ
                      write the version kept in entry SEQ back as a new write,
                      audited as "restore": rewrites the record or adds it
                      again when it was deleted; refused when another record
                      now holds its key
  files               list the practice files with their lengths and keys
  --help, -h, help    this text

Exit status: 0 done, 1 failure or damage found, 2 bad command line. A path
that cannot be used (a folder that cannot be entered, a file where a folder
belongs, a name or path too long, a FIFO, a link to nowhere, a read-only
folder) is one message naming it and the reason, with exit status 1.
)";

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

int usageError(const QString& message)
{
    err() << "pdbtool: " << message << "\n"
          << "Try 'pdbtool --help'.\n";
    err().flush();
    return kUsage;
}

QString fileName(const pdb::FileDef& f)
{
    return QString::fromLatin1(f.name.data(), static_cast<int>(f.name.size()));
}

// A file given by number or by name.
const pdb::FileDef* fileArgument(const QString& text)
{
    bool ok = false;
    const int number = text.toInt(&ok);
    if (ok)
        return number > 0 && number < 32768 ? pdb::findFile(static_cast<int16_t>(number)) : nullptr;
    for (const pdb::FileDef& f : pdb::practiceFiles())
        if (fileName(f) == text)
            return &f;
    return nullptr;
}

// The engine's data path of an argument: a URI as given, a folder made absolute.
std::string dataPath(const QString& dir)
{
    const std::string given = dir.toStdString();
    return pdb::isServerDataPath(given) ? given : QDir(dir).absolutePath().toStdString();
}

bool isFolder(const QString& dir)
{
    return !pdb::isServerDataPath(dir.toStdString());
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// What a path that cannot be looked at is: a symbolic link to nowhere, or the system's reason. Nothing when
// the path simply does not exist.
std::optional<QString> unreachable(const QString& path, int error)
{
    const QByteArray bytes = QFile::encodeName(path);
    struct stat link
    {
    };
    if (error == ENOENT && ::lstat(bytes.constData(), &link) == 0 && S_ISLNK(link.st_mode))
        return QStringLiteral("%1 is a symbolic link to %2, which does not exist")
            .arg(path, QFile::symLinkTarget(path));
    if (error == ENOENT)
        return std::nullopt;
    return QStringLiteral("cannot reach %1: %2").arg(path, systemReason(error));
}

// A data folder given on the command line: refused with one message naming it and the reason when it
// cannot be reached, is not a folder, or cannot be read. A folder that does not exist passes (the
// commands that need one say there is no practice database; those that make one make it).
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
    if (::access(bytes.constData(), R_OK | X_OK) != 0)
        throw ToolError(QStringLiteral("cannot read the folder %1: %2").arg(dir, systemReason(errno)));
}

// A file the command reads: it must be a regular file that can be read. A FIFO, a device or a folder is
// refused at once, never waited on. `missing` is the message for a file that does not exist (%1 the path).
void requireInputFile(const QString& file, const QString& missing)
{
    const QByteArray bytes = QFile::encodeName(file);
    struct stat info
    {
    };
    if (::stat(bytes.constData(), &info) != 0) {
        const int error = errno;
        throw ToolError(unreachable(file, error).value_or(missing.arg(file)));
    }
    if (!S_ISREG(info.st_mode))
        throw ToolError(QStringLiteral("%1 is not a regular file (%2); only a file is read")
                            .arg(file, S_ISDIR(info.st_mode)    ? QStringLiteral("a folder")
                                       : S_ISFIFO(info.st_mode) ? QStringLiteral("a FIFO")
                                                                : QStringLiteral("a device or socket")));
}

// A file the command makes: it must not exist, and its folder must be one the account can write in.
void requireNewFile(const QString& file)
{
    const QByteArray bytes = QFile::encodeName(file);
    struct stat info
    {
    };
    if (::lstat(bytes.constData(), &info) == 0)
        throw ToolError(QStringLiteral("%1 exists; a backup never overwrites a file").arg(file));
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

// Whether the data path holds a practice database; a server that cannot be reached is an error.
bool hasDatabase(const QString& dir)
{
    requireUsableFolder(dir);
    std::string error;
    const bool found = pdb::hasPracticeDatabase(dataPath(dir), error);
    if (!found && !error.empty() && !error.starts_with("no practice database"))
        throw ToolError(QString::fromStdString(error));
    return found;
}

int create(const QString& dir, bool shareWithGroup = false)
{
    if (isFolder(dir) && QFileInfo(dir).exists() && !QFileInfo(dir).isDir())
        throw ToolError(QStringLiteral("%1 is not a folder").arg(dir));
    if (hasDatabase(dir))
        throw ToolError(QStringLiteral("%1 already holds a practice database; it is left as it is").arg(dir));
    std::string error;
    if (shareWithGroup) {
        if (!isFolder(dir))
            throw ToolError(QStringLiteral("--group applies to a data folder, not to a server"));
        if (QFileInfo(dir).exists())
            throw ToolError(
                QStringLiteral("%1 exists; share it with a group by chgrp GROUP and chmod 2770 instead")
                    .arg(dir));
        if (!pdb::makeDataFolder(dataPath(dir), true, error))
            throw ToolError(QString::fromStdString(error));
    }
    if (!pdb::createPracticeDatabase(dataPath(dir), error))
        throw ToolError(QStringLiteral("cannot create a practice database in %1: %2")
                            .arg(dir, QString::fromStdString(error)));
    out() << "created an empty practice database in " << dir << "\n";
    return 0;
}

bool hasPatients(PracticeSession& db)
{
    const pdb::FileDef& patients = *pdb::findFile(19);
    QByteArray record(patients.recordLength, '\0');
    const QByteArray key(8, '\0');
    const uint32_t set = PDB_StartSet(db.file(19), 19, 0, key.constData(), record.data(), 0);
    const bool found = set != 0 && db.lastError() == 0;
    if (set != 0)
        PDB_EndSet(set);
    return found;
}

void removeDatabase(const QString& dir)
{
    std::string error;
    if (!pdb::removePracticeDatabase(dataPath(dir), error))
        err() << "pdbtool: " << QString::fromStdString(error) << "\n";
}

int seedDemo(const QString& dir)
{
    bool created = false;
    if (!hasDatabase(dir)) {
        create(dir);
        created = true;
    }
    try {
        PracticeSession db(dir);
        if (hasPatients(db))
            throw ToolError(
                QStringLiteral("%1 already holds patients; seed-demo fills only an empty practice").arg(dir));
        const int32_t today = pdbtool::todayDayNumber();
        out() << "seeding the demo practice in " << dir << "\n";
        pdbtool::seedDemoPractice(db, today, out());
    } catch (const ToolError&) {
        // A database this command made and could not fill is removed again.
        if (created)
            removeDatabase(dir);
        throw;
    }
    out() << "demo practice ready in " << dir << "\n";
    return 0;
}

// The whole record the handle's current record is: the fixed part as read, or all of a variable record.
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
    for (const pdb::FieldDef& f : file.fields)
        width = std::max(width, static_cast<int>(f.name.size()));
    for (const pdb::FieldDef& f : file.fields) {
        if (pdbtool::fieldIsZero(file, record, f))
            continue;
        const QJsonValue v = pdbtool::fieldValue(file, record, f);
        QString shown;
        if (v.isString())
            shown = f.kind == pdb::FieldKind::Bytes ? v.toString()
                                                    : QLatin1Char('"') + v.toString() + QLatin1Char('"');
        else if (v.isBool())
            shown = v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        else if (f.kind == pdb::FieldKind::F64)
            shown = QString::number(v.toDouble(), 'g', 17);
        else
            shown = QString::number(static_cast<qint64>(v.toDouble()));
        o << "  " << QString::fromLatin1(f.name.data(), static_cast<int>(f.name.size())).leftJustified(width)
          << "  " << shown.replace(QLatin1String("\r\n"), QLatin1String("\\r\\n")) << "\n";
    }
    // The bytes, 32 to a line, up to the last nonzero byte.
    int end = record.size();
    while (end > 0 && record[end - 1] == 0)
        --end;
    for (int at = 0; at < end; at += 32)
        o << QStringLiteral("  %1  ").arg(at, 4, 10, QLatin1Char(' ')) << record.mid(at, 32).toHex(' ')
          << "\n";
    if (end < record.size())
        o << QStringLiteral("  (zero bytes from %1 to %2)\n").arg(end).arg(record.size());
}

int dump(const QStringList& args)
{
    if (args.size() < 2)
        return usageError(QStringLiteral("dump needs DIR and FILE"));
    const QString dir = args[0];
    const pdb::FileDef* file = fileArgument(args[1]);
    if (file == nullptr)
        return usageError(QStringLiteral("no practice file \"%1\"; 'pdbtool files' lists them").arg(args[1]));
    int16_t keyNumber = file->number;
    QByteArray prefix;
    bool json = false;
    for (int i = 2; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--json")) {
            json = true;
        } else if (args[i] == QLatin1String("--key") && i + 1 < args.size()) {
            bool ok = false;
            const int n = args[++i].toInt(&ok);
            if (!ok || (n != file->number &&
                        (n < -32768 || n > 32767 || pdb::findKey(*file, static_cast<int16_t>(n)) == nullptr)))
                return usageError(QStringLiteral("file %1 has no key %2").arg(file->number).arg(args[i]));
            keyNumber = static_cast<int16_t>(n);
        } else if (args[i] == QLatin1String("--prefix") && i + 1 < args.size()) {
            const QByteArray hex = args[++i].toLatin1();
            prefix = QByteArray::fromHex(hex);
            if (hex.isEmpty() || hex.size() % 2 != 0 || prefix.toHex() != hex.toLower())
                return usageError(QStringLiteral("--prefix \"%1\" is not hex").arg(args[i]));
        } else {
            return usageError(QStringLiteral("unknown dump option \"%1\"").arg(args[i]));
        }
    }
    const pdb::KeyDef* key = pdb::findKey(*file, keyNumber);
    if (!prefix.isEmpty() && key == nullptr)
        return usageError(QStringLiteral("--prefix needs --key with one of the file's keys"));
    if (key != nullptr && prefix.size() > pdb::keyLength(*key))
        return usageError(QStringLiteral("--prefix of %1 bytes is longer than key %2 (%3 bytes)")
                              .arg(prefix.size())
                              .arg(keyNumber)
                              .arg(pdb::keyLength(*key)));

    requireUsableFolder(dir);
    PracticeSession db(dir);
    const uint32_t handle = db.file(file->number);
    QByteArray keyValue = prefix;
    keyValue.resize((key ? pdb::keyLength(*key) : 0) + 8, '\0'); // the key and spare zero bytes
    QByteArray fixed(file->recordLength, '\0');
    QJsonArray records;
    int count = 0;
    if (!json)
        out() << "file " << file->number << " " << fileName(*file) << ", key " << keyNumber
              << (prefix.isEmpty() ? QString()
                                   : QStringLiteral(", prefix %1").arg(QString::fromLatin1(prefix.toHex())))
              << "\n";

    const uint32_t set = PDB_StartSet(handle, keyNumber, 0, keyValue.constData(), fixed.data(),
                                      static_cast<int16_t>(prefix.size()));
    if (set == 0)
        throw ToolError(QStringLiteral("reading file %1 of %2 failed: %3")
                            .arg(file->number)
                            .arg(dir, db.lastErrorText()));
    bool more = db.lastError() == 0;
    while (more) {
        const QByteArray record = currentRecord(db, handle, *file, fixed);
        const int32_t position = PDB_GetFilePos(handle);
        if (json)
            records.append(pdbtool::recordToJson(*file, record, position));
        else
            printText(*file, record, position);
        ++count;
        more = PDB_NextRecInSet(set, fixed.data()) != 0;
    }
    const uint16_t last = db.lastError();
    const QString lastText = db.lastErrorText();
    PDB_EndSet(set);
    if (last != 0 && last != PDB_ERR_NO_RECORD) {
        out().flush();
        throw ToolError(QStringLiteral("reading file %1 of %2 failed after %3 records: %4")
                            .arg(file->number)
                            .arg(dir)
                            .arg(count)
                            .arg(lastText));
    }

    if (json) {
        const QJsonObject doc{{QStringLiteral("file"), file->number},
                              {QStringLiteral("name"), fileName(*file)},
                              {QStringLiteral("key"), keyNumber},
                              {QStringLiteral("records"), records}};
        out() << QJsonDocument(doc).toJson(QJsonDocument::Indented);
    } else {
        out() << count << (count == 1 ? " record\n" : " records\n");
    }
    return 0;
}

struct PendingRecord
{
    int16_t file;
    QByteArray bytes;
    QString where; // the file, entry and record index, for messages
};

// The records of one {"file": N, "records": [...]} object; `where` names it in messages.
void parseFileObject(const QJsonValue& value, const QString& where, std::vector<PendingRecord>& pending)
{
    if (!value.isObject())
        throw ToolError(QStringLiteral("%1: expected an object with \"file\" and \"records\"").arg(where));
    const QJsonObject object = value.toObject();
    const QJsonValue fileValue = object.value(QStringLiteral("file"));
    const pdb::FileDef* file = fileValue.isString() ? fileArgument(fileValue.toString())
                               : fileValue.isDouble()
                                   ? fileArgument(QString::number(fileValue.toDouble(), 'g', 17))
                                   : nullptr;
    if (file == nullptr) {
        const QString given = fileValue.isDouble() ? QString::number(fileValue.toDouble(), 'g', 17)
                              : fileValue.isString()
                                  ? QLatin1Char('"') + fileValue.toString() + QLatin1Char('"')
                                  : QStringLiteral("(none given)");
        throw ToolError(QStringLiteral("%1: no practice file %2").arg(where, given));
    }
    if (pdb::isAuditTrail(*file))
        throw ToolError(
            QStringLiteral("%1: file %2 (%3) is written only by the engine, one entry per audited "
                           "write; load does not add to it")
                .arg(where)
                .arg(file->number)
                .arg(fileName(*file)));
    const QJsonValue records = object.value(QStringLiteral("records"));
    if (!records.isArray())
        throw ToolError(QStringLiteral("%1: \"records\" must be a list").arg(where));
    int index = 0;
    for (const QJsonValue& r : records.toArray()) {
        const QString at = QStringLiteral("%1, record %2").arg(where).arg(index++);
        if (!r.isObject())
            throw ToolError(QStringLiteral("%1: a record is an object").arg(at));
        PendingRecord p{file->number, {}, at};
        QString error;
        if (!pdbtool::recordFromJson(*file, r.toObject(), p.bytes, &error))
            throw ToolError(QStringLiteral("%1: %2").arg(at, error));
        pending.push_back(std::move(p));
    }
}

// The bytes of a regular file, at most `limit` + 1 of them. A path that is no regular file (a FIFO, a
// device) is refused without waiting on it: it is opened without blocking and checked once open, so that
// nothing put in its place between a look and the open is read either.
QByteArray readInputFile(const QString& path, qint64 limit)
{
    requireInputFile(path, QStringLiteral("cannot read %1: there is no such file"));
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
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        throw ToolError(QStringLiteral("%1 is not a regular file; only a file is read").arg(path));
    const QByteArray input = f.read(limit + 1);
    if (f.error() != QFileDevice::NoError)
        throw ToolError(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
    return input;
}

int load(const QString& dir, const QString& jsonPath)
{
    // The input is read up to its limit and refused past it before any parsing: a file that keeps
    // growing cannot grow the tool without bound.
    const QByteArray input = readInputFile(jsonPath, kMaxLoadInput);
    if (input.size() > kMaxLoadInput)
        throw ToolError(QStringLiteral("%1 is larger than %2 bytes, the most load reads; nothing was added")
                            .arg(jsonPath)
                            .arg(kMaxLoadInput));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(input, &parseError);
    if (doc.isNull())
        throw ToolError(QStringLiteral("%1 is not JSON: %2 at offset %3")
                            .arg(jsonPath, parseError.errorString())
                            .arg(parseError.offset));
    // Every record is checked before the first is added.
    std::vector<PendingRecord> pending;
    try {
        if (doc.isArray()) {
            int index = 0;
            for (const QJsonValue& v : doc.array())
                parseFileObject(v, QStringLiteral("%1, entry %2").arg(jsonPath).arg(index++), pending);
        } else {
            parseFileObject(doc.object(), jsonPath, pending);
        }
    } catch (const ToolError& e) {
        throw ToolError(QStringLiteral("%1; nothing was added").arg(QString::fromStdString(e.what())));
    }
    if (!hasDatabase(dir))
        throw ToolError(QStringLiteral("no practice database in %1").arg(dir));
    // One transaction for the whole input: a refused record leaves the database as it was.
    std::vector<pdb::RecordToAdd> records;
    records.reserve(pending.size());
    for (const PendingRecord& p : pending)
        records.push_back({p.file, std::vector<uint8_t>(p.bytes.begin(), p.bytes.end())});
    std::size_t failed = 0;
    std::string error;
    if (!pdb::addRecords(dataPath(dir), records, failed, error)) {
        const QString where = failed < pending.size() ? pending[failed].where : jsonPath;
        throw ToolError(
            QStringLiteral("%1: %2; nothing was added").arg(where, QString::fromStdString(error)));
    }
    out() << "added " << records.size() << (records.size() == 1 ? " record\n" : " records\n");
    return 0;
}

int check(const QString& dir)
{
    if (isFolder(dir) && !QFileInfo(dir).isDir())
        throw ToolError(QStringLiteral("%1 is not a folder").arg(dir));
    if (!hasDatabase(dir))
        throw ToolError(QStringLiteral("no practice database in %1").arg(dir));
    // Files others can read are a warning, not damage: the exit status stays that of the check. The
    // practice's users with their password hashes, in this workstation's suite home, are among them.
    for (const std::string& w : pdb::exposedDataFiles(dataPath(dir)))
        err() << "pdbtool: warning: " << QString::fromStdString(w) << "\n";
    if (const QString users = plr::readableByOthersWarning(plr::usersFilePath()); !users.isEmpty())
        err() << "pdbtool: warning: " << users << "\n";
    std::vector<std::string> problems = pdb::checkPracticeDatabase(dataPath(dir));
    // The audit trail's verification is part of the check: a record changed behind the program's back is
    // damage to the clinical record.
    for (const std::string& p : pdb::verifyAuditTrail(dataPath(dir)))
        problems.push_back("audit trail: " + p);
    if (problems.empty()) {
        out() << "practice database in " << dir << " is sound; its audit trail verifies\n";
        return 0;
    }
    for (const std::string& p : problems)
        err() << "pdbtool: " << QString::fromStdString(p) << "\n";
    err() << "pdbtool: " << problems.size() << (problems.size() == 1 ? " problem" : " problems")
          << " found in " << dir << "\n";
    return kFailed;
}

int copy(const QString& from, const QString& to)
{
    if (!hasDatabase(from))
        throw ToolError(QStringLiteral("no practice database in %1").arg(from));
    if (hasDatabase(to))
        throw ToolError(QStringLiteral("%1 already holds a practice database; it is left as it is").arg(to));
    std::size_t copied = 0;
    std::string error;
    if (!pdb::copyPracticeDatabase(dataPath(from), dataPath(to), copied, error))
        throw ToolError(QString::fromStdString(error));
    out() << "copied " << copied << (copied == 1 ? " record" : " records") << " from " << from << " to " << to
          << "\n";
    const std::vector<std::string> differences = pdb::comparePracticeDatabases(dataPath(from), dataPath(to));
    if (differences.empty()) {
        out() << "compared record by record: no difference\n";
        return 0;
    }
    for (const std::string& d : differences)
        err() << "pdbtool: " << QString::fromStdString(d) << "\n";
    err() << "pdbtool: " << differences.size() << (differences.size() == 1 ? " difference" : " differences")
          << " between " << from << " and " << to << "\n";
    return kFailed;
}

// On a server: gives the practice's role its rights (--role), or prints the SQL that does for a role named
// "clinic". The workstations connect as that role, never as the owner of the tables.
void practiceRoleRights(const QString& dir, const std::optional<QString>& role)
{
    if (isFolder(dir))
        return;
    std::string error;
    if (role) {
        if (!pdb::grantPracticeRole(dataPath(dir), role->toStdString(), error))
            throw ToolError(QString::fromStdString(error));
        out() << "gave the practice's role " << *role
              << " its rights: its records, the audit trail only to read, nothing else\n";
        return;
    }
    std::string sql;
    if (!pdb::practiceRoleGrants(dataPath(dir), "clinic", sql, error))
        throw ToolError(QString::fromStdString(error));
    out() << "the workstations must connect as a role of their own, never as this owner; give it its rights "
             "with --role ROLE, or as this owner run (here for a role named clinic):\n"
          << QString::fromStdString(sql);
}

// Takes "--role NAME" out of the arguments; none when it is not there. Throws on "--role" without a name.
std::optional<QString> takeRole(QStringList& args)
{
    const qsizetype at = args.indexOf(QStringLiteral("--role"));
    if (at < 0)
        return std::nullopt;
    if (at + 1 >= args.size() || args[at + 1].isEmpty() || args[at + 1].startsWith(QLatin1String("--")))
        throw ToolError(QStringLiteral("--role needs the name of the practice's role"));
    const QString role = args[at + 1];
    args.remove(at, 2);
    return role;
}

// The path of a backup file as given, made absolute.
std::string filePath(const QString& file)
{
    return QFileInfo(file).absoluteFilePath().toStdString();
}

// Writes the audit digest of a backup beside it, with the backup file's own mode, never over a file.
void writeDigestFile(const QString& backupFile, const QString& digestFile, const pdb::AuditDigest& digest)
{
    struct stat info
    {
    };
    const mode_t mode =
        ::stat(QFile::encodeName(backupFile).constData(), &info) == 0 ? info.st_mode & 0777 : 0600;
    const int fd =
        ::open(QFile::encodeName(digestFile).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        throw ToolError(QStringLiteral("the backup %1 was made, but its digest %2 cannot be written: %3")
                            .arg(backupFile, digestFile, systemReason(errno)));
    QFile f;
    const QByteArray bytes = QByteArray::fromStdString(pdb::formatAuditDigest(digest));
    const bool written = f.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle) &&
                         f.write(bytes) == bytes.size() && f.flush() && ::fsync(fd) == 0;
    if (!written)
        throw ToolError(QStringLiteral("the backup %1 was made, but its digest %2 cannot be written: %3")
                            .arg(backupFile, digestFile, f.errorString()));
}

int backup(const QString& source, const QString& file)
{
    requireNewFile(file);
    if (!hasDatabase(source))
        throw ToolError(QStringLiteral("no practice database in %1").arg(source));
    const QString digestFile = file + QStringLiteral(".digest");
    requireNewFile(digestFile);
    std::size_t records = 0;
    std::string error;
    pdb::AuditDigest digest;
    if (!pdb::backupPracticeDatabase(dataPath(source), filePath(file), records, error, digest))
        throw ToolError(QStringLiteral("backup of %1 failed: %2").arg(source, QString::fromStdString(error)));
    digest.source = dataPath(source);
    writeDigestFile(file, digestFile, digest);
    out() << "backed up " << records << (records == 1 ? " record" : " records") << " of " << source << " to "
          << file << "\nchecked and compared record by record: no difference\n"
          << "the digest of its audit trail (audit entry " << digest.sequence << ") is in " << digestFile
          << ": keep a copy where the workstations cannot write\n";
    return 0;
}

int restore(const QString& file, const QString& destination, bool replace)
{
    requireInputFile(file, QStringLiteral("no backup file %1"));
    requireUsableFolder(destination);
    std::size_t records = 0;
    std::string error;
    pdb::AuditDigest digest;
    if (!pdb::restorePracticeDatabase(filePath(file), dataPath(destination), replace, records, error, digest))
        throw ToolError(
            QStringLiteral("restore to %1 failed: %2").arg(destination, QString::fromStdString(error)));
    out() << "restored " << records << (records == 1 ? " record" : " records") << " from " << file << " to "
          << destination << "\ncompared record by record: no difference\n"
          << "its audit trail records the restore, naming the backup's digest (audit entry "
          << digest.sequence << ", " << QString::fromStdString(pdb::hexOf(digest.entryHash)).left(16)
          << ")\n";
    return 0;
}

// ---- The audit trail ----

// Options of the audit commands: the arguments that are not options, the values of options that take one,
// and the flags given. A usage error says what is wrong.
struct AuditArguments
{
    QStringList positional;
    std::map<QString, QString> values;
    bool json = false;
};

std::optional<QString> parseAuditArguments(const QString& command, const QStringList& args,
                                           const QStringList& withValue, bool allowJson, AuditArguments& out)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (allowJson && a == QLatin1String("--json")) {
            out.json = true;
        } else if (withValue.contains(a)) {
            if (i + 1 >= args.size())
                return QStringLiteral("%1 needs a value").arg(a);
            if (out.values.count(a))
                return QStringLiteral("%1 is given twice").arg(a);
            out.values[a] = args[++i];
        } else if (a.startsWith(QLatin1String("--"))) {
            return QStringLiteral("unknown %1 option \"%2\"").arg(command, a);
        } else {
            out.positional.append(a);
        }
    }
    return std::nullopt;
}

// A whole number from 1 to 4294967295 (patient ids, entry sequence numbers).
std::optional<uint32_t> positiveArgument(const QString& text)
{
    bool ok = false;
    const qulonglong n = text.toULongLong(&ok);
    if (!ok || n == 0 || n > 0xFFFFFFFFull || !text.at(0).isDigit())
        return std::nullopt;
    return static_cast<uint32_t>(n);
}

// A calendar date YYYY-MM-DD.
std::optional<QDate> calendarArgument(const QString& text)
{
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid() || date < QDate(1700, 3, 1))
        return std::nullopt;
    return date;
}

// A record's date: YYYY-MM-DD, or a day number as the records hold it.
std::optional<uint32_t> dayArgument(const QString& text)
{
    if (const auto date = calendarArgument(text))
        return static_cast<uint32_t>(pdbtool::dayNumber(date->year(), date->month(), date->day()));
    return positiveArgument(text);
}

// "2026-12-15" for a day number; "no date" for 0.
QString dateText(uint32_t day)
{
    if (day == 0)
        return QStringLiteral("no date");
    // A day number past year 9999 (damage, or not a date at all) is shown as the number.
    const QDate date = pdbtool::calendarDate(static_cast<int32_t>(std::min<uint32_t>(day, INT32_MAX)));
    const QString iso = date.isValid() ? date.toString(Qt::ISODate) : QString();
    return iso.isEmpty() ? QStringLiteral("day %1").arg(day) : iso;
}

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

QString hashText(const pdb::AuditHash& hash)
{
    return QString::fromStdString(pdb::hexOf(hash));
}

// The first 8 hex digits of a hash, "-" when the entry has none (no record before an add, none after a
// delete).
QString shortHash(const pdb::AuditHash& hash, bool present)
{
    return present ? hashText(hash).left(8) : QStringLiteral("-");
}

// The data file of an entry by name; a change outside the database by what it changed.
QString auditSubject(const pdb::AuditEntry& e)
{
    if (e.file == 0)
        return text(e.subject);
    const pdb::FileDef* f = pdb::findFile(e.file);
    return f ? fileName(*f) : QStringLiteral("file %1").arg(e.file);
}

// "ADA", "ADA (override: BOB)", or "(no practice user)".
QString actorText(const pdb::AuditEntry& e)
{
    QString actor = e.user.empty() ? QStringLiteral("(no practice user)") : text(e.user);
    if (!e.overrideUser.empty())
        actor += QStringLiteral(" (override: %1)").arg(text(e.overrideUser));
    return actor;
}

// "patient 1001, 2026-12-15 (moved from 2026-12-01), note type 6".
QString recordText(const pdb::AuditEntry& e)
{
    QString s = QStringLiteral("patient %1, %2").arg(e.patient).arg(dateText(e.day));
    if (e.fromDay != e.day && e.hasBefore())
        s += QStringLiteral(" (from %1)").arg(dateText(e.fromDay));
    if (e.file == 42)
        s += QStringLiteral(", note type %1").arg(e.noteType);
    return s;
}

QString hashesText(const pdb::AuditEntry& e)
{
    return QStringLiteral("before %1, after %2")
        .arg(shortHash(e.beforeHash, e.hasBefore()), shortHash(e.afterHash, e.hasAfter()));
}

// An entry in two lines: who and where, then what.
void printEntry(const pdb::AuditEntry& e)
{
    out() << QStringLiteral("%1  %2  %3  on %4 / %5 / %6\n")
                 .arg(e.sequence)
                 .arg(text(e.time), actorText(e), text(e.workstation), text(e.program), text(e.account));
    if (e.file == 0) {
        out() << QStringLiteral("    %1: %2; %3\n").arg(auditSubject(e), text(e.action), hashesText(e));
        // What a restore's event and a seal name.
        const std::string kept(e.before.begin(), e.before.end());
        pdb::AuditDigest digest;
        std::string ignored;
        if (e.action == "restore" && pdb::parseAuditDigest(kept, digest, ignored))
            out() << QStringLiteral("    the backup's digest: audit entry %1, %2\n")
                         .arg(digest.sequence)
                         .arg(hashText(digest.entryHash).left(16));
        else if (e.isSeal())
            out() << QStringLiteral("    links %1\n").arg(text(e.subject));
        else if (e.action == "put back")
            out() << QStringLiteral("    %1\n").arg(text(kept));
    } else {
        out() << QStringLiteral("    %1 %2: %3, position %4; %5\n")
                     .arg(auditSubject(e), text(e.action), recordText(e))
                     .arg(e.recordPosition)
                     .arg(hashesText(e));
    }
    // A server's entry names the role and address it saw; one outside the program says so.
    if (e.byServer() && !e.isSeal())
        out() << QStringLiteral("    written by the server for the role %1 from %2%3\n")
                     .arg(text(e.role), text(e.clientAddress),
                          e.outside() ? QStringLiteral(", outside the program") : QString());
}

QJsonObject entryToJson(const pdb::AuditEntry& e)
{
    return QJsonObject{
        {QStringLiteral("position"), static_cast<qint64>(e.position)},
        {QStringLiteral("sequence"), static_cast<qint64>(e.sequence)},
        {QStringLiteral("time"), text(e.time)},
        {QStringLiteral("user"), text(e.user)},
        {QStringLiteral("overrideUser"), text(e.overrideUser)},
        {QStringLiteral("workstation"), text(e.workstation)},
        {QStringLiteral("program"), text(e.program)},
        {QStringLiteral("account"), text(e.account)},
        {QStringLiteral("file"), e.file},
        {QStringLiteral("fileName"), e.file == 0 ? QString() : auditSubject(e)},
        {QStringLiteral("noteType"), e.noteType},
        {QStringLiteral("action"), text(e.action)},
        {QStringLiteral("recordPosition"), static_cast<qint64>(e.recordPosition)},
        {QStringLiteral("patientId"), static_cast<qint64>(e.patient)},
        {QStringLiteral("date"), static_cast<qint64>(e.day)},
        {QStringLiteral("dateText"), e.day == 0 ? QString() : dateText(e.day)},
        {QStringLiteral("fromDate"), static_cast<qint64>(e.fromDay)},
        {QStringLiteral("fromDateText"), e.fromDay == 0 ? QString() : dateText(e.fromDay)},
        {QStringLiteral("subject"), text(e.subject)},
        {QStringLiteral("flags"), e.flags},
        {QStringLiteral("hasBefore"), e.hasBefore()},
        {QStringLiteral("hasAfter"), e.hasAfter()},
        {QStringLiteral("keptBefore"), (e.flags & pdb::kAuditKeptBefore) != 0},
        {QStringLiteral("beforeHash"), hashText(e.beforeHash)},
        {QStringLiteral("afterHash"), hashText(e.afterHash)},
        {QStringLiteral("previousHash"), hashText(e.previousHash)},
        {QStringLiteral("entryHash"), hashText(e.entryHash)},
        {QStringLiteral("beforeLength"), static_cast<qint64>(e.before.size())},
        {QStringLiteral("format"), e.format},
        {QStringLiteral("byServer"), e.byServer()},
        {QStringLiteral("outside"), e.outside()},
        {QStringLiteral("role"), text(e.role)},
        {QStringLiteral("clientAddress"), text(e.clientAddress)},
        {QStringLiteral("keyId"), static_cast<qint64>(e.keyId)},
        {QStringLiteral("mac"), e.byServer() ? hashText(e.mac) : QString()},
        {QStringLiteral("before"),
         QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(e.before.data()),
                                        static_cast<qsizetype>(e.before.size()))
                                 .toHex())},
    };
}

// Every entry of the trail of the practice at `dir`, oldest first.
std::vector<pdb::AuditEntry> readTrail(const QString& dir)
{
    if (!hasDatabase(dir))
        throw ToolError(QStringLiteral("no practice database in %1").arg(dir));
    std::vector<pdb::AuditEntry> entries;
    std::vector<pdb::DamagedAuditEntry> damaged;
    std::string error;
    if (!pdb::readAuditTrail(dataPath(dir), entries, damaged, error))
        throw ToolError(QStringLiteral("cannot read the audit trail of %1: %2").arg(dir, text(error)));
    // A damaged entry is named and left out; the rest of the trail is still shown and used.
    for (const pdb::DamagedAuditEntry& d : damaged)
        err() << "pdbtool: warning: the audit entry at position " << d.position << " is damaged ("
              << text(d.reason) << "); it is left out\n";
    return entries;
}

int auditList(const QStringList& args)
{
    AuditArguments a;
    // --seals also lists a server's seals, which link its entries into the chain.
    QStringList rest = args;
    const bool seals = rest.removeAll(QStringLiteral("--seals")) > 0;
    if (auto bad = parseAuditArguments(QStringLiteral("audit"), rest,
                                       {QStringLiteral("--patient"), QStringLiteral("--since")}, true, a))
        return usageError(*bad);
    if (a.positional.size() != 1)
        return usageError(
            QStringLiteral("audit takes SOURCE [--patient N] [--since YYYY-MM-DD] [--seals] [--json], "
                           "or verify, digest, history or restore"));
    std::optional<uint32_t> patient;
    if (a.values.count(QStringLiteral("--patient"))) {
        patient = positiveArgument(a.values[QStringLiteral("--patient")]);
        if (!patient)
            return usageError(QStringLiteral("--patient \"%1\" is not a patient id (a whole number from 1)")
                                  .arg(a.values[QStringLiteral("--patient")]));
    }
    QString since;
    if (a.values.count(QStringLiteral("--since"))) {
        const auto date = calendarArgument(a.values[QStringLiteral("--since")]);
        if (!date)
            return usageError(QStringLiteral("--since \"%1\" is not a date YYYY-MM-DD")
                                  .arg(a.values[QStringLiteral("--since")]));
        since = date->toString(Qt::ISODate);
    }
    const QString dir = a.positional[0];
    std::vector<pdb::AuditEntry> entries = readTrail(dir);
    const std::size_t sealCount =
        std::count_if(entries.begin(), entries.end(), [](const pdb::AuditEntry& e) { return e.isSeal(); });
    const pdb::AuditEntry* newestSeal = nullptr;
    for (const pdb::AuditEntry& e : entries) {
        if (e.isSeal())
            newestSeal = &e;
    }
    const std::string newestSealTime = newestSeal ? newestSeal->time : std::string();
    if (!seals)
        std::erase_if(entries, [](const pdb::AuditEntry& e) { return e.isSeal(); });
    std::vector<const pdb::AuditEntry*> shown;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (patient && (it->file == 0 || it->patient != *patient))
            continue;
        // The entry's time is UTC, "YYYY-MM-DDTHH:MM:SS.mmmZ": its first ten characters are its date.
        if (!since.isEmpty() && text(it->time).left(10) < since)
            continue;
        shown.push_back(&*it);
    }
    // Newest first: by position, in which the trail was appended (a server's seals are numbered apart).
    std::stable_sort(shown.begin(), shown.end(), [](const pdb::AuditEntry* x, const pdb::AuditEntry* y) {
        return x->position > y->position;
    });
    if (a.json) {
        QJsonArray list;
        for (const pdb::AuditEntry* e : shown)
            list.append(entryToJson(*e));
        out() << QJsonDocument(list).toJson(QJsonDocument::Indented);
        return 0;
    }
    out() << "audit trail of " << dir << ", newest first: ";
    if (shown.size() == entries.size())
        out() << entries.size() << (entries.size() == 1 ? " entry\n" : " entries\n");
    else
        out() << shown.size() << " of " << entries.size() << " entries\n";
    for (const pdb::AuditEntry* e : shown)
        printEntry(*e);
    if (sealCount > 0 && !seals)
        out() << "(linked by " << sealCount << (sealCount == 1 ? " seal" : " seals") << ", the newest at "
              << text(newestSealTime) << "; --seals lists them)\n";
    return 0;
}

// The digest in a file written by "audit digest" or by a backup; at most 64 KiB are read.
pdb::AuditDigest readDigestFile(const QString& path)
{
    const QByteArray bytes = readInputFile(path, 64 * 1024);
    pdb::AuditDigest digest;
    std::string error;
    if (bytes.size() > 64 * 1024 || !pdb::parseAuditDigest(bytes.toStdString(), digest, error))
        throw ToolError(
            QStringLiteral("%1 is not an audit digest: %2")
                .arg(path, bytes.size() > 64 * 1024 ? QStringLiteral("it is too long") : text(error)));
    return digest;
}

int auditVerify(const QStringList& args)
{
    // SOURCE, then --digest FILE..., each digest file until the next option.
    QString dir;
    QStringList digestFiles;
    bool inDigests = false;
    for (const QString& a : args) {
        if (a == QLatin1String("--digest")) {
            inDigests = true;
        } else if (a.startsWith(QLatin1String("--"))) {
            return usageError(QStringLiteral("unknown audit verify option \"%1\"").arg(a));
        } else if (inDigests) {
            digestFiles.append(a);
        } else if (dir.isEmpty()) {
            dir = a;
        } else {
            return usageError(QStringLiteral("audit verify takes SOURCE [--digest FILE...]"));
        }
    }
    if (dir.isEmpty() || (inDigests && digestFiles.isEmpty()))
        return usageError(QStringLiteral("audit verify takes SOURCE [--digest FILE...]"));
    std::vector<std::pair<std::string, pdb::AuditDigest>> digests;
    for (const QString& file : digestFiles)
        digests.emplace_back(file.toStdString(), readDigestFile(file));
    if (!hasDatabase(dir))
        throw ToolError(QStringLiteral("no practice database in %1").arg(dir));
    const pdb::AuditVerification v = pdb::verifyAuditTrail(dataPath(dir), digests);
    if (v.problems.empty()) {
        out() << "audit trail of " << dir << " verified: " << v.entries
              << (v.entries == 1 ? " entry" : " entries");
        if (v.seals > 0)
            out() << " (linked by " << v.seals << (v.seals == 1 ? " seal)" : " seals)");
        out() << ", one unbroken chain, every note, exam and score the version its latest entry wrote";
        if (v.macsChecked)
            out() << ", every MAC the server's";
        if (!digests.empty())
            out() << "; it holds the entr" << (digests.size() == 1 ? "y of the digest" : "ies of the digests")
                  << " given";
        out() << "\n";
        for (const std::string& n : v.notes)
            out() << "note: " << text(n) << "\n";
        return 0;
    }
    for (const std::string& p : v.problems)
        err() << "pdbtool: " << text(p) << "\n";
    for (const std::string& n : v.notes)
        err() << "pdbtool: note: " << text(n) << "\n";
    err() << "pdbtool: the audit trail of " << dir << " does not verify: " << v.problems.size()
          << (v.problems.size() == 1 ? " problem" : " problems") << ", the first one first";
    if (!v.firstDigestNotHeld.empty())
        err() << "; the first digest it does not hold is " << text(v.firstDigestNotHeld);
    err() << "\n";
    return kFailed;
}

int auditDigest(const QStringList& args)
{
    if (args.size() != 1 || args[0].startsWith(QLatin1String("--")))
        return usageError(QStringLiteral("audit digest takes SOURCE"));
    const QString& dir = args[0];
    if (!hasDatabase(dir))
        throw ToolError(QStringLiteral("no practice database in %1").arg(dir));
    pdb::AuditDigest digest;
    std::string error;
    if (!pdb::auditDigest(dataPath(dir), digest, error))
        throw ToolError(QStringLiteral("cannot take the audit digest of %1: %2").arg(dir, text(error)));
    out() << text(pdb::formatAuditDigest(digest));
    return 0;
}

// The files whose records the trail keeps: notes, exams and scores.
bool isAuditedFile(int16_t number)
{
    return number == 42 || number == 113 || number == 120;
}

int auditHistory(const QStringList& args)
{
    AuditArguments a;
    if (auto bad = parseAuditArguments(QStringLiteral("audit history"), args,
                                       {QStringLiteral("--patient"), QStringLiteral("--date"),
                                        QStringLiteral("--type"), QStringLiteral("--show")},
                                       false, a))
        return usageError(*bad);
    if (a.positional.size() != 2 || !a.values.count(QStringLiteral("--patient")) ||
        !a.values.count(QStringLiteral("--date")))
        return usageError(QStringLiteral(
            "audit history takes SOURCE FILE --patient N --date YYYY-MM-DD [--type T] [--show SEQ]"));
    const pdb::FileDef* file = fileArgument(a.positional[1]);
    if (file == nullptr || !isAuditedFile(file->number))
        return usageError(
            QStringLiteral("the audit trail keeps the versions of notes, exams and scores, not of \"%1\"")
                .arg(a.positional[1]));
    const auto patient = positiveArgument(a.values[QStringLiteral("--patient")]);
    if (!patient)
        return usageError(QStringLiteral("--patient \"%1\" is not a patient id (a whole number from 1)")
                              .arg(a.values[QStringLiteral("--patient")]));
    const auto day = dayArgument(a.values[QStringLiteral("--date")]);
    if (!day)
        return usageError(QStringLiteral("--date \"%1\" is not a date YYYY-MM-DD or a day number")
                              .arg(a.values[QStringLiteral("--date")]));
    std::optional<int16_t> noteType;
    if (a.values.count(QStringLiteral("--type"))) {
        bool ok = false;
        const int t = a.values[QStringLiteral("--type")].toInt(&ok);
        if (file->number != 42)
            return usageError(QStringLiteral("--type applies to notes only"));
        if (!ok || t < 1 || t > 255)
            return usageError(QStringLiteral("--type \"%1\" is not a note type (1 to 255)")
                                  .arg(a.values[QStringLiteral("--type")]));
        noteType = static_cast<int16_t>(t);
    } else if (file->number == 42) {
        return usageError(
            QStringLiteral("notes need --type T (6 clinical note, 30 TMD symptoms, 53 signature)"));
    }
    std::optional<uint32_t> show;
    if (a.values.count(QStringLiteral("--show"))) {
        show = positiveArgument(a.values[QStringLiteral("--show")]);
        if (!show)
            return usageError(QStringLiteral("--show \"%1\" is not an entry number")
                                  .arg(a.values[QStringLiteral("--show")]));
    }

    const QString dir = a.positional[0];
    const std::vector<pdb::AuditEntry> entries = readTrail(dir);
    // The records that ever had this key (also moved to or from it), then every entry of those records.
    std::set<uint32_t> positions;
    for (const pdb::AuditEntry& e : entries) {
        if (e.file == file->number && e.patient == *patient && (e.day == *day || e.fromDay == *day) &&
            (!noteType || e.noteType == *noteType))
            positions.insert(e.recordPosition);
    }
    std::vector<const pdb::AuditEntry*> history;
    for (const pdb::AuditEntry& e : entries) {
        if (e.file == file->number && positions.count(e.recordPosition))
            history.push_back(&e);
    }
    std::stable_sort(history.begin(), history.end(), [](const pdb::AuditEntry* x, const pdb::AuditEntry* y) {
        return x->sequence < y->sequence;
    });
    const QString what = QStringLiteral("%1 of patient %2, %3%4")
                             .arg(fileName(*file))
                             .arg(*patient)
                             .arg(dateText(*day))
                             .arg(noteType ? QStringLiteral(", note type %1").arg(*noteType) : QString());

    if (show) {
        const auto it = std::find_if(history.begin(), history.end(),
                                     [&](const pdb::AuditEntry* e) { return e->sequence == *show; });
        if (it == history.end())
            throw ToolError(QStringLiteral("entry %1 is not in the history of %2").arg(*show).arg(what));
        const pdb::AuditEntry& e = **it;
        if (!(e.flags & pdb::kAuditKeptBefore))
            throw ToolError(QStringLiteral("entry %1 (%2) keeps no version: there was no record before it")
                                .arg(e.sequence)
                                .arg(text(e.action)));
        out() << "the " << fileName(*file) << " record as it was before entry " << e.sequence << " ("
              << text(e.action) << " by " << actorText(e) << " at " << text(e.time) << "):\n";
        printText(*file,
                  QByteArray(reinterpret_cast<const char*>(e.before.data()),
                             static_cast<qsizetype>(e.before.size())),
                  static_cast<int32_t>(e.recordPosition));
        return 0;
    }

    if (history.empty()) {
        out() << "no audit entry touches " << what << "\n";
        return 0;
    }
    out() << "history of " << what << ", oldest first: " << history.size()
          << (history.size() == 1 ? " entry\n" : " entries\n");
    uint32_t position = 0;
    for (const pdb::AuditEntry* e : history) {
        if (positions.size() > 1 && e->recordPosition != position)
            out() << "record at position " << e->recordPosition << ":\n";
        position = e->recordPosition;
        out() << QStringLiteral("  %1  %2  %3  %4: %5; %6%7\n")
                     .arg(e->sequence)
                     .arg(text(e->time), actorText(*e), text(e->action), recordText(*e), hashesText(*e),
                          (e->flags & pdb::kAuditKeptBefore) ? QStringLiteral(" (version before it kept)")
                                                             : QString());
    }
    out() << "'--show SEQ' prints the version kept in entry SEQ; 'pdbtool audit restore " << dir
          << " --entry SEQ' writes it back\n";
    return 0;
}

uint32_t u32At(const QByteArray& record, int offset)
{
    if (record.size() < offset + 4)
        return 0;
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(record[offset + i]);
    return v;
}

// Refuses (throws) a kept version that cannot be the record's earlier version: one whose length is not a
// record of its file, whose bytes are not the version the entry says it replaced, or whose key is not the
// record's key before that entry (as the record's previous entry wrote it).
template <typename KeyText>
void checkKeptVersionFits(const pdb::AuditEntry& e, const pdb::FileDef& file,
                          const std::vector<pdb::AuditEntry>& entries, const QByteArray& kept,
                          const QString& keptKey, const KeyText& keyText)
{
    const auto length = static_cast<uint32_t>(kept.size());
    const bool fits = file.variable ? length >= file.recordLength && length <= pdb::kMaxRecordLength &&
                                          pdb::hasTerminator(file, kept.constData(), length) &&
                                          pdb::variableLength(file, kept.constData(), length) == length
                                    : length == file.recordLength;
    if (!fits)
        throw ToolError(
            QStringLiteral("entry %1 keeps %2 bytes, which are not a whole %3 record (%4); nothing "
                           "was written")
                .arg(e.sequence)
                .arg(length)
                .arg(fileName(file))
                .arg(file.variable ? QStringLiteral("a whole record of at least %1 bytes with its text's "
                                                    "zero byte")
                                         .arg(file.recordLength)
                                   : QStringLiteral("%1 bytes").arg(file.recordLength)));
    if (!e.hasBefore() || pdb::sha256(kept.constData(), kept.size()) != e.beforeHash)
        throw ToolError(
            QStringLiteral("entry %1 keeps bytes that are not the version it says it replaced (their "
                           "hash is not its before-hash); nothing was written")
                .arg(e.sequence));
    // The record's key before the entry: what its previous entry wrote, or the entry's own date before.
    const pdb::AuditEntry* previous = nullptr;
    for (const pdb::AuditEntry& x : entries) {
        if (x.file == e.file && x.recordPosition == e.recordPosition && x.sequence < e.sequence &&
            (!previous || x.sequence > previous->sequence))
            previous = &x;
    }
    const uint32_t patient = previous ? previous->patient : e.patient;
    const uint32_t day = previous ? previous->day : e.fromDay;
    const int noteType = previous ? previous->noteType : e.noteType;
    if (u32At(kept, 2) != patient || u32At(kept, 6) != day || (e.file == 42 && uint8_t(kept[0]) != noteType))
        throw ToolError(QStringLiteral("entry %1 keeps a version of %2, but the record at position %3 was %4 "
                                       "before it: the kept version is not its earlier version; nothing was "
                                       "written")
                            .arg(e.sequence)
                            .arg(keptKey)
                            .arg(e.recordPosition)
                            .arg(keyText(patient, day, noteType)));
}

int auditRestore(const QStringList& args)
{
    AuditArguments a;
    if (auto bad =
            parseAuditArguments(QStringLiteral("audit restore"), args, {QStringLiteral("--entry")}, false, a))
        return usageError(*bad);
    if (a.positional.size() != 1 || !a.values.count(QStringLiteral("--entry")))
        return usageError(QStringLiteral("audit restore takes SOURCE --entry SEQ"));
    const auto sequence = positiveArgument(a.values[QStringLiteral("--entry")]);
    if (!sequence)
        return usageError(
            QStringLiteral("--entry \"%1\" is not an entry number").arg(a.values[QStringLiteral("--entry")]));
    const QString dir = a.positional[0];
    std::vector<pdb::AuditEntry> entries = readTrail(dir);
    std::erase_if(entries, [](const pdb::AuditEntry& e) { return e.isSeal(); });
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const pdb::AuditEntry& e) { return e.sequence == *sequence; });
    if (found == entries.end())
        throw ToolError(QStringLiteral("the audit trail of %1 has no entry %2").arg(dir).arg(*sequence));
    if (std::count_if(entries.begin(), entries.end(),
                      [&](const pdb::AuditEntry& e) { return e.sequence == *sequence; }) > 1)
        throw ToolError(
            QStringLiteral("the audit trail of %1 holds more than one entry %2 (see audit verify); "
                           "nothing was written")
                .arg(dir)
                .arg(*sequence));
    const pdb::AuditEntry& e = *found;
    if (e.file == 0)
        throw ToolError(
            QStringLiteral("entry %1 records a change of %2 outside the database; restore writes back "
                           "notes, exams and scores only")
                .arg(e.sequence)
                .arg(text(e.subject)));
    const pdb::FileDef* file = pdb::findFile(e.file);
    if (file == nullptr || !isAuditedFile(e.file))
        throw ToolError(QStringLiteral("entry %1 names file %2, which the trail does not keep versions of")
                            .arg(e.sequence)
                            .arg(e.file));
    if (!(e.flags & pdb::kAuditKeptBefore) || e.before.empty())
        throw ToolError(QStringLiteral("entry %1 (%2) keeps no earlier version: there was no record before "
                                       "it; nothing to restore")
                            .arg(e.sequence)
                            .arg(text(e.action)));
    const QByteArray kept(reinterpret_cast<const char*>(e.before.data()),
                          static_cast<qsizetype>(e.before.size()));
    // The kept version's own key: notes, exams and scores name the patient at 2 and the date at 6.
    auto keyText = [&](uint32_t patient, uint32_t day, int noteType) {
        return QStringLiteral("patient %1, %2%3")
            .arg(patient)
            .arg(dateText(day))
            .arg(e.file == 42 ? QStringLiteral(", note type %1").arg(noteType) : QString());
    };
    const QString keptKey = keyText(u32At(kept, 2), u32At(kept, 6), uint8_t(kept[0]));
    checkKeptVersionFits(e, *file, entries, kept, keptKey, keyText);

    PracticeSession db(dir);
    // Locking mode: the record read is locked against the other workstations until it is written.
    PDB_LKISAM(db.session(), 6);
    const uint32_t handle = db.file(e.file);
    QByteArray buffer = kept;
    if (buffer.size() < file->recordLength)
        buffer.resize(file->recordLength, '\0');
    QByteArray fixed(file->recordLength, '\0');
    const bool exists =
        PDB_ReadRec(handle, static_cast<int32_t>(e.recordPosition), fixed.data()) != 0 && db.lastError() == 0;
    if (!exists && db.lastError() != PDB_ERR_NO_RECORD)
        throw ToolError(QStringLiteral("cannot read the %1 record at position %2: %3; nothing was written")
                            .arg(fileName(*file))
                            .arg(e.recordPosition)
                            .arg(db.lastErrorText()));
    if (exists && currentRecord(db, handle, *file, fixed) == kept) {
        out() << "the " << fileName(*file) << " record at position " << e.recordPosition
              << " is already the version kept in entry " << e.sequence << "; nothing was written\n";
        return 0;
    }
    pdb::setNextAuditAction(db.session(), "restore");
    const int16_t result =
        exists ? PDB_WriteRec(handle, buffer.constData()) : PDB_AddRec(handle, buffer.constData());
    if (result != 0 || db.lastError() != 0) {
        if (db.lastError() == PDB_ERR_DUPLICATE_KEY)
            throw ToolError(QStringLiteral("cannot restore entry %1: another %2 record now holds %3; move or "
                                           "delete that one first. Nothing was written")
                                .arg(e.sequence)
                                .arg(fileName(*file), keptKey));
        throw ToolError(QStringLiteral("restoring entry %1 failed: %2; nothing was written")
                            .arg(e.sequence)
                            .arg(db.lastErrorText()));
    }
    const int32_t position = PDB_GetFilePos(handle);
    out() << (exists ? "rewrote" : "added back") << " the " << fileName(*file) << " record of " << keptKey
          << " at position " << position << " as it was before entry " << e.sequence << " (" << text(e.action)
          << ")\n";
    // The entry of this write: the newest of the record (other workstations may have appended since).
    const std::vector<pdb::AuditEntry> after = readTrail(dir);
    const auto written = std::find_if(after.rbegin(), after.rend(), [&](const pdb::AuditEntry& x) {
        return x.file == e.file && x.recordPosition == static_cast<uint32_t>(position);
    });
    if (written != after.rend())
        out() << "audit entry " << written->sequence << " records it (" << text(written->action) << ")\n";
    return 0;
}

int audit(const QStringList& args)
{
    const QString sub = args.isEmpty() ? QString() : args[0];
    if (sub == QLatin1String("verify"))
        return auditVerify(args.mid(1));
    if (sub == QLatin1String("digest"))
        return auditDigest(args.mid(1));
    if (sub == QLatin1String("history"))
        return auditHistory(args.mid(1));
    if (sub == QLatin1String("restore"))
        return auditRestore(args.mid(1));
    return auditList(args);
}

int files()
{
    for (const pdb::FileDef& f : pdb::practiceFiles()) {
        out() << f.number << "\t" << fileName(f) << "\t" << f.recordLength
              << (f.variable ? " (variable)" : "") << "\tkeys";
        for (const pdb::KeyDef& k : f.keys)
            out() << " " << k.number << (k.unique ? "" : "*");
        out() << "\n";
    }
    out() << "(* a key that allows duplicates)\n";
    return 0;
}

int run(const QStringList& args)
{
    if (args.isEmpty())
        return usageError(QStringLiteral("no command given"));
    const QString command = args[0];
    const QStringList rest = args.mid(1);
    // A server URI with a password is never used, and never written back in a message either; nor is a
    // keyword/value connection string, which may hold one, ever taken for a folder.
    for (const QString& arg : rest) {
        if (pdb::serverUriCarriesPassword(arg.toStdString()))
            throw ToolError(
                QStringLiteral("a server URI on the command line carries a password; put it in the "
                               "password file (PGPASSFILE or ~/.pgpass, permissions 0600) instead"));
        if (pdb::isConnectionStringDataPath(arg.toStdString()))
            throw ToolError(QStringLiteral(
                "an argument is a keyword/value connection string (not shown: it may hold a password); give "
                "a data folder or a postgresql:// URI without a password instead, and keep the password in "
                "the password file (PGPASSFILE or ~/.pgpass, permissions 0600)"));
    }
    // Connections to servers on other computers follow the workstation's setting.
    plr::applyServerSettings();
    if (command == QLatin1String("--help") || command == QLatin1String("-h") ||
        command == QLatin1String("help")) {
        out() << kHelp;
        return 0;
    }
    auto needs = [&](int n, const char* what) -> std::optional<int> {
        if (rest.size() != n)
            return usageError(QStringLiteral("%1 takes %2").arg(command, QLatin1String(what)));
        return std::nullopt;
    };
    if (command == QLatin1String("create")) {
        QStringList given = rest;
        const std::optional<QString> role = takeRole(given);
        if (given.size() == 2 && given[1] == QLatin1String("--group"))
            return create(given[0], true);
        if (given.size() != 1)
            return usageError(QStringLiteral("create takes DIR [--group], or URI [--role ROLE]"));
        if (role && isFolder(given[0]))
            return usageError(QStringLiteral("--role applies to a server, not to a data folder"));
        const int status = create(given[0]);
        practiceRoleRights(given[0], role);
        return status;
    }
    if (command == QLatin1String("seed-demo")) {
        if (auto bad = needs(1, "DIR"))
            return *bad;
        return seedDemo(rest[0]);
    }
    if (command == QLatin1String("dump"))
        return dump(rest);
    if (command == QLatin1String("load")) {
        if (auto bad = needs(2, "DIR and FILE.json"))
            return *bad;
        return load(rest[0], rest[1]);
    }
    if (command == QLatin1String("check")) {
        if (auto bad = needs(1, "DIR"))
            return *bad;
        return check(rest[0]);
    }
    if (command == QLatin1String("copy")) {
        QStringList given = rest;
        const std::optional<QString> role = takeRole(given);
        if (given.size() != 2)
            return usageError(QStringLiteral("copy takes FROM and TO [--role ROLE]"));
        if (role && isFolder(given[1]))
            return usageError(QStringLiteral("--role applies to a server, not to a data folder"));
        const int status = copy(given[0], given[1]);
        if (status == 0)
            practiceRoleRights(given[1], role);
        return status;
    }
    if (command == QLatin1String("backup")) {
        if (auto bad = needs(2, "SOURCE and FILE"))
            return *bad;
        return backup(rest[0], rest[1]);
    }
    if (command == QLatin1String("restore")) {
        QStringList given = rest;
        const std::optional<QString> role = takeRole(given);
        const bool force = given.removeAll(QStringLiteral("--force")) > 0;
        if (given.size() != 2)
            return usageError(QStringLiteral("restore takes FILE and DEST [--force] [--role ROLE]"));
        if (role && isFolder(given[1]))
            return usageError(QStringLiteral("--role applies to a server, not to a data folder"));
        const int status = restore(given[0], given[1], force);
        practiceRoleRights(given[1], role);
        return status;
    }
    if (command == QLatin1String("files"))
        return files();
    if (command == QLatin1String("audit"))
        return audit(rest);
    return usageError(QStringLiteral("unknown command \"%1\"").arg(command));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int status = 0;
    try {
        status = run(app.arguments().mid(1));
    } catch (const ToolError& e) {
        err() << "pdbtool: " << QString::fromStdString(e.what()) << "\n";
        status = kFailed;
    } catch (const std::exception& e) {
        // A failure no command foresaw (a file-system error, say) still ends with its message and status 1.
        err() << "pdbtool: " << QString::fromLocal8Bit(e.what()) << "\n";
        status = kFailed;
    }
    out().flush();
    err().flush();
    return status;
}
