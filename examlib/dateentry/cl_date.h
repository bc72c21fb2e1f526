// TDateEntryForm: the dialog that asks for the date of a new exam, typed or picked from a calendar.
#pragma once

#include <QDate>
#include <QDialog>

#include <cstdint>
#include <optional>

class QCalendarWidget;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace dateentry {
class CalendarPopup;
}

// Created for one question and freed by its caller. It opens with today's date in the field (mask
// "mm/dd/yyyy", 1 January 1800 to 31 December 3999; two-digit years fall into the hundred years from
// EpochYear() at creation). OK closes with QDialog::Accepted only for a valid date, which date() then
// gives; an invalid date shows an error box and keeps the dialog open. Cancel closes with
// QDialog::Rejected. While the calendar popup is open, OK and Cancel are disabled.
class TDateEntryForm : public QDialog
{
    Q_OBJECT

public:
    explicit TDateEntryForm(QWidget* owner = nullptr);
    ~TDateEntryForm() override;

    // The accepted exam library date (days since 30 December 1899); 0 until OK accepted one.
    int32_t date() const { return m_date; }
    // The first year of two-digit-year interpretation, fixed at creation.
    int epoch() const { return m_epoch; }

    // Creation: the epoch, and today in the field.
    void FormCreate();
    // Enables OK and Cancel; runs on every activation of the dialog.
    void EnableOkCancel();
    void OKBtnClick();
    void CancelBtnClick();
    // Opens the calendar at the field's date, or at today after the user agreed to it for an
    // invalid field; with Cancel to that question the focus goes back to the field and nothing opens.
    void DatePopupBtnClick();
    // The calendar's choice: into the field, and OK and Cancel enabled again.
    void EPCalendarPopup1Click(const QDate& chosen);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The field's date, or nothing when its text is incomplete, impossible or out of range.
    std::optional<QDate> fieldDate() const;
    void setFieldDate(const QDate& value);
    // The entry-field validation: marks the field in error (red text, focus) and answers whether
    // the field is in error.
    bool dateEditInError();
    void setErrorColour(bool inError);
    // The field's value as a date; throws DateConvertError for text that is not a date.
    QDate fieldValue() const;

    QLabel* Label1 = nullptr;
    QLineEdit* DateEdit = nullptr;
    QToolButton* DatePopupBtn = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    dateentry::CalendarPopup* EPCalendarPopup1 = nullptr;

    int m_epoch = 0;
    int32_t m_date = 0;
};

// Asks for a date with a TDateEntryForm owned by `owner` (may be null), shown through
// platform::runModal. True with *date set when the user accepted a date; false, *date untouched,
// when the dialog was cancelled.
bool RunDateEntry(QWidget* owner, int32_t* date);
