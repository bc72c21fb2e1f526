// The exams table's trigger on a server: every row it adds, rewrites or deletes sends the exam's patient
// and day on the exam-changed channel with pg_notify, inside the writing transaction, so the server
// delivers it when (and only when) that transaction commits. Equal notices of one transaction (a
// rewrite's record before and after, when its key did not change) reach listeners once.
#include "pg_change_notices.h"
#include "pdb/exam_changes.h"
#include "table_layout.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace pdb::engine {

namespace {

constexpr int16_t kExamFileNumber = 113;
// Exam flag 16: a reserved exam that was never saved (a workstation's placeholder).
constexpr int kNeverSavedFlag = 16;
constexpr char kFunctionName[] = "pdb_exam_changed";

// Where the trigger reads the record: the patient and day of the exams' key, and the flags byte.
struct ExamLayout
{
    uint16_t patient = 0;
    uint16_t day = 0;
    uint16_t flags = 0;
};

std::optional<ExamLayout> examLayout(const FileDef& file)
{
    if (file.number != kExamFileNumber || file.keys.empty() || file.keys[0].segments.size() != 2)
        return std::nullopt;
    ExamLayout layout;
    for (const uint16_t length : {file.keys[0].segments[0].length, file.keys[0].segments[1].length}) {
        if (length != 4)
            return std::nullopt;
    }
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
        if (file.number == kExamFileNumber)
            return examLayout(file) ? &file : nullptr;
    }
    return nullptr;
}

std::string triggerName(const FileDef& file)
{
    return tableName(file) + "_exam_changed";
}

// The unsigned little-endian 32-bit number at `offset` of the record `r`, as bigint.
std::string u32At(uint16_t offset)
{
    std::string sql = "(";
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            sql += " | ";
        sql += "(get_byte(r, " + std::to_string(offset + i) + ")::bigint << " + std::to_string(8 * i) + ")";
    }
    return sql + ")";
}

} // namespace

std::string changeNoticeSql(const FileDef& file)
{
    const std::optional<ExamLayout> layout = examLayout(file);
    if (!layout)
        return {};
    const std::string table = tableName(file);
    const int last = std::max({layout->patient + 3, layout->day + 3, int(layout->flags)});
    return std::string("CREATE OR REPLACE FUNCTION ") + kFunctionName +
           "() RETURNS trigger LANGUAGE plpgsql AS $body$\n"
           "DECLARE r bytea;\n"
           "BEGIN\n"
           "  FOREACH r IN ARRAY CASE TG_OP WHEN 'INSERT' THEN ARRAY[NEW.record] WHEN 'DELETE' THEN "
           "ARRAY[OLD.record] ELSE ARRAY[OLD.record, NEW.record] END LOOP\n"
           "    IF length(r) > " +
           std::to_string(last) + " AND get_byte(r, " + std::to_string(layout->flags) + ") & " +
           std::to_string(kNeverSavedFlag) + " = 0 THEN\n" + "      PERFORM pg_notify('" +
           kExamChangedChannel + "', " + u32At(layout->patient) + "::text || ' ' || " + u32At(layout->day) +
           "::text);\n" +
           "    END IF;\n"
           "  END LOOP;\n"
           "  RETURN NULL;\n"
           "END\n"
           "$body$;\n"
           "CREATE OR REPLACE TRIGGER " +
           triggerName(file) + " AFTER INSERT OR UPDATE OR DELETE ON " + table +
           " FOR EACH ROW EXECUTE FUNCTION " + kFunctionName + "();\n";
}

std::string changeNoticesReadySql()
{
    const FileDef* file = examFile();
    if (!file)
        return "true";
    const std::string table = "to_regclass('" + tableName(*file) + "')";
    return "(" + table + " IS NULL OR EXISTS (SELECT 1 FROM pg_trigger WHERE tgrelid = " + table +
           " AND tgname = '" + triggerName(*file) + "'))";
}

std::string installChangeNoticesSql()
{
    const FileDef* file = examFile();
    if (!file)
        return "SELECT 1";
    return "DO $install$ BEGIN\nIF NOT " + changeNoticesReadySql() + " THEN\n" + changeNoticeSql(*file) +
           "END IF;\nEND $install$";
}

} // namespace pdb::engine
