// The exam-changed notices on a server: the engine tells every committed add, rewrite and delete of a
// saved exam with pg_notify once the write's commit has answered, in a small transaction of its own. A
// NOTIFY inside the writing transaction would make every exam commit wait for every other: PostgreSQL
// holds one database-wide lock from a notifying transaction's pre-commit until its commit record is on
// disk. The notice's own transaction commits without waiting for the disk (synchronous_commit off), so
// it holds that lock only for the moment of its commit; the write it tells is already durable.
#include "pg_change_notices.h"
#include "pdb/exam_changes.h"
#include "table_layout.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

namespace pdb::engine {

namespace {

// Exam flag 16: a reserved exam that was never saved (a workstation's placeholder).
constexpr uint8_t kNeverSavedFlag = 16;
// The trigger and function of older practices (tableName + this suffix, and the function's name).
constexpr char kOldTriggerSuffix[] = "_exam_changed";
constexpr char kOldFunction[] = "pdb_exam_changed";

// Where an exam record keeps its patient and day (the exams' first key) and its flags byte.
struct ExamLayout
{
    uint16_t patient = 0;
    uint16_t day = 0;
    uint16_t flags = 0;
};

std::optional<ExamLayout> examLayout(const FileDef& file)
{
    if (file.number != FN_EXAM_DATA || file.keys.empty() || file.keys[0].segments.size() != 2)
        return std::nullopt;
    for (const uint16_t length : {file.keys[0].segments[0].length, file.keys[0].segments[1].length}) {
        if (length != 4)
            return std::nullopt;
    }
    ExamLayout layout;
    layout.patient = file.keys[0].segments[0].offset;
    layout.day = file.keys[0].segments[1].offset;
    for (const FieldDef& field : file.fields) {
        if (field.name == std::string_view("flags")) {
            layout.flags = field.offset;
            return layout;
        }
    }
    return std::nullopt;
}

const FileDef* examFile()
{
    for (const FileDef& file : activeFiles()) {
        if (file.number == FN_EXAM_DATA)
            return &file;
    }
    return nullptr;
}

uint32_t u32At(const Bytes& record, uint16_t offset)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | record[offset + size_t(i)];
    return value;
}

// The payload of a saved exam; none for a record too short to hold the fields or a reservation.
std::optional<std::string> payloadOf(const ExamLayout& layout, const Bytes* record)
{
    if (!record)
        return std::nullopt;
    const size_t last = std::max({size_t(layout.patient) + 3, size_t(layout.day) + 3, size_t(layout.flags)});
    if (record->size() <= last || ((*record)[layout.flags] & kNeverSavedFlag) != 0)
        return std::nullopt;
    return std::to_string(u32At(*record, layout.patient)) + " " + std::to_string(u32At(*record, layout.day));
}

// The exams table, as the server resolves its name.
std::string examTable()
{
    const FileDef* file = examFile();
    return file ? "to_regclass('" + tableName(*file) + "')" : "NULL::regclass";
}

// True where the exams table carries the trigger of older practices.
std::string oldTriggerPresent(const FileDef& file)
{
    return "EXISTS (SELECT 1 FROM pg_trigger WHERE tgrelid = " + examTable() + " AND tgname = '" +
           tableName(file) + kOldTriggerSuffix + "')";
}

} // namespace

std::vector<std::string> examChangePayloads(const FileDef& file, const Bytes* before, const Bytes* after)
{
    const std::optional<ExamLayout> layout = examLayout(file);
    if (!layout)
        return {};
    std::vector<std::string> payloads;
    for (const Bytes* record : {before, after}) {
        std::optional<std::string> payload = payloadOf(*layout, record);
        if (payload && std::find(payloads.begin(), payloads.end(), *payload) == payloads.end())
            payloads.push_back(std::move(*payload));
    }
    return payloads;
}

std::string examChangeNoticeSql(bool unlessOldTrigger)
{
    std::string sql = std::string("SELECT set_config('synchronous_commit', 'off', true), pg_notify('") +
                      kExamChangedChannel + "', p) FROM unnest(string_to_array($1, ',')) AS p";
    const FileDef* file = examFile();
    if (unlessOldTrigger && file)
        sql += " WHERE NOT " + oldTriggerPresent(*file);
    return sql;
}

std::string oldNoticeTriggerSql()
{
    const FileDef* file = examFile();
    if (!file)
        return "SELECT false, false";
    const std::string table = examTable();
    const std::string present = oldTriggerPresent(*file);
    return "SELECT " + present + ", " + present +
           " AND coalesce((SELECT pg_has_role(current_user, relowner, 'USAGE') FROM pg_class WHERE oid = " +
           table + "), false)";
}

std::string dropOldNoticeTriggerSql()
{
    const FileDef* file = examFile();
    if (!file)
        return "SELECT 1";
    const std::string table = tableName(*file);
    // One implicit transaction (a failure undoes all of it). A short wait for the table: the trigger goes
    // at a later open rather than hold up every reader of the exams behind a long transaction.
    return "SELECT set_config('lock_timeout', '1s', true); DROP TRIGGER IF EXISTS " + table +
           kOldTriggerSuffix + " ON " + table + "; DROP FUNCTION IF EXISTS " + kOldFunction + "()";
}

} // namespace pdb::engine
