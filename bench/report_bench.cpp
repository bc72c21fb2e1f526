// The summary report of the filled demo exam (two pages) written to a PDF file, against an empty PDF page
// written by QPainter in the same run, in interleaved repetitions. Prints the report's median time and its
// ratio to the empty page with their spread against the goals (bench_support.cpp: report.*).
// usage: report_bench [--quick] [--instructions] [benchmark options]; --instructions also counts the
//        instructions of a report and of an empty page under callgrind.
#include "bench_repetitions.h"
#include "cl_report.h"
#include "demo_exam.h"
#include "painter_canvas.h"
#include "recording_canvas.h"
#include "short_date.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> g_dir;

// A PDF printer as the exam form sets it up: Letter, 600 dpi.
void setUpPdf(QPrinter& printer, const char* name)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(g_dir->filePath(QString::fromLatin1(name)));
    printer.setPageSize(QPageSize(QPageSize::Letter));
    printer.setResolution(kReportResolution);
}

bool emptyPageOnce()
{
    QPrinter printer(QPrinter::HighResolution);
    setUpPdf(printer, "empty.pdf");
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    painter.end();
    return true;
}

void reportOnce(const ExamRecord& exam)
{
    QPrinter printer(QPrinter::HighResolution);
    setUpPdf(printer, "report.pdf");
    PainterCanvas canvas(printer);
    PrintExamSummary(exam, canvas);
}

void BM_EmptyPdfPage(benchmark::State& state)
{
    for (auto _ : state) {
        if (!emptyPageOnce()) {
            state.SkipWithError("no PDF file");
            return;
        }
    }
}

void BM_DemoReportPdf(benchmark::State& state)
{
    const ExamRecord exam = DemoExamRecord();
    for (auto _ : state)
        reportOnce(exam);
}

// The layout alone, on the recording canvas: what the report's own logic costs.
void BM_DemoReportLayout(benchmark::State& state)
{
    const ExamRecord exam = DemoExamRecord();
    for (auto _ : state) {
        RecordingCanvas canvas;
        PrintExamSummary(exam, canvas);
        benchmark::DoNotOptimize(canvas.texts().size());
    }
}

BENCHMARK(BM_EmptyPdfPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DemoReportPdf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DemoReportLayout)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool counting = argc == 2 && std::strcmp(argv[1], "--count-instructions") == 0;
    bench::Arguments args(argc, argv);
    if (!counting)
        benchmark::Initialize(&args.argc(), args.argv());
    SetShortDateFormat(QStringLiteral("mm/dd/yyyy"));
    g_dir = std::make_unique<QTemporaryDir>();
    if (counting) {
        const ExamRecord exam = DemoExamRecord();
        bench::countInstructions("report", 5, [&exam] { reportOnce(exam); });
        bench::countInstructions("empty page", 5, [] { emptyPageOnce(); });
        g_dir.reset();
        return 0;
    }

    bench::RepetitionReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nempty PDF page %.2f ms (median)\n", bench::median(reporter.wall("BM_EmptyPdfPage")));
    bench::printFigure(bench::goal("report.pdf"), bench::spreadOf(reporter.wall("BM_DemoReportPdf")));
    bench::printFigure(bench::goal("report.ratio"), reporter.ratio("BM_DemoReportPdf", "BM_EmptyPdfPage"));
    if (args.instructions()) {
        const auto counts = bench::instructionsPerIteration({bench::selfPath(), "--count-instructions"});
        bench::printInstructionRatio("two-page report / empty PDF page", counts, "report", "empty page");
    }
    g_dir.reset();
    benchmark::Shutdown();
    return 0;
}
