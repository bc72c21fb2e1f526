// The summary report of the filled demo exam (two pages) written to a PDF file, against an empty PDF page
// written by QPainter in the same run. Prints both times and their ratio; the goal is 100 ms a report.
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
#include <map>
#include <memory>
#include <string>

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

void BM_EmptyPdfPage(benchmark::State& state)
{
    for (auto _ : state) {
        QPrinter printer(QPrinter::HighResolution);
        setUpPdf(printer, "empty.pdf");
        QPainter painter;
        if (!painter.begin(&printer)) {
            state.SkipWithError("no PDF file");
            return;
        }
        painter.end();
    }
}

void BM_DemoReportPdf(benchmark::State& state)
{
    const ExamRecord exam = DemoExamRecord();
    for (auto _ : state) {
        QPrinter printer(QPrinter::HighResolution);
        setUpPdf(printer, "report.pdf");
        PainterCanvas canvas(printer);
        PrintExamSummary(exam, canvas);
    }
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

BENCHMARK(BM_EmptyPdfPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DemoReportPdf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DemoReportLayout)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration for the closing ratio.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    SetShortDateFormat(QStringLiteral("mm/dd/yyyy"));
    g_dir = std::make_unique<QTemporaryDir>();

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto report = reporter.m_times.find("BM_DemoReportPdf");
    const auto empty = reporter.m_times.find("BM_EmptyPdfPage");
    if (report != reporter.m_times.end() && empty != reporter.m_times.end() && empty->second > 0)
        std::printf(
            "two-page report to PDF %.2f ms (goal: 100 ms or less), empty PDF page %.2f ms, ratio %.1f\n",
            report->second, empty->second, report->second / empty->second);
    g_dir.reset();
    benchmark::Shutdown();
    return 0;
}
