// The resource list control: filling, sorting and freeing the rows, and the fee schedule names.
#include "lbrsc.h"

#include "pdb/pdb.h"
#include "pdb/session.h"
#include "plr.h"
#include "practice_files.h"
#include "ui.h"

#include <QByteArray>
#include <QDebug>
#include <QHeaderView>
#include <QTreeWidget>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Fills a tree widget with providers, staff and operatories from the resource file, sorts and
// frees its rows, and looks up fee schedule names. PLR_RscFillListCtrl reads one record kind after
// another and passes each record to a helper that filters it and adds a row. A row keeps a copy of
// its raw record under Qt::UserRole in column 0, and SortListCtrl orders the rows by those bytes,
// not by the cell texts. Fee schedule names come from a cache shared by all callers and loaded at
// the first valid request.
constexpr int kFeeScheduleCount = 999;
constexpr int kFeeScheduleNameSize = 8;
constexpr int kReadFailedMessage = 3017;

using ResourceRecord = std::array<unsigned char, kResourceRecordLength>;

// Ends at the first zero byte or after maxChars, so a field filled to its last byte is read
// correctly. The view points into the record and is valid only while that buffer lives unchanged.
std::string_view fieldText(const unsigned char* record, std::size_t offset, std::size_t maxChars)
{
    const char* text = reinterpret_cast<const char*>(record + offset);
    return {text, strnlen(text, maxChars)};
}

// The id as the list shows it: at most 4 characters ("%-.4s").
QString idText(const unsigned char* record)
{
    return QString::fromLatin1(fieldText(record, 1, 4));
}

bool isAllRow(const unsigned char* record)
{
    // Only four characters are compared, as the id field is read as four; the closing ">" exists
    // just in the cell text.
    return std::memcmp(record + 1, "<ALL", 4) == 0;
}

bool isInactive(const unsigned char* record)
{
    return record[419] != 0;
}

// "Last, First M" of the host library's name format 37.
std::string packedName(const unsigned char* record)
{
    // Copied into strings because PLR_PackName is given C strings, and a full field has no zero
    // byte of its own.
    const std::string last(fieldText(record, 8, 20));
    const std::string first(fieldText(record, 29, 15));
    const std::string middle(fieldText(record, 45, 1));
    std::array<char, 80> name{};
    PLR_PackName(name.data(), static_cast<int32_t>(name.size()), last.c_str(), first.c_str(), middle.c_str(),
                 37);
    return name.data();
}

// The status word of column 2 and of its sort key.
std::string statusWord(const unsigned char* record, bool sortKey)
{
    // Tested first, so an inactive provider or staff member reads "Inactive" whatever its other
    // status.
    if (isInactive(record))
        return "Inactive";
    if (record[0] == kResourceProvider) {
        if (record[256] == 0)
            return "Primary";
        // A provider whose byte 256 is 2 shows a blank but sorts as "Secondary"; display and sort
        // key differ only for values above 1.
        if (sortKey || record[256] == 1)
            return "Secondary";
        return " ";
    }
    if (record[0] == kResourceStaff)
        return "Staff";
    return " ";
}

QString toUi(const std::string& bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The returned pointer refers to the caller's holder and is valid only until that holder changes
// or goes away. Missing or short data is padded with zeros, so the fixed offsets can be read.
const unsigned char* rowRecord(const QTreeWidgetItem* item, QByteArray& holder)
{
    holder = item->data(0, Qt::UserRole).toByteArray();
    if (holder.size() < kResourceRecordLength)
        holder.resize(kResourceRecordLength, '\0');
    return reinterpret_cast<const unsigned char*>(holder.constData());
}

QTreeWidgetItem* addRow(QTreeWidget* list, const unsigned char* record)
{
    auto* item = new QTreeWidgetItem(list);
    item->setText(0, idText(record));
    // The byte array copies the record, so the caller can reuse its buffer for the next read.
    item->setData(
        0, Qt::UserRole,
        QByteArray(reinterpret_cast<const char*>(record), static_cast<qsizetype>(kResourceRecordLength)));
    return item;
}

// Adds a provider or staff record unless a filter skips it; true when added.
bool addPerson(const RscListInfo& info, const unsigned char* record)
{
    // Filter 1 keeps only records whose text at offset 296 is exactly 10 characters long; 0
    // filters nothing, and any other value rejects every record.
    if (info.codeFilter == 1 && fieldText(record, 296, 21).size() != 10)
        return false;
    if (info.codeFilter != 0 && info.codeFilter != 1)
        return false;
    if (isInactive(record) && info.inactive == 0)
        return false;
    // 255 stands for any status; another value must equal byte 256.
    if (info.status != 255 && record[256] != info.status)
        return false;
    QTreeWidgetItem* item = addRow(info.list, record);
    item->setText(1, toUi(packedName(record)));
    std::string column2 = " ";
    // Staff rows show their status word even when the fee column is on.
    if (info.feeColumn != 0 && record[0] == kResourceProvider) {
        int16_t schedule = 0;
        std::memcpy(&schedule, record + 6, sizeof schedule);
        std::array<char, kFeeScheduleNameSize> name{};
        // The stored schedule number counts from 0 and the names from 1, so a stored 0 asks for
        // schedule 1 and shows "1. " and its name. A failed lookup leaves the name empty and only
        // the number appears.
        FeeSchedName(info.owner, schedule + 1, name.data(), static_cast<int32_t>(name.size()));
        std::array<char, 32> text{};
        std::snprintf(text.data(), text.size(), "%d. %s", schedule + 1, name.data());
        column2 = text.data();
    } else {
        column2 = statusWord(record, false);
    }
    item->setText(2, toUi(column2));
    return true;
}

bool addOperatory(const RscListInfo& info, const unsigned char* record)
{
    // This is the only filter for operatories; the code filter and the inactive flag are not
    // looked at.
    if (info.status != 255 && record[256] != info.status)
        return false;
    QTreeWidgetItem* item = addRow(info.list, record);
    item->setText(1, QString::fromLatin1(fieldText(record, 47, 21)));
    return true;
}

// Redrawing of the list off for a scope; on again and repainted after.
class ListRedrawOff
{
public:
    explicit ListRedrawOff(QTreeWidget* list) : m_list(list) { m_list->setUpdatesEnabled(false); }
    ~ListRedrawOff()
    {
        m_list->setUpdatesEnabled(true);
        // The rows are painted on the viewport, so that is the widget to repaint.
        m_list->viewport()->update();
    }
    ListRedrawOff(const ListRedrawOff&) = delete;
    ListRedrawOff& operator=(const ListRedrawOff&) = delete;

private:
    QTreeWidget* m_list;
};

void setUpColumns(const RscListInfo& info)
{
    QTreeWidget* list = info.list;
    // Old rows go first, so a fill with init 1 starts from an empty list; with any other value new
    // rows join those already there.
    DeleteListControlData(list);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setRootIsDecorated(false);
    // Keeps the widget from reordering rows by cell text; the order comes from SortListCtrl alone.
    list->setSortingEnabled(false);
    list->header()->setSectionsClickable(true);
    // Asking for operatories selects the two-column layout, even when providers or staff are
    // listed too.
    if (info.operatories != 0) {
        list->setColumnCount(2);
        list->setHeaderLabels({QStringLiteral("ID"), QStringLiteral("Operatory Title")});
        list->setColumnWidth(0, info.width0 > 0 ? info.width0 : 37);
        list->setColumnWidth(1, info.width1 > 0 ? info.width1 : 263);
    } else {
        list->setColumnCount(3);
        list->setHeaderLabels({QStringLiteral("ID"), QStringLiteral("Name"),
                               info.feeColumn != 0 ? QStringLiteral("Fee Sched") : QStringLiteral("Status")});
        list->setColumnWidth(0, info.width0 > 0 ? info.width0 : 50);
        list->setColumnWidth(1, info.width1 > 0 ? info.width1 : 185);
        list->setColumnWidth(2, info.width2 > 0 ? info.width2 : 64);
    }
}

// ---- Fee schedule names -------------------------------------------------------------------------------

struct FeeScheduleNames
{
    // Says that a load was tried, not that it succeeded.
    bool loaded = false;
    std::unique_ptr<platform::MemoryBlock> names; // 999 entries of 8 bytes
};

FeeScheduleNames& feeScheduleNames()
{
    static FeeScheduleNames cache;
    return cache;
}

void loadFeeScheduleNames()
{
    FeeScheduleNames& cache = feeScheduleNames();
    cache.names =
        platform::MemoryBlock::allocate(static_cast<std::size_t>(kFeeScheduleCount) * kFeeScheduleNameSize);
    // Set before the steps that can fail, so a failed load is not repeated on each lookup.
    cache.loaded = true;
    if (!cache.names)
        return;
    // The session is declared before the file, so the file object is destroyed first.
    const pdb::Session session;
    const pdb::OpenFile file(session, FN_FEE_SCHEDULE_DATA);
    if (!file)
        return;
    platform::WaitCursor wait;
    // The name records: code id 0, then the schedule numbers from 1 in order.
    const std::array<unsigned char, 6> start{0, 0, 0, 0, 1, 0};
    std::array<unsigned char, kFeeScheduleRecordLength> record{};
    const uint32_t set = PDB_StartSet(file.handle(), kFeeScheduleKey, 0, start.data(), record.data(), 4);
    if (set == 0)
        return;
    // The result number belongs to the latest call, so it is read right after each step and before
    // the record is used.
    for (uint16_t step = PDB_GetLastResultNum(session.id()); step == 0;
         PDB_NextRecInSet(set, record.data()), step = PDB_GetLastResultNum(session.id())) {
        uint16_t number = 0;
        std::memcpy(&number, record.data() + 6, sizeof number);
        // Guards the block's bounds: number 1 goes to byte 0 and 999 to byte 7984, the last 8 of
        // 7992 bytes.
        if (number >= 1 && number <= kFeeScheduleCount)
            std::memcpy(cache.names->data() + (number - 1) * kFeeScheduleNameSize, record.data() + 8,
                        kFeeScheduleNameSize);
    }
    PDB_EndSet(set);
}

} // namespace

// Returns 1 when the number and buffer are acceptable, even if the names block could not be
// allocated, and -1 otherwise. The buffer must hold at least 8 bytes.
int32_t FeeSchedName(QWidget*, int32_t number, char* out, int32_t size)
{
    // Cleared before the checks, so a refused call also leaves an empty string in any usable
    // buffer.
    if (out && size > 0)
        std::memset(out, 0, static_cast<std::size_t>(size));
    if (!out || number < 1 || number > kFeeScheduleCount || size < kFeeScheduleNameSize)
        return -1;
    if (!feeScheduleNames().loaded)
        loadFeeScheduleNames();
    const auto& names = feeScheduleNames().names;
    // Seven of the eight stored bytes are copied, so the zero set above ends the name.
    if (names)
        std::memcpy(out, names->data() + (number - 1) * kFeeScheduleNameSize, kFeeScheduleNameSize - 1);
    return 1;
}

void resetFeeScheduleNamesForTesting()
{
    // Frees the names and clears the loaded mark, so the next valid lookup reads the file again.
    feeScheduleNames() = FeeScheduleNames{};
}

int RscSortCompareFunc(const unsigned char* a, const unsigned char* b, int column, bool descending)
{
    // Decided before the operands are swapped for a descending sort, so the <ALL> row stays on top
    // in both directions.
    if (isAllRow(a))
        return -1;
    if (isAllRow(b))
        return 1;
    const auto key = [column](const unsigned char* record) {
        switch (column) {
        case 0:
            return std::string(fieldText(record, 1, 4));
        case 1:
            // One key serves both row kinds: the packed name for people and, from offset 47, the
            // title that addOperatory shows.
            return packedName(record) + " " + std::string(fieldText(record, 47, 21));
        default:
            return statusWord(record, true);
        }
    };
    // Checked before the key is used, so the default case above stands for column 2 alone. The 0
    // returned here makes the stable sort keep the existing order.
    if (column < 0 || column > 2) {
        qDebug("Lbrsc RscSortCompareFunc - Undefined case encountered");
        return 0;
    }
    const auto compareNoCase = [](const std::string& x, const std::string& y) {
        const std::size_t n = std::min(x.size(), y.size());
        for (std::size_t i = 0; i < n; ++i) {
            const int cx = std::tolower(static_cast<unsigned char>(x[i]));
            const int cy = std::tolower(static_cast<unsigned char>(y[i]));
            if (cx != cy)
                return cx < cy ? -1 : 1;
        }
        // When the shorter text matches the start of the longer, it comes first: "Ann" sorts
        // before "anna".
        return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
    };
    // Swapping the operands reverses the tie-break by id as well: of two rows with equal keys, id
    // B comes before id A when descending.
    const unsigned char* first = descending ? b : a;
    const unsigned char* second = descending ? a : b;
    const int byKey = compareNoCase(key(first), key(second));
    if (byKey != 0)
        return byKey;
    return compareNoCase(std::string(fieldText(first, 1, 4)), std::string(fieldText(second, 1, 4)));
}

// Returns the number of records added, without the <ALL> row, or -1 when there is no list, the
// file cannot be opened or a read failed. Rows added before a failed read stay in the list.
int32_t PLR_RscFillListCtrl(RscListInfo* info, int32_t init)
{
    if (!info || !info->list)
        return -1;
    const pdb::Session session;
    const pdb::OpenFile file(session, FN_RESOURCE_DATA);
    if (!file)
        return -1;
    platform::WaitCursor wait;
    ListRedrawOff redraw(info->list);
    if (init == 1)
        setUpColumns(*info);
    // The row's record is all zeros except for "<ALL" in the id field, which is how isAllRow
    // recognises it later. It goes in at the top, above rows that may already be there.
    if (info->allRow != 0) {
        ResourceRecord all{};
        std::memcpy(all.data() + 1, "<ALL", 4);
        info->list->insertTopLevelItem(0, new QTreeWidgetItem);
        QTreeWidgetItem* item = info->list->topLevelItem(0);
        item->setText(0, QStringLiteral("<ALL>"));
        item->setData(
            0, Qt::UserRole,
            QByteArray(reinterpret_cast<const char*>(all.data()), static_cast<qsizetype>(all.size())));
    }
    int32_t added = 0;
    bool failed = false;
    const std::array<std::pair<int32_t, uint8_t>, 3> kinds{{{info->providers, kResourceProvider},
                                                            {info->staff, kResourceStaff},
                                                            {info->operatories, kResourceOperatory}}};
    for (const auto& [wanted, kind] : kinds) {
        if (wanted == 0)
            continue;
        // The set is started on one byte, the record kind, so each pass sees a single kind.
        const std::array<unsigned char, 5> prefix{kind, 0, 0, 0, 0};
        ResourceRecord record{};
        const uint32_t set = PDB_StartSet(file.handle(), kResourceKey, 0, prefix.data(), record.data(), 1);
        int16_t result = static_cast<int16_t>(PDB_GetLastResultNum(session.id()));
        while (set != 0 && result == 0) {
            const bool shown = kind == kResourceOperatory ? addOperatory(*info, record.data())
                                                          : addPerson(*info, record.data());
            if (shown)
                ++added;
            PDB_NextRecInSet(set, record.data());
            result = static_cast<int16_t>(PDB_GetLastResultNum(session.id()));
        }
        // 101 is the normal end of a set. Any other result is reported, but the remaining kinds
        // are still read.
        if (result != 0 && result != 101) {
            PLR_ShowMessage(info->owner, 6, kReadFailedMessage, PDB_GetLastErrorNum(session.id()), 0, 0);
            failed = true;
        }
        if (set != 0)
            PDB_EndSet(set);
    }
    return failed ? -1 : added;
}

int32_t SortListCtrl(RscListInfo* info, int32_t column)
{
    if (!info || !info->list)
        return 0;
    QTreeWidget* list = info->list;
    // Remembered first, because taking rows out of the widget loses its current row and selection.
    QTreeWidgetItem* current = list->currentItem();
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    std::vector<QTreeWidgetItem*> rows;
    // takeTopLevelItem hands the row to the caller, so every row taken here must go back into the
    // list below or it would leak.
    while (list->topLevelItemCount() > 0)
        rows.push_back(list->takeTopLevelItem(0));
    const bool descending = info->descending != 0;
    std::stable_sort(rows.begin(), rows.end(), [&](const QTreeWidgetItem* x, const QTreeWidgetItem* y) {
        // Each side needs its own holder, since both record pointers are in use during one
        // comparison.
        QByteArray hx;
        QByteArray hy;
        return RscSortCompareFunc(rowRecord(x, hx), rowRecord(y, hy), column, descending) < 0;
    });
    for (QTreeWidgetItem* row : rows)
        list->addTopLevelItem(row);
    // NoUpdate moves the current row without touching the selection, which is restored separately
    // below.
    if (current)
        list->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    for (QTreeWidgetItem* row : selected)
        row->setSelected(true);
    return 1;
}

int32_t DeleteListControlData(QTreeWidget* list)
{
    if (!list)
        return 0;
    // A taken row no longer belongs to the list, so it is deleted here along with its record copy.
    // Going from the last row down keeps the remaining indexes valid.
    for (int row = list->topLevelItemCount() - 1; row >= 0; --row)
        delete list->takeTopLevelItem(row);
    return 0;
}
