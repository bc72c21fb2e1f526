// The report canvas on a printer: QPainter on a QPrinter (a system printer, a PDF file or a preview).
#pragma once

#include "report_canvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <optional>

class QPrinter;

// The resolution the exam module asks of its printers: the report's fixed measures (margins of 100,
// gaps of 4 to 50 units) were made for a 600 dpi page.
constexpr int kReportResolution = 600;

// Draws on the printer's pages in its device units (QPrinter::width() and height() of the printable
// area). The typeface is the painter's default on the printer; only size and styles change. The
// printer is not owned and must outlive the canvas.
class PainterCanvas : public ReportCanvas
{
public:
    explicit PainterCanvas(QPrinter& printer);
    // Abandons a job still open (as abortJob).
    ~PainterCanvas() override;
    PainterCanvas(const PainterCanvas&) = delete;
    PainterCanvas& operator=(const PainterCanvas&) = delete;

    // Raises EPrintError when the printer refuses the job (an unwritable PDF file, a printer gone).
    void beginJob() override;
    void newPage() override;
    void endJob() override;
    // Asks the printer to withdraw the job, then closes the painter. A PDF file the job was writing is
    // removed. A system printer that cannot withdraw a job (Qt cannot, for CUPS) receives the pages
    // drawn so far.
    void abortJob() noexcept override;

    int pageWidth() const override;
    int pageHeight() const override;
    void setFont(const ReportFont& font) override;
    int textWidth(const QString& text) const override;
    int textHeight(const QString& text) const override;
    void textOut(int x, int y, const QString& text) override;
    void drawLine(int x1, int y1, int x2, int y2, int penWidth) override;

private:
    QPrinter& m_printer;
    QPainter m_painter;
    QFont m_typeface;
    std::optional<QFontMetrics> m_metrics;
    QString m_pdfFile; // the file the open job writes, if any
};
