// The SQLite backend of the practice database engine: one database file, one table per data file.
//
// Table f<N> of data file N: position INTEGER PRIMARY KEY AUTOINCREMENT (a record's position, never given
// again in that file), record BLOB, and per key K a column k<K> holding the record's encoded key with an
// index on it (a plain index orders its entries by (k<K>, position); a unique key's index is UNIQUE).
#include "file_modes.h"
#include "pdb/pdb_testing.h"
#include "storage.h"
#include "table_layout.h"
#include "write_queue.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <sys/stat.h>

namespace pdb::engine {

namespace {

// Triggers that refuse every update and delete of the table's rows (the audit trail's).
std::string appendOnlySql(const std::string& table)
{
    std::string sql;
    for (const char* what : {"UPDATE", "DELETE"}) {
        sql += std::string("CREATE TRIGGER IF NOT EXISTS ") + table + "_no_" + what + " BEFORE " + what +
               " ON " + table + " BEGIN SELECT RAISE(ABORT, 'the audit trail is append-only'); END;\n";
    }
    return sql;
}

// "PLRD": marks the file as a practice database; the user version is the layout of its tables.
constexpr int32_t kApplicationId = 0x504C5244;
constexpr int32_t kLayoutVersion = 1;
constexpr int kBusyWaitMs = 30000;
// The wait of this process's writers (a test seam may shorten it), and the test seam run when a write
// transaction has begun.
std::atomic<int> g_busyWaitMs{kBusyWaitMs};
std::mutex g_hookMutex;
std::function<void()> g_writeBegunHook;

void runWriteBegunHook()
{
    std::function<void()> hook;
    {
        std::lock_guard guard(g_hookMutex);
        hook = g_writeBegunHook;
    }
    if (hook)
        hook();
}

struct DatabaseCloser
{
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DatabaseHandle = std::unique_ptr<sqlite3, DatabaseCloser>;

struct StatementFinalizer
{
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Resets a statement when a use of it ends, so that no read stays open between calls.
class StatementUse
{
public:
    explicit StatementUse(sqlite3_stmt* s) : m_s(s) {}
    ~StatementUse()
    {
        sqlite3_reset(m_s);
        sqlite3_clear_bindings(m_s);
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;
    sqlite3_stmt* get() const { return m_s; }

private:
    sqlite3_stmt* m_s;
};

int bindBytes(sqlite3_stmt* s, int index, std::span<const uint8_t> bytes)
{
    // An empty span may have no address, which SQLite would bind as NULL rather than an empty blob.
    if (bytes.empty())
        return sqlite3_bind_zeroblob(s, index, 0);
    return sqlite3_bind_blob(s, index, bytes.data(), int(bytes.size()), SQLITE_STATIC);
}

class SqliteStorage final : public TableStorage
{
public:
    // `lockFilePath`: the lock file of the data folder whose writers' queue this storage's writes join;
    // empty for a database file that is not a data folder's.
    SqliteStorage(DatabaseHandle db, std::string lockFilePath)
        : m_db(std::move(db)), m_lockFilePath(std::move(lockFilePath))
    {}
    ~SqliteStorage() override
    {
        rollback();
        m_files.clear();
        m_common.clear();
    }

    const std::string& lastError() const override { return m_error; }

    StorageStatus configure(OpenMode mode)
    {
        sqlite3_busy_timeout(m_db.get(), g_busyWaitMs.load());
        sqlite3_extended_result_codes(m_db.get(), 1);
        if (mode == OpenMode::CreateNew) {
            const std::string setup = "PRAGMA application_id=" + std::to_string(kApplicationId) +
                                      "; PRAGMA user_version=" + std::to_string(kLayoutVersion) + ";";
            if (StorageStatus s = exec(setup); s != StorageStatus::Ok)
                return s;
        } else {
            int64_t appId = 0;
            int64_t version = 0;
            if (StorageStatus s = pragmaValue("PRAGMA application_id", appId); s != StorageStatus::Ok)
                return s;
            if (appId != kApplicationId) {
                m_error =
                    "the file is not a practice database (application id " + std::to_string(appId) + ")";
                return StorageStatus::NotDatabase;
            }
            if (StorageStatus s = pragmaValue("PRAGMA user_version", version); s != StorageStatus::Ok)
                return s;
            if (version > kLayoutVersion) {
                m_error = "the practice database has layout " + std::to_string(version) + ", newer than " +
                          std::to_string(kLayoutVersion);
                return StorageStatus::NewerLayout;
            }
        }
        // WAL: readers never wait for a writer; FULL: every commit is on the disk before it returns.
        if (StorageStatus s = exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
            s != StorageStatus::Ok)
            return s;
        return StorageStatus::Ok;
    }

    TableDialect dialect() const override
    {
        return {"position INTEGER PRIMARY KEY AUTOINCREMENT", "position INTEGER PRIMARY KEY", "BLOB", false,
                appendOnlySql};
    }
    StorageStatus executeScript(const std::string& sql) override { return exec(sql); }
    void forgetTables() override { m_tables.clear(); }

    bool hasFile(const FileDef& file) override
    {
        if (m_tables.empty()) {
            sqlite3_stmt* s = prepareCommon("SELECT name FROM sqlite_schema WHERE type = 'table'");
            if (!s)
                return false;
            StatementUse use(s);
            while (sqlite3_step(s) == SQLITE_ROW)
                m_tables[reinterpret_cast<const char*>(sqlite3_column_text(s, 0))] = true;
        }
        return m_tables.count(tableName(file)) > 0;
    }

    std::vector<std::string> missingTrailGuards() override
    {
        std::vector<std::string> missing;
        const std::string table = tableName(trailFile());
        if (!hasFile(trailFile()))
            return missing;
        for (const char* what : {"UPDATE", "DELETE"}) {
            const std::string name = table + "_no_" + what;
            if (!hasSchemaObject("trigger", name))
                missing.push_back(name);
        }
        return missing;
    }

    // The triggers are made again as the table's creation makes them; the trail's key indexes of databases
    // made before go (a unique one would let a stray row stop the next entry; any costs each append a page).
    StorageStatus repairTrail(const Bytes& /*context*/, std::vector<std::string>& putBack) override
    {
        putBack = missingTrailGuards();
        const FileDef& trail = trailFile();
        if (!hasFile(trail))
            return StorageStatus::Ok;
        std::string sql;
        for (const KeyDef& key : trail.keys) {
            const std::string index = tableName(trail) + "_" + keyColumn(key);
            if (hasSchemaObject("index", index))
                sql += "DROP INDEX " + index + ";\n";
        }
        if (!putBack.empty())
            sql += dialect().appendOnlySql(tableName(trail));
        if (sql.empty())
            return StorageStatus::Ok;
        WriteTransaction transaction(*this);
        StorageStatus st = transaction.status();
        if (st == StorageStatus::Ok)
            st = exec(sql);
        if (st == StorageStatus::Ok)
            st = transaction.commit();
        if (st != StorageStatus::Ok)
            putBack.clear();
        return st;
    }

    StorageStatus readAt(const FileDef& file, uint32_t position, StoredRecord& out) override
    {
        FileStatements& fs = statementsOf(file);
        sqlite3_stmt* s =
            prepared(fs.readAt, "SELECT position, record FROM " + tableName(file) + " WHERE position = ?1");
        if (!s)
            return m_lastStatus;
        StatementUse use(s);
        sqlite3_bind_int64(s, 1, position);
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_DONE)
            return StorageStatus::NotFound;
        if (rc != SQLITE_ROW)
            return fail(rc);
        readRow(s, out);
        return StorageStatus::Ok;
    }

    StorageStatus scan(const FileDef& file, const ScanRequest& request,
                       std::vector<StoredRecord>& out) override
    {
        FileStatements& fs = statementsOf(file);
        const size_t slot =
            size_t(request.keyIndex) * 4 + (request.forward ? 0 : 2) + (request.inclusive ? 0 : 1);
        if (request.keyIndex < 0 || size_t(request.keyIndex) > file.keys.size())
            return StorageStatus::Failed;
        if (fs.scans.size() <= slot)
            fs.scans.resize((file.keys.size() + 1) * 4);
        if (request.keyIndex > 0 && request.forward)
            return scanKeyForward(file, fs, request, out);
        const char* cmp =
            request.forward ? (request.inclusive ? ">=" : ">") : (request.inclusive ? "<=" : "<");
        const std::string table = tableName(file);
        sqlite3_stmt* s = nullptr;
        if (request.keyIndex == 0) {
            const std::string sql = "SELECT position, record FROM " + table + " WHERE position " + cmp +
                                    " ?1 AND position " + (request.forward ? "<" : ">=") +
                                    " ?2 ORDER BY position" + (request.forward ? "" : " DESC") + " LIMIT ?3";
            s = prepared(fs.scans[slot], sql);
            if (!s)
                return m_lastStatus;
        } else {
            const std::string col = keyColumn(file.keys[size_t(request.keyIndex) - 1]);
            const std::string dir = request.forward ? "" : " DESC";
            const std::string sql = "SELECT position, record FROM " + table + " WHERE (" + col +
                                    ", position) " + cmp + " (?1, ?2) AND " + col +
                                    (request.forward ? " < " : " >= ") + "?4 ORDER BY " + col + dir +
                                    ", position" + dir + " LIMIT ?3";
            s = prepared(fs.scans[slot], sql);
            if (!s)
                return m_lastStatus;
        }
        StatementUse use(s);
        if (request.keyIndex == 0) {
            sqlite3_bind_int64(s, 1, positionFromKey(request.fromKey));
            const int64_t bound = request.bound ? positionFromKey(*request.bound)
                                                : (request.forward ? std::numeric_limits<int64_t>::max() : 0);
            sqlite3_bind_int64(s, 2, bound);
        } else {
            bindBytes(s, 1, request.fromKey);
            sqlite3_bind_int64(s, 2, request.fromPosition);
            if (request.bound) {
                bindBytes(s, 4, *request.bound);
            } else if (request.forward) {
                m_pastEnd.assign(size_t(keyLengthOf(file.keys[size_t(request.keyIndex) - 1])) + 1, 0xFF);
                bindBytes(s, 4, m_pastEnd);
            } else {
                sqlite3_bind_zeroblob(s, 4, 0);
            }
        }
        sqlite3_bind_int(s, 3, request.limit);
        size_t n = 0;
        const StorageStatus st = readRows(s, request.limit, out, n);
        keepRows(out, n);
        return st;
    }

    // A write transaction first waits for its turn in the data folder's writers' queue, then for SQLite's
    // write lock (busy wait, for writers that do not queue), both within the one busy time. The turn is
    // held until the transaction ends.
    StorageStatus begin() override
    {
        m_stagedHead.reset();
        m_versionNow.reset();
        const int wait = g_busyWaitMs.load();
        const auto deadline = WriteQueue::Clock::now() + std::chrono::milliseconds(wait);
        WriteQueue* queue = writeQueueEnabled() ? writeQueue() : nullptr;
        if (queue && !queue->waitForTurn(deadline)) {
            m_error = "other programs kept the practice database busy for " + std::to_string(wait) +
                      " ms (writers' queue)";
            return m_lastStatus = StorageStatus::Busy;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - WriteQueue::Clock::now());
        sqlite3_busy_timeout(m_db.get(), std::max(1, int(left.count())));
        const StorageStatus s = execCommon(m_begin, "BEGIN IMMEDIATE");
        sqlite3_busy_timeout(m_db.get(), wait);
        if (s != StorageStatus::Ok) {
            endTurn();
            return s;
        }
        runWriteBegunHook();
        return s;
    }
    StorageStatus commit() override
    {
        // Read inside the write transaction, the version is the one after this commit too: no other
        // connection commits while this one writes, and its own commits leave the version as it was.
        if (m_stagedHead && !m_versionNow)
            m_versionNow = dataVersion();
        const StorageStatus s = execCommon(m_commit, "COMMIT");
        if (s == StorageStatus::Ok && m_stagedHead) {
            m_head = m_stagedHead;
            m_headVersion = *m_versionNow;
        } else if (s != StorageStatus::Ok) {
            m_head.reset();
        }
        m_stagedHead.reset();
        m_versionNow.reset();
        if (sqlite3_get_autocommit(m_db.get()))
            endTurn();
        return s;
    }
    void rollback() override
    {
        m_stagedHead.reset();
        m_versionNow.reset();
        if (!sqlite3_get_autocommit(m_db.get()))
            execCommon(m_rollback, "ROLLBACK");
        endTurn();
    }

    // SQLite's data version changes when another connection commits; this connection's own commits leave
    // it as it was.
    std::optional<TrailHead> cachedTrailHead() override
    {
        if (!m_head)
            return std::nullopt;
        if (!sqlite3_get_autocommit(m_db.get()))
            m_versionNow = dataVersion();
        if ((m_versionNow ? *m_versionNow : dataVersion()) != m_headVersion)
            return std::nullopt;
        return m_head;
    }
    void noteTrailHead(const TrailHead& head) override { m_stagedHead = head; }

    StorageStatus insert(const FileDef& file, std::span<const uint8_t> record, std::span<const Bytes> keys,
                         uint32_t& position) override
    {
        FileStatements& fs = statementsOf(file);
        std::string sql = "INSERT INTO " + tableName(file) + " (record";
        std::string values = "?1";
        for (size_t i = 0; i < file.keys.size(); ++i) {
            sql += ", " + keyColumn(file.keys[i]);
            values += ", ?" + std::to_string(i + 2);
        }
        sqlite3_stmt* s = prepared(fs.insert, sql + ") VALUES (" + values + ")");
        if (!s)
            return m_lastStatus;
        StatementUse use(s);
        bindBytes(s, 1, record);
        for (size_t i = 0; i < file.keys.size() && i < keys.size(); ++i)
            bindBytes(s, int(i + 2), keys[i]);
        const int rc = sqlite3_step(s);
        if (rc != SQLITE_DONE)
            return fail(rc);
        const int64_t rowid = sqlite3_last_insert_rowid(m_db.get());
        if (rowid > std::numeric_limits<int32_t>::max()) {
            m_error = "no more record positions in " + tableName(file);
            return StorageStatus::Full;
        }
        position = uint32_t(rowid);
        return StorageStatus::Ok;
    }

    StorageStatus update(const FileDef& file, uint32_t position, std::span<const uint8_t> record,
                         std::span<const Bytes> keys) override
    {
        FileStatements& fs = statementsOf(file);
        std::string sql = "UPDATE " + tableName(file) + " SET record = ?1";
        for (size_t i = 0; i < file.keys.size(); ++i)
            sql += ", " + keyColumn(file.keys[i]) + " = ?" + std::to_string(i + 3);
        sqlite3_stmt* s = prepared(fs.update, sql + " WHERE position = ?2");
        if (!s)
            return m_lastStatus;
        StatementUse use(s);
        bindBytes(s, 1, record);
        sqlite3_bind_int64(s, 2, position);
        for (size_t i = 0; i < file.keys.size() && i < keys.size(); ++i)
            bindBytes(s, int(i + 3), keys[i]);
        const int rc = sqlite3_step(s);
        if (rc != SQLITE_DONE)
            return fail(rc);
        return sqlite3_changes(m_db.get()) == 0 ? StorageStatus::NotFound : StorageStatus::Ok;
    }

    StorageStatus remove(const FileDef& file, uint32_t position) override
    {
        FileStatements& fs = statementsOf(file);
        sqlite3_stmt* s = prepared(fs.remove, "DELETE FROM " + tableName(file) + " WHERE position = ?1");
        if (!s)
            return m_lastStatus;
        StatementUse use(s);
        sqlite3_bind_int64(s, 1, position);
        const int rc = sqlite3_step(s);
        if (rc != SQLITE_DONE)
            return fail(rc);
        return sqlite3_changes(m_db.get()) == 0 ? StorageStatus::NotFound : StorageStatus::Ok;
    }

    StorageStatus insertAt(const FileDef& file, uint32_t position, std::span<const uint8_t> record,
                           std::span<const Bytes> keys) override
    {
        FileStatements& fs = statementsOf(file);
        std::string sql = "INSERT INTO " + tableName(file) + " (position, record";
        std::string values = "?1, ?2";
        for (size_t i = 0; i < file.keys.size(); ++i) {
            sql += ", " + keyColumn(file.keys[i]);
            values += ", ?" + std::to_string(i + 3);
        }
        sqlite3_stmt* s = prepared(fs.insertAt, sql + ") VALUES (" + values + ")");
        if (!s)
            return m_lastStatus;
        StatementUse use(s);
        sqlite3_bind_int64(s, 1, position);
        bindBytes(s, 2, record);
        for (size_t i = 0; i < file.keys.size() && i < keys.size(); ++i)
            bindBytes(s, int(i + 3), keys[i]);
        const int rc = sqlite3_step(s);
        return rc == SQLITE_DONE ? StorageStatus::Ok : fail(rc);
    }

    // AUTOINCREMENT keeps a table's highest position ever given in sqlite_sequence.
    StorageStatus positionMark(const FileDef& file, uint32_t& mark) override
    {
        sqlite3_stmt* s = prepareCommon("SELECT seq FROM sqlite_sequence WHERE name = ?1");
        if (!s)
            return m_lastStatus;
        StatementUse use(s);
        const std::string table = tableName(file);
        sqlite3_bind_text(s, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        const int rc = sqlite3_step(s);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            return fail(rc);
        mark = rc == SQLITE_ROW ? uint32_t(sqlite3_column_int64(s, 0)) : 0;
        return StorageStatus::Ok;
    }

    StorageStatus setPositionMark(const FileDef& file, uint32_t mark) override
    {
        // The trail's table gives positions after its last row (its rows are never deleted).
        if (isAuditTrail(file) && !keepsPositionMark(file))
            return StorageStatus::Ok;
        const std::string table = tableName(file);
        const std::string sql = "DELETE FROM sqlite_sequence WHERE name = '" + table +
                                "'; INSERT INTO sqlite_sequence (name, seq) "
                                "VALUES ('" +
                                table + "', max(" + std::to_string(mark) +
                                ", (SELECT coalesce(max(position), 0) FROM " + table + ")));";
        return exec(sql);
    }

    std::vector<std::string> checkStore() override
    {
        std::vector<std::string> problems;
        sqlite3_stmt* s = prepareCommon("PRAGMA integrity_check");
        if (!s) {
            problems.push_back("integrity check cannot run: " + m_error);
            return problems;
        }
        StatementUse use(s);
        for (;;) {
            const int rc = sqlite3_step(s);
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW) {
                fail(rc);
                problems.push_back("integrity check failed: " + m_error);
                break;
            }
            const std::string line = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            if (line != "ok")
                problems.push_back(line);
        }
        return problems;
    }

    StorageStatus beginSnapshot() override
    {
        // A deferred transaction takes its read snapshot at its first read.
        if (StorageStatus s = execCommon(m_beginRead, "BEGIN"); s != StorageStatus::Ok)
            return s;
        int64_t ignored = 0;
        const StorageStatus s = pragmaValue("SELECT count(*) FROM sqlite_schema", ignored);
        if (s != StorageStatus::Ok)
            rollback();
        return s;
    }
    void endSnapshot() override { rollback(); }

    StorageStatus backupTo(const std::string& filePath, unsigned mode) override
    {
        if (!createFileWithMode(filePath, mode_t(mode), m_error))
            return StorageStatus::Failed;
        sqlite3* raw = nullptr;
        int rc = sqlite3_open_v2(filePath.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        DatabaseHandle target(raw);
        if (rc == SQLITE_OK) {
            // One step copies every page under the source's read transaction: one consistent state, while
            // other connections go on reading and writing (WAL).
            sqlite3_backup* backup = sqlite3_backup_init(target.get(), "main", m_db.get(), "main");
            rc = backup ? sqlite3_backup_step(backup, -1) : sqlite3_errcode(target.get());
            const int finished = backup ? sqlite3_backup_finish(backup) : rc;
            if (rc == SQLITE_DONE)
                rc = finished;
        }
        // The copy is one self-contained file: no -wal beside it.
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(target.get(), "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            m_error = "cannot back up to " + filePath + ": " +
                      (target ? sqlite3_errmsg(target.get()) : sqlite3_errstr(rc));
            target.reset();
            std::remove(filePath.c_str());
            return StorageStatus::Failed;
        }
        return StorageStatus::Ok;
    }

    StorageStatus forEachRecord(const FileDef& file, const RecordVisitor& visit) override
    {
        std::string sql = "SELECT position, record";
        for (const KeyDef& key : file.keys)
            sql += ", " + keyColumn(key);
        sql += " FROM " + tableName(file) + " ORDER BY position";
        sqlite3_stmt* raw = nullptr;
        const int prc = sqlite3_prepare_v2(m_db.get(), sql.c_str(), -1, &raw, nullptr);
        StatementHandle s(raw);
        if (prc != SQLITE_OK)
            return fail(prc);
        StoredRecord row;
        std::vector<Bytes> keys(file.keys.size());
        for (;;) {
            const int rc = sqlite3_step(s.get());
            if (rc == SQLITE_DONE)
                return StorageStatus::Ok;
            if (rc != SQLITE_ROW)
                return fail(rc);
            readRow(s.get(), row);
            for (size_t i = 0; i < keys.size(); ++i) {
                const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(s.get(), int(i + 2)));
                keys[i].assign(p, p + sqlite3_column_bytes(s.get(), int(i + 2)));
            }
            if (!visit(row, keys))
                return StorageStatus::Ok;
        }
    }

private:
    struct FileStatements
    {
        StatementHandle readAt, insert, insertAt, update, remove;
        std::vector<StatementHandle> scans; // per key index: forward >=, forward >, backward <=, backward <
        // Forward scans in a key's order, per key index: the cursor key's own records (position >=, >),
        // and the keys after it (key >=, >).
        std::vector<StatementHandle> sameKey, laterKeys;
    };

    FileStatements& statementsOf(const FileDef& file) { return m_files[file.number]; }

    // PRAGMA data_version; -1 when it cannot be read (no head is then taken from memory).
    int64_t dataVersion()
    {
        int64_t v = -1;
        sqlite3_stmt* s = prepareCommon("PRAGMA data_version");
        if (!s)
            return v;
        StatementUse use(s);
        if (sqlite3_step(s) == SQLITE_ROW)
            v = sqlite3_column_int64(s, 0);
        return v;
    }

    // The trail's definition (its table is the same whatever table of files is in use).
    static const FileDef& trailFile()
    {
        static const FileDef* trail = findFile(kAuditFileNumber);
        return *trail;
    }

    // Whether the file's table was made with AUTOINCREMENT (the trail of a database made before is).
    bool keepsPositionMark(const FileDef& file)
    {
        sqlite3_stmt* s = prepareCommon("SELECT sql FROM sqlite_schema WHERE type = 'table' AND name = ?1");
        if (!s)
            return false;
        StatementUse use(s);
        const std::string table = tableName(file);
        sqlite3_bind_text(s, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(s) != SQLITE_ROW || sqlite3_column_type(s, 0) != SQLITE_TEXT)
            return false;
        return std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))).find("AUTOINCREMENT") !=
               std::string::npos;
    }

    bool hasSchemaObject(const char* type, const std::string& name)
    {
        sqlite3_stmt* s = prepareCommon("SELECT 1 FROM sqlite_schema WHERE type = ?1 AND name = ?2");
        if (!s)
            return false;
        StatementUse use(s);
        sqlite3_bind_text(s, 1, type, -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        return sqlite3_step(s) == SQLITE_ROW;
    }

    // The data folder's writers' queue, opened at the first write. A lock file that cannot be opened (a
    // folder this account may only read) leaves the writes to SQLite's busy wait, which still keeps them
    // apart, and is not tried again.
    WriteQueue* writeQueue()
    {
        if (!m_queue && !m_lockFilePath.empty()) {
            std::string ignored;
            m_queue = WriteQueue::open(m_lockFilePath, ignored);
            if (!m_queue)
                m_lockFilePath.clear();
        }
        return m_queue.get();
    }
    void endTurn()
    {
        if (m_queue)
            m_queue->endTurn();
    }

    // Forward in a key's order from (fromKey, fromPosition): first the rest of fromKey's own records by
    // position, then a plain range over the keys after it. SQLite walks a plain key range at far less
    // cost per row than a range of (key, position) pairs. Both statements read one snapshot.
    StorageStatus scanKeyForward(const FileDef& file, FileStatements& fs, const ScanRequest& request,
                                 std::vector<StoredRecord>& out)
    {
        const KeyDef& key = file.keys[size_t(request.keyIndex) - 1];
        const std::string col = keyColumn(key);
        const std::string table = tableName(file);
        const size_t pair = size_t(request.keyIndex) * 2;
        if (fs.sameKey.size() <= pair + 1) {
            fs.sameKey.resize((file.keys.size() + 1) * 2);
            fs.laterKeys.resize((file.keys.size() + 1) * 2);
        }
        // From the very start of a key (no record has position 0) the first statement finds nothing
        // the second would not. Nor does it on a unique key going on strictly after a cursor: the one
        // record with the cursor's key is the cursor's own, or one that took that key from it, which
        // was not in the set throughout the walk.
        const bool wholeFirstKey = request.inclusive && request.fromPosition == 0;
        const bool laterKeysOnly = wholeFirstKey || (key.unique && !request.inclusive);
        std::span<const uint8_t> bound;
        if (request.bound) {
            bound = *request.bound;
        } else {
            m_pastEnd.assign(size_t(keyLengthOf(key)) + 1, 0xFF);
            bound = m_pastEnd;
        }
        const bool ownSnapshot = !laterKeysOnly && sqlite3_get_autocommit(m_db.get());
        if (ownSnapshot) {
            if (const StorageStatus st = execCommon(m_beginRead, "BEGIN"); st != StorageStatus::Ok)
                return st;
        }
        size_t n = 0;
        StorageStatus st = StorageStatus::Ok;
        if (!laterKeysOnly) {
            sqlite3_stmt* s = prepared(fs.sameKey[pair + (request.inclusive ? 0 : 1)],
                                       "SELECT position, record FROM " + table + " WHERE " + col +
                                           " = ?1 AND position " + (request.inclusive ? ">=" : ">") +
                                           " ?2 AND " + col + " < ?4 ORDER BY position LIMIT ?3");
            if (!s) {
                st = m_lastStatus;
            } else {
                StatementUse use(s);
                bindBytes(s, 1, request.fromKey);
                sqlite3_bind_int64(s, 2, request.fromPosition);
                sqlite3_bind_int(s, 3, request.limit);
                bindBytes(s, 4, bound);
                st = readRows(s, request.limit, out, n);
            }
        }
        if (st == StorageStatus::Ok && n < size_t(request.limit)) {
            sqlite3_stmt* s = prepared(fs.laterKeys[pair + (wholeFirstKey ? 0 : 1)],
                                       "SELECT position, record FROM " + table + " WHERE " + col +
                                           (wholeFirstKey ? " >= " : " > ") + "?1 AND " + col +
                                           " < ?2 ORDER BY " + col + ", position LIMIT ?3");
            if (!s) {
                st = m_lastStatus;
            } else {
                StatementUse use(s);
                bindBytes(s, 1, request.fromKey);
                bindBytes(s, 2, bound);
                sqlite3_bind_int(s, 3, request.limit - int(n));
                st = readRows(s, request.limit, out, n);
            }
        }
        if (ownSnapshot) {
            // The transaction only read: ending it cannot lose anything.
            if (st == StorageStatus::Ok)
                st = execCommon(m_commit, "COMMIT");
            if (st != StorageStatus::Ok)
                rollback();
        }
        keepRows(out, n);
        return st;
    }

    // Steps `s` to its end, filling `out` from index `n` on and reusing the buffers already there.
    StorageStatus readRows(sqlite3_stmt* s, int limit, std::vector<StoredRecord>& out, size_t& n)
    {
        for (;;) {
            const int rc = sqlite3_step(s);
            if (rc == SQLITE_DONE)
                return StorageStatus::Ok;
            if (rc != SQLITE_ROW)
                return fail(rc);
            if (n >= size_t(limit))
                return StorageStatus::Ok;
            if (n == out.size()) {
                if (m_spareRows.empty()) {
                    out.emplace_back();
                } else {
                    out.push_back(std::move(m_spareRows.back()));
                    m_spareRows.pop_back();
                }
            }
            readRow(s, out[n++]);
        }
    }

    // Cuts `out` to the `n` records read, keeping the buffers of the rest for the next scan.
    void keepRows(std::vector<StoredRecord>& out, size_t n)
    {
        while (out.size() > n) {
            if (m_spareRows.size() < kSpareRowsMax && out.back().record.capacity() <= kSpareRowBytes)
                m_spareRows.push_back(std::move(out.back()));
            out.pop_back();
        }
    }

    static void readRow(sqlite3_stmt* s, StoredRecord& out)
    {
        out.position = uint32_t(sqlite3_column_int64(s, 0));
        const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(s, 1));
        out.record.assign(p, p + sqlite3_column_bytes(s, 1));
    }

    StorageStatus fail(int rc)
    {
        m_error = sqlite3_errmsg(m_db.get());
        switch (rc & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            m_lastStatus = StorageStatus::Busy;
            break;
        case SQLITE_CORRUPT:
            m_lastStatus = StorageStatus::Corrupt;
            break;
        case SQLITE_NOTADB:
            m_lastStatus = StorageStatus::NotDatabase;
            break;
        case SQLITE_FULL:
            m_lastStatus = StorageStatus::Full;
            break;
        case SQLITE_CONSTRAINT:
            m_lastStatus = (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY)
                               ? StorageStatus::Duplicate
                               : StorageStatus::Failed;
            break;
        default:
            m_lastStatus = StorageStatus::Failed;
        }
        return m_lastStatus;
    }

    sqlite3_stmt* prepared(StatementHandle& slot, const std::string& sql)
    {
        if (!slot) {
            sqlite3_stmt* raw = nullptr;
            const int rc =
                sqlite3_prepare_v3(m_db.get(), sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
            if (rc != SQLITE_OK) {
                sqlite3_finalize(raw);
                fail(rc);
                return nullptr;
            }
            slot.reset(raw);
        }
        return slot.get();
    }

    sqlite3_stmt* prepareCommon(const std::string& sql) { return prepared(m_common[sql], sql); }

    StorageStatus execCommon(StatementHandle& slot, const char* sql)
    {
        sqlite3_stmt* s = prepared(slot, sql);
        if (!s)
            return m_lastStatus;
        StatementUse use(s);
        const int rc = sqlite3_step(s);
        return rc == SQLITE_DONE || rc == SQLITE_ROW ? StorageStatus::Ok : fail(rc);
    }

    StorageStatus exec(const std::string& sql)
    {
        char* message = nullptr;
        const int rc = sqlite3_exec(m_db.get(), sql.c_str(), nullptr, nullptr, &message);
        if (rc == SQLITE_OK)
            return StorageStatus::Ok;
        fail(rc);
        if (message)
            m_error = message;
        sqlite3_free(message);
        return m_lastStatus;
    }

    StorageStatus pragmaValue(const char* sql, int64_t& value)
    {
        sqlite3_stmt* raw = nullptr;
        int rc = sqlite3_prepare_v2(m_db.get(), sql, -1, &raw, nullptr);
        StatementHandle s(raw);
        if (rc != SQLITE_OK)
            return fail(rc);
        rc = sqlite3_step(s.get());
        if (rc != SQLITE_ROW)
            return fail(rc);
        value = sqlite3_column_int64(s.get(), 0);
        return StorageStatus::Ok;
    }

    DatabaseHandle m_db;
    std::string m_lockFilePath;
    std::unique_ptr<WriteQueue> m_queue;
    std::string m_error;
    StorageStatus m_lastStatus = StorageStatus::Failed;
    std::map<int16_t, FileStatements> m_files;
    std::map<std::string, StatementHandle> m_common;
    std::map<std::string, bool> m_tables;
    StatementHandle m_begin, m_beginRead, m_commit, m_rollback;
    Bytes m_pastEnd;
    // Record buffers a scan did not fill (a walk's last, shorter batch), for the next scan: a walk reads
    // ahead into hundreds of them, and freeing and allocating them walk after walk made the heap shrink
    // and grow again (a page fault for every page of it).
    // At most so many, and none larger than a long fixed record, so that what is kept stays small.
    static constexpr size_t kSpareRowsMax = 1024;
    static constexpr size_t kSpareRowBytes = 2048;
    std::vector<StoredRecord> m_spareRows;
    // The trail's head as this connection's last commit left it, with the data version it had then; and
    // the head of the write transaction under way.
    std::optional<TrailHead> m_head;
    int64_t m_headVersion = -2;
    std::optional<TrailHead> m_stagedHead;
    std::optional<int64_t> m_versionNow; // the data version, read in the write transaction under way
};

} // namespace

std::unique_ptr<Storage> openSqliteStorage(const std::string& filePath, OpenMode mode, StorageStatus& status,
                                           std::string& error)
{
    struct stat info
    {
    };
    const bool exists = ::stat(filePath.c_str(), &info) == 0;
    if (mode == OpenMode::CreateNew && exists) {
        status = StorageStatus::Failed;
        error = "a file already exists at " + filePath;
        return nullptr;
    }
    if (mode == OpenMode::Existing && !exists) {
        status = StorageStatus::NotFound;
        error = "no database at " + filePath;
        return nullptr;
    }
    if (mode == OpenMode::CreateNew) {
        // Made here with its exact mode, not by SQLite (0644 whatever the umask); SQLite gives the -wal and
        // -shm files the database file's mode.
        const std::string folder = filePath.substr(0, filePath.find_last_of('/'));
        if (!createFileWithMode(filePath, fileModeIn(folder), error)) {
            status = StorageStatus::Failed;
            return nullptr;
        }
    }
    // A connection is only ever used by one thread at a time: the engine's calls run under its own lock,
    // and a tool's storage stays on the thread that opened it. SQLite's mutex per connection would be
    // taken and given back again around every step and every column read of a scan's rows.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(filePath.c_str(), &raw, flags, nullptr);
    DatabaseHandle db(raw);
    if (rc != SQLITE_OK) {
        error = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
        status = (rc & 0xFF) == SQLITE_NOTADB ? StorageStatus::NotDatabase : StorageStatus::Failed;
        return nullptr;
    }
    // The writers of a data folder's practice.db queue on the folder's lock file.
    const size_t slash = filePath.find_last_of('/');
    const std::string name = slash == std::string::npos ? filePath : filePath.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? std::string(".") : filePath.substr(0, slash);
    auto storage = std::make_unique<SqliteStorage>(
        std::move(db), name == kDatabaseFileName ? folder + "/" + kLockFileName : std::string());
    status = storage->configure(mode);
    if (status != StorageStatus::Ok) {
        // A file SQLite cannot read as a database is, for us, not a practice database.
        if (status == StorageStatus::Corrupt)
            status = StorageStatus::NotDatabase;
        error = storage->lastError();
        return nullptr;
    }
    return storage;
}

} // namespace pdb::engine

namespace pdb {

void setWriteBegunHookForTesting(std::function<void()> hook)
{
    std::lock_guard guard(engine::g_hookMutex);
    engine::g_writeBegunHook = std::move(hook);
}

void setBusyWaitForTesting(int milliseconds)
{
    engine::g_busyWaitMs.store(milliseconds > 0 ? milliseconds : engine::kBusyWaitMs);
}

bool writersQueued(const std::string& folder, uint32_t& count)
{
    uint32_t next = 0;
    uint32_t turn = 0;
    if (!engine::WriteQueue::readCounters(folder + "/" + engine::kLockFileName, next, turn))
        return false;
    count = next - turn;
    return true;
}

} // namespace pdb
