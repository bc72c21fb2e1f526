// The summary report on a real PDF file: its text read back with pdftotext, and interrupted jobs.
#include "cl_report.h"
#include "demo_exam.h"
#include "painter_canvas.h"
#include "short_date.h"
#include "ui.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPageSize>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Prints the demo exam through PainterCanvas into a PDF in a temporary folder, then checks the
// file itself or its absence. The fixture sets up a QPrinter for that file, and pdfText() runs
// pdftotext on it, returning an empty text if the tool fails. One test compares the lines read
// back; the others make the job fail at its start and at its second page, and look at the error,
// the file and the wait cursor. The member order matters: the file's path is made from the folder,
// and the printer is destroyed before the folder is removed.
class ReportPdfTest : public ::testing::Test
{
protected:
    ReportPdfTest()
    {
        SetShortDateFormat(QStringLiteral("mm/dd/yyyy"));
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setPageSize(QPageSize(QPageSize::Letter));
        printer.setResolution(kReportResolution);
    }

    // The PDF's text in drawing order, one printed line a line (strings on one baseline joined by a
    // blank), ligatures spelt out; pages end with a form feed.
    QString pdfText() const
    {
        QProcess process;
        process.start(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), pdf, QStringLiteral("-")});
        if (!process.waitForFinished(30000) || process.exitCode() != 0)
            return {};
        return QString::fromUtf8(process.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
    }

    QTemporaryDir dir;
    QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    QPrinter printer{QPrinter::HighResolution};
};

TEST_F(ReportPdfTest, DemoExamPrintsTwoPagesWithTheExpectedLines)
{
    // Only this test reads the PDF back, so the ones about failed jobs still run without the tool.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils, installed by scripts/setup.sh) is not on PATH";
    {
        // The block ends the canvas's lifetime before pdftotext opens the file.
        PainterCanvas canvas(printer);
        PrintExamSummary(DemoExamRecord(), canvas);
    }
    const QString text = pdfText();
    // A form feed also follows the last page, so splitting leaves an empty part at the end, which
    // must not count as a page.
    const QStringList pages = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    ASSERT_EQ(pages.size(), 2) << qPrintable(text);
    QStringList lines;
    // Splitting at newlines leaves the form feed of one page at the front of the next page's first
    // line. It has to go, because the lines are compared whole.
    for (const QString& line : text.split(QLatin1Char('\n')))
        lines << line.trimmed().remove(QLatin1Char('\f'));

    // Checks that the lines are there, not their order or number. Date and provider are two
    // strings drawn on one baseline, so they come back as one line.
    for (const char* expected : {"Clinical Record Summary Report",
                                 "03/05/2004 (DDS1)",
                                 "Carter, Helen M",
                                 "Pain",
                                 "Virede Pain:",
                                 "maxillary/anterior: low acute",
                                 "Oral Pathology",
                                 "morbidity level/prognosis: fair",
                                 "Habits",
                                 "clench teeth: manifested",
                                 "[note: at night]",
                                 "other: (none)",
                                 "TMD",
                                 "treatable by a dentist",
                                 "Clicking of the left joint on opening.",
                                 "Cosmetics",
                                 "maxillary/anterior: high intensity",
                                 "[loc: left lateral tongue]",
                                 "Occlusion",
                                 "Restorative Summary",
                                 "(incipient and deep virede/cemental caries",
                                 "(missing teeth do not include third molars)",
                                 "Periodontal Summary",
                                 "lower left quadrant: Severe",
                                 "class I: 2",
                                 "teeth that bleed on probing: 12",
                                 "Clinical Notes",
                                 "Plan:",
                                 "Page 1",
                                 "Page 2"})
        EXPECT_TRUE(lines.contains(QString::fromLatin1(expected))) << expected;
    // Both pages start with the header.
    for (const QString& page : pages)
        EXPECT_TRUE(page.trimmed().startsWith(QLatin1String("Clinical Record Summary Report")));
    EXPECT_TRUE(pages[1].contains(QLatin1String("Page 2")));
    // The page break must fall after page 1's footer; drawn too late, it would turn up on page 2.
    EXPECT_FALSE(pages[1].contains(QLatin1String("Page 1")));
}

TEST_F(ReportPdfTest, AnUnwritableFileRaisesBeforeAnythingIsDrawn)
{
    // The folder "missing" is never created, so the output file cannot be opened.
    printer.setOutputFileName(dir.filePath(QStringLiteral("missing/report.pdf")));
    PainterCanvas canvas(printer);
    try {
        PrintExamSummary(DemoExamRecord(), canvas);
        ADD_FAILURE() << "no error";
    } catch (const EPrintError& error) {
        // The message is shown to the user as it stands, so it has to name the file concerned.
        EXPECT_TRUE(error.message().contains(QLatin1String("missing/report.pdf")))
            << qPrintable(error.message());
    }
    EXPECT_FALSE(platform::waitCursorShown());
}

TEST_F(ReportPdfTest, AnInterruptedJobLeavesNoFile)
{
    class FailingAtPageTwo : public PainterCanvas
    {
    public:
        using PainterCanvas::PainterCanvas;
        // Only the page change fails. The job begins on the real file and page 1 is drawn, and the
        // demo exam is long enough to ask for a second page.
        void newPage() override { throw EPrintError(QStringLiteral("The printer is out of paper.")); }
    } canvas(printer);
    EXPECT_THROW(PrintExamSummary(DemoExamRecord(), canvas), EPrintError);
    // The canvas and the printer still exist here, so the file must be gone through the abort
    // itself and not through their destruction.
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_FALSE(platform::waitCursorShown());
}

} // namespace
