// The new-exam date dialog: opening state, accepted and refused dates, and the calendar popup.
#include "cl_date.h"

#include "modal.h"
#include "plr.h"
#include "scripted_boxes.h"
#include "short_date.h"

#include <QCalendarWidget>
#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The fixed clock day of these tests. The epoch is the current year minus 80, so 2024 gives 1944,
// and the two-digit-year cases rest on that.
const QDate kToday(2024, 6, 12);

// Each test pins the clock, then hands its steps to run(), which plays them while the dialog is
// up. The form's widgets are private, so the helpers find them by object name.
class DateEntry : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The clock has to be set before run() creates a form, because the form reads today and
        // the epoch at creation.
        plr::setTodayForTesting(PLR_DateIn(kToday.year(), kToday.month(), kToday.day()));
    }

    void TearDown() override
    {
        // run() clears the driver on its normal way out; this also covers a test that ends in some
        // other way.
        platform::setModalDriver({});
        plr::setTodayForTesting(0);
    }

    // Runs RunDateEntry with `steps` driving the dialog; a dialog left open is cancelled.
    bool run(const std::function<void(TDateEntryForm&)>& steps, int32_t* date)
    {
        // The driver holds steps by reference, so it may only be called while run() is active.
        // That is why it is cleared again before run() returns.
        platform::setModalDriver([&steps](QDialog& dialog) {
            // The cast gives null for a dialog of another class, so a stray dialog is recorded as
            // a failure instead of being driven as a date form.
            auto* form = qobject_cast<TDateEntryForm*>(&dialog);
            if (form == nullptr) {
                ADD_FAILURE() << "unexpected dialog " << dialog.objectName().toStdString();
            } else {
                steps(*form);
            }
            // The tests that press OK still expect true from run(), so this value counts only for
            // a dialog that the steps left open.
            return static_cast<int>(QDialog::Rejected);
        });
        const bool accepted = RunDateEntry(nullptr, date);
        platform::setModalDriver({});
        return accepted;
    }

    // These lookups give null when no child has the name, and the callers use the result
    // unchecked. Renaming a widget in the form means changing the names here too.
    static QLineEdit* field(QDialog& d) { return d.findChild<QLineEdit*>(QStringLiteral("DateEdit")); }
    static QPushButton* button(QDialog& d, const char* name)
    {
        return d.findChild<QPushButton*>(QString::fromLatin1(name));
    }
    static QFrame* popup(QDialog& d) { return d.findChild<QFrame*>(QStringLiteral("EPCalendarPopup1")); }
    // Searched by type alone, as the calendar is the one QCalendarWidget expected inside the
    // popup.
    static QCalendarWidget* calendar(QDialog& d) { return popup(d)->findChild<QCalendarWidget*>(); }

    // Replaces the whole text in one call, without key events, so incomplete dates can be set as
    // easily as full ones.
    static void type(QDialog& d, const char* text)
    {
        field(d)->setText(QString::fromLatin1(text));
        button(d, "OKBtn")->setFocus(); // away from the field, so a focus return shows
    }

    // False as soon as either button is disabled. A test that needs both disabled has to check
    // each one.
    static bool okAndCancelEnabled(QDialog& d)
    {
        return button(d, "OKBtn")->isEnabled() && button(d, "CancelBtn")->isEnabled();
    }
};

} // namespace

TEST_F(DateEntry, OpensWithTodayInTheMask)
{
    // Neither 0, the form's value before acceptance, nor the number of a date used here, so an
    // unwanted write would show.
    int32_t date = -7;
    // The steps only look and never close the dialog, so it ends as cancelled and run() gives
    // false.
    EXPECT_FALSE(run(
        [](TDateEntryForm& d) {
            EXPECT_EQ(d.windowTitle(), QStringLiteral("Date Entry"));
            EXPECT_EQ(d.size(), QSize(236, 76));
            EXPECT_EQ(field(d)->displayText(), QStringLiteral("06/12/2024"));
            EXPECT_EQ(field(d)->maxLength(), 10);
            EXPECT_EQ(d.epoch(), 1944);
            auto* label = d.findChild<QLabel*>(QStringLiteral("Label1"));
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), QStringLiteral("Enter date of new exam:"));
            // The alignment is a set of flags; masking out one leaves the vertical alignment free.
            EXPECT_TRUE(label->alignment() & Qt::AlignRight);
            EXPECT_TRUE(button(d, "OKBtn")->isDefault());
            EXPECT_EQ(button(d, "CancelBtn")->text(), QStringLiteral("Cancel"));
            EXPECT_NE(d.findChild<QToolButton*>(QStringLiteral("DatePopupBtn")), nullptr);
            EXPECT_TRUE(okAndCancelEnabled(d));
            EXPECT_FALSE(popup(d)->isVisible());
        },
        &date));
    EXPECT_EQ(date, -7); // a cancelled dialog leaves the caller's date alone
}

TEST_F(DateEntry, OkWithAValidDateReturnsIt)
{
    // The rows for 1800 and 3999 are the two ends of the accepted range. 29 February 2000 exists
    // because 2000 is divisible by 400.
    const struct
    {
        const char* text;
        QDate expected;
    } cases[] = {
        {"03/05/2004", QDate(2004, 3, 5)},
        {"06/12/2024", kToday},
        {"01/01/1800", QDate(1800, 1, 1)},
        {"12/31/3999", QDate(3999, 12, 31)},
        {"02/29/2000", QDate(2000, 2, 29)},
        // Two-digit years fall into 1944-2043, the hundred years from the epoch.
        {"03/05/04", QDate(2004, 3, 5)},
        {"03/05/43", QDate(2043, 3, 5)},
        {"03/05/44", QDate(1944, 3, 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t date = 0;
        EXPECT_TRUE(run(
            [&c](TDateEntryForm& d) {
                type(d, c.text);
                button(d, "OKBtn")->click();
                // The OK handler runs inside click(), so an accepted dialog is already hidden
                // here.
                EXPECT_FALSE(d.isVisible());
            },
            &date));
        EXPECT_EQ(ExamDateToQDate(date), c.expected);
    }
}

TEST_F(DateEntry, InvalidDatesAreRefusedAndTheDialogStays)
{
    // The first two texts lie one day outside the range at either end. The others are impossible
    // days or months, then a missing year, a missing day, a three-digit year and an empty field.
    const char* texts[] = {"12/31/1799", "01/01/4000", "02/30/2001", "02/29/2001", "13/01/2001",
                           "00/10/2001", "03/05/",     "03//2004",   "03/05/200",  ""};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        testsupport::ScriptedBoxes boxes;
        // The answer is prepared before the click because the error box comes up inside click().
        boxes.answer(platform::BoxAnswer::Ok);
        int32_t date = -7;
        EXPECT_FALSE(run(
            [text, &boxes](TDateEntryForm& d) {
                type(d, text);
                button(d, "OKBtn")->click();
                // A failed ASSERT leaves only this lambda, not the test. The dialog is then
                // cancelled and the loop goes on with the next text.
                ASSERT_EQ(boxes.count(), 1u);
                EXPECT_EQ(boxes.last().kind, platform::BoxKind::Error);
                EXPECT_EQ(boxes.last().buttons, platform::BoxButtons::Ok);
                EXPECT_EQ(boxes.last().text, QStringLiteral("Date is invalid."));
                EXPECT_TRUE(d.isVisible());
                // type() had moved the focus to the OK button, so finding it on the field proves
                // that the refusal brought it back.
                EXPECT_EQ(d.focusWidget(), field(d));
                EXPECT_EQ(field(d)->palette().color(QPalette::Text), QColor(Qt::red));

                field(d)->setText(QStringLiteral("03/05/2004")); // the error colour goes with the edit
                EXPECT_NE(field(d)->palette().color(QPalette::Text), QColor(Qt::red));
            },
            &date));
        // The field held a valid date at the end, but OK was not pressed again, so the caller's
        // value must be untouched.
        EXPECT_EQ(date, -7);
    }
}

TEST_F(DateEntry, CancelClosesWithoutADate)
{
    int32_t date = -7;
    EXPECT_FALSE(run(
        [](TDateEntryForm& d) {
            // A valid date, so that the missing result can come only from Cancel and not from a
            // refusal.
            type(d, "03/05/2004");
            button(d, "CancelBtn")->click();
            EXPECT_FALSE(d.isVisible());
            EXPECT_EQ(d.result(), QDialog::Rejected);
        },
        &date));
    EXPECT_EQ(date, -7);
}

TEST_F(DateEntry, CalendarWithAnInvalidDateAndCancelOpensNothing)
{
    testsupport::ScriptedBoxes boxes;
    boxes.answer(platform::BoxAnswer::Cancel);
    int32_t date = 0;
    run(
        [&boxes](TDateEntryForm& d) {
            type(d, "02/30/2001");
            d.findChild<QToolButton*>(QStringLiteral("DatePopupBtn"))->click();
            ASSERT_EQ(boxes.count(), 1u);
            EXPECT_EQ(boxes.last().kind, platform::BoxKind::Error);
            EXPECT_EQ(boxes.last().buttons, platform::BoxButtons::OkCancel);
            EXPECT_EQ(boxes.last().text, QStringLiteral("Date is invalid.  Calendar will default to today."));
            EXPECT_FALSE(popup(d)->isVisible());
            EXPECT_EQ(d.focusWidget(), field(d));
            // The buttons are disabled only while the popup is open, and here it never opened.
            EXPECT_TRUE(okAndCancelEnabled(d));
            EXPECT_EQ(field(d)->displayText(), QStringLiteral("02/30/2001"));
        },
        &date);
}

TEST_F(DateEntry, CalendarWithAnInvalidDateAndOkStartsAtTodayAndItsChoiceFillsTheField)
{
    testsupport::ScriptedBoxes boxes;
    boxes.answer(platform::BoxAnswer::Ok);
    int32_t date = 0;
    EXPECT_TRUE(run(
        [](TDateEntryForm& d) {
            // A real calendar day, but one past the field's range: being out of range leads to the
            // same question as an impossible date.
            type(d, "01/01/4000");
            // The click returns with the popup still open, so the checks below see the dialog in
            // that state.
            d.findChild<QToolButton*>(QStringLiteral("DatePopupBtn"))->click();
            ASSERT_TRUE(popup(d)->isVisible());
            EXPECT_EQ(calendar(d)->selectedDate(), kToday);
            EXPECT_FALSE(button(d, "OKBtn")->isEnabled());
            EXPECT_FALSE(button(d, "CancelBtn")->isEnabled());
            const QLineEdit* f = field(d);
            // The popup hangs from the field's lower left corner and overlaps its last pixel row.
            // The field's position is mapped to the screen because the popup's geometry is in
            // screen coordinates.
            EXPECT_EQ(popup(d)->geometry().topLeft(),
                      d.mapToGlobal(QPoint(f->x(), f->y() + f->height() - 1)));

            // Emitting the signal stands for a click on 1 July, without having to find that day's
            // cell on the screen.
            emit calendar(d)->clicked(QDate(2024, 7, 1));
            EXPECT_FALSE(popup(d)->isVisible());
            EXPECT_EQ(field(d)->displayText(), QStringLiteral("07/01/2024"));
            EXPECT_TRUE(okAndCancelEnabled(d));
            button(d, "OKBtn")->click();
        },
        &date));
    EXPECT_EQ(ExamDateToQDate(date), QDate(2024, 7, 1));
    // The one box is the question about today; the OK press after the choice raised none.
    EXPECT_EQ(boxes.count(), 1u);
}

TEST_F(DateEntry, CalendarStartsAtTheFieldsDateAndClosingWithoutAChoiceChangesNothing)
{
    int32_t date = 0;
    run(
        [](TDateEntryForm& d) {
            type(d, "11/23/1987");
            d.findChild<QToolButton*>(QStringLiteral("DatePopupBtn"))->click();
            ASSERT_TRUE(popup(d)->isVisible());
            EXPECT_EQ(calendar(d)->selectedDate(), QDate(1987, 11, 23));
            // The calendar covers 1900 to 2099, which is narrower than the 1800 to 3999 that can
            // be typed.
            EXPECT_EQ(calendar(d)->minimumDate(), QDate(1900, 1, 1));
            EXPECT_EQ(calendar(d)->maximumDate(), QDate(2099, 12, 31));
            EXPECT_FALSE(okAndCancelEnabled(d));

            // sendEvent delivers at once and does not take ownership, so the event can live on the
            // stack.
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(popup(d), &escape);
            EXPECT_FALSE(popup(d)->isVisible());
            EXPECT_TRUE(okAndCancelEnabled(d));
            EXPECT_EQ(field(d)->displayText(), QStringLiteral("11/23/1987"));
        },
        &date);
}
