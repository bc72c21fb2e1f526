// The drawing surface of the exam summary report: printer pages in device units, or a recording.
#pragma once

#include <QString>

#include <stdexcept>
#include <string>

// A font of the report: the canvas's default typeface at a point size, with the two styles it uses.
struct ReportFont
{
    int pointSize = 10;
    bool bold = false;
    bool underline = false;

    friend bool operator==(const ReportFont&, const ReportFont&) = default;
};

// An error of the printer or of the platform while a report is printed. Its message is shown to the
// user as it stands.
class EPrintError : public std::runtime_error
{
public:
    explicit EPrintError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// One print job of pages. Positions are device units of the page: (0, 0) is the top left corner of
// the printable area and y grows downwards. Text is placed by the top left corner of its line.
// Widths and heights are measured in the font last set (10-point regular before any is set).
class ReportCanvas
{
public:
    virtual ~ReportCanvas() = default;

    // Starts the job with its first page. Raises EPrintError when the job cannot start; nothing is
    // left to abandon then.
    virtual void beginJob() = 0;
    // Ends the current page and starts the next. Raises EPrintError.
    virtual void newPage() = 0;
    // Completes the job (the output is handed over). Raises EPrintError; the job must then still be
    // abandoned with abortJob.
    virtual void endJob() = 0;
    // Abandons a begun job: nothing of it is handed over where the output allows that. Never raises;
    // does nothing when no job is open.
    virtual void abortJob() noexcept = 0;

    // The page's size W and H. Valid once the job has begun.
    virtual int pageWidth() const = 0;
    virtual int pageHeight() const = 0;

    virtual void setFont(const ReportFont& font) = 0;
    virtual int textWidth(const QString& text) const = 0;
    // The height of a line of the current font, whatever the text.
    virtual int textHeight(const QString& text) const = 0;
    virtual void textOut(int x, int y, const QString& text) = 0;
    // A straight line drawn with a pen `penWidth` units wide.
    virtual void drawLine(int x1, int y1, int x2, int y2, int penWidth) = 0;
};
