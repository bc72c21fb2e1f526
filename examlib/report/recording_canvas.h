// A report canvas that records every string and line with its page, position and font, for tests.
#pragma once

#include "report_canvas.h"

#include <QString>
#include <QStringList>

#include <vector>

// Records what a report draws instead of drawing it. Text metrics are fixed and simple so that tests
// can compute positions by hand: every character (blanks included) is `charWidth` units wide per
// point of the font size in a regular font and `boldCharWidth` in a bold one, as a printer's bold face
// is wider; a line is `lineHeight` units high per point whatever the style. A 10-point line of 3
// characters is therefore 150 wide (180 in bold) and 100 high by default.
class RecordingCanvas : public ReportCanvas
{
public:
    struct Text
    {
        int page; // 1 for the first page
        int x;
        int y;
        QString text;
        ReportFont font;
    };
    struct Line
    {
        int page;
        int x1, y1, x2, y2;
        int penWidth;
    };

    explicit RecordingCanvas(int pageWidth = 5100, int pageHeight = 6600, int charWidth = 5,
                             int lineHeight = 10, int boldCharWidth = 6)
        : m_width(pageWidth), m_height(pageHeight), m_charWidth(charWidth), m_boldCharWidth(boldCharWidth),
          m_lineHeight(lineHeight)
    {}

    void beginJob() override;
    void newPage() override;
    void endJob() override;
    void abortJob() noexcept override;
    int pageWidth() const override { return m_width; }
    int pageHeight() const override { return m_height; }
    void setFont(const ReportFont& font) override { m_font = font; }
    int textWidth(const QString& text) const override;
    int textHeight(const QString& text) const override;
    void textOut(int x, int y, const QString& text) override;
    void drawLine(int x1, int y1, int x2, int y2, int penWidth) override;

    // What was drawn, in drawing order.
    const std::vector<Text>& texts() const { return m_texts; }
    const std::vector<Line>& lines() const { return m_lines; }
    // The drawn strings alone, in drawing order.
    QStringList strings() const;
    // The first drawn string equal to `text`, or null.
    const Text* find(const QString& text) const;
    int pages() const { return m_page; }
    bool begun() const { return m_begun; }
    bool ended() const { return m_ended; }
    bool aborted() const { return m_aborted; }
    const ReportFont& font() const { return m_font; }

private:
    int m_width;
    int m_height;
    int m_charWidth;
    int m_boldCharWidth;
    int m_lineHeight;
    ReportFont m_font;
    int m_page = 0;
    bool m_begun = false;
    bool m_ended = false;
    bool m_aborted = false;
    std::vector<Text> m_texts;
    std::vector<Line> m_lines;
};
