// The table layout both storage backends share: table and column names, the CREATE statements of a
// file's table and indexes, and the position bounds of position-order scans.
#pragma once

#include "key_codec.h"
#include "pdb/schema.h"
#include "storage.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string>

namespace pdb::engine {

// Built by appending: GCC 12 warns falsely (-Wrestrict) about a literal + std::to_string at -O3.
inline std::string tableName(const FileDef& file)
{
    std::string name(1, 'f');
    name += std::to_string(file.number);
    return name;
}

inline std::string keyColumn(const KeyDef& key)
{
    std::string name(1, 'k');
    name += std::to_string(key.number);
    return name;
}

inline uint16_t keyLengthOf(const KeyDef& key)
{
    uint32_t n = 0;
    for (const KeySegment& s : key.segments)
        n += s.length;
    return uint16_t(n);
}

// A position bound from an encoded position key: empty is before every position, a 4-byte key is that
// position, anything longer is past every position.
inline int64_t positionFromKey(const Bytes& key)
{
    if (key.empty())
        return 0;
    if (key.size() > 4)
        return std::numeric_limits<int64_t>::max();
    int64_t v = 0;
    for (uint8_t b : key)
        v = (v << 8) | b;
    return v;
}

// The backend's words for the table of a data file.
struct TableDialect
{
    const char* positionColumn; // the column definition of `position`
    // The same for the audit trail, whose rows are never deleted: positions are not given again without
    // the bookkeeping of positions ever given (on a data folder each append then touches one page less).
    const char* trailPositionColumn;
    const char* bytesType;  // the type of the record and key columns
    bool positionInIndexes; // whether a non-unique key's index lists position after the key
    // The statements that make a table append-only: updates and deletes of its rows fail.
    std::string (*appendOnlySql)(const std::string& table);
    // Statements that follow the making of a file's table (the server's exam-changed trigger); none when
    // null.
    std::string (*changeNoticeSql)(const FileDef& file) = nullptr;
};

// CREATE statements (IF NOT EXISTS) for the files that `exists` says are missing; empty when none is.
inline std::string createTablesSql(std::span<const FileDef> files,
                                   const std::function<bool(const FileDef&)>& exists,
                                   const TableDialect& dialect)
{
    std::string sql;
    for (const FileDef& file : files) {
        if (exists(file))
            continue;
        const std::string table = tableName(file);
        const bool trail = isAuditTrail(file);
        sql += "CREATE TABLE IF NOT EXISTS " + table + " (" +
               (trail ? dialect.trailPositionColumn : dialect.positionColumn) + ", record " +
               dialect.bytesType + " NOT NULL";
        for (const KeyDef& key : file.keys)
            sql += ", " + keyColumn(key) + " " + dialect.bytesType + " NOT NULL";
        sql += ");\n";
        // The trail's keys are stored but not indexed: every write appends to the trail, and each index is
        // one more page in its commit; walks in their order (the tools') sort the trail instead.
        for (const KeyDef& key : trail ? std::span<const KeyDef>() : file.keys) {
            const bool withPosition = !key.unique && dialect.positionInIndexes;
            sql += std::string(key.unique ? "CREATE UNIQUE INDEX" : "CREATE INDEX") + " IF NOT EXISTS " +
                   table + "_" + keyColumn(key) + " ON " + table + " (" + keyColumn(key) +
                   (withPosition ? ", position);\n" : ");\n");
        }
        if (isAuditTrail(file))
            sql += dialect.appendOnlySql(table);
        if (dialect.changeNoticeSql)
            sql += dialect.changeNoticeSql(file);
    }
    return sql;
}

// A backend of tables in this layout: creating the missing tables is the same on every backend.
class TableStorage : public Storage
{
public:
    StorageStatus prepareFiles(std::span<const FileDef> files) final
    {
        const std::string sql = createTablesSql(
            files, [this](const FileDef& f) { return hasFile(f); }, dialect());
        if (sql.empty())
            return StorageStatus::Ok;
        WriteTransaction transaction(*this);
        StorageStatus status = transaction.status();
        if (status == StorageStatus::Ok)
            status = executeScript(sql);
        if (status == StorageStatus::Ok)
            status = transaction.commit();
        if (status == StorageStatus::Ok)
            forgetTables();
        return status;
    }

protected:
    virtual TableDialect dialect() const = 0;
    // Runs statements separated by semicolons.
    virtual StorageStatus executeScript(const std::string& sql) = 0;
    // Drops what hasFile() has cached, after tables were made.
    virtual void forgetTables() = 0;
};

} // namespace pdb::engine
