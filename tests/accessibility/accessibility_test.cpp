// Every page of the exam form and every dialog the module shows: each input control has a name a
// screen reader speaks, no two controls of a page or dialog share one, Tab reaches every enabled input
// once per round, and Ctrl+Tab reaches every page of the form.
#include "keyboard_walk.h"
#include "module_dialogs.h"

#include "calendar.h"
#include "cl_ada.h"
#include "cl_date.h"
#include "cl_exam_ui.h"
#include "dates.h"
#include "host_services.h"
#include "modal.h"
#include "note_templates.h"
#include "notes.h"
#include "pdb/pdb.h"
#include "plr.h"
#include "services_fixture.h"
#include "users.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace accesstest;
using namespace servicestest;

namespace {

// An empty list joins to "", so a check against "" passes when nothing is wrong and otherwise
// prints each problem on its own line.
std::string joined(const QStringList& problems)
{
    return problems.join(QLatin1Char('\n')).toStdString();
}

// The walks themselves: a dialog with the faults they look for is reported, a sound one is not.
TEST(KeyboardWalk, ReportsInputsWithoutNamesWithSharedNamesOrOutOfTabReach)
{
    QDialog dialog;
    auto* unnamed = new QLineEdit(&dialog);
    unnamed->setObjectName(QStringLiteral("unnamed"));
    auto* first = new QComboBox(&dialog);
    first->setObjectName(QStringLiteral("first"));
    auto* second = new QComboBox(&dialog);
    second->setObjectName(QStringLiteral("second"));
    auto* unreachable = new QCheckBox(QStringLiteral("Unreachable"), &dialog);
    unreachable->setObjectName(QStringLiteral("unreachable"));
    // NoFocus takes this enabled box out of the Tab chain while it stays in the accessibility
    // tree, so it is the one control the walk must report as never reached.
    unreachable->setFocusPolicy(Qt::NoFocus);
    auto* disabled = new QCheckBox(QStringLiteral("Disabled"), &dialog);
    // A disabled box is still a control with a name, but it is not an expected keyboard stop, so
    // it must be counted below and yet stay out of the Tab problems.
    disabled->setEnabled(false);
    first->setAccessibleName(QStringLiteral("Status"));
    second->setAccessibleName(QStringLiteral("Status"));
    dialog.show();

    // Five controls: the line edit, two combo boxes and two check boxes, the disabled one
    // included.
    EXPECT_EQ(spokenControls(&dialog).size(), 5);
    const QStringList naming = namingProblems(&dialog);
    // Three controls are at fault but only two problems come out, because the two combo boxes that
    // share "Status" make one problem together. The assertion guards the two index accesses below.
    ASSERT_EQ(naming.size(), 2) << joined(naming);
    EXPECT_TRUE(naming[0].contains(QStringLiteral("unnamed")) &&
                naming[0].contains(QStringLiteral("no name")));
    EXPECT_TRUE(naming[1].contains(QStringLiteral("\"Status\"")));
    const QStringList reach = tabProblems(&dialog, &dialog);
    EXPECT_EQ(joined(reach), "Tab never reaches QCheckBox unreachable") << "the disabled box is no stop";

    // Each fault is mended on the same dialog, so the empty results that follow show that the
    // walks reacted to these faults and to nothing else in it.
    unnamed->setAccessibleName(QStringLiteral("Notes"));
    second->setAccessibleName(QStringLiteral("Status, 2"));
    unreachable->setFocusPolicy(Qt::StrongFocus);
    EXPECT_EQ(joined(namingProblems(&dialog)), "");
    EXPECT_EQ(joined(tabProblems(&dialog, &dialog)), "");
}

// The exam form's layout on a shown dialog, as the exam library builds it.
class ExamFormPages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ui.setupUi(&form);
        // Only visible inputs are expected keyboard stops, so a form that is not shown would leave
        // the Tab checks with nothing to look for.
        form.show();
    }
    QWidget* page(int index) const { return ui.ExamTabbedNotebook->widget(index); }

    QDialog form;
    ClExamFormUi ui;
};

// One row per notebook page. The two example fields are both null for a page without an example,
// and the test skips that check.
struct PageCase
{
    int index;
    const char* caption;
    const char* exampleControl; // an object on the page
    const char* exampleName;    // and what a screen reader calls it
};

// The rows are in tab order and cover indexes 0 to 7. The tests below loop over this table and not
// over the notebook, so a page without a row here would go unchecked by them.
const PageCase kPages[] = {
    {0, "Pain", "MaxAntDen", "Virede Pain, Maxillary Anterior"},
    {1, "Oral Path", "OPDevlBpsy", "Developmental, Biopsy/Treatment Indicated"},
    {2, "Habits", "ClenchTeethNote", "Grind/Clench Teeth, Note, Intramural Clinical Manifestation"},
    {3, "TMD", nullptr, nullptr},
    {4, "Cosmetic", "SofTisAberLoc", "Soft Tissue Aberration, Location"},
    {5, "Occl.", "OverbiteSpin", "Overbite"},
    {6, "Restor.", "DDCCaries", "Teeth with Deep Dentinal/Cemental Caries, Caries"},
    {7, "Perio", "BLosManRQd", "LR, Amount of Bone Loss"},
};

TEST_F(ExamFormPages, EveryInputOfEveryPageHasANameOfItsOwn)
{
    for (const PageCase& c : kPages) {
        SCOPED_TRACE(c.caption);
        ui.ExamTabbedNotebook->setCurrentIndex(c.index);
        // The caption proves that the row and the page belong together before anything is looked
        // up on it. A mismatch ends the whole test, so the pages after it are not checked either.
        ASSERT_EQ(ui.ExamTabbedNotebook->tabText(c.index), QString::fromLatin1(c.caption));
        const QList<SpokenControl> controls = spokenControls(page(c.index));
        // A walk that found no controls would also find no naming problems, so a lower bound keeps
        // the next check from passing on nothing.
        EXPECT_GE(controls.size(), 3) << "the walk finds the page's inputs";
        EXPECT_EQ(joined(namingProblems(page(c.index))), "");
        if (c.exampleControl) {
            auto* control = page(c.index)->findChild<QWidget*>(QString::fromLatin1(c.exampleControl));
            ASSERT_NE(control, nullptr);
            // The name is asked of Qt's accessibility interface directly, so this check does not
            // depend on the walk's own record of the name.
            EXPECT_EQ(QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name).toStdString(),
                      c.exampleName);
        }
    }
    // The header: everything outside the notebook.
    EXPECT_EQ(joined(namingProblems(ui.client, ui.ExamTabbedNotebook)), "");
}

TEST_F(ExamFormPages, TabVisitsEveryEnabledInputOfEachPageOnce)
{
    for (const PageCase& c : kPages) {
        SCOPED_TRACE(c.caption);
        // The notebook hides every page but the current one, and hidden inputs are not expected
        // stops, so each page is brought to the front before its walk.
        ui.ExamTabbedNotebook->setCurrentIndex(c.index);
        EXPECT_FALSE(expectedTabStops(page(c.index)).isEmpty());
        // Tab runs through the whole window, so the form is the window walked while the page only
        // limits which controls are judged.
        EXPECT_EQ(joined(tabProblems(&form, page(c.index))), "");
    }
    EXPECT_EQ(joined(tabProblems(&form, ui.client, ui.ExamTabbedNotebook)), "");
}

TEST_F(ExamFormPages, CtrlTabReachesEveryPageFromInsideAPage)
{
    const int pages = ui.ExamTabbedNotebook->count();
    ASSERT_EQ(pages, 8);
    ui.ExamTabbedNotebook->setCurrentIndex(0);
    // One press per page, each starting where the last one ended. From page 0, step 1 must land on
    // 1 and step 7 on 7, and step 8 gives 8 % 8 = 0, which checks the wrap to the first page.
    for (int step = 1; step <= pages; ++step) {
        const int from = ui.ExamTabbedNotebook->currentIndex();
        const QList<QWidget*> stops = expectedTabStops(page(from));
        ASSERT_FALSE(stops.isEmpty());
        stops.first()->setFocus(Qt::TabFocusReason);
        // The form's own focus widget is used because it is known even when the form is not the
        // active window.
        QWidget* focused = form.focusWidget();
        ASSERT_NE(focused, nullptr);
        QKeyEvent ctrlTab(QEvent::KeyPress, Qt::Key_Tab, Qt::ControlModifier);
        // The event is delivered before sendEvent returns, so the page can be compared at once. A
        // key press that the input does not accept passes on to its parents.
        QCoreApplication::sendEvent(focused, &ctrlTab);
        EXPECT_EQ(ui.ExamTabbedNotebook->currentIndex(), step % pages) << "Ctrl+Tab from page " << from;
    }
}

TEST_F(ExamFormPages, ConsideredBoxesAndBannersAnnounceTheirState)
{
    for (const PageCase& c : kPages) {
        SCOPED_TRACE(c.caption);
        QCheckBox* considered = nullptr;
        for (QCheckBox* box : page(c.index)->findChildren<QCheckBox*>()) {
            if (box->text() == QStringLiteral("Considered"))
                considered = box;
        }
        ASSERT_NE(considered, nullptr);
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(considered);
        EXPECT_EQ(spoken->text(QAccessible::Name), QStringLiteral("Considered"));
        EXPECT_FALSE(spoken->text(QAccessible::Description).isEmpty());
        // Clearing the box first and then setting it tests both states, whatever the box held when
        // the page was built.
        considered->setChecked(false);
        EXPECT_FALSE(spoken->state().checked);
        considered->setChecked(true);
        EXPECT_TRUE(spoken->state().checked);
    }

    struct BannerCase
    {
        // A pointer to member lets the table name a banner without an object; `ui.*b.banner` below
        // applies it to this test's form.
        RotatedLabel* ClExamFormUi::*banner;
        QString text;
        QString spoken;
    };
    // Four en dashes on each side are drawn but not spoken: "–––– Exam Incomplete ––––" must be
    // announced as "Exam Incomplete".
    const QString dashes = QStringLiteral("\u2013\u2013\u2013\u2013");
    const BannerCase banners[] = {
        {&ClExamFormUi::ExamCompletedLb, dashes + QStringLiteral(" Exam Incomplete ") + dashes,
         QStringLiteral("Exam Incomplete")},
        {&ClExamFormUi::ExamCompletedLb, dashes + QStringLiteral(" Exam Completed ") + dashes,
         QStringLiteral("Exam Completed")},
        {&ClExamFormUi::IndexCompletedLb, dashes + QStringLiteral(" Index Completed ") + dashes,
         QStringLiteral("Index Completed")},
    };
    for (const BannerCase& b : banners) {
        RotatedLabel* banner = ui.*b.banner;
        banner->setText(b.text);
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(banner);
        ASSERT_NE(spoken, nullptr);
        EXPECT_EQ(spoken->role(), QAccessible::StaticText);
        EXPECT_EQ(spoken->text(QAccessible::Name), b.spoken);
        EXPECT_EQ(banner->text(), b.text) << "the drawn text is unchanged";
    }
}

// The dialogs, each opened through its own entry and checked while the modal runner shows it.
class Dialogs : public ModuleDialogsFixture
{
protected:
    // Runs `open`, checking every dialog shown on the way (and cancelling it); returns how many.
    int checkDialogs(const std::function<void()>& open, int minimumInputs)
    {
        int shown = 0;
        driveDialogs([&shown, minimumInputs](QDialog& dialog) {
            ++shown;
            SCOPED_TRACE(dialog.windowTitle().toStdString());
            EXPECT_GE(spokenControls(&dialog).size(), minimumInputs) << "the walk finds the dialog's inputs";
            EXPECT_EQ(joined(namingProblems(&dialog)), "");
            EXPECT_EQ(joined(tabProblems(&dialog, &dialog)), "");
            return static_cast<int>(QDialog::Rejected);
        });
        open();
        // The driver holds a reference to `shown`, a local of this call, so it must be gone before
        // the function returns.
        platform::setModalDriver({});
        return shown;
    }
};

TEST_F(Dialogs, EveryInputIsNamedAndReachedByTab)
{
    for (const ModuleDialog& dialog : moduleDialogs(services, &owner, &editor)) {
        SCOPED_TRACE(dialog.what);
        // A count of 0 means that no dialog was shown and so none of the checks in the driver ran.
        EXPECT_GE(checkDialogs(dialog.open, dialog.minimumInputs), 1) << "the dialog was shown";
    }
}

TEST_F(Dialogs, CalendarSpeaksTheSelectedDayAndNamesItsArrows)
{
    ASSERT_EQ(CalendarOpen(&owner, nullptr, hostdb::DateIn(2024, 3, 15), 0), 1);
    QWidget* calendar = CalendarWindow();
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(calendar)->text(QAccessible::Name),
              QStringLiteral("Calendar, 15 March 2024"));
    EXPECT_EQ(joined(namingProblems(calendar)), "");
    for (QPushButton* button : calendar->findChildren<QPushButton*>())
        EXPECT_FALSE(
            QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name).contains(QLatin1Char('<')))
            << "the month arrows have spoken names";

    struct Move
    {
        Qt::Key key;
        const char* spoken;
    };
    // Each move starts from the day the previous one left: 15 + 1 = 16, then 23 and 30, then 37
    // less the 31 days of March is 6 April, and one day back is 5 April.
    const Move moves[] = {
        {Qt::Key_Right, "Calendar, 16 March 2024"}, {Qt::Key_Down, "Calendar, 23 March 2024"},
        {Qt::Key_Down, "Calendar, 30 March 2024"},  {Qt::Key_Down, "Calendar, 6 April 2024"},
        {Qt::Key_Left, "Calendar, 5 April 2024"},
    };
    for (const Move& m : moves) {
        QKeyEvent press(QEvent::KeyPress, m.key, Qt::NoModifier);
        QCoreApplication::sendEvent(calendar, &press);
        EXPECT_EQ(calendar->accessibleName().toStdString(), m.spoken);
    }
}

} // namespace
