// The new-exam date dialog: a masked date field, a calendar popup, and the checks before OK.
#include "cl_date.h"

#include "messagebox.h"
#include "modal.h"
#include "short_date.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <stdexcept>
#include <utility>

namespace dateentry {

// The calendar popup: a month calendar limited to the years 1900 to 2099 in a popup frame. It
// reports a clicked or activated day to onChoice and every closing to onClosed.
class CalendarPopup : public QFrame
{
public:
    CalendarPopup(QWidget* parent, std::function<void(const QDate&)> onChoice, std::function<void()> onClosed)
        : QFrame(parent, Qt::Popup), m_onChoice(std::move(onChoice)), m_onClosed(std::move(onClosed))
    {
        setObjectName(QStringLiteral("EPCalendarPopup1"));
        setFrameShape(QFrame::Box);
        m_calendar = new QCalendarWidget(this);
        m_calendar->setObjectName(QStringLiteral("EPCalendarPopup1Calendar"));
        // Narrower than the field, which takes 1800 to 3999; popup has to cope with a start
        // outside these years.
        m_calendar->setDateRange(QDate(1900, 1, 1), QDate(2099, 12, 31));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(1, 1, 1, 1);
        layout->addWidget(m_calendar);
        // A mouse click raises clicked, while Enter or a double click raises activated; both end
        // in choose.
        QObject::connect(m_calendar, &QCalendarWidget::clicked, this, [this](QDate d) { choose(d); });
        QObject::connect(m_calendar, &QCalendarWidget::activated, this, [this](QDate d) { choose(d); });
    }

    void popup(const QPoint& globalTopLeft, const QDate& start)
    {
        m_calendar->setSelectedDate(start);
        // The page follows the date the calendar accepted, not `start`. A field date of 1850 is
        // moved to the calendar's first day, so the page shown is January 1900.
        m_calendar->setCurrentPage(m_calendar->selectedDate().year(), m_calendar->selectedDate().month());
        // Comes before setGeometry, which uses the resulting size.
        adjustSize();
        setGeometry(QRect(globalTopLeft, size())); // the calendar's own corner, not a window frame's
        show();
        m_calendar->setFocus();
    }

protected:
    void hideEvent(QHideEvent* event) override
    {
        // Runs for each way of closing, whether a day was chosen, Esc was pressed or the user
        // clicked elsewhere.
        QFrame::hideEvent(event);
        m_onClosed();
    }

private:
    void choose(const QDate& d)
    {
        // Hiding first calls onClosed through hideEvent, so the owner has its buttons back before
        // it receives the date.
        hide();
        m_onChoice(d);
    }

    // Both are called without a check for empty, so the creator must supply both. They capture the
    // dialog, which is the popup's parent and so outlives it.
    std::function<void(const QDate&)> m_onChoice;
    std::function<void()> m_onClosed;
    QCalendarWidget* m_calendar = nullptr;
};

} // namespace dateentry

namespace {

// The conversion error of a field value that is not a date; its message is shown as it stands.
class DateConvertError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Both limits are themselves valid dates.
const QDate kFirstDate(1800, 1, 1);
const QDate kLastDate(3999, 12, 31);
// Must be the same character as the one after the semicolon in the input mask of DateEdit.
const QLatin1Char kBlank('_');

// The digits of one part of the masked text, or "" when the part has none.
QString partDigits(const QString& text, qsizetype from, qsizetype length)
{
    // Blanks may stand on either side of a digit: "1_" and "_1" both give "1".
    QString digits = text.mid(from, length);
    digits.remove(kBlank);
    digits.remove(QLatin1Char(' '));
    return digits;
}

// A year typed with one or two digits falls into the hundred years that begin at the epoch.
int yearInEpoch(int year, int epoch)
{
    // Starts in the epoch's own century and moves on by one if that falls before the epoch. With
    // an epoch of 1950, 50 gives 1950, while 49 gives 1949 first and then 2049.
    int full = epoch - epoch % 100 + year;
    if (full < epoch)
        full += 100;
    return full;
}

} // namespace

TDateEntryForm::TDateEntryForm(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("DateEntryForm"));
    setWindowTitle(QStringLiteral("Date Entry"));
    setFixedSize(236, 76);

    Label1 = new QLabel(QStringLiteral("Enter date of new exam:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label1->setGeometry(4, 10, 128, 21);

    DateEdit = new QLineEdit(this);
    DateEdit->setObjectName(QStringLiteral("DateEdit"));
    // A 0 in the mask allows a digit without requiring one, so OK can meet a partly filled field.
    // The slashes stay at positions 2 and 5, on which fieldDate relies.
    DateEdit->setInputMask(QStringLiteral("00/00/0000;_"));
    DateEdit->setMaxLength(10);
    DateEdit->setGeometry(136, 10, 74, 21);
    Label1->setBuddy(DateEdit);

    DatePopupBtn = new QToolButton(this);
    DatePopupBtn->setObjectName(QStringLiteral("DatePopupBtn"));
    DatePopupBtn->setArrowType(Qt::DownArrow);
    // A click on the arrow leaves the focus in the date field.
    DatePopupBtn->setFocusPolicy(Qt::NoFocus);
    DatePopupBtn->setGeometry(211, 10, 19, 21);

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    OKBtn->setGeometry(74, 44, 75, 25);

    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setAutoDefault(false);
    CancelBtn->setGeometry(155, 44, 75, 25);

    // A popup closed without a choice gives the activation back to the dialog.
    EPCalendarPopup1 = new dateentry::CalendarPopup(
        this, [this](const QDate& d) { EPCalendarPopup1Click(d); }, [this] { EnableOkCancel(); });

    connect(OKBtn, &QPushButton::clicked, this, &TDateEntryForm::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TDateEntryForm::CancelBtnClick);
    connect(DatePopupBtn, &QToolButton::clicked, this, &TDateEntryForm::DatePopupBtnClick);
    // Any change of the text takes the red away, including a date put in from the calendar.
    connect(DateEdit, &QLineEdit::textChanged, this, [this] { setErrorColour(false); });

    // Comes last because it needs DateEdit.
    FormCreate();
}

TDateEntryForm::~TDateEntryForm() = default;

void TDateEntryForm::FormCreate()
{
    // Read once for each form, so the meaning of a short year does not change while the dialog is
    // open.
    m_epoch = EpochYear();
    setFieldDate(ExamDateToQDate(TodayExamDate()));
}

void TDateEntryForm::EnableOkCancel()
{
    // Undoes the disabling in DatePopupBtnClick. One choice in the calendar can lead here more
    // than once, which does no harm.
    OKBtn->setEnabled(true);
    CancelBtn->setEnabled(true);
}

void TDateEntryForm::OKBtnClick()
{
    if (dateEditInError()) {
        platform::errorBox(this, QStringLiteral("Date is invalid."));
        DateEdit->setFocus();
        return;
    }
    try {
        // fieldValue parses the text again and throws if it is no date. m_date is then left as it
        // was and the dialog stays open.
        m_date = QDateToExamDate(fieldValue());
    } catch (const DateConvertError& e) {
        platform::errorBox(this, QString::fromUtf8(e.what()));
        return;
    } catch (...) {
        platform::errorBox(this, QStringLiteral("Error entering date."));
        return;
    }
    accept();
}

void TDateEntryForm::CancelBtnClick()
{
    reject();
}

void TDateEntryForm::DatePopupBtnClick()
{
    QDate start;
    // After OK in the box only the calendar's start falls back to today; the field keeps its text
    // until a day is chosen. After Cancel the user is back in the field, still marked red.
    if (dateEditInError()) {
        const platform::BoxAnswer answer =
            platform::errorBox(this, QStringLiteral("Date is invalid.  Calendar will default to today."),
                               platform::BoxButtons::OkCancel);
        if (answer != platform::BoxAnswer::Ok) {
            DateEdit->setFocus();
            return;
        }
        start = ExamDateToQDate(TodayExamDate());
    } else {
        // dateEditInError returned false, so fieldDate has a value here.
        start = *fieldDate();
    }

    // The popup's corner is (136, 30) in the dialog, one pixel over the bottom edge of the field.
    // It is mapped to the screen because a popup is a window of its own.
    const QPoint corner(DateEdit->x(), DateEdit->y() + DateEdit->height() - 1);
    OKBtn->setEnabled(false);
    CancelBtn->setEnabled(false);
    EPCalendarPopup1->popup(mapToGlobal(corner), start);
}

void TDateEntryForm::EPCalendarPopup1Click(const QDate& chosen)
{
    setFieldDate(chosen);
    EnableOkCancel();
}

void TDateEntryForm::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        EnableOkCancel();
}

void TDateEntryForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        // The frame is measured with its title bar, and move() also takes the corner of the frame,
        // so the whole window ends up centred.
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    EnableOkCancel();
}

std::optional<QDate> TDateEntryForm::fieldDate() const
{
    // displayText keeps the blanks, so each part stays at its fixed position. text() drops them:
    // "1_/05/2024" would become "1/05/2024" and the day would no longer start at 3.
    const QString text = DateEdit->displayText();
    const QString month = partDigits(text, 0, 2);
    const QString day = partDigits(text, 3, 2);
    const QString year = partDigits(text, 6, 4);
    if (month.isEmpty() || day.isEmpty() || year.isEmpty() || year.size() == 3)
        return std::nullopt;
    // One or two digits go through the epoch; four are taken as typed, so "0024" is the year 24
    // and fails the range check below. Three digits were refused above as neither form.
    const int y = year.size() <= 2 ? yearInEpoch(year.toInt(), m_epoch) : year.toInt();
    const QDate d(y, month.toInt(), day.toInt());
    if (!d.isValid() || d < kFirstDate || d > kLastDate)
        return std::nullopt;
    return d;
}

void TDateEntryForm::setFieldDate(const QDate& value)
{
    DateEdit->setText(value.toString(QStringLiteral("MM/dd/yyyy")));
}

bool TDateEntryForm::dateEditInError()
{
    // More than a test: it sets the colour both ways and moves the focus to a faulty field.
    const bool inError = !fieldDate().has_value();
    setErrorColour(inError);
    if (inError)
        DateEdit->setFocus();
    return inError;
}

void TDateEntryForm::setErrorColour(bool inError)
{
    QPalette palette = DateEdit->palette();
    // The normal colour comes from the dialog's palette, because the field's own may still hold
    // the red.
    palette.setColor(QPalette::Text, inError ? QColor(Qt::red) : this->palette().color(QPalette::Text));
    DateEdit->setPalette(palette);
}

QDate TDateEntryForm::fieldValue() const
{
    const std::optional<QDate> d = fieldDate();
    if (!d)
        throw DateConvertError(
            QStringLiteral("'%1' is not a valid date").arg(DateEdit->text()).toStdString());
    return *d;
}

bool RunDateEntry(QWidget* owner, int32_t* date)
{
    // `*date` is written only after OK, so on false the caller's value is untouched. The form is
    // destroyed on return, which is why the date is copied out first.
    TDateEntryForm form(owner);
    if (platform::runModal(form) != QDialog::Accepted)
        return false;
    *date = form.date();
    return true;
}
