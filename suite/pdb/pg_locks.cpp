// Record and file locks of a session on a database server: session-level advisory locks on a connection
// that belongs to the session alone, taken back on a new connection when that one is lost.
#include "pg_connection.h"
#include "pg_statements.h"
#include "record_locks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace pdb::engine {

namespace {

// The advisory lock calls, prepared once per connection, all in one round trip; each takes the 64-bit key.
constexpr const char* kPrepareCalls = "PREPARE lock(int8) AS SELECT pg_try_advisory_lock($1); "
                                      "PREPARE unlock(int8) AS SELECT pg_advisory_unlock($1); "
                                      "PREPARE lock_shared(int8) AS SELECT pg_try_advisory_lock_shared($1); "
                                      "PREPARE unlock_shared(int8) AS SELECT pg_advisory_unlock_shared($1)";

// A locking find names the records of its file the session holds already (they are not locked again:
// session-level locks count, and one unlock would leave the other); beyond this many it is left to the
// engine's own find and lock.
constexpr size_t kHeldInFind = 256;

class ServerLocks final : public SessionLocks
{
public:
    ServerLocks(Connection connection, std::string uri)
        : m_connection(std::move(connection)), m_uri(std::move(uri)), m_place(placeOf(m_connection.get()))
    {}

    bool prepare(std::string& error)
    {
        Result r(PQexec(m_connection.get(), kPrepareCalls));
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
            error = "cannot prepare the lock calls: " + serverError(m_connection.get(), r.get());
            return false;
        }
        return true;
    }

    // The connection's end frees every lock it holds, but only once its server process has gone, a
    // moment after the connection was closed: until then another session would still find them held. So
    // they are given back first, in one request (waiting at most the answer wait), and the session's end
    // leaves them free. A connection already lost holds nothing to give back.
    ~ServerLocks() override
    {
        if ((!heldKeys().empty() || !m_fileUse.empty()) && stillConnected())
            Result(PQexec(m_connection.get(), "SELECT pg_advisory_unlock_all()"));
    }

    bool stillConnected() const override { return looksConnected(m_connection.get()); }
    std::string place() const override { return m_place; }

    bool reconnect(const std::string& place, std::chrono::steady_clock::time_point deadline, Regained& out,
                   std::string& error) override
    {
        Connection fresh = reconnectToServer(m_uri, error, deadline, place);
        if (!fresh)
            return false; // nothing is held; the next attempt takes everything back
        m_connection = std::move(fresh);
        // No place until the locks are back: a failure below leaves a live connection that holds none of
        // them, and the next call must try again rather than take it for the one that holds them.
        m_place.clear();
        m_prepared.clear();
        if (!prepare(error))
            return false;
        // Every lock again, in one round trip: the records (exclusive), then the files by their use.
        std::string records = "{";
        for (const auto& [key, contents] : heldKeys())
            records += std::to_string(int64_t(key)) + ",";
        std::string shared = "{";
        std::string exclusive = "{";
        for (const auto& [file, use] : m_fileUse)
            (use == FileUse::Exclusive ? exclusive : shared) += std::to_string(int64_t(fileKey(file))) + ",";
        for (std::string* list : {&records, &shared, &exclusive}) {
            if (list->size() > 1)
                list->pop_back();
            *list += "}";
        }
        const char* values[3] = {records.c_str(), shared.c_str(), exclusive.c_str()};
        const char* sql = "SELECT k, pg_try_advisory_lock(k) FROM unnest($1::int8[]) k UNION ALL "
                          "SELECT k, pg_try_advisory_lock_shared(k) FROM unnest($2::int8[]) k UNION ALL "
                          "SELECT k, pg_try_advisory_lock(k) FROM unnest($3::int8[]) k";
        PGconn* c = m_connection.get();
        Result r;
        if (PQsendQueryParams(c, sql, 3, nullptr, values, nullptr, nullptr, 0))
            r.reset(PQgetResult(c));
        while (Result(PQgetResult(c)))
            ;
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
            error = "cannot take the session's locks back: " + serverError(c, r.get());
            return false;
        }
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            const auto key = uint64_t(std::strtoll(PQgetvalue(r.get(), i, 0), nullptr, 10));
            const bool taken = std::strcmp(PQgetvalue(r.get(), i, 1), "t") == 0;
            if ((key & 0xFFFFFFFFFFull) == 0) { // a file's key
                const auto file = int16_t(key >> 40);
                if (!taken) {
                    m_fileUse.erase(file);
                    out.lostFiles.push_back(file);
                }
            } else if (taken) {
                out.records.emplace_back(key, heldKeys().at(key));
            } else {
                noteLost(key);
            }
        }
        m_place = placeOf(m_connection.get());
        return true;
    }

    LockResult setFileUse(int16_t fileNumber, FileUse use) override
    {
        const uint64_t key = fileKey(fileNumber);
        if (use == m_fileUse[fileNumber])
            return LockResult::Taken;
        // A session's own locks never conflict with each other: take the new use, then drop the old one.
        if (use != FileUse::None) {
            const LockResult r = call(use == FileUse::Exclusive ? "lock" : "lock_shared", key);
            if (r != LockResult::Taken)
                return r;
        }
        switch (m_fileUse[fileNumber]) {
        case FileUse::Exclusive:
            call("unlock", key);
            break;
        case FileUse::Shared:
            call("unlock_shared", key);
            break;
        case FileUse::None:
            break;
        }
        if (use == FileUse::None)
            m_fileUse.erase(fileNumber);
        else
            m_fileUse[fileNumber] = use;
        return LockResult::Taken;
    }

    // Two statements in one pipeline on this connection: the find with the lock of the record it finds,
    // then the same find again. Under READ COMMITTED the second statement reads with a snapshot taken after
    // the first one took the lock: every rewrite or delete of the record by another session committed
    // before the lock (a writer holds the record's lock until it commits), so the record read is current
    // when it is the one locked.
    LockedFind findLocked(const FileDef& file, const ScanRequest& request, StoredRecord& out) override
    {
        const uint64_t first = recordKey(file.number, 0);
        std::vector<int64_t> held;
        for (auto it = heldKeys().lower_bound(first);
             it != heldKeys().end() && it->first <= first + 0xFFFFFFFFu; ++it)
            held.push_back(int64_t(it->first));
        if (held.size() > kHeldInFind)
            return LockedFind::Unsupported;
        Statement find = scanStatement(file, request, m_pastEnd);
        // The outer LIMIT 1 (the find's own limit is a parameter) lets the server plan the statement once:
        // costed for an unknown number of rows, each calling the lock function, its generic plan looks dear
        // enough that it would plan it afresh for every call, which costs more than the find itself.
        const std::string lockName = find.name + "_lock";
        const int findParameters = find.binds.count();
        const std::string lockSql =
            "SELECT s.position, CASE WHEN $" + std::to_string(findParameters + 1) + " + s.position = ANY($" +
            std::to_string(findParameters + 2) + ") THEN true ELSE pg_try_advisory_lock($" +
            std::to_string(findParameters + 1) + " + s.position) END FROM (" + find.sql + ") s LIMIT 1";
        std::vector<Oid> lockTypes = find.types;
        lockTypes.push_back(kInt8Oid);
        lockTypes.push_back(kInt8ArrayOid);
        if (!prepareOnce(find.name, find.sql, find.types) || !prepareOnce(lockName, lockSql, lockTypes))
            return LockedFind::Failed;
        find.binds.int8(int64_t(first));
        find.binds.int8Array(held);

        PGconn* c = m_connection.get();
        const Binds& b = find.binds;
        const int* formats = find.binds.formats();
        if (!PQenterPipelineMode(c))
            return LockedFind::Failed;
        const bool sent =
            PQsendQueryPrepared(c, lockName.c_str(), b.count(), b.values(), b.lengths(), formats, 0) &&
            PQsendQueryPrepared(c, find.name.c_str(), findParameters, b.values(), b.lengths(), formats, 1) &&
            PQpipelineSync(c);
        std::vector<Result> answers;
        for (int ends = 0; sent && ends < 3;) {
            Result r(PQgetResult(c));
            if (!r) {
                if (PQstatus(c) == CONNECTION_BAD)
                    break;
                ++ends;
            } else if (PQresultStatus(r.get()) == PGRES_PIPELINE_SYNC) {
                break;
            } else {
                answers.push_back(std::move(r));
            }
        }
        PQexitPipelineMode(c);
        if (answers.size() != 2 || PQresultStatus(answers[0].get()) != PGRES_TUPLES_OK)
            return LockedFind::Failed;
        const PGresult* lock = answers[0].get();
        if (PQntuples(lock) == 0)
            return LockedFind::NotFound;
        const auto position = uint32_t(std::strtoul(PQgetvalue(lock, 0, 0), nullptr, 10));
        if (std::strcmp(PQgetvalue(lock, 0, 1), "t") != 0) {
            out.position = position;
            return LockedFind::Busy;
        }
        noteTaken(recordKey(file.number, position)); // a lock held before stays held
        const bool heldBefore =
            std::binary_search(held.begin(), held.end(), int64_t(recordKey(file.number, position)));
        const PGresult* again = answers[1].get();
        if (PQresultStatus(again) != PGRES_TUPLES_OK || PQntuples(again) == 0 ||
            readInt4(PQgetvalue(again, 0, 0)) != position) {
            if (!heldBefore)
                unlockRecord(file.number, position);
            return PQresultStatus(again) == PGRES_TUPLES_OK ? LockedFind::Moved : LockedFind::Failed;
        }
        readRow(again, 0, out);
        return LockedFind::Found;
    }

protected:
    bool keepsContents() const override { return true; }
    LockResult takeRecordKey(uint64_t key) override { return call("lock", key); }
    void releaseRecordKey(uint64_t key) override { call("unlock", key); }

private:
    // Runs one advisory lock call: Taken when it answered true, Busy false, Failed on any error.
    LockResult call(const char* statement, uint64_t key)
    {
        const std::string text = std::to_string(int64_t(key));
        const char* values[1] = {text.c_str()};
        Result r(PQexecPrepared(m_connection.get(), statement, 1, values, nullptr, nullptr, 0));
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) != 1)
            return LockResult::Failed;
        return std::strcmp(PQgetvalue(r.get(), 0, 0), "t") == 0 ? LockResult::Taken : LockResult::Busy;
    }

    bool prepareOnce(const std::string& name, const std::string& sql, const std::vector<Oid>& types)
    {
        if (m_prepared.count(name))
            return true;
        Result r(PQprepare(m_connection.get(), name.c_str(), sql.c_str(), int(types.size()), types.data()));
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK)
            return false;
        m_prepared.insert(name);
        return true;
    }

    Connection m_connection;
    std::string m_uri;
    std::string m_place;
    std::map<int16_t, FileUse> m_fileUse;
    std::set<std::string> m_prepared; // the finds prepared on this connection
    Bytes m_pastEnd;
};

} // namespace

std::unique_ptr<SessionLocks> openServerLocks(const std::string& uri, std::string& error,
                                              const std::string& place)
{
    Connection connection = connectToServer(uri, error, place);
    if (!connection)
        return nullptr;
    auto locks = std::make_unique<ServerLocks>(std::move(connection), uri);
    if (!locks->prepare(error))
        return nullptr;
    return locks;
}

} // namespace pdb::engine
