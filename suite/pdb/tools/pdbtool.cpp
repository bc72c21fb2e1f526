// pdbtool: creates, seeds, dumps, loads, checks and copies practice databases, and shows, verifies and
// restores from their audit trail, from the command line.
#include "audit_commands.h"
#include "command_line.h"
#include "demo_practice.h"
#include "practice_session.h"
#include "record_fields.h"

#include "datapath.h"
#include "ini.h"
#include "pdb/audit.h"
#include "pdb/pdb.h"
#include "pdb/practice_db.h"
#include "pdb/schema.h"
#include "users.h"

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

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace pdbtool;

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

// Makes an empty practice at `dir`, a data folder or a server URI. Both refusals come before
// anything is made, and any failure leaves as a ToolError, so a normal return is always 0.
// seedDemo and createCommand rely on that: they go on without looking at the status.
int create(const QString& dir, bool shareWithGroup = false)
{
    // The exists() test matters because isDir() is also false for a path that is not there.
    // Without it a folder still to be created would be refused as "not a folder".
    if (isFolder(dir) && QFileInfo(dir).exists() && !QFileInfo(dir).isDir())
        throw ToolError(QStringLiteral("%1 is not a folder").arg(dir));
    if (hasDatabase(dir))
        throw ToolError(QStringLiteral("%1 already holds a practice database; it is left as it is").arg(dir));
    std::string error;
    // Sharing is a property of the folder, so this branch takes only a data folder that does not
    // exist yet; the modes of an existing one are left to its owner, as the message explains.
    if (shareWithGroup) {
        if (!isFolder(dir))
            throw ToolError(QStringLiteral("--group applies to a data folder, not to a server"));
        if (QFileInfo(dir).exists())
            throw ToolError(
                QStringLiteral("%1 exists; share it with a group by chgrp GROUP and chmod 2770 instead")
                    .arg(dir));
        // The shared folder has to be made before the database goes into it:
        // createPracticeDatabase below is given only the path and cannot know that a group is to
        // share it.
        if (!pdb::makeDataFolder(dataPath(dir), true, error))
            throw ToolError(QString::fromStdString(error));
    }
    if (!pdb::createPracticeDatabase(dataPath(dir), error))
        throw ToolError(QStringLiteral("cannot create a practice database in %1: %2")
                            .arg(dir, QString::fromStdString(error)));
    out() << "created an empty practice database in " << dir << "\n";
    return 0;
}

// Tells whether the patient file holds at least one record, by starting a set over the whole file
// and looking at the status of its first read. No record is kept; the buffer exists only because
// PDB_StartSet needs somewhere to put one. seedDemo uses the answer to refuse a practice that is
// already filled.
bool hasPatients(PracticeSession& db)
{
    const pdb::FileDef& patients = *pdb::findFile(pdb::FN_PATIENT_DATA);
    // One whole record long, since PDB_StartSet is handed this memory without its size.
    QByteArray record(patients.recordLength, '\0');
    const QByteArray key(8, '\0');
    // The file's own number in the place of a key number means record position order, and the last
    // argument, a prefix length of 0, means that no record is left out. The key bytes therefore
    // only have to be there.
    const uint32_t set = PDB_StartSet(db.file(pdb::FN_PATIENT_DATA), pdb::FN_PATIENT_DATA, 0, key.constData(),
                                      record.data(), 0);
    // Both conditions are needed: a set can be started and still have no first record, which shows
    // only in lastError(). The result is taken before PDB_EndSet so that it is the status of the
    // read and not of a later call.
    const bool found = set != 0 && db.lastError() == 0;
    if (set != 0)
        PDB_EndSet(set);
    return found;
}

// Undoes a creation for seedDemo. A failure is printed and not thrown, because this runs inside
// seedDemo's catch block, where a new exception would take the place of the error that made the
// removal necessary.
void removeDatabase(const QString& dir)
{
    std::string error;
    if (!pdb::removePracticeDatabase(dataPath(dir), error))
        err() << "pdbtool: " << QString::fromStdString(error) << "\n";
}

// Fills the practice at `dir` with the demo data, creating the database first when there is none.
// The `created` flag decides what a failure does: a database made here is removed again, one that
// was there before is never removed.
int seedDemo(const QString& dir)
{
    bool created = false;
    // create() runs outside the try block, so when it fails itself there is nothing for the catch
    // block to remove.
    if (!hasDatabase(dir)) {
        create(dir);
        created = true;
    }
    try {
        // The session lives inside the try block, so it is destroyed while the exception unwinds
        // and before the catch block removes the database under it. Moving it out of the block
        // would have the removal run with the session still open.
        PracticeSession db(dir);
        // This refusal also passes through the catch block below, but a database that holds
        // patients was not made here, so `created` is false and nothing is removed.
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
        // Passes the same exception on, so main prints the first cause and ends with status 1.
        throw;
    }
    out() << "demo practice ready in " << dir << "\n";
    return 0;
}

// What dump is asked for: the file, the key whose order it walks, the prefix of the key values it lists,
// and the output form.
struct DumpRequest
{
    // Must be set before readDumpOptions or walkRecords sees the request; both use it without a
    // null test.
    const pdb::FileDef* file = nullptr;
    // Either the number of one of the file's keys or the file's own number, which stands for
    // record position order and need not match a key.
    int16_t keyNumber = 0;
    // Raw key bytes, no longer than the chosen key; empty lists every record.
    QByteArray prefix;
    bool json = false;
};

// Reads dump's options after DIR and FILE into the request (whose file is set); the status of the usage
// error when one is wrong.
std::optional<int> readDumpOptions(const QStringList& args, DumpRequest& request)
{
    const pdb::FileDef* file = request.file;
    // The default is the file's own number, so a dump without --key lists by record position.
    request.keyNumber = file->number;
    // Starts at 2 because DIR and FILE take the first two places. An option that needs a value
    // matches only when one follows it, so a closing "--key" ends in the unknown option message.
    for (int i = 2; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--json")) {
            request.json = true;
        } else if (args[i] == QLatin1String("--key") && i + 1 < args.size()) {
            bool ok = false;
            const int n = args[++i].toInt(&ok);
            // The range is tested before the number is narrowed to 16 bits. Otherwise 65537 would
            // turn into 1 and could pick a key nobody asked for. The file's own number is let
            // through first, since findKey need not know it.
            if (!ok || (n != file->number &&
                        (n < -32768 || n > 32767 || pdb::findKey(*file, static_cast<int16_t>(n)) == nullptr)))
                return usageError(QStringLiteral("file %1 has no key %2").arg(file->number).arg(args[i]));
            request.keyNumber = static_cast<int16_t>(n);
        } else if (args[i] == QLatin1String("--prefix") && i + 1 < args.size()) {
            const QByteArray hex = args[++i].toLatin1();
            request.prefix = QByteArray::fromHex(hex);
            // QByteArray::fromHex skips characters that are not hex digits, so the bytes are
            // turned back into text and compared with the input. "12zz" gives the single byte 12,
            // whose text "12" differs, and is refused. Lowering the input's case lets "0A" match
            // the "0a" that toHex writes.
            if (hex.isEmpty() || hex.size() % 2 != 0 || request.prefix.toHex() != hex.toLower())
                return usageError(QStringLiteral("--prefix \"%1\" is not hex").arg(args[i]));
        } else {
            return usageError(QStringLiteral("unknown dump option \"%1\"").arg(args[i]));
        }
    }
    // The prefix is judged after the loop, so --prefix may stand before --key. A null key here can
    // only mean the file's own number: any other number without a key was refused above. Record
    // position order has no key value that a prefix could match.
    const pdb::KeyDef* key = pdb::findKey(*file, request.keyNumber);
    if (!request.prefix.isEmpty() && key == nullptr)
        return usageError(QStringLiteral("--prefix needs --key with one of the file's keys"));
    // walkRecords depends on this limit: it resizes the prefix to the key's length plus 8, which
    // would cut off a prefix longer than that.
    if (key != nullptr && request.prefix.size() > pdb::keyLength(*key))
        return usageError(QStringLiteral("--prefix of %1 bytes is longer than key %2 (%3 bytes)")
                              .arg(request.prefix.size())
                              .arg(request.keyNumber)
                              .arg(pdb::keyLength(*key)));
    // No value means that the options are good and the request is complete.
    return std::nullopt;
}

// Walks the records the request lists, in its key's order, handing each with its position to `give`.
// Returns how many there were; throws when the walk fails, after the records it gave.
int walkRecords(PracticeSession& db, const QString& dir, const DumpRequest& request, auto&& give)
{
    const pdb::FileDef& file = *request.file;
    const pdb::KeyDef* key = pdb::findKey(file, request.keyNumber);
    const uint32_t handle = db.file(file.number);
    QByteArray keyValue = request.prefix;
    // The engine gets a full-length key value whatever the prefix's length. With a 4-byte key and
    // a 2-byte prefix the buffer is 12 bytes, of which the first 2 count, as the prefix length
    // passed to PDB_StartSet says. Without a key it is 8 zero bytes.
    keyValue.resize((key ? pdb::keyLength(*key) : 0) + 8, '\0'); // the key and spare zero bytes
    // Receives the fixed-length part of each record, first from PDB_StartSet and then from every
    // PDB_NextRecInSet, so its contents last only until the next step.
    QByteArray fixed(file.recordLength, '\0');
    const uint32_t set = PDB_StartSet(handle, request.keyNumber, 0, keyValue.constData(), fixed.data(),
                                      static_cast<int16_t>(request.prefix.size()));
    // A set number of 0 means that the set was not started, so there is nothing to end before
    // throwing.
    if (set == 0)
        throw ToolError(
            QStringLiteral("reading file %1 of %2 failed: %3").arg(file.number).arg(dir, db.lastErrorText()));
    int count = 0;
    // A started set with an error has no first record. The loop is then skipped, and the test
    // after it tells an empty result from a failed read.
    bool more = db.lastError() == 0;
    while (more) {
        // The record and its position are both taken from the handle's current record, so they
        // must be fetched and handed on before PDB_NextRecInSet moves it.
        const QByteArray record = currentRecord(db, handle, file, fixed);
        give(record, PDB_GetFilePos(handle));
        ++count;
        more = PDB_NextRecInSet(set, fixed.data()) != 0;
    }
    // The number and text of the error are saved before PDB_EndSet, another engine call, so that
    // the test below judges the walk itself.
    const uint16_t last = db.lastError();
    const QString lastText = db.lastErrorText();
    PDB_EndSet(set);
    // PDB_ERR_NO_RECORD is the normal end of a walk, also of one that found nothing. Any other
    // error means that records may be missing, and must not pass for a complete list.
    if (last != 0 && last != PDB_ERR_NO_RECORD) {
        // Text records given so far may still be in the stream's buffer. Flushing puts them ahead
        // of the error message that main prints.
        out().flush();
        throw ToolError(QStringLiteral("reading file %1 of %2 failed after %3 records: %4")
                            .arg(file.number)
                            .arg(dir)
                            .arg(count)
                            .arg(lastText));
    }
    return count;
}

// Lists the records of one file as text or JSON. A wrong command line is returned as the usage
// error's status, before the database is opened; what goes wrong afterwards is thrown.
int dump(const QStringList& args)
{
    if (args.size() < 2)
        return usageError(QStringLiteral("dump needs DIR and FILE"));
    const QString dir = args[0];
    DumpRequest request;
    // The file comes first because the options are checked against its keys.
    request.file = fileArgument(args[1]);
    if (request.file == nullptr)
        return usageError(QStringLiteral("no practice file \"%1\"; 'pdbtool files' lists them").arg(args[1]));
    if (const std::optional<int> bad = readDumpOptions(args, request))
        return *bad;
    const pdb::FileDef& file = *request.file;

    requireUsableFolder(dir);
    PracticeSession db(dir);
    // The heading belongs to text output only, so that --json writes one JSON document and nothing
    // around it.
    if (!request.json)
        out() << "file " << file.number << " " << fileName(file) << ", key " << request.keyNumber
              << (request.prefix.isEmpty()
                      ? QString()
                      : QStringLiteral(", prefix %1").arg(QString::fromLatin1(request.prefix.toHex())))
              << "\n";
    // JSON records are collected and written only when the walk is over. If the walk fails,
    // walkRecords throws past the output below, and no half-finished document appears; text
    // records, in contrast, are printed as they come.
    QJsonArray records;
    const int count = walkRecords(db, dir, request, [&](const QByteArray& record, int32_t position) {
        if (request.json)
            records.append(pdbtool::recordToJson(file, record, position));
        else
            printText(file, record, position);
    });

    if (request.json) {
        const QJsonObject doc{{QStringLiteral("file"), file.number},
                              {QStringLiteral("name"), fileName(file)},
                              {QStringLiteral("key"), request.keyNumber},
                              {QStringLiteral("records"), records}};
        out() << QJsonDocument(doc).toJson(QJsonDocument::Indented);
    } else {
        out() << count << (count == 1 ? " record\n" : " records\n");
    }
    return 0;
}

// One record of load's input, converted and checked but not yet added. The list of these keeps the
// input's order, which lets load turn the index of a refused record back into a place in the
// input.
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
    // From here on a missing member reads as an undefined value, which fails the type tests below
    // like a value of the wrong type.
    const QJsonObject object = value.toObject();
    const QJsonValue fileValue = object.value(QStringLiteral("file"));
    // The file may be given by name or by number, and both go through fileArgument as text.
    // Seventeen significant digits keep a double distinct, so 12 arrives as "12" while 12.5
    // arrives as "12.5" and is not cut down to file 12.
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
    // Tested before the records are looked at, so even an empty list for the audit trail is
    // refused.
    if (pdb::isAuditTrail(*file))
        throw ToolError(
            QStringLiteral("%1: file %2 (%3) is written only by the engine, one entry per audited "
                           "write; load does not add to it")
                .arg(where)
                .arg(file->number)
                .arg(fileName(*file)));
    // An empty list is accepted and adds nothing; a missing one is an error.
    const QJsonValue records = object.value(QStringLiteral("records"));
    if (!records.isArray())
        throw ToolError(QStringLiteral("%1: \"records\" must be a list").arg(where));
    int index = 0;
    for (const QJsonValue& r : records.toArray()) {
        // Places count from 0, so the first record of the second object in a list reads
        // "FILE.json, entry 1, record 0".
        const QString at = QStringLiteral("%1, record %2").arg(where).arg(index++);
        if (!r.isObject())
            throw ToolError(QStringLiteral("%1: a record is an object").arg(at));
        PendingRecord p{file->number, {}, at};
        QString error;
        // The conversion fills p.bytes or explains in `error` what is wrong. A throw here leaves
        // earlier records in `pending`, which does no harm because load adds nothing until every
        // object has been parsed.
        if (!pdbtool::recordFromJson(*file, r.toObject(), p.bytes, &error))
            throw ToolError(QStringLiteral("%1: %2").arg(at, error));
        pending.push_back(std::move(p));
    }
}

// Adds records from a JSON file in three stages: read the input, turn all of it into pending
// records, then add them in one transaction. Nothing touches the database before the last stage,
// which is why each earlier error can promise that nothing was added.
int load(const QString& dir, const QString& jsonPath)
{
    // The input is read up to its limit and refused past it before any parsing: a file that keeps
    // growing cannot grow the tool without bound.
    const QByteArray input = readInputFile(jsonPath, kMaxLoadInput);
    // An input of exactly 67108864 bytes (64 times 1048576) is still accepted; one byte more is
    // refused.
    if (input.size() > kMaxLoadInput)
        throw ToolError(QStringLiteral("%1 is larger than %2 bytes, the most load reads; nothing was added")
                            .arg(jsonPath)
                            .arg(kMaxLoadInput));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(input, &parseError);
    // QJsonDocument::fromJson returns a null document when parsing fails, with the reason and the
    // offset in parseError.
    if (doc.isNull())
        throw ToolError(QStringLiteral("%1 is not JSON: %2 at offset %3")
                            .arg(jsonPath, parseError.errorString())
                            .arg(parseError.offset));
    // Every record is checked before the first is added.
    std::vector<PendingRecord> pending;
    // Catches parseFileObject's errors only to add that nothing was added, then throws them on as
    // a new ToolError.
    try {
        // A list holds one object per file and each gets its entry number in messages. A single
        // object needs none and is named by the path alone.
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
    // Asked only after the input has passed, so mistakes in the JSON are reported first. Unlike
    // seedDemo, load does not create a missing database.
    if (!hasDatabase(dir))
        throw ToolError(QStringLiteral("no practice database in %1").arg(dir));
    // One transaction for the whole input: a refused record leaves the database as it was.
    std::vector<pdb::RecordToAdd> records;
    // Built in the order of `pending`, one for one: the index that addRecords reports in `failed`
    // is used below to look up the place in `pending`.
    records.reserve(pending.size());
    for (const PendingRecord& p : pending)
        records.push_back({p.file, std::vector<uint8_t>(p.bytes.begin(), p.bytes.end())});
    std::size_t failed = 0;
    std::string error;
    if (!pdb::addRecords(dataPath(dir), records, failed, error)) {
        // The index is tested because a failure need not belong to a record. With an empty input,
        // for example, `failed` is 0 and so is the size, and the message names the input file
        // instead.
        const QString where = failed < pending.size() ? pending[failed].where : jsonPath;
        throw ToolError(
            QStringLiteral("%1: %2; nothing was added").arg(where, QString::fromStdString(error)));
    }
    out() << "added " << records.size() << (records.size() == 1 ? " record\n" : " records\n");
    return 0;
}

// Gathers the problems of the database and of its audit trail into one list and fails when it is
// not empty. Damage is reported through the status and not by a throw, so every problem is printed
// and not just the first.
int check(const QString& dir)
{
    // There is no exists() test here, unlike in create: a missing path cannot be checked and gets
    // the same message as a file.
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
    // Warnings were printed above without entering this list, so they cannot change the exit
    // status.
    std::vector<std::string> problems = pdb::checkPracticeDatabase(dataPath(dir));
    // The audit trail's verification is part of the check: a record changed behind the program's back is
    // damage to the clinical record.
    for (const std::string& p : pdb::verifyAuditTrail(dataPath(dir)))
        problems.push_back("audit trail: " + p);
    if (problems.empty()) {
        out() << "practice database in " << dir << " is sound; its audit trail verifies\n";
        return 0;
    }
    // Problems go to the error stream, one a line with the total last, which leaves standard
    // output for the good result.
    for (const std::string& p : problems)
        err() << "pdbtool: " << QString::fromStdString(p) << "\n";
    err() << "pdbtool: " << problems.size() << (problems.size() == 1 ? " problem" : " problems")
          << " found in " << dir << "\n";
    return kFailed;
}

// Copies a practice to a place that holds none, then compares source and copy. A failed copy is
// thrown, while differences are printed and returned as kFailed, so a caller must test the status
// before it treats the copy as good.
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
    // Runs after the copy has reported success, as a separate test of the result. When it finds
    // differences the copy stays where it is.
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
    // A folder has no roles, so callers may come here with either kind of destination. They refuse
    // --role for a folder themselves, before they do any work.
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
    // Only fetches the SQL as text for the owner to run; this branch grants nothing itself.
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
    // A following word that starts with "--" is taken for the next option and not for a name, so
    // "--role --force" is refused instead of naming a role "--force".
    if (at + 1 >= args.size() || args[at + 1].isEmpty() || args[at + 1].startsWith(QLatin1String("--")))
        throw ToolError(QStringLiteral("--role needs the name of the practice's role"));
    const QString role = args[at + 1];
    // Takes out the option and its name together, so the callers can count what is left and use
    // fixed positions: URI --role clinic becomes just URI.
    args.remove(at, 2);
    return role;
}

// The path of a backup file as given, made absolute.
std::string filePath(const QString& file)
{
    // A relative name is resolved against the current folder. The file need not exist, which
    // backup needs for the file it is about to make.
    return QFileInfo(file).absoluteFilePath().toStdString();
}

// Writes the audit digest of a backup beside it, with the backup file's own mode, never over a file.
void writeDigestFile(const QString& backupFile, const QString& digestFile, const pdb::AuditDigest& digest)
{
    struct stat info
    {
    };
    // The mask keeps the nine permission bits and drops the file type. When the backup cannot be
    // examined the digest falls back to 0600, its owner's only. The process's umask still applies
    // to this mode when the file is created.
    const mode_t mode =
        ::stat(QFile::encodeName(backupFile).constData(), &info) == 0 ? info.st_mode & 0777 : 0600;
    // O_CREAT with O_EXCL makes the system refuse an existing name in the same step that creates
    // the file. That holds even when something took the name after backup's own check, so no file
    // is overwritten.
    const int fd =
        ::open(QFile::encodeName(digestFile).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    // The message says that the backup was made because it stays: only the digest is missing.
    if (fd < 0)
        throw ToolError(QStringLiteral("the backup %1 was made, but its digest %2 cannot be written: %3")
                            .arg(backupFile, digestFile, systemReason(errno)));
    QFile f;
    const QByteArray bytes = QByteArray::fromStdString(pdb::formatAuditDigest(digest));
    // The order counts: QFile buffers what is written, so flush() must hand the bytes to the
    // system before fsync() can force them to the disk. With AutoCloseHandle the QFile owns the
    // descriptor once opened and closes it when it is destroyed.
    const bool written = f.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle) &&
                         f.write(bytes) == bytes.size() && f.flush() && ::fsync(fd) == 0;
    if (!written)
        throw ToolError(QStringLiteral("the backup %1 was made, but its digest %2 cannot be written: %3")
                            .arg(backupFile, digestFile, f.errorString()));
}

// Makes the backup and then the digest file beside it. Both names are checked before the copying
// starts, so a name already in use is found before any work is done.
int backup(const QString& source, const QString& file)
{
    requireNewFile(file);
    if (!hasDatabase(source))
        throw ToolError(QStringLiteral("no practice database in %1").arg(source));
    // The suffix is added to the whole name: practice.bak gets practice.bak.digest.
    const QString digestFile = file + QStringLiteral(".digest");
    requireNewFile(digestFile);
    std::size_t records = 0;
    std::string error;
    pdb::AuditDigest digest;
    if (!pdb::backupPracticeDatabase(dataPath(source), filePath(file), records, error, digest))
        throw ToolError(QStringLiteral("backup of %1 failed: %2").arg(source, QString::fromStdString(error)));
    // Has to be set before writeDigestFile turns the digest into text.
    digest.source = dataPath(source);
    writeDigestFile(file, digestFile, digest);
    out() << "backed up " << records << (records == 1 ? " record" : " records") << " of " << source << " to "
          << file << "\nchecked and compared record by record: no difference\n"
          << "the digest of its audit trail (audit entry " << digest.sequence << ") is in " << digestFile
          << ": keep a copy where the workstations cannot write\n";
    return 0;
}

// Puts a backup back into a folder or onto a server. Whether a practice already there may be
// replaced is left to restorePracticeDatabase, which gets `replace`; copy, in contrast, refuses an
// occupied destination itself.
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
    // Reached only after success. Of the entry's hash the first 16 hex digits are shown, which is
    // 8 bytes, enough to recognise it by.
    out() << "restored " << records << (records == 1 ? " record" : " records") << " from " << file << " to "
          << destination << "\ncompared record by record: no difference\n"
          << "its audit trail records the restore, naming the backup's digest (audit entry "
          << digest.sequence << ", " << QString::fromStdString(pdb::hexOf(digest.entryHash)).left(16)
          << ")\n";
    return 0;
}

// Prints one line per practice file with tabs between number, name, record length and keys. It
// reads only the built-in definitions, so it needs no database.
int files()
{
    for (const pdb::FileDef& f : pdb::practiceFiles()) {
        out() << f.number << "\t" << fileName(f) << "\t" << f.recordLength
              << (f.variable ? " (variable)" : "") << "\tkeys";
        // A unique key shows its bare number and one that allows duplicates gets a star, so "keys
        // 1 2*" means that only key 2 may repeat a value.
        for (const pdb::KeyDef& k : f.keys)
            out() << " " << k.number << (k.unique ? "" : "*");
        out() << "\n";
    }
    out() << "(* a key that allows duplicates)\n";
    return 0;
}

// Refuses a command line that would carry a password: a server URI with one is never used, and never
// written back in a message either; nor is a keyword/value connection string, which may hold one, ever
// taken for a folder.
void refuseArgumentsWithSecrets(const QStringList& args)
{
    // Looks at every argument and not only at those in a DIR position, because it runs before any
    // command has sorted out which is which.
    for (const QString& arg : args) {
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
}

// create DIR [--group], or create URI [--role ROLE].
int createCommand(const QStringList& rest)
{
    // A copy, because takeRole removes what it finds from the list it is given.
    QStringList given = rest;
    const std::optional<QString> role = takeRole(given);
    // This form ends here without practiceRoleRights: create refuses --group for a server, and a
    // folder has no roles.
    if (given.size() == 2 && given[1] == QLatin1String("--group"))
        return create(given[0], true);
    if (given.size() != 1)
        return usageError(QStringLiteral("create takes DIR [--group], or URI [--role ROLE]"));
    // Must come before create. Otherwise the folder's database would be made first, and
    // practiceRoleRights would then pass over the role without a word.
    if (role && isFolder(given[0]))
        return usageError(QStringLiteral("--role applies to a server, not to a data folder"));
    const int status = create(given[0]);
    // create throws when it fails, so the rights are given only on a database that was made. If
    // granting them fails, the command ends with that error and the new database stays.
    practiceRoleRights(given[0], role);
    return status;
}

// copy FROM TO [--role ROLE].
int copyCommand(const QStringList& rest)
{
    QStringList given = rest;
    const std::optional<QString> role = takeRole(given);
    if (given.size() != 2)
        return usageError(QStringLiteral("copy takes FROM and TO [--role ROLE]"));
    // Only the destination counts: the role gets rights on the copy, and nothing is granted at
    // FROM.
    if (role && isFolder(given[1]))
        return usageError(QStringLiteral("--role applies to a server, not to a data folder"));
    const int status = copy(given[0], given[1]);
    // copy can return a failure without throwing, when the comparison finds differences. The test
    // keeps a faulty copy from being opened to the workstations' role.
    if (status == 0)
        practiceRoleRights(given[1], role);
    return status;
}

// restore FILE DEST [--force] [--role ROLE].
int restoreCommand(const QStringList& rest)
{
    QStringList given = rest;
    const std::optional<QString> role = takeRole(given);
    // --force may stand anywhere on the line and may be repeated, since all of them are removed
    // before the two paths are counted.
    const bool force = given.removeAll(QStringLiteral("--force")) > 0;
    if (given.size() != 2)
        return usageError(QStringLiteral("restore takes FILE and DEST [--force] [--role ROLE]"));
    if (role && isFolder(given[1]))
        return usageError(QStringLiteral("--role applies to a server, not to a data folder"));
    const int status = restore(given[0], given[1], force);
    // No test of the status is needed, unlike after copy: restore either throws or returns 0.
    practiceRoleRights(given[1], role);
    return status;
}

// Picks the command and returns the exit status. Mistakes in the command line come back as
// usageError's status, while failures of the work itself are thrown through to main.
int run(const QStringList& args)
{
    if (args.isEmpty())
        return usageError(QStringLiteral("no command given"));
    const QString command = args[0];
    const QStringList rest = args.mid(1);
    // Comes before anything that could open or print one of these arguments, and so also before
    // the usage errors, which quote some of them.
    refuseArgumentsWithSecrets(rest);
    // Connections to servers on other computers follow the workstation's setting.
    plr::applyServerSettings();
    if (command == QLatin1String("--help") || command == QLatin1String("-h") ||
        command == QLatin1String("help")) {
        out() << kHelp;
        return 0;
    }
    // The argument count test for commands without options: no value when the count fits,
    // otherwise the status to return. Commands with options count for themselves, after taking
    // their options out.
    auto needs = [&](int n, const char* what) -> std::optional<int> {
        if (rest.size() != n)
            return usageError(QStringLiteral("%1 takes %2").arg(command, QLatin1String(what)));
        return std::nullopt;
    };
    if (command == QLatin1String("create"))
        return createCommand(rest);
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
    if (command == QLatin1String("copy"))
        return copyCommand(rest);
    if (command == QLatin1String("backup")) {
        if (auto bad = needs(2, "SOURCE and FILE"))
            return *bad;
        return backup(rest[0], rest[1]);
    }
    if (command == QLatin1String("restore"))
        return restoreCommand(rest);
    if (command == QLatin1String("files"))
        return files();
    if (command == QLatin1String("audit"))
        return pdbtool::audit(rest);
    return usageError(QStringLiteral("unknown command \"%1\"").arg(command));
}

} // namespace

// The one place where exceptions become a message and an exit status; the commands below it just
// throw.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int status = 0;
    try {
        // Leaves out the program's own name, so the command is the first argument that run sees.
        status = run(app.arguments().mid(1));
    } catch (const ToolError& e) {
        // A ToolError's text is read as UTF-8, whereas the text of other exceptions, such as the
        // system's, is read in the locale's encoding below. That is why the two have separate
        // handlers.
        err() << "pdbtool: " << QString::fromStdString(e.what()) << "\n";
        status = kFailed;
    } catch (const std::exception& e) {
        // A failure no command foresaw (a file-system error, say) still ends with its message and status 1.
        err() << "pdbtool: " << QString::fromLocal8Bit(e.what()) << "\n";
        status = kFailed;
    }
    // Both streams may still hold text. Standard output goes first, so that what a command listed
    // comes ahead of messages still waiting in the error stream.
    out().flush();
    err().flush();
    return status;
}
