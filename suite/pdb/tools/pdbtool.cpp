// pdbtool: creates, seeds, dumps, loads, checks and copies practice databases from the command line.
#include "demo_practice.h"
#include "practice_session.h"
#include "record_fields.h"

#include "pdb.h"
#include "practice_db.h"
#include "schema.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <optional>

namespace {

using pdbtool::PracticeSession;
using pdbtool::ToolError;

// Exit codes: 0 done, 1 the operation failed or found damage, 2 bad command line.
constexpr int kFailed = 1;
constexpr int kUsage = 2;
// The largest input load reads: 64 MiB of JSON (a largest record is 2 MiB of hex).
constexpr qint64 kMaxLoadInput = qint64(64) << 20;

const char kHelp[] = R"(usage: pdbtool COMMAND ...

Practice database tool. DIR is the suite's data path (by default
$PELLARA_HOME/data): a data folder, the database being the file practice.db
inside it, or a PostgreSQL URI such as
postgresql://clinic@dbserver:5432/practice?sslmode=require naming a database
that exists on the server. A URI never holds a password: libpq takes it from
the password file (PGPASSFILE or ~/.pgpass, mode 0600).

  create DIR [--group]
                      create an empty practice database; refuses a folder that
                      already holds one. The folder and files are the owner's
                      only (0700, 0600); --group makes a new folder 2770 so that
                      its group shares it (files 0660)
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
                      the record bytes; --json prints every field
  load DIR FILE.json  add records from JSON: {"file": N, "records": [...]} or a
                      list of such objects; each record an object of field values
                      by name, {"hex": "..."} raw bytes, or both (fields written
                      over the bytes). The records are added in one
                      transaction: the first refused one (named by its index
                      and field) leaves the database as it was. At most 64 MiB
                      of input
  check DIR           check the database's integrity; exit 1 on damage. Warns
                      about database files that other accounts can read
  copy FROM TO        copy the practice database at FROM (a folder or a URI) to
                      TO (a folder or a URI that holds none yet), every record at
                      its position, then compare the two record by record; exit
                      1 on any difference
  backup SOURCE FILE  take a consistent copy of the practice at SOURCE (a
                      folder or a URI) into the new file FILE (mode 0600) while
                      workstations go on working, then check the copy and
                      compare it record by record with what it copied; exit 1
                      on any problem (the file is then removed)
  restore FILE DEST [--force]
                      restore a backup FILE into DEST (a folder or a URI);
                      refuses a DEST that holds a practice unless --force, which
                      replaces it (no workstation may use it meanwhile); the
                      result is compared with the backup record by record
  files               list the practice files with their lengths and keys
  --help              this text

Exit status: 0 done, 1 failure or damage found, 2 bad command line.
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

// Whether the data path holds a practice database; a server that cannot be reached is an error.
bool hasDatabase(const QString& dir)
{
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
        throw ToolError(
            QStringLiteral("reading file %1 failed: %2").arg(file->number).arg(db.lastErrorText()));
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
    PDB_EndSet(set);
    if (last != 0 && last != PDB_ERR_NO_RECORD)
        throw ToolError(QStringLiteral("reading file %1 failed: error %2").arg(file->number).arg(last));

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

int load(const QString& dir, const QString& jsonPath)
{
    QFile f(jsonPath);
    if (!f.open(QIODevice::ReadOnly))
        throw ToolError(QStringLiteral("cannot read %1: %2").arg(jsonPath, f.errorString()));
    // The input is read up to its limit and refused past it before any parsing: a device or pipe that
    // never ends cannot grow the tool without bound.
    const QByteArray input = f.read(kMaxLoadInput + 1);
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
    // Files others can read are a warning, not damage: the exit status stays that of the check.
    for (const std::string& w : pdb::exposedDataFiles(dataPath(dir)))
        err() << "pdbtool: warning: " << QString::fromStdString(w) << "\n";
    const std::vector<std::string> problems = pdb::checkPracticeDatabase(dataPath(dir));
    if (problems.empty()) {
        out() << "practice database in " << dir << " is sound\n";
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

// The path of a backup file as given, made absolute.
std::string filePath(const QString& file)
{
    return QFileInfo(file).absoluteFilePath().toStdString();
}

int backup(const QString& source, const QString& file)
{
    if (!hasDatabase(source))
        throw ToolError(QStringLiteral("no practice database in %1").arg(source));
    std::size_t records = 0;
    std::string error;
    if (!pdb::backupPracticeDatabase(dataPath(source), filePath(file), records, error))
        throw ToolError(QStringLiteral("backup of %1 failed: %2").arg(source, QString::fromStdString(error)));
    out() << "backed up " << records << (records == 1 ? " record" : " records") << " of " << source << " to "
          << file << "\nchecked and compared record by record: no difference\n";
    return 0;
}

int restore(const QString& file, const QString& destination, bool replace)
{
    if (!QFileInfo(file).isFile())
        throw ToolError(QStringLiteral("no backup file %1").arg(file));
    std::size_t records = 0;
    std::string error;
    if (!pdb::restorePracticeDatabase(filePath(file), dataPath(destination), replace, records, error))
        throw ToolError(
            QStringLiteral("restore to %1 failed: %2").arg(destination, QString::fromStdString(error)));
    out() << "restored " << records << (records == 1 ? " record" : " records") << " from " << file << " to "
          << destination << "\ncompared record by record: no difference\n";
    return 0;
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
    // A server URI with a password is never used, and never written back in a message either.
    for (const QString& arg : rest) {
        if (pdb::serverUriCarriesPassword(arg.toStdString()))
            throw ToolError(
                QStringLiteral("a server URI on the command line carries a password; put it in the "
                               "password file (PGPASSFILE or ~/.pgpass, permissions 0600) instead"));
    }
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
        if (rest.size() == 2 && rest[1] == QLatin1String("--group"))
            return create(rest[0], true);
        if (auto bad = needs(1, "DIR [--group]"))
            return *bad;
        return create(rest[0]);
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
        if (auto bad = needs(2, "FROM and TO"))
            return *bad;
        return copy(rest[0], rest[1]);
    }
    if (command == QLatin1String("backup")) {
        if (auto bad = needs(2, "SOURCE and FILE"))
            return *bad;
        return backup(rest[0], rest[1]);
    }
    if (command == QLatin1String("restore")) {
        if (rest.size() == 3 && rest[2] == QLatin1String("--force"))
            return restore(rest[0], rest[1], true);
        if (auto bad = needs(2, "FILE and DEST [--force]"))
            return *bad;
        return restore(rest[0], rest[1], false);
    }
    if (command == QLatin1String("files"))
        return files();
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
    }
    out().flush();
    err().flush();
    return status;
}
