// The resource list control and the provider picker: filters, default row, sorting, "<ALL>", results.
#include "lbrsc.h"

#include "scripted_boxes.h"
#include "services_fixture.h"

#include <QCoreApplication>
#include <QDialog>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace servicestest;

namespace {

// Runs the provider picker and the list control below it against real resource records, checking
// which rows appear, in what order, and what a choice returns. The pick helper installs a driver
// that inspects the open dialog and clicks its buttons, then hands back what RscSelect returns:
// the four id characters packed in a number, or 0 for no choice. Widgets are found by their
// numeric object names, "928" for the list, "1" for OK and "2" for Cancel. Fee schedule names are
// kept for the whole process, so they are reset around each test.
class ResourcePicker : public ServicesFixture
{
protected:
    void SetUp() override
    {
        ServicesFixture::SetUp();
        // Without this, names loaded by an earlier test from another practice would still be
        // served here.
        resetFeeScheduleNamesForTesting();
    }
    void TearDown() override
    {
        resetFeeScheduleNamesForTesting();
        ServicesFixture::TearDown();
    }

    static std::vector<std::string> ids(const QTreeWidget& list)
    {
        std::vector<std::string> out;
        // Column 0 shows the id as stored, four characters with its blanks, which is why the
        // expected values read "P1  " and not "P1".
        for (int i = 0; i < list.topLevelItemCount(); ++i)
            out.push_back(list.topLevelItem(i)->text(0).toStdString());
        return out;
    }
    static QTreeWidget* listOf(QDialog& d) { return d.findChild<QTreeWidget*>(QStringLiteral("928")); }

    // Runs the picker; the driver looks at the dialog and then ends it.
    uint32_t pick(const std::function<void(QDialog&)>& act)
    {
        // The driver holds act by reference, so it is good only until pick returns; a further
        // dialog needs a pick of its own. The returned 0 is fixed, so the outcome is made by the
        // buttons that act clicks.
        driveDialogs([&](QDialog& d) {
            act(d);
            return 0;
        });
        return RscSelect(nullptr, nullptr);
    }
};

uint32_t packed(const char (&id)[5])
{
    // The first character goes to the lowest byte: "P4  " is 0x50, 0x34, 0x20, 0x20 and gives
    // 0x20203450. The step through unsigned char keeps a character above 127 from spreading its
    // sign into the higher bytes.
    return static_cast<uint32_t>(static_cast<unsigned char>(id[0])) |
           static_cast<uint32_t>(static_cast<unsigned char>(id[1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(id[2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(id[3])) << 24;
}

} // namespace

TEST_F(ResourcePicker, ListsOnlyActivePrimaryProvidersAndPreselectsTheDefault)
{
    addRecord(FN_RESOURCE_DATA, resourceRecord(kResourceProvider, "P1", "Adams", "Amy").data());
    addRecord(FN_RESOURCE_DATA,
              resourceRecord(kResourceProvider, "P2", "Baker", "Ben", 1).data()); // secondary
    addRecord(FN_RESOURCE_DATA,
              resourceRecord(kResourceProvider, "P3", "Cole", "Cal", 0, true).data());       // inactive
    addRecord(FN_RESOURCE_DATA, resourceRecord(kResourceStaff, "S1", "Dunn", "Dee").data()); // staff
    addRecord(FN_RESOURCE_DATA, resourceRecord(kResourceProvider, "P4", "Evans", "Eve").data());
    // The setting has no blanks, yet it must match the stored "P4  ". P4 is the second listed row,
    // so a picker that simply took the first one would fail here.
    setSetting("GENERAL", "def_prov", "P4");

    std::vector<std::string> listed;
    std::string current;
    QString title;
    const uint32_t chosen = pick([&](QDialog& d) {
        QTreeWidget* list = listOf(d);
        listed = ids(*list);
        current = list->currentItem() ? list->currentItem()->text(0).toStdString() : "";
        title = d.windowTitle();
        auto* inactive = d.findChild<QWidget*>(QStringLiteral("929"));
        EXPECT_FALSE(inactive->isVisible());
        EXPECT_FALSE(inactive->isEnabled());
        EXPECT_EQ(list->headerItem()->text(2), QStringLiteral("Status"));
        EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("Adams, Amy"));
        EXPECT_EQ(list->topLevelItem(0)->text(2), QStringLiteral("Primary"));
        // OK is pressed with the list untouched, so the result shows that the preselected row
        // counts as chosen.
        d.findChild<QPushButton*>(QStringLiteral("1"))->click();
    });
    EXPECT_EQ(listed, (std::vector<std::string>{"P1  ", "P4  "}));
    EXPECT_EQ(current, "P4  ");
    EXPECT_EQ(title, QStringLiteral("Select Provider"));
    EXPECT_EQ(chosen, packed("P4  "));
}

TEST_F(ResourcePicker, TheDefaultRowIsScrolledIntoViewAndAnUnknownDefaultSelectsTheFirst)
{
    for (int i = 0; i < 40; ++i) {
        char id[5];
        std::snprintf(id, sizeof id, "D%02d", i);
        // The first name contains the id, so the rows keep the same order by id and by name, and
        // row 30 is D30 either way.
        addRecord(FN_RESOURCE_DATA,
                  resourceRecord(kResourceProvider, id, "Doe", std::string("N") + id).data());
    }
    setSetting("GENERAL", "def_prov", "D30");
    int scrolled = -1;
    int currentRow = -1;
    pick([&](QDialog& d) {
        // The dialog is made small so that the 40 rows do not fit and the list has room to scroll
        // as far as row 24.
        d.resize(300, 200);
        QTreeWidget* list = listOf(d);
        currentRow = list->indexOfTopLevelItem(list->currentItem());
        scrolled = list->verticalScrollBar()->value();
        d.findChild<QPushButton*>(QStringLiteral("2"))->click();
    });
    EXPECT_EQ(currentRow, 30);
    // The scroll bar counts rows here: 30 - 6 = 24.
    EXPECT_EQ(scrolled, 24) << "the row stands six lines below the top";

    setSetting("GENERAL", "def_prov", "XX");
    pick([&](QDialog& d) {
        QTreeWidget* list = listOf(d);
        currentRow = list->indexOfTopLevelItem(list->currentItem());
        // Being the current row is not enough, because OK goes by the selection; the fallback row
        // must be selected as well.
        EXPECT_TRUE(list->currentItem()->isSelected());
    });
    EXPECT_EQ(currentRow, 0);
}

TEST_F(ResourcePicker, ColumnClicksSortAndTheSameColumnTwiceReverses)
{
    addRecord(FN_RESOURCE_DATA, resourceRecord(kResourceProvider, "B2", "Smith", "Al").data());
    // A9 is added after B2, so an order that put A9 first for equal names cannot come from the
    // order of adding.
    addRecord(FN_RESOURCE_DATA,
              resourceRecord(kResourceProvider, "A9", "smith", "al").data()); // same name but for case
    addRecord(FN_RESOURCE_DATA, resourceRecord(kResourceProvider, "C1", "Jones", "Bo").data());
    std::vector<std::vector<std::string>> orders;
    pick([&](QDialog& d) {
        QTreeWidget* list = listOf(d);
        orders.push_back(ids(*list));
        // Sends the header's signal directly, so the test needs no mouse position. From the order
        // by id, the first click on column 1 starts ascending; the second turns the whole order
        // round, the tie between A9 and B2 included.
        emit list->header()->sectionClicked(1);
        orders.push_back(ids(*list));
        emit list->header()->sectionClicked(1);
        orders.push_back(ids(*list));
        emit list->header()->sectionClicked(0);
        orders.push_back(ids(*list));
    });
    ASSERT_EQ(orders.size(), 4u);
    EXPECT_EQ(orders[0], (std::vector<std::string>{"A9  ", "B2  ", "C1  "})) << "by id at first";
    EXPECT_EQ(orders[1], (std::vector<std::string>{"C1  ", "A9  ", "B2  "})) << "by name; equal names by id";
    EXPECT_EQ(orders[2], (std::vector<std::string>{"B2  ", "A9  ", "C1  "})) << "the same column reversed";
    EXPECT_EQ(orders[3], (std::vector<std::string>{"A9  ", "B2  ", "C1  "})) << "another column ascending";
}

TEST_F(ResourcePicker, OkWithoutASelectionAndCancelGiveNothing)
{
    addRecord(FN_RESOURCE_DATA, resourceRecord(kResourceProvider, "P1", "Adams", "Amy").data());
    EXPECT_EQ(pick([](QDialog& d) {
                  // Clearing the selection is the only change made, so a 0 from OK shows that the
                  // picker asks for a selected row before it returns an id.
                  listOf(d)->clearSelection();
                  d.findChild<QPushButton*>(QStringLiteral("1"))->click();
              }),
              0u);
    QTreeWidget* seen = nullptr;
    EXPECT_EQ(pick([&](QDialog& d) {
                  seen = listOf(d);
                  d.findChild<QPushButton*>(QStringLiteral("2"))->click();
                  // The click has already run the dialog's closing code, but the dialog and its
                  // list still exist until the driver returns, so the empty list can be seen here.
                  EXPECT_EQ(seen->topLevelItemCount(), 0) << "rows freed on the way out";
              }),
              0u);
    // Activating a row presses OK.
    EXPECT_EQ(pick([](QDialog& d) {
                  QTreeWidget* list = listOf(d);
                  emit list->itemActivated(list->topLevelItem(0), 0);
                  // Runs pending events, so that an OK press which is queued and not made at once
                  // still happens before the driver returns.
                  QCoreApplication::processEvents();
              }),
              packed("P1  "));
}

TEST_F(ResourcePicker, TheListControlAllRowFiltersAndFeeSchedules)
{
    ResourceRecord a = resourceRecord(kResourceProvider, "P1", "Adams", "Amy");
    // The resource counts schedules from 0 while the schedule record carries its number from 1, so
    // the stored 1 belongs to the record numbered 2 below.
    put(a, 6, int16_t(1)); // schedule 2
    putText(a, 296, "1234567890");
    addRecord(FN_RESOURCE_DATA, a.data());
    ResourceRecord b = resourceRecord(kResourceProvider, "P2", "Baker", "Ben", 1, true);
    putText(b, 296, "12345");
    addRecord(FN_RESOURCE_DATA, b.data());
    addRecord(FN_RESOURCE_DATA, resourceRecord(kResourceStaff, "S1", "Dunn", "Dee").data());
    ResourceRecord op = resourceRecord(kResourceOperatory, "OP1", "", "");
    putText(op, 47, "Hygiene Room");
    addRecord(FN_RESOURCE_DATA, op.data());
    std::array<unsigned char, kFeeScheduleRecordLength> schedule{};
    put(schedule, 6, uint16_t(2));
    putText(schedule, 8, "PPO-2025");
    addRecord(FN_FEE_SCHEDULE_DATA, schedule.data());

    QTreeWidget list;
    RscListInfo info{};
    info.list = &list;
    info.providers = 1;
    info.staff = 1;
    info.inactive = 1;
    // With 255 the status does not limit the rows: P1 has status 0 and P2 has status 1, and both
    // are listed.
    info.status = 255;
    info.allRow = 1;
    info.feeColumn = 1;
    ASSERT_EQ(PLR_RscFillListCtrl(&info, 1), 3) << "the <ALL> row is not counted";
    EXPECT_EQ(ids(list), (std::vector<std::string>{"<ALL>", "P1  ", "P2  ", "S1  "}));
    EXPECT_EQ(list.headerItem()->text(2), QStringLiteral("Fee Sched"));
    // The cell is the number, a full stop and a blank, then the name cut to seven characters:
    // "PPO-2025" becomes "PPO-202".
    EXPECT_EQ(list.topLevelItem(1)->text(2), QStringLiteral("2. PPO-202"))
        << "at most 7 characters of the name";
    // A staff row has no fee schedule to show and keeps its kind in this column.
    EXPECT_EQ(list.topLevelItem(3)->text(2), QStringLiteral("Staff"));
    for (const int column : {0, 1, 2}) {
        for (const int descending : {0, 1}) {
            // By id, "<ALL>" sorts before "P" and "S" anyway, so there the descending run is the
            // one that proves the row is held at the top.
            info.descending = descending;
            EXPECT_EQ(SortListCtrl(&info, column), 1);
            EXPECT_EQ(list.topLevelItem(0)->text(0), QStringLiteral("<ALL>"))
                << "column " << column << " descending " << descending;
        }
    }

    // The code filter (exactly 10 characters) and the operatory layout.
    info = RscListInfo{};
    info.list = &list;
    info.providers = 1;
    info.inactive = 1;
    info.status = 255;
    info.codeFilter = 1;
    // The same widget is filled again, so this also shows that a fill drops the earlier rows. P2
    // fails on its five-character code although inactive rows are allowed.
    ASSERT_EQ(PLR_RscFillListCtrl(&info, 1), 1);
    EXPECT_EQ(ids(list), (std::vector<std::string>{"P1  "}));
    EXPECT_EQ(list.topLevelItem(0)->text(2), QStringLiteral("Primary"));
    // P1's code passes filter 1 but not filter 2, and no other provider has a code of full length,
    // so the list stays empty.
    info.codeFilter = 2;
    EXPECT_EQ(PLR_RscFillListCtrl(&info, 1), 0);
    info = RscListInfo{};
    info.list = &list;
    info.operatories = 1;
    info.status = 255;
    ASSERT_EQ(PLR_RscFillListCtrl(&info, 1), 1);
    // The operatory layout has no third column, and its second shows the text stored at offset 47
    // in place of a person's name.
    EXPECT_EQ(list.columnCount(), 2);
    EXPECT_EQ(list.topLevelItem(0)->text(1), QStringLiteral("Hygiene Room"));
    EXPECT_EQ(DeleteListControlData(&list), 0);
    EXPECT_EQ(list.topLevelItemCount(), 0);
}

TEST_F(ResourcePicker, FeeScheduleNamesAreBoundedAndLoadedOnce)
{
    std::array<unsigned char, kFeeScheduleRecordLength> schedule{};
    // 999 is the highest number accepted: 0 and 1000 are refused with -1.
    put(schedule, 6, uint16_t(999));
    putText(schedule, 8, "LAST");
    addRecord(FN_FEE_SCHEDULE_DATA, schedule.data());

    std::array<char, 8> name{};
    name.fill('#');
    EXPECT_EQ(FeeSchedName(nullptr, 0, name.data(), 8), -1);
    EXPECT_EQ(name[0], 0) << "zero-filled first";
    EXPECT_EQ(FeeSchedName(nullptr, 1000, name.data(), 8), -1);
    // The buffer must take at least 8 bytes, seven characters and the closing zero; with 7 the
    // call is refused even for a valid number.
    EXPECT_EQ(FeeSchedName(nullptr, 999, name.data(), 7), -1);
    ASSERT_EQ(FeeSchedName(nullptr, 999, name.data(), 8), 1);
    EXPECT_STREQ(name.data(), "LAST");
    // A number in range without a record is no error: the result is 1 and the name is empty.
    ASSERT_EQ(FeeSchedName(nullptr, 5, name.data(), 8), 1);
    EXPECT_STREQ(name.data(), "");

    // Loaded once: a schedule added later is not seen by this process.
    put(schedule, 6, uint16_t(5));
    putText(schedule, 8, "LATER");
    addRecord(FN_FEE_SCHEDULE_DATA, schedule.data());
    ASSERT_EQ(FeeSchedName(nullptr, 5, name.data(), 8), 1);
    EXPECT_STREQ(name.data(), "");
}

// The compare function works on record bytes alone, so this test needs no practice and no fixture.
// Columns 0 to 2 are the known ones; for column 3 the result is 0, which gives a sort no reason to
// put either row first.
TEST(ResourceSort, UnknownColumnComparesEqual)
{
    ResourceRecord a = resourceRecord(kResourceProvider, "A1", "A", "A");
    ResourceRecord b = resourceRecord(kResourceProvider, "B1", "B", "B");
    EXPECT_LT(RscSortCompareFunc(a.data(), b.data(), 0, false), 0);
    EXPECT_GT(RscSortCompareFunc(a.data(), b.data(), 0, true), 0);
    EXPECT_EQ(RscSortCompareFunc(a.data(), b.data(), 3, false), 0);
}
