// The Clinical Record Summary Report of an exam: header, the eight page sections and the clinical
// notes, in two columns per page, drawn on a report canvas.
#pragma once

#include "exam_record.h"
#include "report_canvas.h"

#include <QString>

// Prints the whole report of `exam` on `canvas` as one print job, under the wait cursor. The record
// is only read. An EPrintError (or any other error) raised by the canvas interrupts the report; the
// job is then abandoned (ReportCanvas::abortJob) and the arrow cursor restored before the error
// propagates to the caller.
void PrintExamSummary(const ExamRecord& exam, ReportCanvas& canvas);

// The layout state of one print run and its drawing steps. PrintExamSummary is the way to print; the
// steps are public so that they can be exercised on their own once a job has begun.
class TClReport
{
public:
    TClReport(const ExamRecord& exam, ReportCanvas& canvas);

    // Begins the job, draws every page and ends the job; see PrintExamSummary.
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
    int x() const { return m_x; }
    int y() const { return m_y; }

private:
    void setFont(const ReportFont& font);
    void printAt(int x, const QString& text);
    void printFooter();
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
