// The exam form's print commands: right and page checks, the print dialog to a PDF file, the preview,
// the printer setup kept for the run, and printer errors.
#include "form_fixture.h"

#include "modal.h"
#include "plr.h"
#include "ui.h"
#include "users.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <deque>
#include <functional>

using namespace formtest;
using platform::BoxAnswer;

namespace {

// Runs the form's print commands without showing real dialogs: a modal driver hands each dialog to
// the next queued step, which plays the user's part. A test queues its steps, triggers a menu
// item, and then checks the class names of the dialogs met, the message boxes and whether a PDF
// file was written. Steps have to be queued before the trigger, in the order the dialogs open,
// because a dialog that finds the queue empty fails the test.
class PrintCommandTest : public FormTest
{
protected:
    PrintCommandTest()
    {
        logInWithRights({51});
        platform::setModalDriver([this](QDialog& dialog) { return drive(dialog); });
    }
    // Runs before the members are destroyed, so the driver that captured `this` is gone before
    // `steps`, `shown` and the form are.
    ~PrintCommandTest() override { platform::setModalDriver({}); }

    // Each dialog shown takes the next step; the class names of all dialogs are kept in order.
    using Step = std::function<int(QDialog&)>;
    int drive(QDialog& dialog)
    {
        // Recorded before the queue is checked, so an unexpected dialog also appears in `shown`;
        // it is then rejected.
        shown.push_back(QString::fromLatin1(dialog.metaObject()->className()));
        if (steps.empty()) {
            ADD_FAILURE() << "unexpected dialog " << dialog.metaObject()->className();
            return QDialog::Rejected;
        }
        // The step leaves the queue before it runs, because it may open another dialog itself. The
        // preview test does so: its click re-enters this method, which must find the following
        // step at the front.
        Step step = std::move(steps.front());
        steps.pop_front();
        return step(dialog);
    }

    // Chooses "Print to File (PDF)" with the file name in Qt's print dialog, then presses OK or the
    // preview button.
    static void choosePdf(QDialog& dialog, const QString& file)
    {
        auto* printers = dialog.findChild<QComboBox*>(QStringLiteral("printers"));
        auto* fileName = dialog.findChild<QLineEdit*>(QStringLiteral("filename"));
        // A fatal assertion returns only from this helper, so the calling step still carries on
        // with its own accept or reject.
        ASSERT_TRUE(printers && fileName);
        // The PDF choice is taken to be the last entry, and the text check below confirms it. An
        // empty list gives index -1 and an empty text, which fails that check.
        printers->setCurrentIndex(printers->count() - 1);
        ASSERT_TRUE(printers->currentText().contains(QLatin1String("PDF")));
        fileName->setText(file);
    }
    Step printToPdf(const QString& file)
    {
        // The file name is captured by value because the step runs after this function has
        // returned.
        return [file](QDialog& dialog) {
            choosePdf(dialog, file);
            dialog.accept();
            return QDialog::Accepted;
        };
    }

    // The PDF's text in drawing order, ligatures spelt out.
    static QString pdfText(const QString& file)
    {
        QProcess process;
        process.start(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), file, QStringLiteral("-")});
        process.waitForFinished(30000);
        // Compatibility normalization turns a ligature such as U+FB01 into the two letters "fi",
        // so plain search strings match.
        return QString::fromUtf8(process.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
    }
    static bool havePdfTools()
    {
        return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty();
    }

    void print() { form->ui.PrintExamRecMItem->trigger(); }

    // Member initializers run before the constructor's body, so the form is created before the
    // login and before the modal driver is set.
    std::unique_ptr<TClExamForm> form = create();
    std::deque<Step> steps;
    QStringList shown;
    QTemporaryDir dir;
};

TEST_F(PrintCommandTest, CommandsAreEnabled)
{
    EXPECT_TRUE(form->ui.PrintExamRecMItem->isEnabled());
    EXPECT_TRUE(form->ui.SetupPrinterMItem->isEnabled());
}

TEST_F(PrintCommandTest, PrintsThePageOnScreenAndTheHeaderToTheChosenPdfFile)
{
    if (!havePdfTools())
        GTEST_SKIP() << "pdftotext (poppler-utils, installed by scripts/setup.sh) is not on PATH";
    // Edits not gathered yet: on the page on screen and in the header's notes.
    form->ui.ExamTabbedNotebook->setCurrentIndex(3);
    form->ui.TMDDiagnosis->setItemIndex(1);
    form->ui.TxNotesMemo->setPlainText(QStringLiteral("Patient asked for a copy."));
    const QString file = dir.filePath(QStringLiteral("exam.pdf"));
    steps.push_back(printToPdf(file));
    print();

    EXPECT_EQ(shown, QStringList{QStringLiteral("QPrintDialog")});
    // Item 1 of the list is stored as the code "TD", which shows that the command gathered the
    // edit into the record; the report prints its wording instead.
    EXPECT_EQ(textOf(form->currentExam().exam.tmdDiagnosis), "TD");
    EXPECT_FALSE(platform::waitCursorShown());
    EXPECT_EQ(boxes.count(), 0u);
    ASSERT_TRUE(QFile::exists(file));
    const QStringList lines = pdfText(file).split(QLatin1Char('\n'));
    // The list is searched for whole lines, so each expected text has to stand alone on a line of
    // the extracted text.
    for (const char* expected :
         {"Clinical Record Summary Report", "03/05/2004 (DDS1)", "Smith, John Q", "TMD",
          "Diagnosis:", "treatable by a dentist", "Clinical Notes", "Patient asked for a copy."})
        EXPECT_TRUE(lines.contains(QString::fromLatin1(expected))) << expected;
}

TEST_F(PrintCommandTest, RefusedRightOrPageCheckEndsTheCommandBeforeTheDialog)
{
    // A user without the right: the password dialog comes up and is cancelled.
    EXPECT_TRUE(plr::setLoggedInUserId(QStringLiteral("NOBODY")));
    steps.push_back([](QDialog&) { return QDialog::Rejected; });
    print();
    EXPECT_EQ(shown.size(), 1);
    // value(0) yields an empty string when no dialog came up, so a failed size check above does
    // not lead to an out-of-range access.
    EXPECT_NE(shown.value(0), QStringLiteral("QPrintDialog"));

    // The Perio page with a count out of its range: the page check shows its message.
    EXPECT_TRUE(plr::setLoggedInUserId(QStringLiteral("DR1")));
    shown.clear();
    form->ui.ExamTabbedNotebook->setCurrentIndex(7);
    boxes.answer(BoxAnswer::Ok).answer(BoxAnswer::Ok);
    form->findChild<QLineEdit*>(QStringLiteral("TotalBleed"))->setText(QStringLiteral("999"));
    // Counted after the edit, so a box raised by the page switch or by typing 999 is not taken for
    // the one that print() has to raise.
    const size_t before = boxes.count();
    print();
    EXPECT_TRUE(shown.isEmpty());
    ASSERT_EQ(boxes.count(), before + 1);
    EXPECT_TRUE(boxes.last().text.startsWith(QLatin1String("This value must be between")));
}

TEST_F(PrintCommandTest, CancelledDialogPrintsNothing)
{
    const QString file = dir.filePath(QStringLiteral("exam.pdf"));
    // The PDF file is fully chosen before the rejection, so its absence afterwards is due to the
    // cancel and not to a missing name.
    steps.push_back([file](QDialog& dialog) {
        choosePdf(dialog, file);
        return QDialog::Rejected;
    });
    print();
    EXPECT_EQ(shown, QStringList{QStringLiteral("QPrintDialog")});
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(boxes.count(), 0u);
}

TEST_F(PrintCommandTest, PreviewShowsTheReportPagesWithoutWritingTheFile)
{
    const QString file = dir.filePath(QStringLiteral("exam.pdf"));
    steps.push_back([file](QDialog& dialog) {
        choosePdf(dialog, file);
        auto* preview = dialog.findChild<QPushButton*>(QStringLiteral("previewButton"));
        // ASSERT_NE would not compile here, since it returns no value from a lambda that returns
        // int; hence the expectation followed by an if.
        EXPECT_NE(preview, nullptr);
        if (preview)
            preview->click();
        return QDialog::Rejected;
    });
    // Stays at -1 if the preview step never runs or finds no preview widget, which keeps that
    // apart from a preview of 0 pages.
    int pages = -1;
    steps.push_back([&pages](QDialog& dialog) {
        if (auto* widget = dialog.findChild<QPrintPreviewWidget*>())
            pages = widget->pageCount();
        return QDialog::Rejected;
    });
    print();
    // The extra parentheses keep the macro from splitting the braced list at its comma.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("QPrintDialog"), QStringLiteral("QPrintPreviewDialog")}));
    EXPECT_EQ(pages, 1);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(boxes.count(), 0u);
}

TEST_F(PrintCommandTest, PrinterSetupIsKeptForLaterPrints)
{
    steps.push_back([](QDialog& dialog) {
        auto* landscape = dialog.findChild<QRadioButton*>(QStringLiteral("landscape"));
        auto* paper = dialog.findChild<QComboBox*>(QStringLiteral("paperCombo"));
        EXPECT_TRUE(landscape && paper);
        if (landscape && paper) {
            landscape->click();
            paper->setCurrentIndex(paper->findText(QStringLiteral("A5")));
        }
        dialog.accept();
        return QDialog::Accepted;
    });
    form->ui.SetupPrinterMItem->trigger();
    EXPECT_EQ(shown.size(), 1);

    // Two prints in a row see the same printer, still in landscape.
    QList<QPrinter*> printers;
    for (int i = 0; i < 2; ++i) {
        // Gives exam0.pdf and then exam1.pdf, so the second existence check cannot be met by the
        // first print's file.
        const QString file = dir.filePath(QStringLiteral("exam%1.pdf").arg(i));
        steps.push_back([&printers, file](QDialog& dialog) {
            // The cast is unchecked: this step must be the one that meets the print dialog.
            auto& printDialog = static_cast<QPrintDialog&>(dialog);
            printers << printDialog.printer();
            EXPECT_EQ(printDialog.printer()->pageLayout().orientation(), QPageLayout::Landscape);
            EXPECT_EQ(printDialog.printer()->pageLayout().pageSize().id(), QPageSize::A5);
            choosePdf(dialog, file);
            dialog.accept();
            return QDialog::Accepted;
        });
        print();
        EXPECT_TRUE(QFile::exists(file));
    }
    // Guards the indexing below. The stored pointers are used after both dialogs have ended, so
    // the printer has to outlive them.
    ASSERT_EQ(printers.size(), 2);
    EXPECT_EQ(printers[0], printers[1]);
    EXPECT_EQ(printers[0]->pageLayout().orientation(), QPageLayout::Landscape);
    EXPECT_EQ(printers[0]->resolution(), 600);
}

TEST_F(PrintCommandTest, PrinterErrorIsShownWithTheArrowBackAndNoFileLeft)
{
    // The folder of the chosen file disappears between the dialog and the print.
    const QString folder = dir.filePath(QStringLiteral("gone"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/exam.pdf");
    steps.push_back([file, folder](QDialog& dialog) {
        choosePdf(dialog, file);
        dialog.accept();
        // Removed only after accept(), so the dialog still meets an existing folder and the
        // failure falls to the printing.
        QDir(folder).removeRecursively();
        return QDialog::Accepted;
    });
    boxes.answer(BoxAnswer::Ok);
    print();
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.last().caption, QStringLiteral("Error"));
    EXPECT_TRUE(boxes.last().text.contains(file)) << qPrintable(boxes.last().text);
    // The wait cursor has to be taken back on the failing path too, not just after a successful
    // print.
    EXPECT_FALSE(platform::waitCursorShown());
    EXPECT_FALSE(QFile::exists(file));
}

} // namespace
