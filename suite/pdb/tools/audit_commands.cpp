// pdbtool's audit commands over the trail of a practice database (pdb/audit.h).
#include "audit_commands.h"

#include "command_line.h"
#include "demo_practice.h"
#include "practice_session.h"

#include "pdb/audit.h"
#include "pdb/pdb.h"
#include "pdb/schema.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <climits>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace pdbtool {

namespace {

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

// The version of its record an entry keeps: the record as it was before the entry.
QByteArray keptVersion(const pdb::AuditEntry& e)
{
    return QByteArray(reinterpret_cast<const char*>(e.before.data()),
                      static_cast<qsizetype>(e.before.size()));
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
    if (e.file == pdb::FN_NOTE_DATA)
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
using pdb::isAuditedFile;

// What audit history is asked for: the record of `file` by patient, date and (notes) note type, and the
// entry whose kept version to show, if any.
struct HistoryRequest
{
    QString dir;
    const pdb::FileDef* file = nullptr;
    uint32_t patient = 0;
    uint32_t day = 0;
    std::optional<int16_t> noteType;
    std::optional<uint32_t> show;
};

// Reads audit history's arguments into the request; the status of the usage error when one is wrong.
std::optional<int> readHistoryRequest(const QStringList& args, HistoryRequest& request)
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
    if (a.values.count(QStringLiteral("--type"))) {
        bool ok = false;
        const int t = a.values[QStringLiteral("--type")].toInt(&ok);
        if (file->number != pdb::FN_NOTE_DATA)
            return usageError(QStringLiteral("--type applies to notes only"));
        if (!ok || t < 1 || t > 255)
            return usageError(QStringLiteral("--type \"%1\" is not a note type (1 to 255)")
                                  .arg(a.values[QStringLiteral("--type")]));
        request.noteType = static_cast<int16_t>(t);
    } else if (file->number == pdb::FN_NOTE_DATA) {
        return usageError(
            QStringLiteral("notes need --type T (6 clinical note, 30 TMD symptoms, 53 signature)"));
    }
    if (a.values.count(QStringLiteral("--show"))) {
        request.show = positiveArgument(a.values[QStringLiteral("--show")]);
        if (!request.show)
            return usageError(QStringLiteral("--show \"%1\" is not an entry number")
                                  .arg(a.values[QStringLiteral("--show")]));
    }
    request.dir = a.positional[0];
    request.file = file;
    request.patient = *patient;
    request.day = *day;
    return std::nullopt;
}

// The entries of the requested record, oldest first: every entry of each record that ever had its key
// (also moved to or from it). `positions` receives those records' positions.
std::vector<const pdb::AuditEntry*> recordHistory(const std::vector<pdb::AuditEntry>& entries,
                                                  const HistoryRequest& request,
                                                  std::set<uint32_t>& positions)
{
    const pdb::FileDef* file = request.file;
    for (const pdb::AuditEntry& e : entries) {
        if (e.file == file->number && e.patient == request.patient &&
            (e.day == request.day || e.fromDay == request.day) &&
            (!request.noteType || e.noteType == *request.noteType))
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
    return history;
}

// Prints the version kept in the history's entry `sequence`: the record as it was before it. Throws when
// the history has no such entry or the entry keeps none.
void showKeptVersion(const std::vector<const pdb::AuditEntry*>& history, const pdb::FileDef& file,
                     uint32_t sequence, const QString& what)
{
    const auto it = std::find_if(history.begin(), history.end(),
                                 [&](const pdb::AuditEntry* e) { return e->sequence == sequence; });
    if (it == history.end())
        throw ToolError(QStringLiteral("entry %1 is not in the history of %2").arg(sequence).arg(what));
    const pdb::AuditEntry& e = **it;
    if (!(e.flags & pdb::kAuditKeptBefore))
        throw ToolError(QStringLiteral("entry %1 (%2) keeps no version: there was no record before it")
                            .arg(e.sequence)
                            .arg(text(e.action)));
    out() << "the " << fileName(file) << " record as it was before entry " << e.sequence << " ("
          << text(e.action) << " by " << actorText(e) << " at " << text(e.time) << "):\n";
    printText(file, keptVersion(e), static_cast<int32_t>(e.recordPosition));
}

// Prints the history one entry a line, under the position of its record when there are several.
void printHistory(const std::vector<const pdb::AuditEntry*>& history, std::size_t records,
                  const QString& what, const QString& dir)
{
    if (history.empty()) {
        out() << "no audit entry touches " << what << "\n";
        return;
    }
    out() << "history of " << what << ", oldest first: " << history.size()
          << (history.size() == 1 ? " entry\n" : " entries\n");
    uint32_t position = 0;
    for (const pdb::AuditEntry* e : history) {
        if (records > 1 && e->recordPosition != position)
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
}

int auditHistory(const QStringList& args)
{
    HistoryRequest request;
    if (const std::optional<int> bad = readHistoryRequest(args, request))
        return *bad;
    const std::vector<pdb::AuditEntry> entries = readTrail(request.dir);
    std::set<uint32_t> positions;
    const std::vector<const pdb::AuditEntry*> history = recordHistory(entries, request, positions);
    const QString what =
        QStringLiteral("%1 of patient %2, %3%4")
            .arg(fileName(*request.file))
            .arg(request.patient)
            .arg(dateText(request.day))
            .arg(request.noteType ? QStringLiteral(", note type %1").arg(*request.noteType) : QString());
    if (request.show)
        showKeptVersion(history, *request.file, *request.show, what);
    else
        printHistory(history, positions.size(), what, request.dir);
    return 0;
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
    if (u32At(kept, 2) != patient || u32At(kept, 6) != day ||
        (e.file == pdb::FN_NOTE_DATA && uint8_t(kept[0]) != noteType))
        throw ToolError(QStringLiteral("entry %1 keeps a version of %2, but the record at position %3 was %4 "
                                       "before it: the kept version is not its earlier version; nothing was "
                                       "written")
                            .arg(e.sequence)
                            .arg(keptKey)
                            .arg(e.recordPosition)
                            .arg(keyText(patient, day, noteType)));
}

// The entry audit restore is to write back: the one entry `sequence` of the trail of `dir`, of a file the
// trail keeps versions of, keeping the version before it. Throws naming why an entry cannot be restored.
const pdb::AuditEntry& restorableEntry(const std::vector<pdb::AuditEntry>& entries, const QString& dir,
                                       uint32_t sequence)
{
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const pdb::AuditEntry& e) { return e.sequence == sequence; });
    if (found == entries.end())
        throw ToolError(QStringLiteral("the audit trail of %1 has no entry %2").arg(dir).arg(sequence));
    if (std::count_if(entries.begin(), entries.end(),
                      [&](const pdb::AuditEntry& e) { return e.sequence == sequence; }) > 1)
        throw ToolError(
            QStringLiteral("the audit trail of %1 holds more than one entry %2 (see audit verify); "
                           "nothing was written")
                .arg(dir)
                .arg(sequence));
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
    return e;
}

// Writes the version `kept` of entry `e` back to its record at the entry's position: a rewrite when the
// record is there, an add when it was deleted, audited as "restore". Prints what it did, and the entry that
// records the write; throws when the write is refused.
void writeKeptVersion(const QString& dir, const pdb::AuditEntry& e, const pdb::FileDef& file,
                      const QByteArray& kept, const QString& keptKey)
{
    PracticeSession db(dir);
    // Locking mode: the record read is locked against the other workstations until it is written.
    PDB_LKISAM(db.session(), 6);
    const uint32_t handle = db.file(e.file);
    QByteArray buffer = kept;
    if (buffer.size() < file.recordLength)
        buffer.resize(file.recordLength, '\0');
    QByteArray fixed(file.recordLength, '\0');
    const bool exists =
        PDB_ReadRec(handle, static_cast<int32_t>(e.recordPosition), fixed.data()) != 0 && db.lastError() == 0;
    if (!exists && db.lastError() != PDB_ERR_NO_RECORD)
        throw ToolError(QStringLiteral("cannot read the %1 record at position %2: %3; nothing was written")
                            .arg(fileName(file))
                            .arg(e.recordPosition)
                            .arg(db.lastErrorText()));
    if (exists && currentRecord(db, handle, file, fixed) == kept) {
        out() << "the " << fileName(file) << " record at position " << e.recordPosition
              << " is already the version kept in entry " << e.sequence << "; nothing was written\n";
        return;
    }
    pdb::setNextAuditAction(db.session(), "restore");
    const int16_t result =
        exists ? PDB_WriteRec(handle, buffer.constData()) : PDB_AddRec(handle, buffer.constData());
    if (result != 0 || db.lastError() != 0) {
        if (db.lastError() == PDB_ERR_DUPLICATE_KEY)
            throw ToolError(QStringLiteral("cannot restore entry %1: another %2 record now holds %3; move or "
                                           "delete that one first. Nothing was written")
                                .arg(e.sequence)
                                .arg(fileName(file), keptKey));
        throw ToolError(QStringLiteral("restoring entry %1 failed: %2; nothing was written")
                            .arg(e.sequence)
                            .arg(db.lastErrorText()));
    }
    const int32_t position = PDB_GetFilePos(handle);
    out() << (exists ? "rewrote" : "added back") << " the " << fileName(file) << " record of " << keptKey
          << " at position " << position << " as it was before entry " << e.sequence << " (" << text(e.action)
          << ")\n";
    // The entry of this write: the newest of the record (other workstations may have appended since).
    const std::vector<pdb::AuditEntry> after = readTrail(dir);
    const auto written = std::find_if(after.rbegin(), after.rend(), [&](const pdb::AuditEntry& x) {
        return x.file == e.file && x.recordPosition == static_cast<uint32_t>(position);
    });
    if (written != after.rend())
        out() << "audit entry " << written->sequence << " records it (" << text(written->action) << ")\n";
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
    const pdb::AuditEntry& e = restorableEntry(entries, dir, *sequence);
    const pdb::FileDef& file = *pdb::findFile(e.file);
    const QByteArray kept = keptVersion(e);
    // The kept version's own key: notes, exams and scores name the patient at 2 and the date at 6.
    auto keyText = [&](uint32_t patient, uint32_t day, int noteType) {
        return QStringLiteral("patient %1, %2%3")
            .arg(patient)
            .arg(dateText(day))
            .arg(e.file == pdb::FN_NOTE_DATA ? QStringLiteral(", note type %1").arg(noteType) : QString());
    };
    const QString keptKey = keyText(u32At(kept, 2), u32At(kept, 6), uint8_t(kept[0]));
    checkKeptVersionFits(e, file, entries, kept, keptKey, keyText);
    writeKeptVersion(dir, e, file, kept, keptKey);
    return 0;
}

} // namespace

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

} // namespace pdbtool
