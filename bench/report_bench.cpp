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

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> g_dir;
// Wall time per iteration of the last run of each, for the closing ratio (the baseline runs first).
double g_emptyPageMs = 0;
double g_reportMs = 0;

// Times the loop's iterations with the wall clock and keeps the time per iteration.
class IterationClock
{
public:
    explicit IterationClock(double& result) : m_result(result), m_start(std::chrono::steady_clock::now()) {}
    void stop(const benchmark::State& state)
    {
        const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - m_start;
        if (state.iterations() > 0)
            m_result = elapsed.count() / static_cast<double>(state.iterations());
    }

private:
    double& m_result;
    std::chrono::steady_clock::time_point m_start;
};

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
    IterationClock clock(g_emptyPageMs);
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
    clock.stop(state);
}

void BM_DemoReportPdf(benchmark::State& state)
{
    const ExamRecord exam = DemoExamRecord();
    IterationClock clock(g_reportMs);
    for (auto _ : state) {
        QPrinter printer(QPrinter::HighResolution);
        setUpPdf(printer, "report.pdf");
        PainterCanvas canvas(printer);
        PrintExamSummary(exam, canvas);
    }
    clock.stop(state);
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

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    SetShortDateFormat(QStringLiteral("mm/dd/yyyy"));
    g_dir = std::make_unique<QTemporaryDir>();

    benchmark::RunSpecifiedBenchmarks();
    if (g_emptyPageMs > 0 && g_reportMs > 0)
        std::printf(
            "two-page report to PDF %.2f ms (goal: 100 ms or less), empty PDF page %.2f ms, ratio %.1f\n",
            g_reportMs, g_emptyPageMs, g_reportMs / g_emptyPageMs);
    g_dir.reset();
    benchmark::Shutdown();
    return 0;
}
