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
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

namespace {

// Prints the demo exam's summary report through a QPrinter set to write a PDF into a temporary
// directory, then checks the outcome from outside. Two tests read the file back by running
// pdftotext, once as plain text for wording and page order and once as word boxes for layout. The
// other two make the job fail and check the error, the leftover file and the wait cursor. Each
// test gets a new fixture, so it has its own directory and printer, and may redirect the printer
// before printing.
class ReportPdfTest : public ::testing::Test
{
protected:
    ReportPdfTest()
    {
        // The expected dates are spelt month first, as in 03/05/2004, so the format is fixed here
        // rather than left to whatever was set before.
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
        // waitForFinished also returns false when the program could not be started, so a missing
        // tool, a run over 30 seconds and a non-zero exit all give an empty string, which the
        // caller's page count then rejects.
        if (!process.waitForFinished(30000) || process.exitCode() != 0)
            return {};
        return QString::fromUtf8(process.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
    }

    // A word of the PDF with its box, in points of the page.
    struct Word
    {
        // Counted from 1, unlike the page index of the text test.
        int page;
        double xMin, yMin, xMax, yMax;
        QString text;
    };
    // Every word of the PDF with its box (pdftotext -bbox), in drawing order, ligatures spelt out.
    std::vector<Word> pdfWords() const
    {
        QProcess process;
        process.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
        if (!process.waitForFinished(30000) || process.exitCode() != 0)
            return {};
        const QString html = QString::fromUtf8(process.readAllStandardOutput());
        // One pattern matches both page starts and words, so a single pass over the output meets
        // them in order. A page match leaves the capture groups empty and only moves the counter,
        // and each word takes the number of the last page start before it.
        static const QRegularExpression item(
            QStringLiteral("<page |<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "
                           "yMax=\"([0-9.]+)\">([^<]*)</word>"));
        std::vector<Word> words;
        int page = 0;
        for (auto it = item.globalMatch(html); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            if (m.captured(0).startsWith(QLatin1String("<page"))) {
                ++page;
                continue;
            }
            words.push_back({page, m.captured(1).toDouble(), m.captured(2).toDouble(),
                             m.captured(3).toDouble(), m.captured(4).toDouble(),
                             m.captured(5).normalized(QString::NormalizationForm_KC)});
        }
        return words;
    }

    // The declaration order matters: pdf is built from dir, and the constructor body hands pdf to
    // printer. Destruction runs in reverse, so the printer is gone before the directory is
    // removed.
    QTemporaryDir dir;
    QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    QPrinter printer{QPrinter::HighResolution};
};

TEST_F(ReportPdfTest, DemoExamPrintsTwoPagesWithTheExpectedLines)
{
    // A machine without the tool reports a skip, not a failure.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils, installed by scripts/setup.sh) is not on PATH";
    {
        // The inner block destroys the canvas before pdftotext opens the file.
        PainterCanvas canvas(printer);
        // A fixed print time makes the footer predictable: it must read "Printed 03/05/2004
        // 14:07".
        PrintExamSummary(DemoExamRecord(), canvas, QDateTime(QDate(2004, 3, 5), QTime(14, 7)));
    }
    const QString text = pdfText();
    // Every page ends with a form feed, so the split leaves an empty piece after the last one;
    // skipping empty parts makes two pages count as 2, not 3.
    const QStringList pages = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    ASSERT_EQ(pages.size(), 2) << qPrintable(text);
    QStringList lines;
    // The form feed closing page one stands directly before page two's first line, so it is
    // stripped along with the blanks.
    for (const QString& line : text.split(QLatin1Char('\n')))
        lines << line.trimmed().remove(QLatin1Char('\f'));

    // Each entry must equal a whole trimmed line, not just occur within one, so stray text joined
    // to the same baseline also fails the check.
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
                                 "Plan:"})
        EXPECT_TRUE(lines.contains(QString::fromLatin1(expected))) << expected;
    // Both pages start with the header naming the patient and the exam date, and end with their footer.
    for (int page = 0; page < 2; ++page) {
        SCOPED_TRACE(page + 1);
        EXPECT_TRUE(pages[page].trimmed().startsWith(QLatin1String("Clinical Record Summary Report")));
        EXPECT_TRUE(pages[page].contains(QLatin1String("Carter, Helen M")));
        EXPECT_TRUE(pages[page].contains(QLatin1String("03/05/2004 (DDS1)")));
        EXPECT_TRUE(pages[page].trimmed().endsWith(
            QStringLiteral("Page %1 of 2 Printed 03/05/2004 14:07").arg(page + 1)))
            << qPrintable(pages[page]);
    }
}

TEST_F(ReportPdfTest, NoWordOverprintsAnotherInTheRealFonts)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils, installed by scripts/setup.sh) is not on PATH";
    // The demo exam (pocket count, occlusion values) with a name at the patient file's limits: a
    // 20-character last name and a 15-character first name.
    ExamRecord exam = DemoExamRecord();
    setText(exam.header.lastName, "Vanderhoeven-Ashcrof");
    setText(exam.header.firstName, "Maximilianus-Jo");
    {
        PainterCanvas canvas(printer);
        PrintExamSummary(exam, canvas);
    }
    const std::vector<Word> words = pdfWords();
    // Without this, an empty list from a failed pdftotext run would pass the pair loop with
    // nothing compared.
    ASSERT_GT(words.size(), 100u);
    // Two words on one line (their heights overlap by more than half) never share any width.
    int checkedLines = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        for (std::size_t j = i + 1; j < words.size(); ++j) {
            const Word& a = words[i];
            const Word& b = words[j];
            if (a.page != b.page)
                continue;
            // Height the two boxes have in common, negative when one lies wholly above the other.
            // Boxes at 100-112 and 102-112 share 10, over half the smaller height of 10, so they
            // count as one line; 100-112 and 111-123 share 1, under the limit of 6, and are
            // skipped.
            const double shared = std::min(a.yMax, b.yMax) - std::max(a.yMin, b.yMin);
            if (shared < 0.5 * std::min(a.yMax - a.yMin, b.yMax - b.yMin))
                continue;
            // Counts pairs of words, not lines: a line of five words adds 10.
            ++checkedLines;
            // Either word may be the left one, since drawing order need not run left to right.
            // Touching edges are allowed.
            EXPECT_TRUE(a.xMax <= b.xMin || b.xMax <= a.xMin)
                << "page " << a.page << ": \"" << qPrintable(a.text) << "\" " << a.xMin << "-" << a.xMax
                << " and \"" << qPrintable(b.text) << "\" " << b.xMin << "-" << b.xMax;
        }
    }
    // Shows that the height filter let enough pairs through for the overlap check to mean
    // something.
    EXPECT_GT(checkedLines, 50);
    // The pocket count and the occlusion values are there, each after its label.
    for (const char* label : {"4mm:", "Classification:", "Overbite:"}) {
        const auto found = std::find_if(words.begin(), words.end(),
                                        [label](const Word& w) { return w.text == QLatin1String(label); });
        EXPECT_NE(found, words.end()) << label;
    }
    // The name ends in an ellipsis (spelt out as three dots) before the date on both pages.
    for (int page = 1; page <= 2; ++page) {
        SCOPED_TRACE(page);
        const auto date = std::find_if(words.begin(), words.end(), [page](const Word& w) {
            return w.page == page && w.text == QLatin1String("03/05/2004");
        });
        // Finds the ellipsis as three dots only because pdfWords normalizes the text to form KC,
        // which turns the single ellipsis character into "...".
        const auto name = std::find_if(words.begin(), words.end(), [page](const Word& w) {
            return w.page == page && w.text.endsWith(QLatin1String("..."));
        });
        // Both iterators are dereferenced below, so a missing word has to stop the test here.
        ASSERT_NE(date, words.end());
        ASSERT_NE(name, words.end());
        EXPECT_LT(name->xMax, date->xMin);
        // Which word carries the dots depends on where the name was cut: in the first name it
        // starts with "Maximil", in the last name with "Vanderhoeven".
        EXPECT_TRUE(name->text.startsWith(QLatin1String("Maximil")) ||
                    name->text.startsWith(QLatin1String("Vanderhoeven")))
            << qPrintable(name->text);
    }
}

TEST_F(ReportPdfTest, AnUnwritableFileRaisesBeforeAnythingIsDrawn)
{
    // The subdirectory is never created, so the printer cannot open a file there.
    printer.setOutputFileName(dir.filePath(QStringLiteral("missing/report.pdf")));
    PainterCanvas canvas(printer);
    // A try block instead of EXPECT_THROW, because the message must be inspected: it has to name
    // the file that failed.
    try {
        PrintExamSummary(DemoExamRecord(), canvas);
        ADD_FAILURE() << "no error";
    } catch (const EPrintError& error) {
        EXPECT_TRUE(error.message().contains(QLatin1String("missing/report.pdf")))
            << qPrintable(error.message());
    }
    // The wait cursor must be off again even though the job left by an exception.
    EXPECT_FALSE(platform::waitCursorShown());
}

TEST_F(ReportPdfTest, AnInterruptedJobLeavesNoFile)
{
    // Stands in for a printer that fails midway. The demo report needs two pages, so the job is
    // bound to ask for a new page and hit the throw.
    class FailingAtPageTwo : public PainterCanvas
    {
    public:
        using PainterCanvas::PainterCanvas;
        void newPage() override { throw EPrintError(QStringLiteral("The printer is out of paper.")); }
    } canvas(printer);
    EXPECT_THROW(PrintExamSummary(DemoExamRecord(), canvas), EPrintError);
    // The canvas is still alive here, so the file must already be gone when PrintExamSummary
    // throws, not only once the canvas is destroyed.
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_FALSE(platform::waitCursorShown());
}

} // namespace
