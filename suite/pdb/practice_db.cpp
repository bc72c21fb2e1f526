// Creating, checking, copying and comparing practice databases, and the table of files the engine works
// with.
#include "pdb/practice_db.h"

#include "pdb/audit.h"
#include "pdb/pdb_testing.h"
#include "pdb/schema.h"

#include "audit_internal.h"
#include "engine_internal.h"
#include "file_modes.h"
#include "key_codec.h"
#include "pg_connection.h"
#include "pg_trail.h"
#include "server_uri.h"
#include "storage.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sys/stat.h>

namespace pdb {

namespace engine {

// Picks the backend by the form of the data path, in a fixed order: connection strings are
// refused, server URIs go to the server backend, and whatever is left is taken as a folder holding
// an SQLite file. A null result leaves the reason in `status` and `error`.
std::unique_ptr<Storage> openPracticeStorage(const std::string& dataPath, OpenMode mode,
                                             StorageStatus& status, std::string& error)
{
    // This test comes first because the branches below have no refusal of their own: a string
    // neither of them recognises would end up as a folder name.
    if (isConnectionString(dataPath)) {
        status = StorageStatus::Failed;
        error = kConnectionStringRefused;
        return nullptr;
    }
    if (isServerUri(dataPath))
        return openServerStorage(dataPath, mode, status, error);
    return openSqliteStorage(databaseFilePath(dataPath), mode, status, error);
}
} // namespace engine

namespace {

// A function-local static is built on first use, under the language's own guard, so the lock is
// ready even for a caller that runs during static initialisation.
std::mutex& filesMutex()
{
    static std::mutex m;
    return m;
}

// The override of the practice's file table; an empty span means there is none. It hands out a
// reference to shared state, so the caller holds filesMutex() while reading or assigning it.
std::span<const FileDef>& testFiles()
{
    static std::span<const FileDef> files;
    return files;
}

// Problems listed per file before the rest are summed up in one line.
constexpr size_t kProblemsPerFile = 50;

} // namespace

// The lock covers the choice of table, not the use of the returned span, which is a view of an
// array owned elsewhere. Operations here ask again at each step (creating tables, copying,
// comparing), so the override must not change while one of them runs.
std::span<const FileDef> activeFiles()
{
    std::lock_guard guard(filesMutex());
    return testFiles().empty() ? practiceFiles() : testFiles();
}

// Passing an empty span brings practiceFiles() back. The span does not own its FileDef entries:
// the array behind it must stay alive for as long as the override is in place.
void useFilesForTesting(std::span<const FileDef> files)
{
    std::lock_guard guard(filesMutex());
    testFiles() = files;
}

std::string databaseFilePath(const std::string& folder)
{
    return folder + "/" + engine::kDatabaseFileName;
}

namespace {

// Creates the tables of activeFiles() at the data path (refusing one that holds a practice); a failed
// creation removes what it began. The storage is left open in `storage`.
bool createPracticeTables(const std::string& dataPath, std::unique_ptr<engine::Storage>& storage,
                          std::string& error);

// Where the data path is a server: sets up the trail the server writes (pg_trail.h) as the owner of the
// tables, which the creating role is. Nothing to do in a data folder.
bool setUpServerTrail(engine::Storage& storage, std::string& error)
{
    std::vector<std::string> ignored;
    // There is no test of the data path here: the call is made for either kind of storage, and the
    // storage decides whether there is work to do. Only the status is used; the collected lines
    // are dropped.
    if (storage.repairTrail(engine::auditContext("baseline"), ignored) != engine::StorageStatus::Ok) {
        error = "cannot set up the audit trail: " + storage.lastError();
        return false;
    }
    return true;
}

} // namespace

// Creates in two steps: the tables, then the trail. createPracticeTables cleans up after its own
// failure, so only a failure of the second step needs the removal here. Either way, a failed call
// does not deliberately leave a practice without its trail.
bool createPracticeDatabase(const std::string& dataPath, std::string& error)
{
    std::unique_ptr<engine::Storage> storage;
    if (!createPracticeTables(dataPath, storage, error))
        return false;
    if (!setUpServerTrail(*storage, error)) {
        // The storage is closed before its files or tables are removed, since the removal works by
        // path, or over a connection of its own. Its error goes to a separate string so that the
        // caller still reads why the trail failed.
        storage.reset();
        std::string ignored;
        removePracticeDatabase(dataPath, ignored);
        return false;
    }
    return true;
}

namespace {

bool createPracticeTables(const std::string& dataPath, std::unique_ptr<engine::Storage>& storage,
                          std::string& error)
{
    if (engine::isConnectionString(dataPath)) {
        error = engine::kConnectionStringRefused;
        return false;
    }
    const bool server = engine::isServerUri(dataPath);
    // Only a data folder has to exist before the storage opens. It is made unshared here; a folder
    // meant for a group is made beforehand through makeDataFolder.
    if (!server) {
        if (!engine::makeFolders(dataPath, false, error))
            return false;
    }
    engine::StorageStatus status = engine::StorageStatus::Ok;
    storage = engine::openPracticeStorage(dataPath, engine::OpenMode::CreateNew, status, error);
    if (!storage)
        return false; // refused before anything was written, or nothing of ours was left
    if (storage->prepareFiles(activeFiles()) != engine::StorageStatus::Ok) {
        // The message is composed before the reset, because lastError() belongs to the storage
        // that the next line destroys.
        error = "cannot create the tables: " + storage->lastError();
        storage.reset();
        std::string ignored;
        removePracticeDatabase(dataPath, ignored);
        return false;
    }
    return true;
}

} // namespace

namespace {

// The statements that give `role` the practice's rights, read on `connection` (practiceRoleGrants).
bool roleGrantsOn(PGconn* connection, const std::string& role, std::string& sql, std::string& error)
{
    using namespace engine;
    // The names as the server quotes them: no name can change what the statements do.
    const char* values[] = {role.c_str()};
    // 25 is PostgreSQL's fixed OID for the type text. Naming it spares the server from inferring
    // the parameter's type, and format 0 below sends the value as text.
    const Oid types[] = {25};
    const int lengths[] = {int(role.size())};
    const int formats[] = {0};
    // The role travels as a bound parameter and comes back quoted by the server, so its characters
    // never become part of this statement. For example, a role named front desk returns as "front
    // desk" with its double quotes, ready to stand in a GRANT.
    if (!PQsendQueryParams(connection, "SELECT quote_ident(current_schema()), quote_ident($1)", 1, types,
                           values, lengths, formats, 0)) {
        error = serverError(connection, nullptr);
        return false;
    }
    Result r(PQgetResult(connection));
    // libpq counts an asynchronous query as finished only when PQgetResult returns null. Draining
    // it here leaves the connection idle for grantPracticeRole, which runs its transaction on the
    // same one.
    while (Result(PQgetResult(connection)))
        ;
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) != 1) {
        error = serverError(connection, r.get());
        return false;
    }
    // The values point into the result's memory; they are copied into string arguments while `r`
    // is still alive.
    sql = pgtrail::grantsSql(PQgetvalue(r.get(), 0, 0), PQgetvalue(r.get(), 0, 1));
    return true;
}

// A connection to the practice's server; null with `error` set for a data folder or a failed connection.
engine::Connection practiceServer(const std::string& dataPath, std::string& error)
{
    // A folder is turned away with an explanation instead of a connection attempt, and both role
    // functions pass that text on unchanged.
    if (!engine::isServerUri(dataPath)) {
        error = "a data folder has no roles: its files' permissions decide who may use it";
        return nullptr;
    }
    return engine::connectToServer(dataPath, error);
}

} // namespace

// Builds the statements without running them, so that an administrator can read or run them
// elsewhere. The connection serves to learn the schema and the quoted names; if it fails, the &&
// stops there and its error stands.
bool practiceRoleGrants(const std::string& dataPath, const std::string& role, std::string& sql,
                        std::string& error)
{
    const engine::Connection connection = practiceServer(dataPath, error);
    return connection && roleGrantsOn(connection.get(), role, sql, error);
}

// Runs the statements practiceRoleGrants would return, in one transaction, so the role gets all of
// its rights or none of them.
bool grantPracticeRole(const std::string& dataPath, const std::string& role, std::string& error)
{
    using namespace engine;
    const Connection connection = practiceServer(dataPath, error);
    std::string sql;
    if (!connection || !roleGrantsOn(connection.get(), role, sql, error))
        return false;
    // PQexec sends the whole string and returns the last result, which is COMMIT's when all went
    // well; at the first failing statement it stops and returns that error. COMMIT is appended
    // directly, so the text from grantsSql must end with a semicolon.
    Result r(PQexec(connection.get(), ("BEGIN; " + sql + "COMMIT").c_str()));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
        error = "cannot give " + role + " its rights: " + serverError(connection.get(), r.get());
        // After a failure the explicit BEGIN is still open, and the server refuses further
        // statements until it is rolled back. The error text is taken first, since another command
        // replaces the connection's message.
        Result rollback(PQexec(connection.get(), "ROLLBACK"));
        return false;
    }
    return true;
}

// Refuses a connection string before anything touches the disk, because makeFolders would
// otherwise take the text as the name of a folder to create.
bool makeDataFolder(const std::string& folder, bool shareWithGroup, std::string& error)
{
    if (engine::isConnectionString(folder)) {
        error = engine::kConnectionStringRefused;
        return false;
    }
    return engine::makeFolders(folder, shareWithGroup, error);
}

std::vector<std::string> exposedDataFiles(const std::string& dataPath)
{
    // A server's data has no files in reach of this check, so the empty list here says there was
    // nothing to look at.
    if (engine::isServerUri(dataPath))
        return {};
    return engine::exposedFiles(dataPath);
}

bool createPracticeDatabase(const std::string& dataPath)
{
    std::string error;
    return createPracticeDatabase(dataPath, error);
}

namespace {

// The check of an open storage: the backend's own, then every record's length and stored keys.
std::vector<std::string> checkStorage(engine::Storage& store)
{
    using namespace engine;
    Storage* storage = &store;
    // The backend's own findings open the list, and the walk over the records follows whatever
    // they say, so one call reports both kinds of problem.
    std::vector<std::string> problems = storage->checkStore();
    for (const FileDef& file : activeFiles()) {
        const std::string name = "file " + std::to_string(file.number) + " (" + std::string(file.name) + ")";
        if (!storage->hasFile(file)) {
            // A missing table is a problem in itself, and there is nothing to walk, so the check
            // goes on with the next file.
            problems.push_back(name + ": table missing");
            continue;
        }
        // The key layouts are worked out once per file, since the callback below uses them for
        // each record.
        std::vector<KeyLayout> layouts;
        for (const KeyDef& key : file.keys)
            layouts.push_back(KeyLayout::forKey(key));
        size_t found = 0;
        // Counts every problem but lists only the first kProblemsPerFile of them. With 53
        // problems, 50 lines are added and the line after the walk says "3 more problems", so one
        // badly damaged file cannot drown the others.
        auto report = [&](const StoredRecord& row, const std::string& what) {
            if (++found <= kProblemsPerFile)
                problems.push_back(name + " position " + std::to_string(row.position) + ": " + what);
        };
        const StorageStatus st = storage->forEachRecord(file, [&](const StoredRecord& row,
                                                                  std::span<const Bytes> keys) {
            const size_t length = row.record.size();
            // The branches are exclusive, so a record gets at most one complaint about its length.
            // Their order matters: hasTerminator is reached only with a length between the fixed
            // part and the largest record, and variableLength only once a terminator was found.
            if (!file.variable && length != file.recordLength) {
                report(row, "length " + std::to_string(length) + ", expected " +
                                std::to_string(file.recordLength));
            } else if (file.variable && length > kMaxRecordLength) {
                report(row, "length " + std::to_string(length) + " is more than the largest record (" +
                                std::to_string(kMaxRecordLength) + ")");
            } else if (file.variable && length >= file.recordLength &&
                       !hasTerminator(file, row.record.data(), uint32_t(length))) {
                report(row, "the text has no terminating zero byte (the record was cut)");
            } else if (file.variable) {
                // A variable record shorter than its fixed part is not passed to variableLength;
                // the fixed length stands as the expected one. With a fixed part of 100 bytes, a
                // stored record of 80 is reported as "length 80 disagrees with its contents
                // (100)".
                const uint32_t expected = length < file.recordLength
                                              ? file.recordLength
                                              : variableLength(file, row.record.data(), uint32_t(length));
                if (length < file.recordLength || expected != length)
                    report(row, "length " + std::to_string(length) + " disagrees with its contents (" +
                                    std::to_string(expected) + ")");
            }
            // Encodes each key again from the record and compares it with the stored one, which
            // finds an index value that no longer belongs to its record. The loop is bounded by
            // both lists, so neither is read past its end.
            for (size_t i = 0; i < layouts.size() && i < keys.size(); ++i) {
                if (layouts[i].encodeRecord(row.record, row.position) != keys[i])
                    report(row, "key " + std::to_string(file.keys[i].number) + " does not match the record");
            }
            // A faulty record does not end the walk: the callback asks for the next one whatever
            // it reported.
            return true;
        });
        if (found > kProblemsPerFile)
            problems.push_back(name + ": " + std::to_string(found - kProblemsPerFile) + " more problems");
        // A read that breaks off adds its own line after the problems found up to then, so a
        // partial walk is not mistaken for a complete one.
        if (st != StorageStatus::Ok)
            problems.push_back(name + ": cannot be read: " + storage->lastError());
    }
    return problems;
}

} // namespace

// An empty list means that nothing was found wrong. A database that cannot be opened also yields a
// line, so a caller can judge by emptiness alone.
std::vector<std::string> checkPracticeDatabase(const std::string& dataPath)
{
    using namespace engine;
    StorageStatus status = StorageStatus::Ok;
    std::string error;
    std::unique_ptr<Storage> storage = openPracticeStorage(dataPath, OpenMode::Existing, status, error);
    if (!storage)
        return {"cannot open the practice database: " + error};
    return checkStorage(*storage);
}

std::string lastStorageError(uint16_t session)
{
    return engine::lastStorageErrorOf(session);
}

std::string lastInitError()
{
    return engine::lastInitErrorText();
}

bool isServerDataPath(const std::string& dataPath)
{
    return engine::isServerUri(dataPath);
}

bool serverUriCarriesPassword(const std::string& dataPath)
{
    return engine::uriCarriesPassword(dataPath);
}

bool isConnectionStringDataPath(const std::string& dataPath)
{
    return engine::isConnectionString(dataPath);
}

void setUnverifiedServersAllowed(bool allow)
{
    engine::setUnverifiedServersAllowed(allow);
}

// The answer has two parts. True means a practice is there. False with an empty `error` means a
// folder without the database file; false with text means that there is none on the server or that
// it could not be found out. restorePracticeDatabase tells these cases apart by the text.
bool hasPracticeDatabase(const std::string& dataPath, std::string& error)
{
    if (engine::isConnectionString(dataPath)) {
        error = engine::kConnectionStringRefused;
        return false;
    }
    if (!engine::isServerUri(dataPath)) {
        std::error_code ec;
        const std::string file = databaseFilePath(dataPath);
        // With an error code argument, a missing file is an ordinary false and leaves `ec` clear.
        // `ec` is set when the question could not be answered, for instance when a folder on the
        // way may not be searched.
        const bool found = std::filesystem::exists(file, ec);
        if (ec)
            error = "cannot reach " + file + ": " + ec.message();
        return found;
    }
    engine::StorageStatus status = engine::StorageStatus::Ok;
    const auto storage = engine::openServerStorage(dataPath, engine::OpenMode::Existing, status, error);
    // A practice that is present but cannot be opened still counts as present: any status other
    // than NotFound and Failed gives true. A restore then treats the destination as occupied
    // instead of creating tables over it.
    return storage || (status != engine::StorageStatus::NotFound && status != engine::StorageStatus::Failed);
}

// Deletes without asking and without looking at the contents, so the decision lies with the
// caller. In this code it serves both to undo a failed creation or copy and to clear the
// destination of a replacing restore.
bool removePracticeDatabase(const std::string& dataPath, std::string& error)
{
    using namespace engine;
    if (!isServerUri(dataPath)) {
        std::error_code ec;
        const std::string path = databaseFilePath(dataPath);
        // SQLite keeps a write-ahead log, its shared-memory index or a rollback journal beside the
        // database. A leftover one could be applied to a new database of the same name, so they go
        // too. A file that does not exist is not an error for remove.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            std::filesystem::remove(path + suffix, ec);
        if (ec)
            error = "cannot remove " + path + ": " + ec.message();
        return !ec;
    }
    Connection connection = connectToServer(dataPath, error);
    if (!connection)
        return false;
    // pdb_meta and every data table f<N> of the schema, in one statement.
    const char* sql =
        "DO $$ DECLARE t text; BEGIN "
        "FOR t IN SELECT tablename FROM pg_tables WHERE schemaname = current_schema() "
        "AND (tablename IN ('pdb_meta', 'pdb_writes', 'pdb_audit_key', 'pdb_audit_head', "
        "'pdb_audit_server') OR tablename ~ '^f[0-9]+$') LOOP "
        "EXECUTE format('DROP TABLE %I', t); END LOOP; "
        "FOR t IN SELECT p.oid::regprocedure::text FROM pg_proc p JOIN pg_namespace n ON n.oid = "
        "p.pronamespace WHERE n.nspname = current_schema() AND (p.proname ~ '^pdb_audit' OR "
        "p.proname IN ('pdb_append_only', 'pdb_audited_no_truncate', 'pdb_le4', 'pdb_be4', "
        "'pdb_u32', 'pdb_text', 'pdb_text_cut')) LOOP EXECUTE 'DROP FUNCTION ' || t; END LOOP; "
        "DROP SEQUENCE IF EXISTS pdb_audit_entry_seq, pdb_audit_seal_seq; END $$";
    // The DO block is one statement and so one transaction: if any drop fails, nothing is removed.
    // Tables go before functions, because a trigger depends on its function and DROP FUNCTION
    // without CASCADE would be refused. regprocedure writes a function with its argument types, as
    // DROP FUNCTION needs for overloaded names. The pattern takes f42 but not f42_old.
    Result r(PQexec(connection.get(), sql));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
        error = "cannot remove the practice tables: " + serverError(connection.get(), r.get());
        return false;
    }
    return true;
}

namespace {

// Records a file holds, with their stored keys, in position order.
struct FileRows
{
    // `rows` and `keys` run in parallel: keys[i] holds the stored keys of rows[i]. The whole file
    // is in memory at once, and compareStorages relies on the position order.
    std::vector<engine::StoredRecord> rows;
    std::vector<std::vector<engine::Bytes>> keys;
};

// Appends to `out`, so the caller passes an empty one. When the status is not Ok, `out` may hold
// the part read before the failure and must not be used as the whole file.
engine::StorageStatus readFile(engine::Storage& storage, const FileDef& file, FileRows& out)
{
    return storage.forEachRecord(file,
                                 [&](const engine::StoredRecord& row, std::span<const engine::Bytes> keys) {
                                     out.rows.push_back(row);
                                     // The span is only a view of the storage's keys, so they are
                                     // copied into a vector that outlives the callback.
                                     out.keys.emplace_back(keys.begin(), keys.end());
                                     return true;
                                 });
}

std::string fileLabel(const FileDef& file)
{
    return "file " + std::to_string(file.number) + " (" + std::string(file.name) + ")";
}

// The practice database at the data path, or null with `error` saying so.
std::unique_ptr<engine::Storage> openExisting(const std::string& dataPath, std::string& error)
{
    engine::StorageStatus status = engine::StorageStatus::Ok;
    std::unique_ptr<engine::Storage> storage =
        engine::openPracticeStorage(dataPath, engine::OpenMode::Existing, status, error);
    // The storage's own reason is kept at the end of the new text, so callers can pass `error` on
    // without adding the path again.
    if (!storage)
        error = "cannot open " + dataPath + ": " + error;
    return storage;
}

// Copies every record of `source` into `target` (inside the caller's write transaction), each at its
// position, with each file's position mark. False with `error` set on failure.
bool copyRecords(engine::Storage& source, engine::Storage& target, std::size_t& copied, std::string& error)
{
    using namespace engine;
    for (const FileDef& file : activeFiles()) {
        // A file the source lacks is passed over, not reported; the target's table for it simply
        // stays empty.
        if (!source.hasFile(file))
            continue;
        FileRows rows;
        if (readFile(source, file, rows) != StorageStatus::Ok) {
            error = "cannot read " + fileLabel(file) + ": " + source.lastError();
            return false;
        }
        for (size_t i = 0; i < rows.rows.size(); ++i) {
            const StoredRecord& row = rows.rows[i];
            // insertAt keeps the source's position where insert would choose one, and
            // compareStorages matches records by position. The keys are taken as stored, not
            // computed again, so a key that disagrees with its record is carried over and still
            // shows up in checkStorage.
            if (target.insertAt(file, row.position, row.record, rows.keys[i]) != StorageStatus::Ok) {
                error = "cannot write " + fileLabel(file) + " position " + std::to_string(row.position) +
                        ": " + target.lastError();
                return false;
            }
        }
        // The mark is copied in addition to the rows because it need not equal the highest
        // position still present, so the rows alone cannot give it back.
        uint32_t mark = 0;
        if (source.positionMark(file, mark) != StorageStatus::Ok) {
            error = "cannot read the position mark of " + fileLabel(file) + ": " + source.lastError();
            return false;
        }
        if (target.setPositionMark(file, mark) != StorageStatus::Ok) {
            error = "cannot set the position mark of " + fileLabel(file) + ": " + target.lastError();
            return false;
        }
        // Counted only when the file's records and its mark are both written. After a failure
        // `copied` holds the total of the files finished before it, which the caller's rollback
        // makes meaningless.
        copied += rows.rows.size();
    }
    return true;
}

// Creates a practice database at the data path `to` and copies `source` into it in one transaction; a
// failed copy removes what it made.
bool copyInto(engine::Storage& source, const std::string& to, std::size_t& copied, std::string& error)
{
    using namespace engine;
    copied = 0;
    // The server's trail is set up once the records are in: their copies are not writes to audit.
    std::unique_ptr<Storage> target;
    if (!createPracticeTables(to, target, error)) {
        error = "cannot create " + to + ": " + error;
        return false;
    }
    // The handle that created the tables is given up and the target is opened again as an existing
    // practice, as any later user would open it.
    target.reset();
    target = openExisting(to, error);
    if (!target)
        return false;
    bool done = false;
    {
        // The transaction refers to *target, so it lives in a block of its own and is gone before
        // `target` is reset further down. Leaving the block without a commit leaves `done` false.
        WriteTransaction transaction(*target);
        if (transaction.status() != StorageStatus::Ok)
            error = "cannot begin writing " + to + ": " + target->lastError();
        else if (copyRecords(source, *target, copied, error)) {
            done = transaction.commit() == StorageStatus::Ok;
            if (!done)
                error = "cannot commit the copy to " + to + ": " + target->lastError();
        }
    }
    // Reached only with the records committed. The target is opened once more and its trail set
    // up; a failure here turns `done` false again, so even a fully copied practice is removed when
    // it cannot have its trail.
    if (done) {
        target.reset();
        target = openExisting(to, error);
        done = target && setUpServerTrail(*target, error);
    }
    if (!done) {
        // Closed first, then removed, with the removal's own error kept apart so that `error`
        // still names the first cause.
        target.reset();
        std::string ignored;
        removePracticeDatabase(to, ignored);
    }
    return done;
}

// Differences between two open storages, record by record; `first` and `second` name them in the lines.
// Without `marks` the position marks are not compared (a server's sequences stand outside its snapshots).
std::vector<std::string> compareStorages(engine::Storage& a, engine::Storage& b, const std::string& first,
                                         const std::string& second, bool marks = true);

} // namespace

bool copyPracticeDatabase(const std::string& from, const std::string& to, std::size_t& copied,
                          std::string& error)
{
    using namespace engine;
    // Cleared before anything can fail, so that an early return does not leave a count from a
    // previous call.
    copied = 0;
    std::unique_ptr<Storage> source = openExisting(from, error);
    if (!source)
        return false;
    // A server's entries committed so far are linked, so that the copy carries them linked.
    if (source->sealTrail() != StorageStatus::Ok) {
        error = "cannot seal the audit trail of " + from + ": " + source->lastError();
        return false;
    }
    return copyInto(*source, to, copied, error);
}

// Opens both sides as existing practices and compares them with their position marks. As with the
// check, an empty list means no difference, and a side that cannot be opened becomes a line of the
// result.
std::vector<std::string> comparePracticeDatabases(const std::string& first, const std::string& second)
{
    using namespace engine;
    StorageStatus status = StorageStatus::Ok;
    std::string error;
    std::unique_ptr<Storage> a = openPracticeStorage(first, OpenMode::Existing, status, error);
    if (!a)
        return {"cannot open " + first + ": " + error};
    std::unique_ptr<Storage> b = openPracticeStorage(second, OpenMode::Existing, status, error);
    if (!b)
        return {"cannot open " + second + ": " + error};
    return compareStorages(*a, *b, first, second);
}

namespace {

std::vector<std::string> compareStorages(engine::Storage& storeA, engine::Storage& storeB,
                                         const std::string& first, const std::string& second, bool marks)
{
    using namespace engine;
    Storage* a = &storeA;
    Storage* b = &storeB;
    std::vector<std::string> differences;
    for (const FileDef& file : activeFiles()) {
        const std::string name = fileLabel(file);
        // A table missing on one side is a difference; one missing on both sides is not, and the
        // next test passes over it.
        if (a->hasFile(file) != b->hasFile(file)) {
            differences.push_back(name + ": a table in one database only");
            continue;
        }
        if (!a->hasFile(file))
            continue;
        FileRows ra;
        FileRows rb;
        if (readFile(*a, file, ra) != StorageStatus::Ok || readFile(*b, file, rb) != StorageStatus::Ok) {
            differences.push_back(name + ": cannot be read");
            continue;
        }
        size_t found = 0;
        auto differ = [&](const std::string& what) {
            if (++found <= kProblemsPerFile)
                differences.push_back(name + " " + what);
        };
        size_t i = 0;
        size_t j = 0;
        // Merges two lists sorted by position. With positions 1, 2, 4 and 1, 3, 4, the pair at 1
        // is compared, 2 is only in the first, 3 is only in the second, and the pair at 4 is
        // compared. One missing record thus costs one line and does not shift the rest.
        while (i < ra.rows.size() || j < rb.rows.size()) {
            // A side that has run out takes the largest value, so the other side's remaining
            // positions compare lower and are reported one by one as present there only.
            const uint32_t pa = i < ra.rows.size() ? ra.rows[i].position : UINT32_MAX;
            const uint32_t pb = j < rb.rows.size() ? rb.rows[j].position : UINT32_MAX;
            if (pa < pb) {
                differ("position " + std::to_string(pa) + ": only in " + first);
                ++i;
            } else if (pb < pa) {
                differ("position " + std::to_string(pb) + ": only in " + second);
                ++j;
            } else {
                // One line per position at most. The keys are compared only when the records are
                // equal, since keys derived from different records would add nothing new.
                if (ra.rows[i].record != rb.rows[j].record)
                    differ("position " + std::to_string(pa) + ": the records differ");
                else if (ra.keys[i] != rb.keys[j])
                    differ("position " + std::to_string(pa) + ": the stored keys differ");
                ++i;
                ++j;
            }
        }
        uint32_t ma = 0;
        uint32_t mb = 0;
        // The trail keeps no position mark everywhere (its rows are never deleted): its rows are compared.
        if (marks && !isAuditTrail(file)) {
            if (a->positionMark(file, ma) != StorageStatus::Ok ||
                b->positionMark(file, mb) != StorageStatus::Ok)
                differ("position mark cannot be read");
            else if (ma != mb)
                differ("position marks differ: " + std::to_string(ma) + " and " + std::to_string(mb));
        }
        if (found > kProblemsPerFile)
            differences.push_back(name + ": " + std::to_string(found - kProblemsPerFile) +
                                  " more differences");
    }
    return differences;
}

} // namespace

} // namespace pdb

namespace pdb {

namespace {

// A loaded record as the engine stores it: completed with zero bytes to the file's fixed length, then cut
// to its own length. Nothing (error set) when it is longer than the file takes.
std::optional<engine::Bytes> storedRecordOf(const FileDef& def, const std::vector<uint8_t>& bytes,
                                            std::string& error)
{
    using namespace engine;
    // The engine reads at least the fixed length; a shorter record is completed with zero bytes.
    Bytes padded = bytes;
    // With a fixed length of 100, a loaded record of 60 bytes gets 40 zero bytes. The length is
    // then taken from the completed record, so later code can read the whole fixed part.
    if (padded.size() < def.recordLength)
        padded.resize(def.recordLength, 0);
    // Taking the smaller value first keeps the narrowing to 32 bits exact, and stops the search
    // for the record's end at the largest size the engine stores.
    const uint32_t limit = uint32_t(std::min<std::size_t>(padded.size(), kMaxRecordLength));
    const uint32_t length = recordLengthWithin(def, padded.data(), limit);
    // Zero stands for "no valid length within the limit", for example a text whose closing zero
    // byte does not come in time. Such a record is refused whole, not shortened.
    if (length == 0) {
        error = "the record is longer than " + fileLabel(def) + " takes (at most " +
                std::to_string(kMaxRecordLength) + " bytes with the text's zero byte; error 24)";
        return std::nullopt;
    }
    // Bytes after the record's own end are dropped, so that the stored length agrees with the
    // contents, as checkStorage later demands.
    padded.resize(length);
    return padded;
}

// Adds one loaded record to its file inside the caller's transaction, with its trail entry where the
// engine (not the server) writes the trail, and appends it to `added`. False with the error set.
bool loadRecord(engine::Storage& storage, std::span<const FileDef> files, const FileDef* trail,
                bool serverTrail, const RecordToAdd& r,
                std::vector<std::pair<const FileDef*, engine::Bytes>>& added, std::string& error)
{
    using namespace engine;
    const auto def =
        std::find_if(files.begin(), files.end(), [&](const FileDef& f) { return f.number == r.file; });
    if (def == files.end()) {
        error = "no data file " + std::to_string(r.file) + " (error 5)";
        return false;
    }
    // Entries of the trail come from the engine or the server's trigger; a loaded one would stand
    // among them without having been made by either.
    if (isAuditTrail(*def)) {
        error = "the audit trail is appended by the engine only (error 27)";
        return false;
    }
    const std::optional<Bytes> record = storedRecordOf(*def, r.bytes, error);
    if (!record)
        return false;
    std::vector<Bytes> keys;
    // The position is passed as 0 because the record has none yet: insert assigns it afterwards,
    // through `position`.
    for (const KeyDef& key : def->keys)
        keys.push_back(KeyLayout::forKey(key).encodeRecord(*record, 0));
    uint32_t position = 0;
    const StorageStatus st = storage.insert(*def, *record, keys, position);
    if (st == StorageStatus::Duplicate) {
        error = "a record of " + fileLabel(*def) + " with the same unique key exists (error 2)";
        return false;
    }
    if (st != StorageStatus::Ok) {
        error = "cannot add to " + fileLabel(*def) + ": " + storage.lastError();
        return false;
    }
    // The entry is written in the same transaction as the record, so both are kept or neither. On
    // a server that writes its own trail the trigger has already made it, and a second one here
    // would record the write twice. The null stands for the missing earlier record, as this is an
    // addition.
    if (trail && !serverTrail && isAuditedFile(*def) &&
        appendWriteEntry(storage, *trail, *def, position, nullptr, &*record, "load") != StorageStatus::Ok) {
        error = "cannot append to the audit trail: " + storage.lastError();
        return false;
    }
    // The pointer refers to the FileDef in the caller's `files`, which must outlive `added`. Being
    // last, this line is reached only for a record whose trail entry, where one is due, was
    // written as well.
    added.emplace_back(&*def, *record);
    return true;
}

} // namespace

bool addRecords(const std::string& dataPath, const std::vector<RecordToAdd>& records,
                std::size_t& failedIndex, std::string& error)
{
    using namespace engine;
    // `failedIndex` equal to the number of records means that no single record is to blame. With
    // five records, a bad third one gives 2, while a failed opening or commit gives 5. The load is
    // one transaction, so no record is kept when any of them fails.
    failedIndex = records.size();
    std::unique_ptr<Storage> storage = openExisting(dataPath, error);
    if (!storage)
        return false;
    const std::span<const FileDef> files = activeFiles();
    const FileDef* trail = auditEnabled() ? auditTrailIn(files) : nullptr;
    // Asked before prepareFiles, which makes missing tables: afterwards the trail would exist in
    // every case, and a trail that is only just beginning could not be recognised.
    const bool hadTrail = trail && storage->hasFile(*trail);
    if (storage->prepareFiles(files) != StorageStatus::Ok) {
        error = "cannot prepare the tables: " + storage->lastError();
        return false;
    }
    // The baseline describes the records that were there before the trail began, so it is written
    // before the load. The new records get entries of their own.
    if (trail && !hadTrail && writeBaseline(*storage, files, error) != StorageStatus::Ok)
        return false;
    WriteTransaction transaction(*storage);
    if (transaction.status() != StorageStatus::Ok) {
        error = "cannot begin writing: " + storage->lastError();
        return false;
    }
    // Where the server writes the trail, its trigger appends each record's entry with these claims.
    const bool serverTrail = trail && storage->serverWritesTrail();
    // The claims belong to the transaction that writes, so they are set after it has begun and
    // before the first insert fires the trigger.
    if (serverTrail && storage->setAuditContext(auditContext("load")) != StorageStatus::Ok) {
        error = "cannot begin writing: " + storage->lastError();
        return false;
    }
    // What was added, for the notices told once it is committed.
    std::vector<std::pair<const FileDef*, Bytes>> added;
    for (std::size_t i = 0; i < records.size(); ++i) {
        failedIndex = i;
        if (!loadRecord(*storage, files, trail, serverTrail, records[i], added, error))
            return false;
    }
    // Set back once the loop is done, so that a failing commit is not blamed on the last record.
    failedIndex = records.size();
    if (transaction.commit() != StorageStatus::Ok) {
        error = "cannot commit: " + storage->lastError();
        return false;
    }
    // Told only after the commit, since a notice of a write that was rolled back could not be
    // withdrawn. The null says that there was no earlier record.
    for (const auto& [def, record] : added)
        storage->tellCommittedWrite(*def, nullptr, &record);
    return true;
}

namespace {

// Joins problem or difference lines into one message: the first few, then a count.
std::string summary(const std::vector<std::string>& lines)
{
    // Eight lines, for example, give the first five joined by "; " and then "; and 3 more", which
    // keeps an error message readable however long the list is.
    std::string text;
    for (size_t i = 0; i < lines.size() && i < 5; ++i)
        text += (i ? "; " : "") + lines[i];
    if (lines.size() > 5)
        text += "; and " + std::to_string(lines.size() - 5) + " more";
    return text;
}

std::string folderOf(const std::string& filePath)
{
    // For example, "a/b.db" gives "a", "b.db" gives "." and "/b.db" gives "/". The root needs its
    // own case because cutting before the slash would leave an empty name.
    const size_t slash = filePath.find_last_of('/');
    return slash == std::string::npos ? std::string(".")
           : slash == 0               ? std::string("/")
                                      : filePath.substr(0, slash);
}

std::size_t countRecords(engine::Storage& storage)
{
    std::size_t n = 0;
    for (const FileDef& file : activeFiles()) {
        if (storage.hasFile(file))
            storage.forEachRecord(file, [&](const engine::StoredRecord&, std::span<const engine::Bytes>) {
                ++n;
                return true;
            });
    }
    return n;
}

// Opens a backup file: an SQLite practice database file anywhere.
std::unique_ptr<engine::Storage> openBackup(const std::string& backupFile, std::string& error)
{
    engine::StorageStatus status = engine::StorageStatus::Ok;
    // Goes straight to the SQLite backend with the path as given. openPracticeStorage would take
    // it for a folder and add the database's fixed file name.
    std::unique_ptr<engine::Storage> storage =
        engine::openSqliteStorage(backupFile, engine::OpenMode::Existing, status, error);
    if (!storage)
        error = "cannot open the backup " + backupFile + ": " + error;
    return storage;
}

} // namespace

bool backupPracticeDatabase(const std::string& source, const std::string& backupFile, std::size_t& records,
                            std::string& error)
{
    AuditDigest ignored;
    return backupPracticeDatabase(source, backupFile, records, error, ignored);
}

// Copies under a snapshot, then opens the copy and puts it through the record check, the
// comparison with the source and the digest. Success is reported after all of these pass. From the
// copying on, a non-empty `error` is the sign of failure that the later steps test.
bool backupPracticeDatabase(const std::string& source, const std::string& backupFile, std::size_t& records,
                            std::string& error, AuditDigest& digest)
{
    using namespace engine;
    records = 0;
    digest = AuditDigest{};
    struct stat info
    {
    };
    // Anything that already has this name is refused before the source is even opened. This also
    // lets the cleanup at the end delete the file, since it can then only be one made here.
    if (::stat(backupFile.c_str(), &info) == 0) {
        error = backupFile + " exists; a backup never overwrites a file";
        return false;
    }
    std::unique_ptr<Storage> from = openExisting(source, error);
    if (!from)
        return false;
    // The tables of every file exist before the snapshot, so that the copy has them all; a server's
    // entries committed so far are linked, so that the backup's digest covers them.
    if (from->prepareFiles(activeFiles()) != StorageStatus::Ok || from->sealTrail() != StorageStatus::Ok ||
        from->beginSnapshot() != StorageStatus::Ok) {
        error = "cannot read " + source + ": " + from->lastError();
        return false;
    }
    // The backup is as private as a database file in its folder: 0600, or 0660 in a folder shared with its
    // group.
    const mode_t mode = fileModeIn(folderOf(backupFile));
    // Records whether this call made the file. It decides at the end whether a failure may delete
    // it.
    bool made = false;
    if (isServerUri(source)) {
        // The server's records, copied under its snapshot into a new database file (made with `mode`).
        StorageStatus status = StorageStatus::Ok;
        std::unique_ptr<Storage> copy = openSqliteStorage(backupFile, OpenMode::CreateNew, status, error);
        // Set as soon as the file exists, not when it is complete, so that a half-filled copy is
        // cleaned up too.
        made = copy != nullptr;
        if (copy && copy->prepareFiles(activeFiles()) != StorageStatus::Ok) {
            error = copy->lastError();
        } else if (copy) {
            // The transaction is declared after `copy` and so ends before it; both are gone when
            // the backup is opened again below for checking.
            WriteTransaction transaction(*copy);
            std::size_t copied = 0;
            if (transaction.status() != StorageStatus::Ok)
                error = copy->lastError();
            else if (copyRecords(*from, *copy, copied, error) && transaction.commit() != StorageStatus::Ok)
                error = copy->lastError();
        }
    } else {
        made = from->backupTo(backupFile, mode) == StorageStatus::Ok; // removes its file on failure
        if (!made)
            error = from->lastError();
    }
    std::vector<std::string> problems;
    if (error.empty()) {
        // Opened anew from the file, so that the check reads what was written and not the state of
        // the handle that wrote it.
        std::unique_ptr<Storage> copy = openBackup(backupFile, error);
        if (copy) {
            problems = checkStorage(*copy);
            if (!problems.empty()) {
                error = "the backup does not check sound: " + summary(problems);
            } else {
                // The source is read under the snapshot the copy was made from, so writes
                // committed since then do not appear as differences. The position marks are left
                // out when the source is a server.
                problems = compareStorages(*from, *copy, source, backupFile, !isServerUri(source));
                if (!problems.empty())
                    error = "the backup differs from what it copied: " + summary(problems);
                else if (digestOfStorage(*copy, digest, error))
                    records = countRecords(*copy);
            }
        }
    }
    // Ended only here, because the comparison above still needs the snapshot. Both success and
    // failure pass this point.
    from->endSnapshot();
    if (!error.empty()) {
        if (made) {
            for (const char* suffix : {"", "-journal", "-wal", "-shm"})
                std::remove((backupFile + suffix).c_str());
        }
        return false;
    }
    return true;
}

bool restorePracticeDatabase(const std::string& backupFile, const std::string& destination, bool replace,
                             std::size_t& records, std::string& error)
{
    AuditDigest ignored;
    return restorePracticeDatabase(backupFile, destination, replace, records, error, ignored);
}

// Everything that can be learned from the backup comes first: it is opened, digested and checked
// before the destination is touched. A damaged backup therefore does not cost an existing practice
// its data, even with `replace`.
bool restorePracticeDatabase(const std::string& backupFile, const std::string& destination, bool replace,
                             std::size_t& records, std::string& error, AuditDigest& backupDigest)
{
    using namespace engine;
    records = 0;
    std::unique_ptr<Storage> backup = openBackup(backupFile, error);
    if (!backup)
        return false;
    if (!digestOfStorage(*backup, backupDigest, error))
        return false;
    // The digest is given its origin here because it is handed to appendRestoreEvent at the end,
    // which records where the restored practice came from.
    backupDigest.source = backupFile;
    if (const std::vector<std::string> problems = checkStorage(*backup); !problems.empty()) {
        error = "the backup " + backupFile + " does not check sound: " + summary(problems);
        return false;
    }
    std::string reason;
    // Three outcomes are told apart: a practice is there and needs `replace`; there is none; or
    // the question could not be answered, with the cause in `reason`.
    if (hasPracticeDatabase(destination, reason)) {
        if (!replace) {
            error =
                destination + " already holds a practice database; it is left as it is (--force replaces it)";
            return false;
        }
        if (!removePracticeDatabase(destination, error))
            return false;
    } else if (!reason.empty() && reason.rfind("no practice database", 0) != 0) {
        // Reached when the lookup failed for a reason other than absence, such as a server out of
        // reach. Absence is recognised by the message beginning with "no practice database", so
        // that wording is relied on here and must change in both places together.
        error = reason;
        return false;
    }
    if (!copyInto(*backup, destination, records, error))
        return false;
    std::unique_ptr<Storage> restored = openExisting(destination, error);
    if (!restored)
        return false;
    // Compares with the position marks included. It has to come before the restore event, which
    // adds an entry to the destination's trail that the backup does not have.
    if (const std::vector<std::string> d = compareStorages(*backup, *restored, backupFile, destination);
        !d.empty()) {
        error = "the restored practice differs from the backup: " + summary(d);
        return false;
    }
    // Closed before the event is appended, as appendRestoreEvent is given the destination's path,
    // not this handle.
    restored.reset();
    // The restored trail says that it was restored, and from which backup: a replay leaves a trace.
    if (auditTrailIn(activeFiles()) && !appendRestoreEvent(destination, backupDigest, error))
        return false;
    return true;
}

} // namespace pdb
