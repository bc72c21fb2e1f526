// Every dialog of the module as the clinician reads it, opened through its own entry, at every zoom (and,
// run again by the build, at the screen scale factors 1.75 and 2): no text is cut or runs into another,
// every text reads at its contrast floor, and every control that takes the focus shows it. And the walks
// themselves: a window with those faults is reported.
#include "calendar.h"
#include "dates.h"
#include "exam_store.h"
#include "host_services.h"
#include "look_walk.h"
#include "modal.h"
#include "module_dialogs.h"
#include "plr.h"
#include "services_fixture.h"
#include "ui_look.h"
#include "users.h"
#include "wel_calc.h"
#include "zoom.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace servicestest;

namespace {

std::string joined(const QStringList& problems)
{
    return problems.join(QLatin1Char('\n')).toStdString();
}

// ---- The walks find what they look for ---------------------------------------------------------------

// A control that shows nothing when it has the focus.
class SilentControl : public QWidget
{
public:
    // StrongFocus makes the control a stop that the focus walk has to judge, and without a
    // paintEvent of its own it looks the same with and without the focus.
    explicit SilentControl(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
};

TEST(LookWalk, ReportsCutTextsOverlapsFaintTextsAndHiddenFocus)
{
    platform::applyUiLook();
    QDialog dialog;
    dialog.resize(400, 200);
    auto* combo = new QComboBox(&dialog);
    combo->setObjectName(QStringLiteral("narrow"));
    combo->addItems({QStringLiteral("Low"), QStringLiteral("High Chronic")});
    // At 60 pixels "Low" fits and "High Chronic" does not. "Low" is the current item, so the walk
    // has to measure the other items in the list too.
    combo->setGeometry(10, 10, 60, 21);
    auto* left = new QLabel(QStringLiteral("Oral Path. Present"), &dialog);
    left->setObjectName(QStringLiteral("left"));
    left->setGeometry(10, 40, 120, 16);
    auto* right = new QLabel(QStringLiteral("Biopsy"), &dialog);
    right->setObjectName(QStringLiteral("right"));
    // The left label spans x 10 to 130 and this one starts at 90 in the same row, so the two share
    // 40 pixels.
    right->setGeometry(90, 40, 60, 16);
    auto* group = new QGroupBox(QStringLiteral("Group"), &dialog);
    group->setGeometry(10, 70, 150, 60);
    auto* onFrame = new QLabel(QStringLiteral("Heading"), group);
    onFrame->setObjectName(QStringLiteral("onFrame"));
    // Only 2 pixels below the group's top edge, the label lies over the frame and title area.
    onFrame->setGeometry(10, 2, 80, 16);
    auto* faint = new QLabel(QStringLiteral("Exam Incomplete"), &dialog);
    faint->setObjectName(QStringLiteral("faint"));
    faint->setGeometry(200, 10, 150, 16);
    QPalette white = faint->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    faint->setPalette(white);
    auto* silent = new SilentControl(&dialog);
    silent->setObjectName(QStringLiteral("silent"));
    silent->setGeometry(200, 40, 50, 20);
    auto* fine = new QLabel(QStringLiteral("Fine"), &dialog);
    fine->setObjectName(QStringLiteral("fine"));
    fine->setGeometry(200, 150, 100, 16);
    dialog.show();
    // A widget has the keyboard focus only in the active window, so the dialog is activated before
    // the focus walk.
    QApplication::setActiveWindow(&dialog);

    const std::string clipping = joined(looktest::clippingProblems(&dialog));
    EXPECT_NE(clipping.find("narrow \"High Chronic\""), std::string::npos) << clipping;
    EXPECT_EQ(clipping.find("narrow \"Low\""), std::string::npos) << "an item that fits is fine";
    EXPECT_NE(clipping.find("left \"Oral Path. Present\" runs into QLabel right"), std::string::npos)
        << clipping;
    EXPECT_NE(clipping.find("onFrame \"Heading\""), std::string::npos)
        << "on the group's frame: " << clipping;
    EXPECT_EQ(clipping.find("fine"), std::string::npos);

    const std::string contrast = joined(looktest::contrastProblems(&dialog));
    // White has a relative luminance of 1 and #efefef about 0.863, so the ratio is (1 + 0.05) /
    // (0.863 + 0.05), or 1.15.
    EXPECT_NE(contrast.find("faint \"Exam Incomplete\": #ffffff on #efefef is 1.15:1"), std::string::npos)
        << contrast;
    EXPECT_EQ(contrast.find("fine"), std::string::npos);

    const std::string focus = joined(looktest::focusProblems(&dialog));
    EXPECT_NE(focus.find("silent hardly shows the focus"), std::string::npos) << focus;
    EXPECT_EQ(focus.find("narrow"), std::string::npos) << "a combo box shows its focus: " << focus;
}

// ---- The dialogs ---------------------------------------------------------------------------------------

class DialogLook : public accesstest::ModuleDialogsFixture, public ::testing::WithParamInterface<int>
{
protected:
    void SetUp() override
    {
        ModuleDialogsFixture::SetUp();
        platform::applyUiLook();
        // The owner is handed to the zoom code before the level of this run is set, and both come
        // before any dialog is opened.
        platform::zoomWindow(&owner);
        platform::setZoomPercent(GetParam());
    }
    void TearDown() override
    {
        // The zoom is set through a free function and not held by the fixture, so it is put back
        // to 100 for the tests that follow.
        platform::setZoomPercent(100);
        ModuleDialogsFixture::TearDown();
    }

    static QStringList check(QWidget& window)
    {
        QApplication::setActiveWindow(&window);
        // Activation and layout are partly carried by queued events, so these are handled before
        // the window is measured.
        QApplication::processEvents();
        return looktest::lookProblems(&window, window.windowTitle());
    }

    // Runs `open`, walking every dialog shown on the way (and cancelling it); the titles seen go to
    // `titles`.
    QStringList walkDialogs(const std::function<void()>& open, QStringList& titles)
    {
        QStringList problems;
        // The lambda captures `titles` and `problems` by reference, which holds only while this
        // call runs; that is why the driver is cleared before the return.
        platform::setModalDriver([&](QDialog& dialog) {
            titles << dialog.windowTitle();
            problems << check(dialog);
            return static_cast<int>(QDialog::Rejected);
        });
        open();
        platform::setModalDriver({});
        return problems;
    }
};

TEST_P(DialogLook, EveryDialogReadsWhole)
{
    QStringList problems;
    for (const accesstest::ModuleDialog& dialog : accesstest::moduleDialogs(services, &owner, &editor)) {
        SCOPED_TRACE(dialog.what);
        QStringList titles;
        problems << walkDialogs(dialog.open, titles);
        // With no title recorded the driver never ran, and an empty problem list would then mean
        // nothing. A dialog with an empty title still adds an entry.
        EXPECT_FALSE(titles.isEmpty()) << "the dialog was shown";
    }
    // The problems of all dialogs are gathered first and compared once, so one run lists the
    // faults of every dialog.
    EXPECT_EQ(joined(problems), "");
}

TEST_P(DialogLook, CalendarAndProgressWindowReadWhole)
{
    ASSERT_EQ(CalendarOpen(&owner, nullptr, hostdb::DateIn(2024, 9, 30), 0), 1);
    QWidget* calendar = CalendarWindow();
    ASSERT_NE(calendar, nullptr);
    QStringList problems = check(*calendar);

    // This window and the calendar are checked directly and not through the modal driver. As a
    // local, the progress window is destroyed before the fixture's owner, which is its parent.
    TCalculating progress(&owner);
    progress.show();
    problems << check(progress);
    EXPECT_EQ(joined(problems), "");
}

// Each TEST_P above runs once per zoom level, and the level becomes part of the test's name.
INSTANTIATE_TEST_SUITE_P(Zoom, DialogLook, ::testing::ValuesIn(looktest::zoomLevelList()),
                         looktest::zoomLevelName);

} // namespace
