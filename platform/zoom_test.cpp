// Tests of the zoom: its levels, the designed state each control returns to, what it leaves to layouts
// and composite controls, the style's sizes and the notice of a change.
#include "zoom.h"

#include "ui_look.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using namespace platform;

// The zoom is global to the process, so each test hands it back at 100; otherwise the next one
// would record and measure at a leftover level. Objects local to a test body are gone by the time
// TearDown runs.
class Zoom : public ::testing::Test
{
protected:
    void SetUp() override { applyUiLook(); }
    void TearDown() override { setZoomPercent(100); }
};

TEST_F(Zoom, LevelsStepAndRoundToTheNearest)
{
    EXPECT_EQ(zoomLevels(), (QList<int>{100, 125, 150, 175, 200, 250, 300}));
    EXPECT_EQ(zoomPercent(), 100);
    struct Case
    {
        int percent;
        int nearest;
        int up;
        int down;
    };
    // 112 is 12 from 100 and 13 from 125, while 113 is the other way round. Steps start from the
    // nearest level, not from the number given: 113 becomes 125 and steps up to 150. Values beyond
    // either end are held at 100 and 300.
    const Case cases[] = {
        {100, 100, 125, 100}, {112, 100, 125, 100}, {113, 125, 150, 100}, {160, 150, 175, 125},
        {300, 300, 300, 250}, {900, 300, 300, 250}, {10, 100, 125, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        EXPECT_EQ(nearestZoomLevel(c.percent), c.nearest);
        EXPECT_EQ(steppedZoom(c.percent, 1), c.up);
        EXPECT_EQ(steppedZoom(c.percent, -1), c.down);
    }
    EXPECT_EQ(steppedZoom(100, 3), 175);
    // 140 is 10 from 150 and 15 from 125; the call returns the level set, not the number asked
    // for.
    EXPECT_EQ(setZoomPercent(140), 150);
    EXPECT_EQ(zoomPercent(), 150);
}

TEST_F(Zoom, ScaledRectanglesKeepTouchingEdgesTouching)
{
    // The first rectangle covers x 10 to 42, so the second, starting at 43, touches it without a
    // gap.
    const QRect left(10, 5, 33, 21);
    const QRect right(43, 5, 17, 21);
    for (qreal factor : {1.25, 1.5, 1.75, 2.0, 2.5}) {
        SCOPED_TRACE(factor);
        const QRect a = zoomedRect(left, factor);
        const QRect b = zoomedRect(right, factor);
        // QRect::right() is the last column inside the rectangle, hence the + 1.
        EXPECT_EQ(a.right() + 1, b.left());
        // Each edge moves by at most half a pixel in rounding, so the width is at most one pixel
        // off.
        EXPECT_NEAR(a.width(), left.width() * factor, 1.0);
    }
    EXPECT_EQ(zoomedRect(left, 2.0), QRect(20, 10, 66, 42));
}

// A dialog placed by hand, as the module's forms are.
struct HandPlaced
{
    // The dialog owns all the controls, so the raw pointers stay valid as long as the struct does.
    HandPlaced()
    {
        // Equal minimum and maximum: the zoom sizes this window through its limits and records no
        // separate window size.
        dialog.setFixedSize(200, 120);
        label = new QLabel(QStringLiteral("Caption"), &dialog);
        label->setGeometry(8, 10, 60, 16);
        group = new QGroupBox(QStringLiteral("Group"), &dialog);
        group->setGeometry(70, 4, 120, 60);
        // A child of the group, not of the dialog, so its place is relative to the group and must
        // be scaled by itself.
        box = new QCheckBox(QStringLiteral("Box"), group);
        box->setGeometry(6, 20, 50, 17);
        heading = new QLabel(QStringLiteral("Heading"), &dialog);
        QFont big = heading->font();
        big.setPixelSize(16);
        // An explicit font: this label gets a font record of its own, while the caption inherits
        // the dialog's.
        heading->setFont(big);
        heading->setGeometry(8, 70, 100, 20);
        picture = new QLabel(&dialog);
        QPixmap pixmap(10, 6);
        pixmap.fill(Qt::red);
        picture->setPixmap(pixmap);
        picture->setGeometry(150, 80, 10, 6);
        combo = new QComboBox(&dialog);
        combo->addItems({QStringLiteral("One"), QStringLiteral("Two")});
        combo->setGeometry(8, 92, 80, 21);
    }
    QDialog dialog;
    QLabel* label;
    QGroupBox* group;
    QCheckBox* box;
    QLabel* heading;
    QLabel* picture;
    QComboBox* combo;
};

TEST_F(Zoom, AWindowFollowsEveryLevelAndComesBackToItsDesign)
{
    HandPlaced form;
    // pixelSize() is -1 for a font given in points, so the font checks below count on a look that
    // sets pixel sizes.
    const int designedFont = form.dialog.font().pixelSize();
    zoomWindow(&form.dialog);
    EXPECT_TRUE(followsZoom(form.box));
    EXPECT_EQ(form.label->geometry(), QRect(8, 10, 60, 16)) << "100 % is the layout as designed";
    EXPECT_EQ(form.dialog.size(), QSize(200, 120));

    // The levels go up and down on purpose. If a zoom started from the previous one and not from
    // the design, rounding would build up and the sizes would drift.
    for (int level : {150, 200, 125, 300}) {
        SCOPED_TRACE(level);
        setZoomPercent(level);
        const qreal f = level / 100.0;
        // At 125 % the fixed 200 by 120 becomes 250 by 150; both limits must move for the dialog
        // to stay fixed.
        EXPECT_EQ(form.dialog.minimumSize(), QSize(qRound(200 * f), qRound(120 * f)));
        EXPECT_EQ(form.dialog.maximumSize(), form.dialog.minimumSize());
        EXPECT_EQ(form.label->geometry(), zoomedRect(QRect(8, 10, 60, 16), f));
        EXPECT_EQ(form.box->geometry(), zoomedRect(QRect(6, 20, 50, 17), f)) << "inside a group too";
        EXPECT_EQ(form.combo->geometry(), zoomedRect(QRect(8, 92, 80, 21), f));
        // Whole pixels, rounded down: a text never grows faster than its box.
        EXPECT_EQ(form.dialog.font().pixelSize(), static_cast<int>(designedFont * f));
        EXPECT_EQ(form.label->font().pixelSize(), static_cast<int>(designedFont * f)) << "inherited";
        // 16 pixels give 20 at 125 % and 48 at 300 %, whatever the dialog's font is.
        EXPECT_EQ(form.heading->font().pixelSize(), static_cast<int>(16 * f)) << "a font of its own";
        // Compared in logical units, since on a scaled screen the pixmap holds more pixels than it
        // takes up. At 125 % the sides of 12.5 and 7.5 round up to 13 and 8.
        EXPECT_EQ(form.picture->pixmap().deviceIndependentSize().toSize(),
                  QSize(qRound(10 * f), qRound(6 * f)));
        EXPECT_EQ(zoomFactorFor(form.combo), f);
    }
    setZoomPercent(100);
    EXPECT_EQ(form.label->geometry(), QRect(8, 10, 60, 16));
    EXPECT_EQ(form.heading->font().pixelSize(), 16);
    EXPECT_EQ(form.dialog.font().pixelSize(), designedFont);
    // Real pixels this time: at 100 % the label gets back the designed pixmap itself, not a
    // rescaled copy.
    EXPECT_EQ(form.picture->pixmap().size(), QSize(10, 6));
    EXPECT_EQ(form.dialog.size(), QSize(200, 120));
}

TEST_F(Zoom, AControlMovedWhileShownKeepsItsNewDesignedPlace)
{
    HandPlaced form;
    zoomWindow(&form.dialog);
    setZoomPercent(200);
    // The rectangle is in designed units although the zoom is 200 %, so the label lands at twice
    // those numbers at once.
    setDesignGeometry(form.picture, QRect(140, 84, 10, 6));
    EXPECT_EQ(form.picture->geometry(), QRect(280, 168, 20, 12));
    EXPECT_EQ(designGeometry(form.picture), QRect(140, 84, 10, 6));
    setZoomPercent(150);
    // 140 * 1.5 = 210 and 84 * 1.5 = 126: the new place has replaced the one recorded by
    // zoomWindow.
    EXPECT_EQ(form.picture->geometry(), QRect(210, 126, 15, 9));
    setZoomPercent(100);
    EXPECT_EQ(form.picture->geometry(), QRect(140, 84, 10, 6));
    // This label was not moved, so its answer is the place recorded at the first walk.
    EXPECT_EQ(designGeometry(form.label), QRect(8, 10, 60, 16));
}

TEST_F(Zoom, LayoutsAndCompositeControlsPlaceWhatIsInsideThem)
{
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(4, 6, 8, 10);
    layout->setSpacing(5);
    auto* button = new QPushButton(QStringLiteral("Laid out"), &dialog);
    // Sets a width and leaves the minimum height at 0, which stays 0 at every factor.
    button->setMinimumWidth(90);
    layout->addWidget(button);
    auto* list = new QTreeWidget(&dialog);
    list->setColumnCount(2);
    list->setColumnWidth(0, 40);
    list->setHeaderLabels({QStringLiteral("Id"), QStringLiteral("Name")});
    layout->addWidget(list);
    auto* edit = new QLineEdit(&dialog);
    layout->addWidget(edit);
    dialog.show();
    // Lets the layout do its placing before the walk records the controls.
    QApplication::processEvents();

    zoomWindow(&dialog);
    setZoomPercent(200);
    // Fits the dialog to its enlarged contents, so that the layout places them anew before the
    // positions are checked.
    dialog.adjustSize();
    QApplication::processEvents();
    EXPECT_EQ(layout->contentsMargins(), QMargins(8, 12, 16, 20));
    EXPECT_EQ(layout->spacing(), 10);
    EXPECT_EQ(button->minimumWidth(), 180);
    // The width is kept by the view's header, so this covers the recorded sections: 40 * 2 = 80.
    EXPECT_EQ(list->columnWidth(0), 80);
    EXPECT_EQ(button->x(), 8) << "the layout places the button, not the walk";
    EXPECT_EQ(list->viewport()->x(), list->frameWidth()) << "the list places its own viewport";
    // The viewport sits inside the frame and under the header. Had the walk moved it as a control
    // placed by hand, these offsets would not match.
    EXPECT_EQ(list->viewport()->y(), list->frameWidth() + list->header()->height());

    setZoomPercent(100);
    EXPECT_EQ(layout->contentsMargins(), QMargins(4, 6, 8, 10));
    EXPECT_EQ(list->columnWidth(0), 40);
    EXPECT_EQ(button->minimumWidth(), 90);
}

TEST_F(Zoom, StyleSizesFollowTheWindowsZoomOnly)
{
    HandPlaced zoomed;
    HandPlaced plain;
    zoomWindow(&zoomed.dialog);
    QStyle* style = QApplication::style();
    // Measured at 100 % as the base for both windows. The widget passed in is what lets the style
    // tell them apart.
    const int indicator = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, plain.box);
    ASSERT_GT(indicator, 0);
    setZoomPercent(200);
    EXPECT_EQ(style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, zoomed.box), 2 * indicator);
    EXPECT_EQ(style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, plain.box), indicator)
        << "a window that does not follow the zoom keeps its sizes";
    EXPECT_FALSE(followsZoom(plain.box));

    // A popup window owned by a zoomed control (a combo box's list, a menu) follows its owner.
    QMenu menu(zoomed.group);
    // The menu is a window of its own, so followsZoom has to climb through its owner, the group,
    // to reach the dialog.
    EXPECT_TRUE(menu.isWindow());
    EXPECT_TRUE(followsZoom(&menu));
    EXPECT_EQ(zoomedFor(&menu, 10), 20);
    EXPECT_EQ(zoomedFor(plain.box, 10), 10);
}

TEST_F(Zoom, AWidgetThatZoomsItselfIsLeftAlone)
{
    HandPlaced form;
    // Marked before the first walk, so neither the group nor the box inside it is recorded or
    // changed.
    setZoomsItself(form.group);
    zoomWindow(&form.dialog);
    setZoomPercent(200);
    EXPECT_EQ(form.group->geometry(), QRect(70, 4, 120, 60));
    EXPECT_EQ(form.box->geometry(), QRect(6, 20, 50, 17));
    // The mark covers the group's own branch; its sibling still zooms.
    EXPECT_EQ(form.label->geometry(), zoomedRect(QRect(8, 10, 60, 16), 2.0));
}

TEST_F(Zoom, AContainerThatPlacesItsChildrenKeepsThemButTheirFontsZoom)
{
    HandPlaced form;
    // Must precede zoomWindow: the mark is read while the children are recorded, and it keeps the
    // box's place out of the record.
    setPlacesItsChildren(form.group);
    zoomWindow(&form.dialog);
    setZoomPercent(200);
    // The mark concerns the children. The group itself is placed by hand in the dialog and goes to
    // (140, 8) with size 240 by 120.
    EXPECT_EQ(form.group->geometry(), zoomedRect(QRect(70, 4, 120, 60), 2.0));
    EXPECT_EQ(form.box->geometry(), QRect(6, 20, 50, 17));
    EXPECT_EQ(form.box->font().pixelSize(), form.dialog.font().pixelSize());
    // The dialog has no font of its own, so its design is the application's font; the box inherits
    // the doubled size through the group.
    EXPECT_EQ(form.box->font().pixelSize(), 2 * QApplication::font().pixelSize());
}

TEST_F(Zoom, TheNotifierTellsEachChangeOnce)
{
    QList<int> told;
    QObject receiver;
    // With `receiver` as context the connection ends when it is destroyed, which happens before
    // `told` goes away.
    QObject::connect(ZoomNotifier::instance(), &ZoomNotifier::zoomChanged, &receiver,
                     [&told](int percent) { told << percent; });
    setZoomPercent(175);
    // The level is already 175, so setZoomPercent returns early and `told` gets no second entry.
    setZoomPercent(175);
    setZoomPercent(100);
    EXPECT_EQ(told, (QList<int>{175, 100}));
}

} // namespace
