// The recording report canvas.
#include "recording_canvas.h"

#include <QStringList>

// Keeps a job's progress as a page number and flags, and stamps each string with the page and font
// current at that moment, so newPage and setFont affect only what is drawn after them. Widths and
// heights are plain products with the current point size.
void RecordingCanvas::beginJob()
{
    m_begun = true;
    m_page = 1;
}

void RecordingCanvas::newPage()
{
    ++m_page;
}

void RecordingCanvas::endJob()
{
    m_ended = true;
}

void RecordingCanvas::abortJob() noexcept
{
    // A job that never began, or has already ended, is not marked as aborted.
    if (m_begun && !m_ended)
        m_aborted = true;
}

int RecordingCanvas::textWidth(const QString& text) const
{
    return static_cast<int>(text.size()) * (m_font.bold ? m_boldCharWidth : m_charWidth) * m_font.pointSize;
}

int RecordingCanvas::textHeight(const QString& /*text*/) const
{
    return m_lineHeight * m_font.pointSize;
}

void RecordingCanvas::textOut(int x, int y, const QString& text)
{
    m_texts.push_back({m_page, x, y, text, m_font});
}

void RecordingCanvas::drawLine(int x1, int y1, int x2, int y2, int penWidth)
{
    m_lines.push_back({m_page, x1, y1, x2, y2, penWidth});
}

QStringList RecordingCanvas::strings() const
{
    QStringList result;
    result.reserve(static_cast<qsizetype>(m_texts.size()));
    for (const Text& t : m_texts)
        result << t.text;
    return result;
}

// The result points into m_texts, so a later textOut can invalidate it.
const RecordingCanvas::Text* RecordingCanvas::find(const QString& text) const
{
    for (const Text& t : m_texts)
        if (t.text == text)
            return &t;
    return nullptr;
}
