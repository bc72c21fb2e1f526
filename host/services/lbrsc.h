// The resource list control (providers, staff, operatories of file 6 in a report-style list), its
// sorting, the fee schedule names, and the provider picker "LB_DLG_SELECT_RSC" built on it.
// PLR_RscFillListCtrl, SortListCtrl and DeleteListControlData are exported from examhost for the suite.
#pragma once

#include <cstdint>

class QTreeWidget;
class QWidget;

// The parameter record of the list control. Widths of 0 or less take the defaults.
struct RscListInfo
{
    QWidget* owner;      // the dialog: owner of the error message
    QTreeWidget* list;   // the list control
    int32_t lastColumn;  // last sorted column, kept by the dialog
    int32_t width0;      // column 0: default 37 for operatories, else 50
    int32_t width1;      // column 1: default 263 for operatories, else 185
    int32_t width2;      // column 2: default 64
    int32_t descending;  // not 0: sorts run descending
    int32_t providers;   // list kind 1
    int32_t staff;       // list kind 2
    int32_t operatories; // list kind 3; also the two-column layout
    int32_t inactive;    // list inactive records too
    int32_t codeFilter;  // 0 none; 1 only records whose text at 296 has exactly 10 characters; else nothing
    int32_t feeColumn;   // not 0: column 2 is "Fee Sched" with a provider's fee schedule
    int32_t allRow;      // not 0: a first row "<ALL>"
    uint8_t status;      // 255 every status, else only records with this status byte
};

// Exported from examhost: C names, default visibility (the rest of the program is hidden).
extern "C" {

// Adds the resources of the kinds chosen in `info` to its list, reading them in a database session of
// its own. With init 1 the list is first emptied and its columns set up; with 0 rows are appended.
// Returns the number of rows added (the "<ALL>" row not counted), or -1 when no session or file could be
// had (nothing listed) or a read failed (message 3017 shown; the rows read so far stay).
[[gnu::visibility("default")]] int32_t PLR_RscFillListCtrl(RscListInfo* info, int32_t init);

// Sorts the rows by column 0 (id), 1 (name) or 2 (status) in the direction of info->descending; an
// "<ALL>" row stays first; equal keys fall back to the ids. The current and selected rows stay so.
// Returns 1 (0 without a list).
[[gnu::visibility("default")]] int32_t SortListCtrl(RscListInfo* info, int32_t column);

// Frees every row and its data, from the last row to the first. Returns 0.
[[gnu::visibility("default")]] int32_t DeleteListControlData(QTreeWidget* list);

} // extern "C"

// Compares two 667-byte resource records by the column's key: negative, 0 or positive. An "<ALL" id
// sorts first in both directions. An unknown column writes a diagnostic line and gives 0.
int RscSortCompareFunc(const unsigned char* a, const unsigned char* b, int column, bool descending);

// The name of fee schedule `number` (1 to 999): at most 7 characters, zero-terminated, out zero-filled
// first. 1 with the name (empty when the schedule has none); -1 when the number is outside 1 to 999 or
// size is below 8. The names are read from file 106 once per process, on first use; a failed first
// load is not repeated.
int32_t FeeSchedName(QWidget* owner, int32_t number, char* out, int32_t size);
// Test seam: forget the loaded names so that the next FeeSchedName loads them again.
void resetFeeScheduleNamesForTesting();

// Runs the provider picker "LB_DLG_SELECT_RSC" modally with the given owner. The chosen provider's 4
// id characters packed into 32 bits (first character in the lowest byte), or 0 when nothing was chosen.
uint32_t RscSelect(QWidget* owner, void* moduleInstance);
