// The Clinical Record Summary Report of an exam: header, the eight page sections and the clinical
// notes, in two columns per page, drawn on a report canvas.
#pragma once

#include "exam_record.h"
#include "report_canvas.h"

#include <QDateTime>
#include <QString>

// Prints the whole report of `exam` on `canvas` as one print job, under the wait cursor. Every page's
// footer says "Page X of Y" and when the report was printed (`printedAt`, now unless given). The record
// is only read. An EPrintError (or any other error) raised by the canvas interrupts the report; the
// job is then abandoned (ReportCanvas::abortJob) and the arrow cursor restored before the error
// propagates to the caller.
void PrintExamSummary(const ExamRecord& exam, ReportCanvas& canvas, const QDateTime& printedAt = QDateTime());

// The footer's text of when a report was printed: "Printed " + the library's short date + " " + hh:mm.
QString PrintedAtText(const QDateTime& printedAt);

// The layout state of one print run and its drawing steps. PrintExamSummary is the way to print; the
// steps are public so that they can be exercised on their own once a job has begun.
class TClReport
{
public:
    TClReport(const ExamRecord& exam, ReportCanvas& canvas, const QDateTime& printedAt = QDateTime());

    // Begins the job, lays the report out once to count its pages, draws every page and ends the job;
    // see PrintExamSummary.
    void Print();

    // Moves down by `delta` (a line's height plus its gap), to the next column when the column is
    // full and to a new page, with the footer of the full page and the header of the new one, when the
    // page is full.
    void AdvanceLine(int delta);
    // The header at the top of every page, from the current y.
    void PrintPageHeader();
    // Prints `text` wrapped to the column width at x + 60 in the regular font. Tabs advance to the next
    // multiple of the width of 16 blanks; CR, LF and CR LF end a line. Every printed line takes at
    // least one character of the text, however narrow the column.
    void PrintWrapped(const QString& text);

    int pageNumber() const { return m_page; }
    // The report's number of pages, known once Print has counted them (0 before).
    int pageCount() const { return m_pageCount; }
    int x() const { return m_x; }
    int y() const { return m_y; }

private:
    // The layout of the whole report from the first page's header to the last page's footer. Draws only
    // when m_drawing is set; otherwise it only measures (and counts the pages).
    void layOut();
    // The canvas's drawing calls, made only while drawing.
    void textOut(int x, int y, const QString& text);
    void drawLine(int x1, int y1, int x2, int y2, int penWidth);
    void setFont(const ReportFont& font);
    void printAt(int x, const QString& text);
    void printFooter();
    // The patient's name as the header prints it, cut with an ellipsis so that it ends before `limit`.
    QString headerName(int limit) const;
    void sectionHeading(const QString& heading);
    void groupLabel(const QString& label);
    void groupLabels(const QString& first, const QString& second);
    void item(const QString& text, int indent);
    void labelledLine(const QString& label, const QString& value);
    void endSection();

    void printPain();
    void printOralPathology();
    void printHabits();
    void printTmd();
    void printCosmetics();
    void printOcclusion();
    void printRestorative();
    void printPeriodontal();
    void printNotes();

    const ExamRecord& m_exam;
    ReportCanvas& m_canvas;
    QDateTime m_printedAt;
    bool m_drawing = true;
    int m_pageCount = 0;
    int m_width = 0;
    int m_height = 0;
    int m_page = 1;
    int m_x = 0;
    int m_y = 0;
    int m_columnTop = 0;
    int m_columns = 1;
    bool m_sectionPrinted = false;
    bool m_inHeader = false;
    ReportFont m_font;
};
