// The report canvas on a QPrinter.
#include "painter_canvas.h"

#include <QFile>
#include <QPaintEngine>
#include <QPen>
#include <QPrinter>

// Only binds the printer. Until `setFont` runs, in `beginJob` at the latest, there are no metrics
// and text measures as 0.
PainterCanvas::PainterCanvas(QPrinter& printer) : m_printer(printer) {}

PainterCanvas::~PainterCanvas()
{
    // Does nothing once the job has ended; otherwise it still uses the printer, which must be
    // alive here.
    abortJob();
}

void PainterCanvas::beginJob()
{
    // A refused job throws before `m_pdfFile` is set, so no file is marked for removal.
    if (!m_painter.begin(&m_printer)) {
        const QString file = m_printer.outputFileName();
        if (m_printer.outputFormat() == QPrinter::PdfFormat && !file.isEmpty())
            throw EPrintError(QStringLiteral("The file \"%1\" could not be written.").arg(file));
        throw EPrintError(
            QStringLiteral("The printer \"%1\" could not start the print job.").arg(m_printer.printerName()));
    }
    // A preview paints on its own engine even when the printer names a file.
    if (m_printer.outputFormat() == QPrinter::PdfFormat && m_painter.paintEngine() &&
        m_painter.paintEngine()->type() == QPaintEngine::Pdf)
        m_pdfFile = m_printer.outputFileName();
    // Kept as the base for `setFont`, which must therefore come after this line.
    m_typeface = m_painter.font();
    setFont(ReportFont{});
}

void PainterCanvas::newPage()
{
    if (!m_printer.newPage())
        throw EPrintError(QStringLiteral("The printer could not start a new page."));
}

void PainterCanvas::endJob()
{
    if (!m_painter.end())
        throw EPrintError(QStringLiteral("The print job could not be completed."));
    m_pdfFile.clear();
}

void PainterCanvas::abortJob() noexcept
{
    // Makes a repeated call, or one after a completed job, harmless.
    if (!m_painter.isActive())
        return;
    // Must precede `end()`, which would otherwise complete the job normally.
    m_printer.abort();
    m_painter.end();
    // The file is removed only after `end()`, when the painter has finished writing to it.
    if (!m_pdfFile.isEmpty())
        QFile::remove(m_pdfFile);
    m_pdfFile.clear();
}

int PainterCanvas::pageWidth() const
{
    return m_printer.width();
}

int PainterCanvas::pageHeight() const
{
    return m_printer.height();
}

void PainterCanvas::setFont(const ReportFont& font)
{
    // Starts from the saved typeface each time, so no style carries over from the previous font.
    QFont f(m_typeface);
    f.setPointSize(font.pointSize);
    f.setBold(font.bold);
    f.setUnderline(font.underline);
    if (m_painter.isActive())
        m_painter.setFont(f);
    // Measured on the printer, so widths and heights are in its device units.
    m_metrics.emplace(f, &m_printer);
}

int PainterCanvas::textWidth(const QString& text) const
{
    return m_metrics ? m_metrics->horizontalAdvance(text) : 0;
}

int PainterCanvas::textHeight(const QString& /*text*/) const
{
    return m_metrics ? m_metrics->height() : 0;
}

void PainterCanvas::textOut(int x, int y, const QString& text)
{
    // `drawText` expects the baseline, while `y` is the top of the line: with `y` 100 and an
    // ascent of 80 the baseline is 180.
    m_painter.drawText(QPoint(x, y + (m_metrics ? m_metrics->ascent() : 0)), text);
}

void PainterCanvas::drawLine(int x1, int y1, int x2, int y2, int penWidth)
{
    // The pen is restored because text is drawn with it too.
    const QPen previous = m_painter.pen();
    QPen pen(previous);
    pen.setWidth(penWidth);
    m_painter.setPen(pen);
    m_painter.drawLine(x1, y1, x2, y2);
    m_painter.setPen(previous);
}
