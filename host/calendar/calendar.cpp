// The month calendar "LB_Calendar": geometry, painting, pointer and keys, and the one-per-process state.
#include "calendar.h"

#include "dates.h"
#include "ui_look.h"
#include "winmsg.h"
#include "zoom.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyleOption>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Button ids, also their object names.
constexpr int kOkId = 1;
constexpr int kCancelId = 2;
constexpr int kPrevMonthId = 210;
constexpr int kNextMonthId = 211;

// Months the calendar opens on: January 1970 to December 2099.
constexpr int kFirstYear = 1970;
constexpr int kOpenMonths = 1560;

// The screen room the calendar needs before it is moved to the screen's edge.
constexpr int kRoomWidth = 248;
constexpr int kRoomHeight = 278;

const QColor kLightGray(192, 192, 192);
const QColor kGray(128, 128, 128);

const std::array<const char*, 7> kWeekdays = {"Sun", "Mon", "Tues", "Wed", "Thur", "Fri", "Sat"};

// The colour a cell shows when its cell is inverted.
QColor inverted(const QColor& c)
{
    return QColor(255 - c.red(), 255 - c.green(), 255 - c.blue());
}

class Calendar;

// A push button whose caption is centred in the whole button: the calendar's buttons are only a little
// taller than its font, less than a push button's margins take.
class CalendarButton : public QPushButton
{
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        option.text.clear();
        style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
        painter.setFont(font());
        painter.setPen(
            palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    }
};
Calendar* g_calendar = nullptr; // the open calendar; one per process

class Calendar : public QWidget
{
public:
    Calendar(QWidget* parent, void* moduleInstance, int year, int month, int day);
    ~Calendar() override;

    int year() const { return m_year; }
    int month() const { return m_month; }
    int day() const { return m_day; }

    // Takes the calendar off the process-wide state at once (so another may open) and deletes the
    // window once control is back in the event loop.
    void destroyCalendar();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QPushButton* makeButton(int id, const char* text, const QRect& geometry);
    void placeOverParent();
    int firstWeekday() const { return hostdb::WeekDay(m_year, m_month, 1); }
    int monthLength() const { return hostdb::DaysInMonth(m_year, m_month); }
    void limitDay() { m_day = std::min(m_day, monthLength()); }
    // Client rectangle of a day's cell (row and column from 1).
    QRect cellRect(int row, int column) const;
    void frameBox(QPainter& p, const QRect& box, bool invert) const;
    void enter();
    void moveDays(int count);
    void moveMonth(int delta);
    // The selected day as a screen reader speaks it; called whenever the selection changes.
    void announceSelection();

    QPointer<QWidget> m_parent;
    void* m_instance;
    int m_year;
    int m_month;
    int m_day;
    QFont m_font;
    QPen m_whitePen;
    QPen m_grayPen;
    int m_charWidth = 0;
    int m_charHeight = 0;
    int m_cellWidth = 0;
    int m_cellHeight = 0;
    bool m_hit = false;
    bool m_destroyed = false;
};

Calendar::Calendar(QWidget* parent, void* moduleInstance, int year, int month, int day)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_parent(parent), m_instance(moduleInstance), m_year(year), m_month(month), m_day(day)
{
    setObjectName(QStringLiteral("LB_Calendar"));
    setWindowTitle(QStringLiteral("Select Date Setup"));
    setWindowModality(Qt::NonModal);
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(false);

    // Bold 9-point Arial (or the interface font, which has its metrics) at the screen's vertical
    // resolution and at the owner's zoom, one-pixel white and gray pens. Every size below comes from the
    // font, so the whole calendar follows the zoom; the zoom's walk leaves it alone.
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const qreal dpiY = screen ? screen->logicalDotsPerInchY() : 96.0;
    m_font = platform::uiFont();
    m_font.setFamilies(QStringList{QStringLiteral("Arial")} + m_font.families());
    m_font.setWeight(QFont::DemiBold);
    m_font.setPixelSize(
        static_cast<int>(std::floor(qRound(9 * dpiY / 72) * platform::zoomFactorFor(parent) + 0.01)));
    platform::setZoomsItself(this);
    m_whitePen = QPen(Qt::white, 1);
    m_grayPen = QPen(kGray, 1);
    setFont(m_font);

    const QFontMetrics metrics(m_font);
    m_charWidth = metrics.horizontalAdvance(QLatin1Char('X'));
    m_charHeight = metrics.height();
    m_cellWidth = 6 * m_charWidth;
    m_cellHeight = std::max(3 * m_charHeight, 32);

    // The client area: the window's outer size less its caption and frame, which the window system
    // draws around it here.
    const int clientWidth = 7 * m_cellWidth + 2;
    const int clientHeight = 7 * m_cellHeight + 2 + 2 * m_charHeight;
    setFixedSize(clientWidth, clientHeight);

    const int okX = 5 * m_cellWidth + (2 * m_cellWidth - 7 * m_charWidth) / 2 + 2;
    const int okY = 6 * m_cellHeight + 2;
    const QSize okSize(7 * m_charWidth, 2 * m_charHeight);
    const QSize arrowSize(m_cellWidth, m_cellHeight - (m_charHeight + 12));
    makeButton(kOkId, "OK", QRect(QPoint(okX, okY), okSize));
    makeButton(kCancelId, "Cancel", QRect(QPoint(okX, okY + okSize.height() + 4), okSize));
    makeButton(kPrevMonthId, "<<", QRect(QPoint(4, 4), arrowSize))
        ->setAccessibleName(QStringLiteral("Previous month"));
    makeButton(kNextMonthId, ">>", QRect(QPoint(clientWidth - m_cellWidth - 4, 4), arrowSize))
        ->setAccessibleName(QStringLiteral("Next month"));
    setAccessibleDescription(QStringLiteral("Arrow keys move the day, Enter takes it, Escape closes"));
    announceSelection();

    placeOverParent();
}

Calendar::~Calendar()
{
    if (g_calendar == this)
        g_calendar = nullptr;
}

QPushButton* Calendar::makeButton(int id, const char* text, const QRect& geometry)
{
    auto* button = new CalendarButton(QString::fromLatin1(text), this);
    button->setObjectName(QString::number(id));
    button->setFont(m_font);
    button->setGeometry(geometry);
    // The keyboard stays with the calendar, which handles the keys itself.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this, id] {
        switch (id) {
        case kOkId:
            enter();
            break;
        case kCancelId:
            destroyCalendar();
            break;
        case kPrevMonthId:
            moveMonth(-1);
            break;
        case kNextMonthId:
            moveMonth(1);
            break;
        }
    });
    return button;
}

void Calendar::placeOverParent()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect screenRect = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    QRect owner = screenRect;
    if (m_parent) {
        owner = m_parent->isWindow() ? m_parent->frameGeometry()
                                     : QRect(m_parent->mapToGlobal(QPoint(0, 0)), m_parent->size());
    }
    const int dx = (owner.width() - 7 * m_cellWidth) / 2;
    const int dy = (owner.height() - 7 * m_cellHeight) / 2;
    // Centred over the parent; when the parent is too small for that in either direction, at its
    // top-left corner.
    int left = owner.left();
    int top = owner.top();
    if (dx >= 0 && dy >= 0) {
        left += dx;
        top += dy;
    }
    if (left + kRoomWidth > screenRect.width())
        left = 0;
    if (top + kRoomHeight > screenRect.height())
        top = 0;
    move(left, top);
}

QRect Calendar::cellRect(int row, int column) const
{
    const int x = (column - 1) * m_cellWidth;
    const int y = row * m_cellHeight;
    return QRect(QPoint(x + 2, y + 2), QPoint(x + m_cellWidth - 1, y + m_cellHeight - 1));
}

// A sunken one-pixel frame: gray along the top and left edges, white along the right and bottom.
void Calendar::frameBox(QPainter& p, const QRect& box, bool invert) const
{
    const QColor gray = invert ? inverted(kGray) : kGray;
    const QColor white = invert ? inverted(Qt::white) : QColor(Qt::white);
    p.setPen(QPen(gray, m_grayPen.width()));
    p.drawLine(box.bottomLeft(), box.topLeft());
    p.drawLine(box.topLeft(), box.topRight());
    p.setPen(QPen(white, m_whitePen.width()));
    p.drawLine(box.topRight(), box.bottomRight());
    p.drawLine(box.bottomRight(), box.bottomLeft());
}

void Calendar::paintEvent(QPaintEvent*)
{
    limitDay();
    QPainter p(this);
    p.setFont(m_font);
    // The window's background is the light-gray brush; cells outside the month keep it.
    p.fillRect(rect(), kLightGray);

    // Month title between the two arrow buttons.
    const QRect title(QPoint(2, 2), QPoint(7 * m_cellWidth - 1, m_cellHeight - m_charHeight - 6));
    p.fillRect(QRect(QPoint(m_cellWidth + 4, title.top()), QPoint(width() - m_cellWidth - 5, title.bottom())),
               kLightGray);
    frameBox(p, title, false);
    p.setPen(Qt::black);
    p.drawText(title, Qt::AlignCenter | Qt::TextSingleLine,
               QString::fromLatin1(hostdb::MonthName(m_month)) + QString::number(m_year));

    // Weekday names.
    const int weekdayTop = m_cellHeight - m_charHeight - 4;
    for (int i = 0; i < 7; ++i) {
        const int x = i * m_cellWidth;
        const QRect box(QPoint(x + 2, weekdayTop),
                        QPoint(x + m_cellWidth - 1, weekdayTop + m_charHeight + 1));
        frameBox(p, box, false);
        p.setPen(Qt::black);
        p.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, QString::fromLatin1(kWeekdays[i]));
    }

    // Day cells: row 1 starts at the first weekday's column.
    const int first = firstWeekday();
    const int length = monthLength();
    const int numberWidth = QFontMetrics(m_font).horizontalAdvance(QStringLiteral("XX"));
    for (int day = 1; day <= length; ++day) {
        const int index = day - 1 + first - 1;
        const int row = index / 7 + 1;
        const int column = index % 7 + 1;
        const QRect cell = cellRect(row, column);
        const bool selected = day == m_day;
        p.fillRect(cell, selected ? inverted(kLightGray) : kLightGray);
        frameBox(p, cell, selected);
        const int x = (column - 1) * m_cellWidth;
        const int y = row * m_cellHeight;
        const QRect numberBox(QPoint(x + m_cellWidth - 1 - numberWidth - 4, y + 3),
                              QPoint(x + m_cellWidth - 2, y + m_charHeight + 4));
        p.setPen(selected ? QColor(Qt::white) : QColor(Qt::black));
        p.drawText(numberBox, Qt::AlignCenter | Qt::TextSingleLine, QString::number(day));
    }
    // Child buttons paint themselves after the window, as the calendar needs.
}

void Calendar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    const int row = (at.y() - 2) / m_cellHeight;
    const int column = at.x() / m_cellWidth + 1;
    // The band left of the buttons in the last row counts as a hit, so a double click there
    // accepts the selected day.
    if (row == 6 && column >= 3 && column <= 7) {
        m_hit = true;
        return;
    }
    m_hit = false;
    // Columns past the seventh (the window's right margin) belong to no day.
    if (row <= 0 || column < 1 || column > 7)
        return;
    const int day = (row - 1) * 7 + column - firstWeekday() + 1;
    if (day >= 1 && day <= monthLength()) {
        m_day = day;
        m_hit = true;
        announceSelection();
        update();
    }
}

void Calendar::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The double click stands for the second press; the first press decided the hit.
    if ((event->button() == Qt::LeftButton || event->button() == Qt::RightButton) && m_hit)
        enter();
}

void Calendar::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        moveDays(-1);
        break;
    case Qt::Key_Right:
        moveDays(1);
        break;
    case Qt::Key_Up:
        moveDays(-7);
        break;
    case Qt::Key_Down:
        moveDays(7);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        enter();
        break;
    case Qt::Key_Escape:
        destroyCalendar();
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void Calendar::closeEvent(QCloseEvent* event)
{
    // The window's close button ends the calendar as Escape does.
    QWidget::closeEvent(event);
    destroyCalendar();
}

void Calendar::moveDays(int count)
{
    limitDay();
    const int32_t from = hostdb::DateIn(m_year, m_month, m_day);
    if (from == 0)
        return;
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    hostdb::DateOut(from + count, year, month, day);
    if (year == 0) // beyond the first day the suite counts
        return;
    if (year == m_year && month == m_month) {
        m_day = day;
        m_hit = true;
    } else {
        m_year = year;
        m_month = month;
        m_day = day;
    }
    announceSelection();
    update();
}

void Calendar::moveMonth(int delta)
{
    int year = m_year;
    int month = m_month + delta;
    if (month < 1) {
        month = 12;
        --year;
    } else if (month > 12) {
        month = 1;
        ++year;
    }
    // Months the suite's day numbers cannot express are not shown.
    if (hostdb::DateIn(year, month, hostdb::DaysInMonth(year, month)) == 0)
        return;
    m_year = year;
    m_month = month;
    limitDay();
    announceSelection();
    update();
}

void Calendar::announceSelection()
{
    static const std::array<const char*, 12> months = {"January",   "February", "March",    "April",
                                                       "May",       "June",     "July",     "August",
                                                       "September", "October",  "November", "December"};
    const int day = std::min(m_day, monthLength());
    setAccessibleName(QStringLiteral("Calendar, %1 %2 %3")
                          .arg(day)
                          .arg(QLatin1String(months[static_cast<std::size_t>(m_month - 1)]))
                          .arg(m_year));
}

void Calendar::enter()
{
    limitDay();
    const int32_t dayNumber = hostdb::DateIn(m_year, m_month, m_day);
    if (dayNumber == 0)
        return;
    if (m_parent) {
        QCoreApplication::postEvent(
            m_parent, new platform::WindowMessageEvent(kWmCommand, kCalendarDayCommand, dayNumber));
    }
    destroyCalendar();
}

void Calendar::destroyCalendar()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    if (g_calendar == this)
        g_calendar = nullptr;
    hide();
    deleteLater();
}

} // namespace

int CalendarOpen(QWidget* parent, void* moduleInstance, int32_t initialDay, int32_t reserved)
{
    (void)reserved;
    const int32_t day = initialDay == 0 ? hostdb::Today() : initialDay;
    int32_t year = 0;
    int32_t month = 0;
    int32_t dayOfMonth = 0;
    hostdb::DateOut(day, year, month, dayOfMonth);
    const int monthIndex = (year - kFirstYear) * 12 + month - 1;
    if (monthIndex < 0 || monthIndex >= kOpenMonths || g_calendar)
        return 0;

    g_calendar = new Calendar(parent, moduleInstance, year, month, dayOfMonth);
    g_calendar->show();
    g_calendar->activateWindow();
    g_calendar->setFocus();
    return 1;
}

QWidget* CalendarWindow()
{
    return g_calendar;
}

bool CalendarSelection(int& year, int& month, int& day)
{
    if (!g_calendar)
        return false;
    year = g_calendar->year();
    month = g_calendar->month();
    day = g_calendar->day();
    return true;
}
