// The exam list: order, score texts, hidden placeholders, and the dialog's OK, double-click and Cancel.
#include "exam_store.h"

#include "services_fixture.h"

#include <QDate>
#include <QDialog>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>

using namespace servicestest;

namespace {

constexpr int32_t kOld = 45000;
constexpr int32_t kMiddle = 45030;
constexpr int32_t kNew = 45060;

class ExamList : public ServicesFixture
{
protected:
    void SetUp() override
    {
        ServicesFixture::SetUp();
        // Saved in the order 45030, 45000, 45060, so a list that merely kept the order of saving
        // would not come out newest first.
        for (const int32_t date : {kMiddle, kOld, kNew}) {
            const StoredExam exam = examOf(7, date);
            ASSERT_EQ(SaveExam(nullptr, &exam, date), 0);
        }
        // At 45065 the placeholder is later than every saved exam, so it would take the first line
        // if it were not hidden.
        const StoredExam placeholder = examOf(7, kNew + 5, kExamFlagNew);
        ASSERT_EQ(ReserveExam(nullptr, &placeholder, kNew + 5, 1), 0);
        const StoredExam otherPatient = examOf(8, kNew);
        ASSERT_EQ(SaveExam(nullptr, &otherPatient, kNew), 0);
        // Only the middle exam gets a score, so the list has to show both a score text and "(no
        // index)".
        const ScoreRecord score = scoreOf(7, kMiddle, 87.25, 6.5);
        ASSERT_EQ(SaveScore(nullptr, &score, kMiddle), 0);
    }

    static QListWidget* listOf(QDialog& dialog)
    {
        return dialog.findChild<QListWidget*>(QStringLiteral("101"));
    }
};

// Exam library dates count days from 12/30/1899, which is day 0, so 1 gives 12/31/1899.
QString dateText(int32_t examDate)
{
    const QDate date = QDate(1899, 12, 30).addDays(examDate);
    return date.toString(QStringLiteral("MM/dd/yyyy"));
}

} // namespace

TEST_F(ExamList, ListsSavedExamsNewestFirstWithTheirScores)
{
    QDialog dialog;
    auto* list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("101"));
    // A line left from an earlier fill. FillExamList has to clear the list first, or the count
    // below would be 4 instead of 3.
    list->addItem(QStringLiteral("stale"));
    FillExamList(&dialog, 7, 101);

    ASSERT_EQ(list->count(), 3) << "one line per saved exam; the placeholder and patient 8 are not listed";
    EXPECT_EQ(list->item(0)->text(), dateText(kNew) + QStringLiteral(" \t(no index)"));
    // 87.25 is exact in binary and lies midway between 87.2 and 87.3; the expected text has the
    // even digit, 87.2.
    EXPECT_EQ(list->item(1)->text(), dateText(kMiddle) + QStringLiteral(" \t87.2 / 6.5"));
    EXPECT_EQ(list->item(2)->text(), dateText(kOld) + QStringLiteral(" \t(no index)"));
    // The items carry the day number, whereas SelectExam returns an exam library date, so the
    // choice is converted back on the way out.
    EXPECT_EQ(list->item(0)->data(Qt::UserRole).toInt(), dayOf(kNew));
    EXPECT_EQ(list->item(2)->data(Qt::UserRole).toInt(), dayOf(kOld));

    FillExamList(&dialog, 9, 101);
    EXPECT_EQ(list->count(), 0) << "a patient without exams gets an empty list";
}

TEST_F(ExamList, OkAndDoubleClickChooseCancelAndNoSelectionDoNot)
{
    struct Case
    {
        const char* what;
        std::function<void(QDialog&)> act;
        // The exam library date SelectExam must return, or 0 when nothing was chosen.
        int32_t chosen;
    };
    const Case cases[] = {
        {"OK on the second entry",
         [](QDialog& d) {
             // Rows count from 0 with the newest exam first: row 0 is 45060, row 1 is 45030 and
             // row 2 is 45000.
             listOf(d)->setCurrentRow(1);
             d.findChild<QPushButton*>(QStringLiteral("1"))->click();
         },
         kMiddle},
        {"double click on the third",
         [](QDialog& d) {
             QListWidget* list = listOf(d);
             list->setCurrentRow(2);
             // Emits the list's signal directly, so the dialog has to accept the choice without
             // its OK button.
             emit list->itemDoubleClicked(list->item(2));
         },
         kOld},
        {"OK without a selection",
         [](QDialog& d) { d.findChild<QPushButton*>(QStringLiteral("1"))->click(); }, 0},
        {"Cancel after choosing",
         [](QDialog& d) {
             // Row 0 would give 45060, but Cancel must discard the selection and return 0.
             listOf(d)->setCurrentRow(0);
             d.findChild<QPushButton*>(QStringLiteral("2"))->click();
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString title;
        driveDialogs([&](QDialog& d) {
            // The title is kept for the check after the call. It stays empty if the dialog never
            // opens, so the two cases that expect 0 cannot pass without one.
            title = d.windowTitle();
            EXPECT_EQ(d.objectName(), QStringLiteral("DLG_EXAMSELECT"));
            c.act(d);
            return 0;
        });
        EXPECT_EQ(SelectExam(nullptr, 7), c.chosen);
        EXPECT_EQ(title, QStringLiteral("Select Exam"));
    }
}
