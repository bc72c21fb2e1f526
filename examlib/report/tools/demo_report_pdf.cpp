// Writes the demo exam's summary report to a PDF file (Letter, 600 dpi), for the documents' picture.
#include "cl_report.h"
#include "demo_exam.h"
#include "painter_canvas.h"
#include "short_date.h"

#include <QApplication>
#include <QPageSize>
#include <QPrinter>

#include <cstdio>

// Prints one built-in exam record through PrintExamSummary onto a PainterCanvas over a PDF
// printer, with the output path as the sole argument. The exit code is 0 on success, 1 when
// printing throws EPrintError and 2 on wrong usage.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: exam_report_demo_pdf OUT.pdf\n");
        return 2;
    }
    // Has to come before QApplication is built, which reads it to choose the platform plugin; a
    // value already set wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetShortDateFormat(QStringLiteral("mm/dd/yyyy"));

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromLocal8Bit(argv[1]));
    printer.setPageSize(QPageSize(QPageSize::Letter));
    printer.setResolution(kReportResolution);
    printer.setDocName(QStringLiteral("Clinical Record Summary Report"));
    try {
        PainterCanvas canvas(printer);
        PrintExamSummary(DemoExamRecord(), canvas);
    } catch (const EPrintError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
