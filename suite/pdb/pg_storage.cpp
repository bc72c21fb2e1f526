// The PostgreSQL backend of the practice database engine: one database on a server, one table per data
// file, every call a statement with binary parameters and results (prepared by name from its second run on).
//
// Table f<N> of data file N: position integer (an identity: a record's position, never given again in that
// file), record bytea, and per key K a column k<K> holding the record's encoded key. A unique key has a
// UNIQUE index on k<K>; any other key an index on (k<K>, position), which is the key's order with equal
// keys in position order. Table pdb_meta holds the practice mark and the layout version.
//
// Table pdb_writes holds, per storage connection (a random client id), the id of its last write
// transaction, written inside that transaction. When the connection is lost while a COMMIT is under way,
// the storage connects again, ends the old connection's server process and waits until it is gone, and
// reads the row back: it holds this write's id exactly when the write committed. A connection lost
// between calls, or during a read, is made again (to whichever server of the URI accepts writes, so a
// promoted standby after a failover), and the read runs again.
//
// Where the server writes the audit trail (pg_trail.h: the table pdb_audit_server is there), an audited
// write is one statement that hands the server the program's claims (the setting pdb.audit, for that
// transaction only), asks for a seal of the entries waiting, and writes the record; the table's trigger
// appends the entry as the statement ends, in the same transaction. The engine never takes a lock on the
// trail: concurrent writers commit side by side, and the seals link their entries afterwards.
//
// Once a write of an exam has committed, the engine has the storage tell it on the exam-changed channel,
// in a statement of its own (pg_change_notices.h).
#include "pdb/audit.h"
#include "pg_change_notices.h"
#include "pg_connection.h"
#include "pg_statements.h"
#include "pg_trail.h"
#include "storage.h"
#include "table_layout.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pdb::engine {

namespace {

// A row trigger that refuses every update and delete of the table's rows (the audit trail's), and a
// statement trigger that refuses TRUNCATE.
std::string appendOnlySql(const std::string& table)
{
    return "CREATE OR REPLACE FUNCTION pdb_append_only() RETURNS trigger LANGUAGE plpgsql AS "
           "$$ BEGIN RAISE EXCEPTION 'the audit trail is append-only'; END $$;\n"
           "CREATE OR REPLACE TRIGGER " +
           table + "_append_only BEFORE UPDATE OR DELETE ON " + table +
           " FOR EACH ROW EXECUTE FUNCTION pdb_append_only();\n"
           "CREATE OR REPLACE TRIGGER " +
           table + "_no_truncate BEFORE TRUNCATE ON " + table +
           " FOR EACH STATEMENT EXECUTE FUNCTION pdb_append_only();\n";
}

// "PLRD", as the SQLite backend's application id, and the layout of the tables.
constexpr int32_t kApplicationId = 0x504C5244;
constexpr int32_t kLayoutVersion = 1;

std::atomic<CommitFault>& commitFault()
{
    static std::atomic<CommitFault> fault{CommitFault::None};
    return fault;
}

// The table of write ids (see the top of this file).
constexpr const char* kCreateWrites =
    "CREATE TABLE IF NOT EXISTS pdb_writes (client text PRIMARY KEY, write_id bigint NOT NULL, "
    "at timestamptz NOT NULL DEFAULT now())";

// The write id's row of a connection that has one already.
constexpr const char* kNoteWriteConflict =
    "ON CONFLICT (client) DO UPDATE SET write_id = EXCLUDED.write_id, at = now()";

// The tables of the practice's schema, as the open reads them and hasFile() reads them again once forgotten.
constexpr const char* kListTables = "SELECT tablename FROM pg_tables WHERE schemaname = current_schema()";

// How often a storage asks whether the server has finished with a lost connection (for at most the settle
// wait of pg_connection.h).
constexpr auto kSettlePause = std::chrono::milliseconds(50);

using Clock = std::chrono::steady_clock;

std::string inSeconds(std::chrono::milliseconds wait)
{
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait).count()) + " s";
}

// 128 random bits in hex: a storage connection's name in pdb_writes.
std::string randomClientId()
{
    std::random_device device;
    std::string id;
    for (int i = 0; i < 4; ++i) {
        char part[9];
        std::snprintf(part, sizeof part, "%08x", unsigned(device()));
        id += part;
    }
    return id;
}

class ServerStorage final : public TableStorage
{
public:
    ServerStorage(Connection connection, std::string uri)
        : m_connection(std::move(connection)), m_uri(std::move(uri)), m_client(randomClientId()),
          m_place(placeOf(m_connection.get()))
    {}
    ~ServerStorage() override
    {
        for (const int socket : m_lostSockets) {
            if (socket >= 0)
                ::close(socket);
        }
    }
    ServerStorage(const ServerStorage&) = delete;
    ServerStorage& operator=(const ServerStorage&) = delete;

    const std::string& lastError() const override { return m_error; }

    StorageStatus checkConnection(std::string& place) override
    {
        if (!ensureConnection())
            return StorageStatus::Unreachable;
        place = m_place;
        return StorageStatus::Ok;
    }

    StorageStatus configure(OpenMode mode)
    {
        if (mode != OpenMode::CreateNew && openInOneTrip())
            return StorageStatus::Ok;
        // No notices on standard error (such as "already exists, skipping").
        if (StorageStatus s = exec("SET lock_timeout = '30s'; SET client_min_messages = warning");
            s != StorageStatus::Ok)
            return s;
        if (mode == OpenMode::CreateNew) {
            if (StorageStatus s = begin(); s != StorageStatus::Ok)
                return s;
            const std::string sql = "CREATE TABLE pdb_meta (application_id integer NOT NULL, layout integer "
                                    "NOT NULL); INSERT INTO pdb_meta VALUES (" +
                                    std::to_string(kApplicationId) + ", " + std::to_string(kLayoutVersion) +
                                    "); " + kCreateWrites;
            StorageStatus s = exec(sql);
            if (s == StorageStatus::Ok)
                s = commit();
            if (s != StorageStatus::Ok) {
                rollback();
                if (m_sqlState == "42P07") {
                    m_error = "the database already holds a practice database";
                    return StorageStatus::Failed;
                }
            }
            return s == StorageStatus::Ok ? noteConnection() : s;
        }
        Result r(PQexec(m_connection.get(), "SELECT to_regclass('pdb_meta') IS NOT NULL"));
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK)
            return fail(r.get());
        if (std::strcmp(PQgetvalue(r.get(), 0, 0), "t") != 0) {
            m_error = std::string("no practice database in the server database ") + PQdb(m_connection.get());
            return StorageStatus::NotFound;
        }
        r.reset(PQexec(m_connection.get(), "SELECT application_id, layout FROM pdb_meta"));
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
            fail(r.get());
            m_error = "pdb_meta is not a practice mark: " + m_error;
            return StorageStatus::NotDatabase;
        }
        if (PQntuples(r.get()) != 1 || PQnfields(r.get()) != 2 ||
            std::atol(PQgetvalue(r.get(), 0, 0)) != kApplicationId) {
            m_error = "the server database is not a practice database (no practice mark in pdb_meta)";
            return StorageStatus::NotDatabase;
        }
        const long layout = std::atol(PQgetvalue(r.get(), 0, 1));
        if (layout > kLayoutVersion) {
            m_error = "the practice database has layout " + std::to_string(layout) + ", newer than " +
                      std::to_string(kLayoutVersion);
            return StorageStatus::NewerLayout;
        }
        // A practice made before write ids gets their table; rows of connections long gone are dropped.
        if (StorageStatus s = exec(kCreateWrites);
            s != StorageStatus::Ok && m_sqlState != "23505" && m_sqlState != "42P07")
            return s;
        if (StorageStatus s = exec("DELETE FROM pdb_writes WHERE at < now() - interval '7 days'");
            s != StorageStatus::Ok)
            return s;
        Result trigger(PQexec(m_connection.get(), oldNoticeTriggerSql().c_str()));
        if (PQresultStatus(trigger.get()) == PGRES_TUPLES_OK && PQntuples(trigger.get()) == 1)
            settleOldNoticeTrigger(trigger.get());
        return noteConnection();
    }

    // The checks and settings of an existing practice database's open, sent together: true when every one
    // of them succeeded and found a practice database of a layout this engine reads, with the write ids'
    // table there. Anything else (an error, a database that is not a practice's, an older practice)
    // changed nothing, and the open takes its steps one by one, which say what is wrong.
    bool openInOneTrip()
    {
        PGconn* c = m_connection.get();
        // One implicit transaction: an error in any statement undoes the settings and the clean-up too.
        // Old write ids are dropped only where the practice mark was found.
        const std::string marked =
            "(SELECT count(*) = 1 AND bool_and(application_id = " + std::to_string(kApplicationId) +
            " AND layout <= " + std::to_string(kLayoutVersion) + ") FROM pdb_meta)";
        std::string sql = "SET lock_timeout = '30s'; SET client_min_messages = warning; ";
        sql += "SELECT backend_start::text FROM pg_stat_activity WHERE pid = pg_backend_pid(); ";
        sql += "SELECT " + marked + "; ";
        sql += "DELETE FROM pdb_writes WHERE at < now() - interval '7 days' AND " + marked + "; ";
        sql += kListTables;
        sql += "; " + pgtrail::missingGuardsSql(activeFiles());
        sql += "; " + oldNoticeTriggerSql();
        if (!PQsendQuery(c, sql.c_str()))
            return false;
        std::vector<Result> results;
        while (Result r{PQgetResult(c)})
            results.push_back(std::move(r));
        constexpr ExecStatusType kExpected[] = {PGRES_COMMAND_OK, PGRES_COMMAND_OK, PGRES_TUPLES_OK,
                                                PGRES_TUPLES_OK,  PGRES_COMMAND_OK, PGRES_TUPLES_OK,
                                                PGRES_TUPLES_OK,  PGRES_TUPLES_OK};
        if (results.size() != std::size(kExpected))
            return false;
        for (size_t i = 0; i < results.size(); ++i) {
            if (PQresultStatus(results[i].get()) != kExpected[i])
                return false;
        }
        const PGresult* start = results[2].get();
        const PGresult* mark = results[3].get();
        const PGresult* trigger = results[7].get();
        if (PQntuples(start) != 1 || PQntuples(mark) != 1 || std::strcmp(PQgetvalue(mark, 0, 0), "t") != 0 ||
            PQntuples(trigger) != 1)
            return false;
        m_backendPid = PQbackendPID(c);
        m_backendStart = PQgetvalue(start, 0, 0);
        m_writesReady = true;
        const PGresult* tables = results[5].get();
        for (int i = 0; i < PQntuples(tables); ++i)
            m_tables.insert(PQgetvalue(tables, i, 0));
        const PGresult* guards = results[6].get();
        m_missingGuards.clear();
        for (int i = 0; i < PQntuples(guards); ++i)
            m_missingGuards.push_back(PQgetvalue(guards, i, 0));
        m_guardsKnown = true;
        settleOldNoticeTrigger(trigger);
        return true;
    }

    // An older practice's exams table may still carry the trigger that told exam changes inside every
    // writing transaction: its owner removes it; for any other role it stays, and then tells the changes
    // in place of this storage (a listener is told each change once either way). `found` is the row of
    // oldNoticeTriggerSql().
    void settleOldNoticeTrigger(const PGresult* found)
    {
        const bool present = std::strcmp(PQgetvalue(found, 0, 0), "t") == 0;
        const bool mayDrop = std::strcmp(PQgetvalue(found, 0, 1), "t") == 0;
        m_oldTriggerTells = present;
        if (!present || !mayDrop)
            return;
        const Result dropped(PQexec(m_connection.get(), dropOldNoticeTriggerSql().c_str()));
        m_oldTriggerTells = PQresultStatus(dropped.get()) != PGRES_COMMAND_OK;
    }

    TableDialect dialect() const override
    {
        return {"position integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY",
                "position integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY", "bytea", true,
                appendOnlySql};
    }

    // A transaction-level advisory lock on a key that no file or record lock uses: those keys have bits
    // 32-39 clear (record_locks.h).
    StorageStatus lockAuditChain() override
    {
        Binds b;
        b.int8(int64_t((uint64_t(uint16_t(kAuditFileNumber)) << 40) | (uint64_t(1) << 32)));
        Result r = run("audit_chain", "SELECT pg_advisory_xact_lock($1)", {kInt8Oid}, b);
        return PQresultStatus(r.get()) == PGRES_TUPLES_OK ? StorageStatus::Ok : fail(r.get());
    }
    StorageStatus executeScript(const std::string& sql) override { return exec(sql); }
    void forgetTables() override
    {
        m_tables.clear();
        m_guardsKnown = false;
    }

    // ---- The trail the server writes (pg_trail.h) ----

    bool serverWritesTrail() override { return hasTable("pdb_audit_server"); }

    std::vector<std::string> missingTrailGuards() override
    {
        if (!m_guardsKnown) {
            Result r(PQexec(m_connection.get(), pgtrail::missingGuardsSql(activeFiles()).c_str()));
            if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
                fail(r.get());
                return {"(the triggers cannot be listed: " + m_error + ")"};
            }
            m_missingGuards.clear();
            for (int i = 0; i < PQntuples(r.get()); ++i)
                m_missingGuards.push_back(PQgetvalue(r.get(), i, 0));
            m_guardsKnown = true;
        }
        return m_missingGuards;
    }

    // Only the owner of the tables (or a superuser) may make triggers and functions; any other role
    // leaves everything as it is.
    StorageStatus repairTrail(const Bytes& context, std::vector<std::string>& putBack) override
    {
        putBack.clear();
        const FileDef* trail = findFile(kAuditFileNumber);
        if (!trail || !hasFile(*trail))
            return StorageStatus::Ok;
        const bool installed = serverWritesTrail();
        const std::vector<std::string> missing = missingTrailGuards();
        if (installed && missing.empty())
            return StorageStatus::Ok;
        Result r(
            PQexec(m_connection.get(),
                   "SELECT pg_has_role(current_user, c.relowner, 'USAGE'), quote_ident(current_schema()), "
                   "quote_literal(current_schema()), quote_literal(pg_get_serial_sequence("
                   "quote_ident(current_schema()) || '.f900', 'position')) FROM pg_class c WHERE c.oid = "
                   "to_regclass(quote_ident(current_schema()) || '.f900')"));
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK)
            return fail(r.get());
        if (PQntuples(r.get()) != 1 || std::strcmp(PQgetvalue(r.get(), 0, 0), "t") != 0)
            return StorageStatus::Ok;
        const std::string schema = PQgetvalue(r.get(), 0, 1);
        const std::string schemaLiteral = PQgetvalue(r.get(), 0, 2);
        const std::string sequence = PQgetvalue(r.get(), 0, 3);
        AuditHash head{};
        if (StorageStatus st = chainHead(*trail, head); st != StorageStatus::Ok)
            return st;
        WriteTransaction transaction(*this);
        StorageStatus st = transaction.status();
        if (st == StorageStatus::Ok)
            st = exec(appendOnlySql(tableName(*trail)) +
                      pgtrail::installSql(schema, schemaLiteral, sequence, activeFiles(), hexOf(head)));
        if (st == StorageStatus::Ok)
            st = serverBaseline(context);
        if (st == StorageStatus::Ok)
            st = transaction.commit();
        if (st != StorageStatus::Ok)
            return st;
        // What was missing of a trail the server wrote already was put back; setting it up is no repair.
        putBack = installed ? missing : std::vector<std::string>();
        if (!installed) {
            for (const std::string& name : missing) {
                if (name.rfind("f900_", 0) == 0)
                    putBack.push_back(name);
            }
        }
        forgetTables();
        return StorageStatus::Ok;
    }

    StorageStatus serverBaseline(const Bytes& context) override
    {
        Binds b;
        const Bytes claims(context.begin(), context.begin() + std::min<size_t>(context.size(), 160));
        b.bytes(claims);
        Result r = run("audit_baseline", "SELECT pdb_audit_baseline($1)", {kByteaOid}, b);
        return PQresultStatus(r.get()) == PGRES_TUPLES_OK ? StorageStatus::Ok : fail(r.get());
    }

    StorageStatus sealTrail() override
    {
        if (!serverWritesTrail())
            return StorageStatus::Ok;
        return exec("SELECT pdb_audit_seal(true)");
    }

    StorageStatus auditKeys(std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& keys,
                            bool& readable) override
    {
        keys.clear();
        readable = false;
        if (!serverWritesTrail())
            return StorageStatus::Ok;
        Binds none;
        Result r = run("audit_keys", "SELECT id, ipad FROM pdb_audit_key ORDER BY id", {}, none);
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
            const char* state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
            if (state && std::strcmp(state, "42501") == 0)
                return StorageStatus::Ok; // insufficient_privilege: not the owner
            return fail(r.get());
        }
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            Bytes pad;
            readBytes(r.get(), i, 1, pad);
            // The key, zero-padded to the block: the inner pad without its 0x36.
            for (uint8_t& b : pad)
                b = uint8_t(b ^ 0x36);
            keys.emplace_back(uint32_t(readInt4(PQgetvalue(r.get(), i, 0))), std::move(pad));
        }
        readable = true;
        return StorageStatus::Ok;
    }

    StorageStatus writeAudited(const FileDef& file, uint32_t position, const Bytes* record,
                               std::span<const Bytes> keys, std::optional<uint64_t> recordKey,
                               const Bytes& context) override
    {
        return writeInOneStatement(file, position, record, keys, recordKey, &context);
    }

    // One statement, committed on its own: the claims and the seal first (the table's trigger reads the
    // claims when the statement ends), the record added, its write id noted.
    StorageStatus insertAudited(const FileDef& file, std::span<const uint8_t> record,
                                std::span<const Bytes> keys, const Bytes& context,
                                uint32_t& position) override
    {
        const std::string table = tableName(file);
        std::string columns = "record";
        std::string values = "$4";
        std::vector<Oid> types = {kTextOid, kTextOid, kInt8Oid, kByteaOid};
        for (size_t i = 0; i < file.keys.size(); ++i) {
            columns += ", " + keyColumn(file.keys[i]);
            values += ", $" + std::to_string(i + 5);
            types.push_back(kByteaOid);
        }
        const bool seal = timeToAskForSeal();
        const std::string sql =
            std::string("WITH claims AS (SELECT set_config('pdb.audit', $1, true) AS c") +
            (seal ? ", pdb_audit_seal(false) AS s" : "") +
            "), "
            "added AS (INSERT INTO " +
            table + " (" + columns + ") SELECT " + values +
            " FROM claims RETURNING position), "
            "noted AS (INSERT INTO pdb_writes (client, write_id) SELECT $2, $3 FROM added " +
            kNoteWriteConflict + ") SELECT position FROM added";
        const std::string name = statementName(file, seal ? "ias" : "ia");
        if (!ensureConnection())
            return StorageStatus::Unreachable;
        if (Result p; !prepareOnce(name, sql, types, p))
            return fail(p.get());
        const std::string contextHex = hexText(context);
        Binds b;
        b.text(contextHex);
        b.text(m_client);
        b.int8(int64_t(++m_writeId));
        b.bytes(record);
        bindKeys(b, file, keys);
        PGconn* c = m_connection.get();
        const CommitFault fault = commitFault().exchange(CommitFault::None);
        Result r = committingStatement(fault, name, b);
        if (PQresultStatus(r.get()) == PGRES_TUPLES_OK && PQntuples(r.get()) == 1) {
            position = readInt4(PQgetvalue(r.get(), 0, 0));
            return StorageStatus::Ok;
        }
        if (PQstatus(c) != CONNECTION_BAD)
            return fail(r.get());
        // The connection is gone and with it the answer (and the position): learn what the server did.
        const StorageStatus settled = settleLostCommit(fault == CommitFault::LoseAfterCommitSentAndServer);
        if (settled != StorageStatus::Ok)
            return settled;
        // Committed: the new record is the one its unique key finds now.
        if (positionByUniqueKey(file, keys, position))
            return StorageStatus::Ok;
        m_error = "the add committed, but the connection was lost before its position could be read";
        return m_lastStatus = StorageStatus::OutcomeUnknown;
    }

    // One request after the commit, in the implicit transaction of its one statement, which commits
    // without waiting for the disk; its answer is read (a storage has one request at a time on its
    // connection). Not sent on a connection that is not there: nothing waits for a server to come back.
    void tellCommittedWrite(const FileDef& file, const Bytes* before, const Bytes* after) override
    {
        if (m_inTransaction || m_unreachable || PQstatus(m_connection.get()) != CONNECTION_OK)
            return;
        const std::vector<std::string> payloads = examChangePayloads(file, before, after);
        if (payloads.empty())
            return;
        std::string joined;
        for (const std::string& payload : payloads)
            joined += (joined.empty() ? "" : ",") + payload;
        Binds b;
        b.text(joined);
        // While the trigger of older practices tells, the statement sends nothing; the first notice it
        // sends shows the trigger gone (its owner removed it meanwhile).
        const Result told = m_oldTriggerTells
                                ? runOnce("exam_changed_old", examChangeNoticeSql(true), {kTextOid}, b)
                                : runOnce("exam_changed", examChangeNoticeSql(false), {kTextOid}, b);
        if (m_oldTriggerTells && PQresultStatus(told.get()) == PGRES_TUPLES_OK && PQntuples(told.get()) > 0)
            m_oldTriggerTells = false;
    }

    StorageStatus setAuditContext(const Bytes& context) override
    {
        const std::string contextHex = hexText(context);
        Binds b;
        b.text(contextHex);
        Result r = run("audit_context", "SELECT set_config('pdb.audit', $1, true)", {kTextOid}, b);
        return PQresultStatus(r.get()) == PGRES_TUPLES_OK ? StorageStatus::Ok : fail(r.get());
    }

    StorageStatus appendServerEvent(const Bytes& entry) override
    {
        Binds b;
        b.bytes(entry);
        Result r = run("audit_event", "SELECT pdb_audit_event($1)", {kByteaOid}, b);
        return PQresultStatus(r.get()) == PGRES_TUPLES_OK ? StorageStatus::Ok : fail(r.get());
    }

    bool hasFile(const FileDef& file) override
    {
        if (m_tables.empty()) {
            if (!ensureConnection())
                return false;
            Result r(PQexec(m_connection.get(), kListTables));
            if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
                fail(r.get());
                return false;
            }
            for (int i = 0; i < PQntuples(r.get()); ++i)
                m_tables.insert(PQgetvalue(r.get(), i, 0));
        }
        return m_tables.count(tableName(file)) > 0;
    }

    StorageStatus readAt(const FileDef& file, uint32_t position, StoredRecord& out) override
    {
        Binds b;
        b.int8(position);
        Result r =
            run(statementName(file, "r"),
                "SELECT position, record FROM " + tableName(file) + " WHERE position = $1", {kInt8Oid}, b);
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK)
            return fail(r.get());
        if (PQntuples(r.get()) == 0)
            return StorageStatus::NotFound;
        readRow(r.get(), 0, out);
        return StorageStatus::Ok;
    }

    StorageStatus scan(const FileDef& file, const ScanRequest& request,
                       std::vector<StoredRecord>& out) override
    {
        if (request.keyIndex < 0 || size_t(request.keyIndex) > file.keys.size())
            return StorageStatus::Failed;
        Statement statement = scanStatement(file, request, m_pastEnd);
        Result r = run(statement.name, statement.sql, statement.types, statement.binds);
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK)
            return fail(r.get());
        const int rows = PQntuples(r.get());
        if (out.size() > size_t(rows))
            out.resize(size_t(rows));
        for (int i = 0; i < rows; ++i) {
            if (size_t(i) == out.size())
                out.emplace_back();
            readRow(r.get(), i, out[size_t(i)]);
        }
        return StorageStatus::Ok;
    }

    // Every write transaction first names itself in pdb_writes (in the same round trip as BEGIN), so that
    // a commit whose answer is lost can be looked up afterwards. The values are the storage's own numbers.
    StorageStatus begin() override { return openTransaction(nullptr); }
    StorageStatus beginLocked(uint64_t recordKey) override { return openTransaction(&recordKey); }
    bool locksInTransactions() const override { return true; }

    // One statement, committed on its own (one round trip): it takes the record's lock for its transaction
    // when asked to, writes the record only when it has the lock, and names its write id in pdb_writes only
    // when it wrote, so that a commit whose answer is lost is looked up as for any write transaction.
    StorageStatus writeAlone(const FileDef& file, uint32_t position, const Bytes* record,
                             std::span<const Bytes> keys, std::optional<uint64_t> recordKey) override
    {
        return writeInOneStatement(file, position, record, keys, recordKey, nullptr);
    }

private:
    // writeAlone, and with `context` an audited write (writeAudited): the claims set for the statement's
    // transaction and a seal asked for with the lock, before the record is written.
    StorageStatus writeInOneStatement(const FileDef& file, uint32_t position, const Bytes* record,
                                      std::span<const Bytes> keys, std::optional<uint64_t> recordKey,
                                      const Bytes* context)
    {
        const std::string table = tableName(file);
        std::string change;
        std::vector<Oid> types = {kInt8Oid, kInt8Oid, kTextOid, kInt8Oid};
        // The parameters after the four common ones: the claims (an audited write), then the record and
        // its keys (a rewrite).
        int next = 5;
        std::string claims;
        const bool seal = context && timeToAskForSeal();
        if (context) {
            claims = ", set_config('pdb.audit', $" + std::to_string(next++) + ", true) AS c";
            if (seal)
                claims += ", pdb_audit_seal(false) AS s";
            types.push_back(kTextOid);
        }
        if (record) {
            change = "UPDATE " + table + " SET record = $" + std::to_string(next++);
            types.push_back(kByteaOid);
            for (size_t i = 0; i < file.keys.size(); ++i) {
                change += ", " + keyColumn(file.keys[i]) + " = $" + std::to_string(next++);
                types.push_back(kByteaOid);
            }
        } else {
            change = "DELETE FROM " + table;
        }
        const std::string granted = "WITH granted AS (SELECT CASE WHEN $2::int8 IS NULL THEN true "
                                    "ELSE pg_try_advisory_xact_lock($2) END AS taken" +
                                    claims + "), ";
        const std::string changed =
            "changed AS (" + change +
            " WHERE position = $1 AND (SELECT taken FROM granted) RETURNING position), ";
        const std::string sql =
            granted + changed +
            "noted AS (INSERT INTO pdb_writes (client, write_id) SELECT $3, $4 FROM changed " +
            kNoteWriteConflict + ") SELECT (SELECT taken FROM granted), (SELECT count(*) FROM changed)::int4";
        const std::string name =
            statementName(file, context ? (record ? (seal ? "aus" : "au") : (seal ? "ads" : "ad"))
                                        : (record ? "wu" : "wd"));
        if (!ensureConnection())
            return StorageStatus::Unreachable;
        if (Result p; !prepareOnce(name, sql, types, p))
            return fail(p.get());
        Binds b;
        b.int8(position);
        if (recordKey)
            b.int8(int64_t(*recordKey));
        else
            b.null();
        b.text(m_client);
        b.int8(int64_t(++m_writeId));
        const std::string contextHex = context ? hexText(*context) : std::string();
        if (context)
            b.text(contextHex);
        if (record) {
            b.bytes(*record);
            bindKeys(b, file, keys);
        }
        PGconn* c = m_connection.get();
        const CommitFault fault = commitFault().exchange(CommitFault::None);
        Result r = committingStatement(fault, name, b);
        if (PQresultStatus(r.get()) == PGRES_TUPLES_OK && PQntuples(r.get()) == 1) {
            if (*PQgetvalue(r.get(), 0, 0) == 0) {
                m_error = "the record is locked by another session";
                return m_lastStatus = StorageStatus::Locked;
            }
            return readInt4(PQgetvalue(r.get(), 0, 1)) == 0 ? StorageStatus::NotFound : StorageStatus::Ok;
        }
        if (PQstatus(c) != CONNECTION_BAD)
            return fail(r.get());
        // The connection is gone and with it the answer: learn what the server did.
        return settleLostCommit(fault == CommitFault::LoseAfterCommitSentAndServer);
    }

public:
    StorageStatus commit() override
    {
        PGconn* c = m_connection.get();
        const CommitFault fault = commitFault().exchange(CommitFault::None);
        Result r = committing(fault, [c] { return PQsendQuery(c, "COMMIT"); });
        if (PQresultStatus(r.get()) == PGRES_COMMAND_OK) {
            m_inTransaction = false;
            return StorageStatus::Ok;
        }
        if (PQstatus(c) != CONNECTION_BAD)
            return fail(r.get());
        // The connection is gone and with it the answer: learn what the server did.
        m_inTransaction = false;
        return settleLostCommit(fault == CommitFault::LoseAfterCommitSentAndServer);
    }
    void rollback() override
    {
        // A lost connection has no transaction left to end.
        PGconn* c = m_connection.get();
        if (PQstatus(c) == CONNECTION_OK && PQtransactionStatus(c) != PQTRANS_IDLE) {
            Result r(PQexec(c, "ROLLBACK"));
        }
        m_inTransaction = false;
    }

    StorageStatus beginSnapshot() override
    {
        const StorageStatus s = exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
        m_inTransaction = s == StorageStatus::Ok;
        return s;
    }
    void endSnapshot() override { rollback(); }
    StorageStatus backupTo(const std::string& /*filePath*/, unsigned /*mode*/) override
    {
        m_error = "a server database is backed up by copying its records";
        return StorageStatus::Failed;
    }

    StorageStatus insert(const FileDef& file, std::span<const uint8_t> record, std::span<const Bytes> keys,
                         uint32_t& position) override
    {
        std::string sql = "INSERT INTO " + tableName(file) + " (record";
        std::string values = "$1";
        std::vector<Oid> types = {kByteaOid};
        for (size_t i = 0; i < file.keys.size(); ++i) {
            sql += ", " + keyColumn(file.keys[i]);
            values += ", $" + std::to_string(i + 2);
            types.push_back(kByteaOid);
        }
        Binds b;
        b.bytes(record);
        bindKeys(b, file, keys);
        Result r =
            run(statementName(file, "i"), sql + ") VALUES (" + values + ") RETURNING position", types, b);
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) != 1)
            return fail(r.get());
        position = readInt4(PQgetvalue(r.get(), 0, 0));
        return StorageStatus::Ok;
    }

    StorageStatus insertAt(const FileDef& file, uint32_t position, std::span<const uint8_t> record,
                           std::span<const Bytes> keys) override
    {
        std::string sql = "INSERT INTO " + tableName(file) + " (position, record";
        std::string values = "$1, $2";
        std::vector<Oid> types = {kInt8Oid, kByteaOid};
        for (size_t i = 0; i < file.keys.size(); ++i) {
            sql += ", " + keyColumn(file.keys[i]);
            values += ", $" + std::to_string(i + 3);
            types.push_back(kByteaOid);
        }
        Binds b;
        b.int8(position);
        b.bytes(record);
        bindKeys(b, file, keys);
        Result r = run(statementName(file, "a"), sql + ") VALUES (" + values + ")", types, b);
        return PQresultStatus(r.get()) == PGRES_COMMAND_OK ? StorageStatus::Ok : fail(r.get());
    }

    StorageStatus update(const FileDef& file, uint32_t position, std::span<const uint8_t> record,
                         std::span<const Bytes> keys) override
    {
        std::string sql = "UPDATE " + tableName(file) + " SET record = $1";
        std::vector<Oid> types = {kByteaOid, kInt8Oid};
        for (size_t i = 0; i < file.keys.size(); ++i) {
            sql += ", " + keyColumn(file.keys[i]) + " = $" + std::to_string(i + 3);
            types.push_back(kByteaOid);
        }
        Binds b;
        b.bytes(record);
        b.int8(position);
        bindKeys(b, file, keys);
        Result r = run(statementName(file, "u"), sql + " WHERE position = $2", types, b);
        return changed(r.get());
    }

    StorageStatus remove(const FileDef& file, uint32_t position) override
    {
        Binds b;
        b.int8(position);
        Result r = run(statementName(file, "d"), "DELETE FROM " + tableName(file) + " WHERE position = $1",
                       {kInt8Oid}, b);
        return changed(r.get());
    }

    StorageStatus positionMark(const FileDef& file, uint32_t& mark) override
    {
        const std::string sql = "SELECT coalesce(pg_sequence_last_value(pg_get_serial_sequence('" +
                                tableName(file) + "', 'position')::regclass), 0)";
        Result r(PQexec(m_connection.get(), sql.c_str()));
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK)
            return fail(r.get());
        mark = uint32_t(std::strtoul(PQgetvalue(r.get(), 0, 0), nullptr, 10));
        return StorageStatus::Ok;
    }

    StorageStatus setPositionMark(const FileDef& file, uint32_t mark) override
    {
        const std::string table = tableName(file);
        const std::string sql = "SELECT setval(pg_get_serial_sequence('" + table +
                                "', 'position'), greatest(m, 1), m > 0) FROM (SELECT greatest(" +
                                std::to_string(mark) + ", coalesce(max(position), 0)) AS m FROM " + table +
                                ") t";
        Result r(PQexec(m_connection.get(), sql.c_str()));
        return PQresultStatus(r.get()) == PGRES_TUPLES_OK ? StorageStatus::Ok : fail(r.get());
    }

    // The server keeps its own files sound; what can be seen from here is an index left invalid (a failed
    // concurrent build) and the practice mark.
    std::vector<std::string> checkStore() override
    {
        std::vector<std::string> problems;
        if (!ensureConnection()) {
            problems.push_back("the check cannot run: " + m_error);
            return problems;
        }
        Result r(PQexec(m_connection.get(),
                        "SELECT c.relname FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid "
                        "JOIN pg_namespace n ON n.oid = c.relnamespace "
                        "WHERE n.nspname = current_schema() AND NOT (i.indisvalid AND i.indisready)"));
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
            fail(r.get());
            problems.push_back("index check cannot run: " + m_error);
            return problems;
        }
        for (int i = 0; i < PQntuples(r.get()); ++i)
            problems.push_back(std::string("index ") + PQgetvalue(r.get(), i, 0) + " is not valid");
        r.reset(PQexec(m_connection.get(), "SELECT count(*) FROM pdb_meta"));
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || std::strcmp(PQgetvalue(r.get(), 0, 0), "1") != 0)
            problems.push_back("pdb_meta does not hold exactly one practice mark");
        return problems;
    }

    // Rows come one at a time, so a large file is never held whole.
    StorageStatus forEachRecord(const FileDef& file, const RecordVisitor& visit) override
    {
        std::string sql = "SELECT position, record";
        for (const KeyDef& key : file.keys)
            sql += ", " + keyColumn(key);
        sql += " FROM " + tableName(file) + " ORDER BY position";
        if (!ensureConnection())
            return StorageStatus::Unreachable;
        PGconn* c = m_connection.get();
        if (!PQsendQueryParams(c, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1) ||
            !PQsetSingleRowMode(c)) {
            m_error = serverError(c, nullptr);
            drain();
            return m_lastStatus = StorageStatus::Failed;
        }
        StorageStatus status = StorageStatus::Ok;
        bool visiting = true;
        StoredRecord row;
        std::vector<Bytes> keys(file.keys.size());
        for (;;) {
            Result r(PQgetResult(c));
            if (!r)
                break;
            const ExecStatusType st = PQresultStatus(r.get());
            if (st == PGRES_SINGLE_TUPLE && visiting) {
                readRow(r.get(), 0, row);
                for (size_t i = 0; i < keys.size(); ++i)
                    readBytes(r.get(), 0, int(i + 2), keys[i]);
                visiting = visit(row, keys);
            } else if (st != PGRES_SINGLE_TUPLE && st != PGRES_TUPLES_OK) {
                status = fail(r.get());
            }
        }
        return status;
    }

private:
    bool hasTable(const std::string& name)
    {
        if (m_tables.empty()) {
            const FileDef* trail = findFile(kAuditFileNumber);
            if (trail)
                hasFile(*trail); // reads the list of tables
        }
        return m_tables.count(name) > 0;
    }

    // An audited write asks the server to seal the entries waiting (which it does once the oldest waited
    // long enough) at most as often as the server seals: the question costs a call per write otherwise.
    bool timeToAskForSeal()
    {
        const auto now = std::chrono::steady_clock::now();
        if (now - m_lastSealAsked < std::chrono::milliseconds(pgtrail::kSealAfterMs))
            return false;
        m_lastSealAsked = now;
        return true;
    }

    static std::string hexText(const Bytes& bytes)
    {
        static const char digits[] = "0123456789abcdef";
        std::string text;
        text.reserve(bytes.size() * 2);
        for (const uint8_t b : bytes) {
            text += digits[b >> 4];
            text += digits[b & 15];
        }
        return text;
    }

    // The hash the first seal links to: that of the last entry, by position, that carries the chain (a
    // workstation's entry, a seal, or damaged bytes, whose hash the next workstation entry takes); zeros
    // for a trail without one.
    StorageStatus chainHead(const FileDef& trail, AuditHash& head)
    {
        head.fill(0);
        ScanRequest request;
        request.forward = false;
        request.fromKey.assign(5, 0xFF);
        request.limit = 64;
        std::vector<StoredRecord> rows;
        for (;;) {
            if (StorageStatus st = scan(trail, request, rows); st != StorageStatus::Ok)
                return st;
            for (const StoredRecord& row : rows) {
                AuditEntry e;
                std::string ignored;
                const bool whole = decodeAuditEntry(row.record.data(), row.record.size(), e, ignored);
                if (whole && e.byServer() && !e.isSeal())
                    continue;
                head = whole ? e.entryHash : sha256(row.record.data(), row.record.size());
                return StorageStatus::Ok;
            }
            if (rows.size() < size_t(request.limit))
                return StorageStatus::Ok;
            request.fromKey = {uint8_t(rows.back().position >> 24), uint8_t(rows.back().position >> 16),
                               uint8_t(rows.back().position >> 8), uint8_t(rows.back().position)};
            request.inclusive = false;
        }
    }

    // BEGIN and the write id in one round trip; with `recordKey`, also the record's lock for the transaction.
    StorageStatus openTransaction(const uint64_t* recordKey)
    {
        std::string sql = "BEGIN";
        if (m_writesReady) {
            ++m_writeId;
            sql += "; INSERT INTO pdb_writes (client, write_id) VALUES ('" + m_client + "', " +
                   std::to_string(m_writeId) + ") " + kNoteWriteConflict;
        }
        if (recordKey)
            sql += "; SELECT pg_try_advisory_xact_lock(" + std::to_string(int64_t(*recordKey)) + ")";
        if (!ensureConnection())
            return StorageStatus::Unreachable;
        Result r(PQexec(m_connection.get(), sql.c_str()));
        const ExecStatusType st = PQresultStatus(r.get());
        StorageStatus s = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK ? StorageStatus::Ok : fail(r.get());
        if (s == StorageStatus::Ok && recordKey && std::strcmp(PQgetvalue(r.get(), 0, 0), "t") != 0) {
            m_error = "the record is locked by another session";
            s = m_lastStatus = StorageStatus::Locked;
        }
        m_inTransaction = s == StorageStatus::Ok;
        if (s != StorageStatus::Ok)
            rollback(); // a failed write id or a refused lock leaves a transaction behind
        return s;
    }

    static std::string statementName(const FileDef& file, const char* kind)
    {
        std::string name = tableName(file);
        name += '_';
        name += kind;
        return name;
    }

    static void bindKeys(Binds& b, const FileDef& file, std::span<const Bytes> keys)
    {
        for (size_t i = 0; i < file.keys.size(); ++i)
            b.bytes(i < keys.size() ? std::span<const uint8_t>(keys[i]) : std::span<const uint8_t>());
    }

    StorageStatus changed(const PGresult* r)
    {
        if (PQresultStatus(r) != PGRES_COMMAND_OK)
            return fail(r);
        return std::strcmp(PQcmdTuples(const_cast<PGresult*>(r)), "0") == 0 ? StorageStatus::NotFound
                                                                            : StorageStatus::Ok;
    }

    // Before a request outside a transaction: a connection that was lost, or whose server has closed it
    // (a restart, a failover to a standby), is made again, waiting up to the reconnect wait for a server
    // that accepts writes. False, with the reason kept and the status Unreachable, when none can be had.
    bool ensureConnection()
    {
        if (m_inTransaction || (!m_unreachable && looksConnected(m_connection.get())))
            return true;
        return reconnect();
    }

    // A new connection in place of the lost one; its prepared statements went with the old one.
    bool reconnect()
    {
        std::string why;
        Connection fresh = reconnectToServer(m_uri, why, Clock::now() + serverWaits().reconnect);
        if (!fresh) {
            m_unreachable = true;
            m_error =
                "the connection to the practice database server was lost, and no server could be reached "
                "within " +
                inSeconds(serverWaits().reconnect) + ": " + why;
            m_lastStatus = StorageStatus::Unreachable;
            return false;
        }
        m_connection = std::move(fresh);
        m_unreachable = false;
        m_inTransaction = false;
        m_prepared.clear();
        m_place = placeOf(m_connection.get());
        if (exec("SET lock_timeout = '30s'; SET client_min_messages = warning") != StorageStatus::Ok)
            return false;
        return noteConnection() == StorageStatus::Ok;
    }

    // Remembers which server process serves the connection (its pid and start), to know when it is gone.
    StorageStatus noteConnection()
    {
        m_backendPid = PQbackendPID(m_connection.get());
        Result r(PQexec(m_connection.get(),
                        "SELECT backend_start::text FROM pg_stat_activity WHERE pid = pg_backend_pid()"));
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) != 1)
            return fail(r.get());
        m_backendStart = PQgetvalue(r.get(), 0, 0);
        m_writesReady = true;
        return StorageStatus::Ok;
    }

    // Sends the request that commits a write (`send` queues it) and reads its answer, losing the
    // connection where the test seam's `fault` says: before the request is sent, or after it was sent and
    // before its answer is read.
    Result committing(CommitFault fault, const std::function<int()>& send)
    {
        PGconn* c = m_connection.get();
        if (fault == CommitFault::LoseBeforeCommit)
            loseConnection();
        const bool loseAnswer =
            fault == CommitFault::LoseAfterCommitSent || fault == CommitFault::LoseAfterCommitSentAndServer;
        if (send() && flushRequest(c) && loseAnswer)
            loseAnswers();
        Result r(PQgetResult(c));
        drain();
        return r;
    }

    // The position of the record that the first unique key of `file` finds with the value in `keys`;
    // false when the file has none or nothing is found.
    bool positionByUniqueKey(const FileDef& file, std::span<const Bytes> keys, uint32_t& position)
    {
        for (size_t i = 0; i < file.keys.size() && i < keys.size(); ++i) {
            if (!file.keys[i].unique)
                continue;
            Binds b;
            b.bytes(keys[i]);
            Result r =
                run(statementName(file, "pk"),
                    "SELECT position FROM " + tableName(file) + " WHERE " + keyColumn(file.keys[i]) + " = $1",
                    {kByteaOid}, b);
            if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) != 1)
                return false;
            position = readInt4(PQgetvalue(r.get(), 0, 0));
            return true;
        }
        return false;
    }

    // committing() of the prepared statement `name`, a write that commits on its own.
    Result committingStatement(CommitFault fault, const std::string& name, Binds& b)
    {
        PGconn* c = m_connection.get();
        return committing(fault, [&] {
            return PQsendQueryPrepared(c, name.c_str(), b.count(), b.values(), b.lengths(), b.formats(), 1);
        });
    }

    // Shuts the connection's socket: the test seam's loss of the connection.
    void loseConnection() { ::shutdown(PQsocket(m_connection.get()), SHUT_RDWR); }
    // The connection as the client sees it after its request went out: every answer is lost (the client
    // reads end-of-file at once, even when the server has already answered), while the socket itself stays
    // open until the storage ends, so the server still carries out what it was sent.
    void loseAnswers()
    {
        const int socket = PQsocket(m_connection.get());
        int pair[2] = {-1, -1};
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            loseConnection();
            return;
        }
        // The client's end of the connection becomes a socket whose peer is gone: end-of-file at once.
        m_lostSockets.push_back(::dup(socket));
        ::dup2(pair[0], socket);
        ::close(pair[0]);
        ::close(pair[1]);
    }

    // After a connection lost during COMMIT: connects again (on failover, to the promoted standby), ends
    // the server process of the old connection and waits until it is gone (until then its COMMIT may still
    // arrive), then reads the write id of this storage. Ok when the write committed, Lost when it did not
    // (nothing was written: the caller may write again), OutcomeUnknown when that cannot be learned
    // within the reconnect and settle waits.
    StorageStatus settleLostCommit(bool serverUnreachable)
    {
        const int oldPid = m_backendPid;
        const std::string oldStart = m_backendStart;
        const std::string lost = "the connection to the server was lost while a write committed";
        const std::string why = serverError(m_connection.get(), nullptr);
        if (serverUnreachable || !reconnect()) {
            m_error = lost + ", and the server cannot be reached to learn whether it did: " +
                      (serverUnreachable ? why : m_error);
            return m_lastStatus = StorageStatus::OutcomeUnknown;
        }
        m_lastStatus = StorageStatus::OutcomeUnknown;
        // The old server process may still have the request unread (the client gave up on a server that
        // did not answer, or the bytes are still on their way), and would carry it out later: it is ended
        // first (a role may end its own connections), and the write id read once it is gone. Where it may
        // not be ended, its leaving the transaction is waited for instead.
        const std::string old = "FROM pg_stat_activity WHERE pid = " + std::to_string(oldPid) +
                                " AND backend_start::text = '" + oldStart + "'";
        Result ended(PQexec(m_connection.get(), ("SELECT pg_terminate_backend(pid) " + old).c_str()));
        const bool terminated = PQresultStatus(ended.get()) == PGRES_TUPLES_OK;
        const std::string oldOpen =
            "SELECT count(*) " + old + (terminated ? "" : " AND state IS DISTINCT FROM 'idle'");
        const auto deadline = Clock::now() + serverWaits().settle;
        for (;;) {
            Result r(PQexec(m_connection.get(), oldOpen.c_str()));
            if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
                m_error = lost + ", and the server cannot tell whether it did: " +
                          serverError(m_connection.get(), r.get());
                return m_lastStatus;
            }
            if (std::strcmp(PQgetvalue(r.get(), 0, 0), "0") == 0)
                break;
            if (Clock::now() >= deadline) {
                m_error = lost + ", and the server still holds the old connection after " +
                          inSeconds(serverWaits().settle);
                return m_lastStatus;
            }
            std::this_thread::sleep_for(kSettlePause);
        }
        const std::string sql = "SELECT write_id FROM pdb_writes WHERE client = '" + m_client + "'";
        Result r(PQexec(m_connection.get(), sql.c_str()));
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
            m_error = lost + ", and its write id cannot be read: " + serverError(m_connection.get(), r.get());
            return m_lastStatus;
        }
        if (PQntuples(r.get()) == 1 && std::strtoull(PQgetvalue(r.get(), 0, 0), nullptr, 10) == m_writeId)
            return StorageStatus::Ok;
        m_error = "the connection to the server was lost before the write committed (" + why +
                  "); nothing was written";
        return m_lastStatus = StorageStatus::Lost;
    }

    // Runs the statement `name` with binary parameters and results. Its first run parses it with the
    // call, in one round trip (many statements run once in a program's life, such as those of its
    // start); from its second run on it is prepared (once per connection) and runs by name.
    // A read whose connection is lost on the way (its server restarted, or failed over to a standby) runs
    // once more on a new connection; inside a transaction the loss is the transaction's (Lost).
    Result run(const std::string& name, const std::string& sql, const std::vector<Oid>& types, Binds& binds)
    {
        if (!ensureConnection())
            return Result();
        Result r = runOnce(name, sql, types, binds);
        if (!m_inTransaction && PQstatus(m_connection.get()) == CONNECTION_BAD && reconnect())
            r = runOnce(name, sql, types, binds);
        return r;
    }

    Result runOnce(const std::string& name, const std::string& sql, const std::vector<Oid>& types,
                   Binds& binds)
    {
        PGconn* c = m_connection.get();
        if (!m_prepared.count(name) && m_ranOnce.insert(name).second) {
            if (!PQsendQueryParams(c, sql.c_str(), binds.count(), types.data(), binds.values(),
                                   binds.lengths(), binds.formats(), 1))
                return Result();
            Result r(PQgetResult(c));
            drain();
            return r;
        }
        if (Result p; !prepareOnce(name, sql, types, p))
            return p;
        return Result(PQexecPrepared(c, name.c_str(), binds.count(), binds.values(), binds.lengths(),
                                     binds.formats(), 1));
    }

    // Prepares `name` from `sql` on its first use on the connection; false with `failure` set when it
    // cannot.
    bool prepareOnce(const std::string& name, const std::string& sql, const std::vector<Oid>& types,
                     Result& failure)
    {
        if (m_prepared.count(name))
            return true;
        failure.reset(
            PQprepare(m_connection.get(), name.c_str(), sql.c_str(), int(types.size()), types.data()));
        if (PQresultStatus(failure.get()) != PGRES_COMMAND_OK)
            return false;
        m_prepared.insert(name);
        return true;
    }

    StorageStatus exec(const std::string& sql)
    {
        if (!ensureConnection())
            return StorageStatus::Unreachable;
        Result r(PQexec(m_connection.get(), sql.c_str()));
        const ExecStatusType st = PQresultStatus(r.get());
        return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK ? StorageStatus::Ok : fail(r.get());
    }

    void drain()
    {
        while (Result(PQgetResult(m_connection.get())))
            ;
    }

    StorageStatus fail(const PGresult* r)
    {
        if (m_unreachable)
            return m_lastStatus = StorageStatus::Unreachable; // m_error says why
        if (PQstatus(m_connection.get()) == CONNECTION_BAD) {
            m_error = "the connection to the practice database server was lost: " +
                      serverError(m_connection.get(), r);
            m_sqlState.clear();
            return m_lastStatus = StorageStatus::Lost;
        }
        m_error = serverError(m_connection.get(), r);
        const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        m_sqlState = state ? state : "";
        // A unique key of the record refused the write; one in the trail's own tables is a failure of the
        // trail, not a duplicate record.
        const char* table = r ? PQresultErrorField(r, PG_DIAG_TABLE_NAME) : nullptr;
        const bool inTrail =
            table && (std::strcmp(table, "f900") == 0 || std::strncmp(table, "pdb_audit", 9) == 0);
        if (m_sqlState == "23505" && !inTrail)
            m_lastStatus = StorageStatus::Duplicate; // unique_violation
        else if (m_sqlState == "55P03" || m_sqlState == "40P01" || m_sqlState == "40001")
            m_lastStatus = StorageStatus::Busy; // lock_not_available, deadlock, serialization
        else if (m_sqlState == "53100" || m_sqlState == "2200H")
            m_lastStatus = StorageStatus::Full; // disk_full, sequence_generator_limit_exceeded
        else if (m_sqlState == "XX001" || m_sqlState == "XX002")
            m_lastStatus = StorageStatus::Corrupt; // data_corrupted, index_corrupted
        else
            m_lastStatus = StorageStatus::Failed;
        return m_lastStatus;
    }

    Connection m_connection;
    // The data path, for a connection made again.
    std::string m_uri;
    std::string m_error;
    std::string m_sqlState;
    StorageStatus m_lastStatus = StorageStatus::Failed;
    std::set<std::string> m_prepared;
    std::set<std::string> m_ranOnce; // statements run once without being prepared
    std::set<std::string> m_tables;
    // When this storage last asked for a seal (timeToAskForSeal).
    std::chrono::steady_clock::time_point m_lastSealAsked{};
    // The trail's guards the catalog lacks, as the open (or the last question) found them.
    std::vector<std::string> m_missingGuards;
    bool m_guardsKnown = false;
    bool m_inTransaction = false;
    // The last attempt to connect again failed: the next request tries again first.
    bool m_unreachable = false;
    Bytes m_pastEnd;
    // The write ids: this storage's name in pdb_writes and the id of its latest write transaction.
    std::string m_client;
    uint64_t m_writeId = 0;
    bool m_writesReady = false;
    // Where the connection is (placeOf), and its server process, known by its pid and start time.
    std::string m_place;
    int m_backendPid = 0;
    std::string m_backendStart;
    // Sockets of connections whose answers a test made the client lose, kept open until the storage ends.
    std::vector<int> m_lostSockets;
    // The exams table had the trigger of older practices, which tells exam changes itself, when last
    // seen: at the open, until a notice of this storage is sent.
    bool m_oldTriggerTells = false;
};

} // namespace

Statement scanStatement(const FileDef& file, const ScanRequest& request, Bytes& pastEnd)
{
    const char* cmp = request.forward ? (request.inclusive ? ">=" : ">") : (request.inclusive ? "<=" : "<");
    const std::string dir = request.forward ? "" : " DESC";
    const std::string table = tableName(file);
    Statement s;
    s.name = table + "_s" + std::to_string(request.keyIndex) + (request.forward ? "f" : "b") +
             (request.inclusive ? "i" : "x");
    if (request.keyIndex == 0) {
        s.sql = "SELECT position, record FROM " + table + " WHERE position " + cmp + " $1 AND position " +
                (request.forward ? "<" : ">=") + " $2 ORDER BY position" + dir + " LIMIT $3";
        s.types = {kInt8Oid, kInt8Oid, kInt4Oid};
        s.binds.int8(positionFromKey(request.fromKey));
        s.binds.int8(request.bound ? positionFromKey(*request.bound)
                                   : (request.forward ? std::numeric_limits<int64_t>::max() : 0));
        s.binds.int4(request.limit);
        return s;
    }
    const KeyDef& key = file.keys[size_t(request.keyIndex) - 1];
    const std::string col = keyColumn(key);
    // A unique key has one record per value: its order needs no position.
    const std::string order = key.unique ? col + dir : col + dir + ", position" + dir;
    s.sql = "SELECT position, record FROM " + table + " WHERE (" + col + ", position) " + cmp +
            " ($1, $2) AND " + col + (request.forward ? " < " : " >= ") + "$4 ORDER BY " + order +
            " LIMIT $3";
    s.types = {kByteaOid, kInt8Oid, kInt4Oid, kByteaOid};
    s.binds.bytes(request.fromKey);
    s.binds.int8(request.fromPosition);
    s.binds.int4(request.limit);
    if (request.bound) {
        s.binds.bytes(*request.bound);
    } else if (request.forward) {
        pastEnd.assign(size_t(keyLengthOf(key)) + 1, 0xFF);
        s.binds.bytes(pastEnd);
    } else {
        s.binds.bytes({});
    }
    return s;
}

std::unique_ptr<Storage> openServerStorage(const std::string& uri, OpenMode mode, StorageStatus& status,
                                           std::string& error)
{
    Connection connection = connectToServer(uri, error);
    if (!connection) {
        status = StorageStatus::Failed;
        return nullptr;
    }
    auto storage = std::make_unique<ServerStorage>(std::move(connection), uri);
    status = storage->configure(mode);
    if (status != StorageStatus::Ok) {
        error = storage->lastError();
        return nullptr;
    }
    return storage;
}

} // namespace pdb::engine

namespace pdb {

void injectCommitFaultForTesting(CommitFault fault)
{
    engine::commitFault() = fault;
}

} // namespace pdb
