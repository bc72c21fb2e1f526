// The month calendar: opening rules, geometry, pointer, keys, month buttons and the day it posts.
#include "calendar.h"

#include "dates.h"
#include "plr.h"
#include "winmsg.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <vector>

namespace {

// A parent window that records the window messages posted to it.
class Parent : public QWidget
{
public:
    struct Message
    {
        uint32_t message;
        uintptr_t wParam;
        intptr_t lParam;
    };
    std::vector<Message> received;

protected:
    // Recognises the calendar's message by the event type, copies its three values and returns
    // true to end handling. Everything else must still reach QWidget, which needs its own show,
    // close and paint events.
    bool event(QEvent* e) override
    {
        if (e->type() == platform::WindowMessageEvent::eventType()) {
            const auto* m = static_cast<platform::WindowMessageEvent*>(e);
            received.push_back({m->message, m->wParam, m->lParam});
            return true;
        }
        return QWidget::event(e);
    }
};

struct Ymd
{
    int year;
    int month;
    int day;
    bool operator==(const Ymd&) const = default;
};

// Lets gtest print a date in failure messages and in the PrintToString traces. It has to stay in
// the same namespace as Ymd, because gtest finds it by argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const Ymd& d)
{
    return out << d.year << '-' << d.month << '-' << d.day;
}

class Calendar : public ::testing::Test
{
protected:
    void SetUp() override
    {
        parent.setGeometry(100, 100, 640, 480);
        parent.show();
    }

    // Sets the test day back to 0 so that a day fixed by one test does not reach the next, then
    // closes a calendar left open, since a second one would be refused in the same process.
    void TearDown() override
    {
        plr::setTodayForTesting(0);
        closeAndFlush();
    }

    // Closes any open calendar and lets deferred deletes and posted events run.
    void closeAndFlush()
    {
        if (QWidget* w = CalendarWindow())
            w->close();
        flush();
    }

    // Deferred deletes are asked for by type because processEvents alone does not run them when no
    // event loop is active. The second call delivers the other posted events, among them the
    // calendar's day message to the parent.
    static void flush()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    static QWidget* window() { return CalendarWindow(); }

    // Finds a button by its object name. The result is null when no calendar is open, and callers
    // use it unchecked, so open one first.
    static QPushButton* button(const char* id)
    {
        return window() ? window()->findChild<QPushButton*>(QString::fromLatin1(id)) : nullptr;
    }

    // Starts from 0-0-0, which is no real date, and ignores whether CalendarSelection succeeded,
    // so a calendar should be open when this is called.
    static Ymd selection()
    {
        Ymd d{0, 0, 0};
        CalendarSelection(d.year, d.month, d.day);
        return d;
    }

    bool open(int year, int month, int day)
    {
        return CalendarOpen(&parent, nullptr, hostdb::DateIn(year, month, day), 0) == 1;
    }

    // Sends the key straight to the window, so it needs no keyboard focus and the effect can be
    // checked on the next line. The key may close the calendar, so window() has to be asked again
    // afterwards.
    static void key(int k)
    {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QCoreApplication::sendEvent(window(), &press);
    }

    // Takes a point in the calendar's own coordinates and derives the global position from it.
    // Like key(), it is handled before the call returns and needs an open calendar.
    static void mouse(QEvent::Type type, QPoint at, Qt::MouseButton b = Qt::LeftButton)
    {
        QMouseEvent e(type, QPointF(at), QPointF(window()->mapToGlobal(at)), b, b, Qt::NoModifier);
        QCoreApplication::sendEvent(window(), &e);
    }

    // Character and cell sizes derived from the calendar's own font, as the calendar must size them.
    struct Metrics
    {
        int charWidth;
        int charHeight;
        int cellWidth;
        int cellHeight;
    };
    // Reads the font from the OK button, so a calendar must be open. A cell is six characters wide
    // and three text lines high, but at least 32 pixels: a line height of 10 gives 32, one of 16
    // gives 48.
    static Metrics metrics()
    {
        const QFontMetrics fm(button("1")->font());
        const int cw = fm.horizontalAdvance(QLatin1Char('X'));
        const int ch = fm.height();
        return {cw, ch, 6 * cw, std::max(3 * ch, 32)};
    }

    // Centre of the cell of a day of the shown month.
    static QPoint dayCentre(int day)
    {
        const Ymd shown = selection();
        // WeekDay counts from 1 for Sunday to 7 for Saturday, so the index is the zero-based cell
        // among the day rows. For 15 March 2023, a month starting on Wednesday (4), it is 14 + 4 -
        // 1 = 17, which is column 3 of the third day row.
        const int index = day - 1 + hostdb::WeekDay(shown.year, shown.month, 1) - 1;
        const Metrics m = metrics();
        // The added 1 skips the top row, which holds the title and weekday names, so index 17
        // lands in row 3.
        return QPoint((index % 7) * m.cellWidth + m.cellWidth / 2,
                      (index / 7 + 1) * m.cellHeight + m.cellHeight / 2);
    }

    Parent parent;
};

} // namespace

// Tries the day on each side of both limits. The limits apply to the opening day alone: the key
// and button tests below step on to 1969 and 2100.
TEST_F(Calendar, OpensOnTheYears1970To2099Only)
{
    struct Case
    {
        Ymd date;
        bool opens;
    };
    const Case cases[] = {
        {{1969, 12, 31}, false}, {{1970, 1, 1}, true}, {{2099, 12, 31}, true}, {{2100, 1, 1}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.date));
        EXPECT_EQ(open(c.date.year, c.date.month, c.date.day), c.opens);
        EXPECT_EQ(window() != nullptr, c.opens);
        if (c.opens) {
            EXPECT_EQ(selection(), c.date);
        }
        // Without this the next case would be refused because a calendar is already open, whatever
        // its date.
        closeAndFlush();
    }
}

TEST_F(Calendar, OneAtATimeAndFreeAgainOnceClosed)
{
    ASSERT_TRUE(open(2024, 5, 10));
    QWidget* first = window();
    // A refused call must leave the open window and its selection as they were.
    EXPECT_FALSE(open(2024, 6, 1));
    EXPECT_EQ(window(), first);
    EXPECT_EQ(selection(), (Ymd{2024, 5, 10}));

    key(Qt::Key_Escape);
    EXPECT_EQ(window(), nullptr); // closed at once, before the window object goes
    // Opens again without a flush in between, so closing must free the single place by itself and
    // not wait for the old window's deferred delete.
    EXPECT_TRUE(open(2024, 6, 1));
    EXPECT_TRUE(parent.received.empty());
}

// Fixes today's date so that the result does not depend on the clock. It calls CalendarOpen
// directly because the open() helper turns a date into a day number and cannot pass a plain 0.
TEST_F(Calendar, DayZeroIsToday)
{
    plr::setTodayForTesting(hostdb::DateIn(2031, 7, 19));
    ASSERT_EQ(CalendarOpen(&parent, nullptr, 0, 0), 1);
    EXPECT_EQ(selection(), (Ymd{2031, 7, 19}));
}

TEST_F(Calendar, WindowAndButtonGeometry)
{
    ASSERT_TRUE(open(2023, 3, 15));
    QWidget* w = window();
    EXPECT_EQ(w->objectName(), QStringLiteral("LB_Calendar"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Select Date Setup"));
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isModal());
    EXPECT_EQ(w->parentWidget(), &parent);

    const Metrics m = metrics();
    EXPECT_GT(m.charWidth, 0);
    // With characters 8 wide and 16 high, cells are 48 by 48 and the window is 7 * 48 + 2 = 338
    // wide and 336 + 2 + 32 = 370 high. The two extra text lines make room for the Cancel button
    // below OK.
    EXPECT_EQ(w->width(), 7 * m.cellWidth + 2);
    EXPECT_EQ(w->height(), 7 * m.cellHeight + 2 + 2 * m.charHeight);

    // OK is centred across the last two columns of row 6. With the same 8 by 16 characters it
    // starts at 240 + (96 - 56) / 2 + 2 = 262 across and 290 down, and Cancel follows at 290 + 32
    // + 4 = 326.
    const QPoint ok(5 * m.cellWidth + (2 * m.cellWidth - 7 * m.charWidth) / 2 + 2, 6 * m.cellHeight + 2);
    EXPECT_EQ(button("1")->geometry(), QRect(ok, QSize(7 * m.charWidth, 2 * m.charHeight)));
    EXPECT_EQ(button("1")->text(), QStringLiteral("OK"));
    EXPECT_EQ(button("2")->geometry(),
              QRect(ok + QPoint(0, 2 * m.charHeight + 4), QSize(7 * m.charWidth, 2 * m.charHeight)));
    EXPECT_EQ(button("2")->text(), QStringLiteral("Cancel"));
    const QSize arrow(m.cellWidth, m.cellHeight - (m.charHeight + 12));
    EXPECT_EQ(button("210")->geometry(), QRect(QPoint(4, 4), arrow));
    EXPECT_EQ(button("210")->text(), QStringLiteral("<<"));
    EXPECT_EQ(button("211")->geometry(), QRect(QPoint(w->width() - m.cellWidth - 4, 4), arrow));
    EXPECT_EQ(button("211")->text(), QStringLiteral(">>"));
    // The buttons never take the keyboard from the calendar.
    for (const char* id : {"1", "2", "210", "211"})
        EXPECT_EQ(button(id)->focusPolicy(), Qt::NoFocus) << id;
}

TEST_F(Calendar, CentredOverTheParentOrAtItsCorner)
{
    // Opened once just to measure the cells, then closed so that the cases can open their own.
    ASSERT_TRUE(open(2023, 3, 15));
    const Metrics m = metrics();
    closeAndFlush();
    const int wide = 7 * m.cellWidth + 200;
    const int tall = 7 * m.cellHeight + 100;
    struct Case
    {
        const char* name;
        QSize size;
        bool centred;
    };
    // A parent too small in either direction puts the calendar at its top-left corner, in both.
    const Case cases[] = {
        {"wide and tall", {wide, tall}, true},
        {"too narrow, tall enough", {60, tall}, false},
        {"wide enough, too short", {wide, 40}, false},
        {"too small both ways", {60, 40}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        parent.setGeometry(QRect(QPoint(150, 120), c.size));
        ASSERT_TRUE(open(2023, 3, 15));
        const QRect owner = parent.frameGeometry();
        // Half the spare room is measured against seven cells each way, not the slightly larger
        // window size. If the parent has no frame, the wide and tall case gives an offset of 100
        // by 50 with any font, from the 200 and 100 added above.
        const QPoint offset =
            c.centred ? QPoint((owner.width() - 7 * m.cellWidth) / 2, (owner.height() - 7 * m.cellHeight) / 2)
                      : QPoint(0, 0);
        EXPECT_EQ(window()->pos(), owner.topLeft() + offset);
        closeAndFlush();
    }
}

TEST_F(Calendar, SelectedCellIsInverted)
{
    // March 2023 starts on a Wednesday; the 15th is selected.
    ASSERT_TRUE(open(2023, 3, 15));
    // The pixel checks use widget coordinates on the image, which match as long as the device
    // pixel ratio is 1.
    const QImage picture = window()->grab().toImage();
    const Metrics m = metrics();
    // A point inside a cell, left of its number.
    const auto inside = [&](int day) {
        // The subtraction leaves a point 4 pixels from the cell's left edge, and the negative
        // height moves it a quarter of a cell below the centre.
        return dayCentre(day) - QPoint(m.cellWidth / 2 - 4, -m.cellHeight / 4);
    };
    // Inverting the normal cell grey gives 255 - 192 = 63. The neighbours on both sides show that
    // just one cell is inverted.
    EXPECT_EQ(picture.pixelColor(inside(15)), QColor(63, 63, 63));
    EXPECT_EQ(picture.pixelColor(inside(14)), QColor(192, 192, 192));
    EXPECT_EQ(picture.pixelColor(inside(16)), QColor(192, 192, 192));
}

// The two Up cases from 3 March differ by the leap day: seven days back is 24 February in 2023 and
// 25 February in 2024. The last case leaves the range of opening years and must still move.
TEST_F(Calendar, ArrowKeysMoveByDaysAndWeeksAcrossMonths)
{
    struct Case
    {
        Ymd from;
        int key;
        Ymd to;
    };
    const Case cases[] = {
        {{2023, 1, 31}, Qt::Key_Right, {2023, 2, 1}}, {{2023, 3, 3}, Qt::Key_Up, {2023, 2, 24}},
        {{2024, 3, 3}, Qt::Key_Up, {2024, 2, 25}},    {{2023, 3, 1}, Qt::Key_Left, {2023, 2, 28}},
        {{2023, 12, 28}, Qt::Key_Down, {2024, 1, 4}}, {{2023, 5, 10}, Qt::Key_Down, {2023, 5, 17}},
        {{2023, 5, 10}, Qt::Key_Left, {2023, 5, 9}},  {{2099, 12, 31}, Qt::Key_Right, {2100, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.from));
        ASSERT_TRUE(open(c.from.year, c.from.month, c.from.day));
        key(c.key);
        EXPECT_EQ(selection(), c.to);
        closeAndFlush();
    }
}

// The day is cut to the length of the new month, so 31 January becomes 28 or 29 February, while a
// day that fits is kept. Stepping past December or January carries into the year.
TEST_F(Calendar, MonthButtonsKeepTheDayInsideTheMonth)
{
    struct Case
    {
        Ymd from;
        const char* button;
        Ymd to;
    };
    const Case cases[] = {
        {{2023, 1, 31}, "211", {2023, 2, 28}}, {{2024, 1, 31}, "211", {2024, 2, 29}},
        {{2023, 12, 5}, "211", {2024, 1, 5}},  {{2023, 1, 5}, "210", {2022, 12, 5}},
        {{2023, 3, 31}, "210", {2023, 2, 28}}, {{1970, 1, 9}, "210", {1969, 12, 9}},
        {{2099, 12, 9}, "211", {2100, 1, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.from));
        ASSERT_TRUE(open(c.from.year, c.from.month, c.from.day));
        button(c.button)->click();
        EXPECT_EQ(selection(), c.to);
        ASSERT_NE(window(), nullptr); // month buttons do nothing further
        closeAndFlush();
    }
    EXPECT_TRUE(parent.received.empty());
}

// A single click selects and leaves the calendar open, while a double click closes it at once. The
// message arrives only when the flush runs the posted events.
TEST_F(Calendar, ClickSelectsADayAndDoubleClickPostsIt)
{
    ASSERT_TRUE(open(2023, 3, 15));
    mouse(QEvent::MouseButtonPress, dayCentre(21));
    mouse(QEvent::MouseButtonRelease, dayCentre(21));
    EXPECT_EQ(selection(), (Ymd{2023, 3, 21}));
    EXPECT_NE(window(), nullptr);
    EXPECT_TRUE(parent.received.empty());

    mouse(QEvent::MouseButtonDblClick, dayCentre(21));
    EXPECT_EQ(window(), nullptr);
    EXPECT_TRUE(parent.received.empty()); // posted, not sent
    flush();
    ASSERT_EQ(parent.received.size(), 1u);
    EXPECT_EQ(parent.received[0].message, kWmCommand);
    EXPECT_EQ(parent.received[0].wParam, static_cast<uintptr_t>(kCalendarDayCommand));
    EXPECT_EQ(parent.received[0].lParam, hostdb::DateIn(2023, 3, 21));
}

TEST_F(Calendar, ClicksOutsideTheDaysSelectNothing)
{
    // March 2023: Wednesday the 1st, so the first three cells of row 1 hold no day.
    ASSERT_TRUE(open(2023, 3, 15));
    const Metrics m = metrics();
    mouse(QEvent::MouseButtonPress, QPoint(m.cellWidth / 2, m.cellHeight + m.cellHeight / 2));
    EXPECT_EQ(selection(), (Ymd{2023, 3, 15}));
    // A miss clears the hit, so a double click there accepts nothing.
    mouse(QEvent::MouseButtonDblClick, QPoint(m.cellWidth / 2, m.cellHeight + m.cellHeight / 2));
    EXPECT_NE(window(), nullptr);
    // The weekday row and title are no days either; the right button selects like the left.
    mouse(QEvent::MouseButtonPress, QPoint(3 * m.cellWidth + 5, 5));
    EXPECT_EQ(selection(), (Ymd{2023, 3, 15}));
    mouse(QEvent::MouseButtonPress, dayCentre(2), Qt::RightButton);
    EXPECT_EQ(selection(), (Ymd{2023, 3, 2}));
    // Delivers anything that was posted by mistake, since the check below would otherwise pass too
    // early.
    flush();
    EXPECT_TRUE(parent.received.empty());
}

TEST_F(Calendar, LastRowHoldsDays30And31OfAMonthStartingOnSaturday)
{
    // July 2023 starts on a Saturday: the 30th and 31st fill the first two cells of row 6.
    ASSERT_EQ(hostdb::WeekDay(2023, 7, 1), 7);
    ASSERT_TRUE(open(2023, 7, 1));
    const Metrics m = metrics();
    // Day 31 has index 30 + 7 - 1 = 36, which is column 1 of row 6, the row that also holds the OK
    // button further right.
    const QPoint thirtyFirst(m.cellWidth + m.cellWidth / 2, 6 * m.cellHeight + m.cellHeight / 2);
    EXPECT_EQ(dayCentre(31), thirtyFirst);
    mouse(QEvent::MouseButtonPress, thirtyFirst);
    EXPECT_EQ(selection(), (Ymd{2023, 7, 31}));
    // The band left of the buttons is a hit without changing the day: a double click accepts.
    mouse(QEvent::MouseButtonPress, QPoint(3 * m.cellWidth, 6 * m.cellHeight + 5));
    EXPECT_EQ(selection(), (Ymd{2023, 7, 31}));
    mouse(QEvent::MouseButtonDblClick, QPoint(3 * m.cellWidth, 6 * m.cellHeight + 5));
    flush();
    ASSERT_EQ(parent.received.size(), 1u);
    EXPECT_EQ(parent.received[0].lParam, hostdb::DateIn(2023, 7, 31));
}

// Each case opens on 28 February 2024 and moves one day right, so the posted day must be the moved
// selection, the 29th, and not the day the calendar was opened with.
TEST_F(Calendar, EnterAndOkPostTheDayEscapeAndCancelDoNot)
{
    struct Case
    {
        const char* how;
        bool posts;
    };
    const Case cases[] = {
        {"Enter", true}, {"OK", true}, {"Escape", false}, {"Cancel", false}, {"close", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // The cases share one parent, so messages from the case before must go first.
        parent.received.clear();
        ASSERT_TRUE(open(2024, 2, 28));
        key(Qt::Key_Right);
        const QString how = QString::fromLatin1(c.how);
        if (how == QStringLiteral("Enter"))
            key(Qt::Key_Return);
        else if (how == QStringLiteral("OK"))
            button("1")->click();
        else if (how == QStringLiteral("Escape"))
            key(Qt::Key_Escape);
        else if (how == QStringLiteral("Cancel"))
            button("2")->click();
        else
            window()->close();
        // Checked before the flush: all five ways must close the calendar within the call itself.
        EXPECT_EQ(window(), nullptr);
        flush();
        if (c.posts) {
            ASSERT_EQ(parent.received.size(), 1u);
            EXPECT_EQ(parent.received[0].wParam, static_cast<uintptr_t>(kCalendarDayCommand));
            EXPECT_EQ(parent.received[0].lParam, hostdb::DateIn(2024, 2, 29));
        } else {
            EXPECT_TRUE(parent.received.empty());
        }
    }
}

TEST_F(Calendar, DestroyedWithItsParent)
{
    // Uses its own heap parent because the fixture's parent cannot be deleted in the middle of a
    // test.
    auto* owner = new QWidget;
    owner->setGeometry(50, 50, 400, 300);
    owner->show();
    ASSERT_EQ(CalendarOpen(owner, nullptr, hostdb::DateIn(2025, 10, 1), 0), 1);
    // QPointer turns null when the widget is destroyed, so it can be tested after the delete,
    // where a plain pointer would dangle.
    QPointer<QWidget> calendar = window();
    delete owner;
    EXPECT_TRUE(calendar.isNull());
    // Destruction without a close must also free the single place, so that a calendar can open
    // over another parent.
    EXPECT_EQ(window(), nullptr);
    EXPECT_TRUE(open(2025, 10, 1));
}
