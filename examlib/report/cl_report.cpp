// The Clinical Record Summary Report: layout, page breaks and the sections of the eight exam pages.
#include "cl_report.h"

#include "codec.h"
#include "short_date.h"
#include "ui.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace {

// Fixed measures, in device units of the page.
constexpr int kMargin = 100;         // left edge, and the right edge's distance from W
// The gap to kFooterFromBottom matters: on a page 3000 high, a column is full at 2800 and the
// footer stands at 2900. A line that starts just above 2800 still has those 100 units to run into,
// so raising the footer or lowering this limit brings the two together.
constexpr int kFullFromBottom = 200; // a column is full when y reaches H - this
constexpr int kFooterFromBottom = 100;
constexpr int kFirstLine = 50;
constexpr int kHeaderGap = 12;
constexpr int kLineGap = 4;
constexpr int kSectionGap = 50;
// Equal to kSectionGap, so on the first page the Pain heading, moved down by its section gap,
// starts level with the top of the second column.
constexpr int kColumnTopGap = 50; // from the end of the header to the top of the body's columns
constexpr int kItemIndent = 30;
constexpr int kNoteIndent = 60;
// On a page 2400 wide, a body column is (2400 - 200) / 2 = 1100 and wrapped text may take 980 of
// it. The text starts kNoteIndent in, so 60 units are left on the right for a character that
// passes the limit on a line without a break.
constexpr int kWrapReserve = 120; // taken off a column's width for wrapped text
constexpr int kTabBlanks = 16;
constexpr int kRuleWidth = 5;
constexpr int kRuleAdvance = 17;
constexpr int kBodyColumns = 2;

constexpr ReportFont kTitleFont{14, true, true};
constexpr ReportFont kHeaderFont{14, true, false};
constexpr ReportFont kNameFont{16, true, false};
constexpr ReportFont kHeadingFont{12, true, true};
constexpr ReportFont kLabelFont{10, true, false};
constexpr ReportFont kRegularFont{10, false, false};

// N comes from the array type, so the decoder is told the full width of the field. A plain pointer
// does not compile here, which keeps a wrong length from being passed.
template <std::size_t N> QString fieldText(const char (&field)[N])
{
    return platform::fromCp1252Field(field, N);
}

// The text without the blanks and control characters at either end.
QString stripped(const QString& text)
{
    // Both ends move inwards and stop when they meet, so a text of nothing but blanks gives the
    // empty text. Tabs and line ends count as blanks because their codes lie below the space; a
    // no-break space (U+00A0) does not.
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first).unicode() <= ' ')
        ++first;
    while (last > first && text.at(last - 1).unicode() <= ' ')
        --last;
    return text.mid(first, last - first);
}

bool isBlank(const QString& text)
{
    return stripped(text).isEmpty();
}

// ---- Wording tables: a value outside a table reads as the empty text ------------------------------

struct CodeWording
{
    std::string_view code;
    const char* wording;
};

// The comparison is exact, in length and in case: "la" or a code with an extra character finds
// nothing. Callers rely on the empty result as the sign that a code is not set.
QString codeWording(std::string_view code, std::initializer_list<CodeWording> table)
{
    for (const CodeWording& entry : table)
        if (entry.code == code)
            return QString::fromLatin1(entry.wording);
    return {};
}

QString painWording(PainCode code)
{
    // The two characters are put side by side to form the key: severity 'H' with duration 'C'
    // gives "HC", "high chronic". The view on this local array ends with the call, and the wording
    // comes back as a QString of its own.
    const char c[2] = {code.severity, code.duration};
    return codeWording(
        std::string_view(c, 2),
        {{"LA", "low acute"}, {"LC", "low chronic"}, {"HA", "high acute"}, {"HC", "high chronic"}});
}

QString levelWording(char code)
{
    return codeWording(std::string_view(&code, 1), {{"G", "good"}, {"F", "fair"}, {"P", "poor"}});
}

QString treatabilityWording(std::string_view code)
{
    return codeWording(code, {{"NP", "not present"},
                              {"TD", "treatable by a dentist"},
                              {"TP", "treatable by a physician"},
                              {"NT", "not treatable"}});
}

// An aberration or diagnosis is present only when it needs treatment or cannot be treated.
bool treatabilityPresent(std::string_view code)
{
    // "NP" has a wording in treatabilityWording but does not count as present, so the two lists
    // differ on purpose and a new code has to be considered in both.
    return code == "TD" || code == "TP" || code == "NT";
}

// firstValue is the value of the first word. For a classification of 2 with firstValue 1, the
// index is 1 and the word "II"; a classification of 0 gives index -1 and so the empty text.
QString tableWording(int value, std::initializer_list<const char*> words, int firstValue = 0)
{
    const int index = value - firstValue;
    if (index < 0 || index >= static_cast<int>(words.size()))
        return {};
    return QString::fromLatin1(*(words.begin() + index));
}

QString habitStateWording(int state)
{
    return tableWording(state, {"(none)", "potential", "manifested"});
}

QString stainWording(int value)
{
    return tableWording(value, {"(none)", "low intensity", "medium intensity", "high intensity"});
}

QString boneLossWording(int value)
{
    return tableWording(value, {"(none)", "Mild", "Moderate", "Severe"});
}

QString regionWording(int value)
{
    return tableWording(value, {"(none)", "anterior", "posterior"});
}

QString classificationWording(int value)
{
    return tableWording(value, {"I", "II", "III"}, 1);
}

// Presence is read off the wording table, so a code added to painWording is reported without a
// change here, and an unknown code is left out rather than printed without a wording.
bool painPresent(PainCode code)
{
    return !painWording(code).isEmpty();
}

bool levelPresent(char code)
{
    return !levelWording(code).isEmpty();
}

bool habitPresent(const HabitEntry& entry)
{
    // A note is enough to report a habit whose state is 0; printHabits then prints "(none)" as the
    // state, with the note on the line below.
    return entry.state == 1 || entry.state == 2 || !isBlank(fieldText(entry.note));
}

// The four regions as the report lists them, as indexes into the record's order of maxillary
// posterior, maxillary anterior, mandibular posterior, mandibular anterior.
struct Region
{
    const char* label;
    int index;
};
// The index is added to the start of a group of four. For the second group of pain codes, which
// starts at 4, maxillary/anterior is entry 5 and maxillary/posterior entry 4. Reordering these
// rows changes the printed order only; changing an index reads another region's data.
constexpr std::array<Region, 4> kRegions{{{"maxillary/anterior", 1},
                                          {"maxillary/posterior", 0},
                                          {"mandibular/anterior", 3},
                                          {"mandibular/posterior", 2}}};

QString regionLabel(const Region& region)
{
    return QString::fromLatin1(region.label) + QStringLiteral(": ");
}

QString count(int value)
{
    return QString::number(value);
}

// RAII for the print job: abandoned unless finished.
class PrintJob
{
public:
    // If beginJob throws, the object was never completed and its destructor does not run, so
    // abortJob is not called for a job that did not begin.
    explicit PrintJob(ReportCanvas& canvas) : m_canvas(canvas) { m_canvas.beginJob(); }
    ~PrintJob()
    {
        if (!m_finished)
            m_canvas.abortJob();
    }
    PrintJob(const PrintJob&) = delete;
    PrintJob& operator=(const PrintJob&) = delete;
    void finish()
    {
        // The flag is set after endJob, so if ending the job throws, the destructor still abandons
        // it.
        m_canvas.endJob();
        m_finished = true;
    }

private:
    ReportCanvas& m_canvas;
    bool m_finished = false;
};

} // namespace

void PrintExamSummary(const ExamRecord& exam, ReportCanvas& canvas, const QDateTime& printedAt)
{
    // Declared first, so that the arrow comes back after the job has been ended or abandoned.
    platform::WaitCursor wait;
    TClReport report(exam, canvas, printedAt);
    report.Print();
}

// The time is on the 24-hour clock, since the pattern has no AM/PM part: five past two in the
// afternoon reads "14:05".
QString PrintedAtText(const QDateTime& printedAt)
{
    return QStringLiteral("Printed ") + ShortDateText(QDateToExamDate(printedAt.date())) + QLatin1Char(' ') +
           printedAt.time().toString(QStringLiteral("hh:mm"));
}

// An invalid time is replaced once, here, so that both passes and the footer of each page show the
// same moment even if the clock moves on while printing.
TClReport::TClReport(const ExamRecord& exam, ReportCanvas& canvas, const QDateTime& printedAt)
    : m_exam(exam), m_canvas(canvas),
      m_printedAt(printedAt.isValid() ? printedAt : QDateTime::currentDateTime())
{}

// The job is begun before the page is measured. Both passes have to make the same decisions about
// lines, columns and pages, so nothing in the layout may depend on m_drawing except the calls that
// put marks on the page or start a new one. An exception in either pass leaves the job unfinished,
// and it is then abandoned.
void TClReport::Print()
{
    PrintJob job(m_canvas);
    m_width = m_canvas.pageWidth();
    m_height = m_canvas.pageHeight();

    // The footers name the number of pages: a first pass lays the report out on the canvas's metrics
    // without drawing, the second draws the same pages.
    m_drawing = false;
    layOut();
    // After the first pass m_page is the number of the last page, which is also the total. It has
    // to be stored now, because the second pass sets m_page back to 1.
    m_pageCount = m_page;
    m_drawing = true;
    layOut();
    job.finish();
}

// Runs once for each pass, so every piece of state that moves during the layout is set again here.
// A value left over from the first pass would shift the second and make the counted pages wrong.
void TClReport::layOut()
{
    m_font = kRegularFont;
    m_canvas.setFont(m_font);
    m_sectionPrinted = false;
    m_inHeader = false;

    m_page = 1;
    m_columns = 1;
    m_columnTop = kFirstLine;
    m_x = kMargin;
    m_y = kFirstLine;
    PrintPageHeader();
    m_columns = kBodyColumns;
    m_x = kMargin;
    // Has to follow the header, whose height depends on the fonts: m_y is now just below the rule.
    m_columnTop = m_y + kColumnTopGap;

    printPain();
    printOralPathology();
    printHabits();
    printTmd();
    printCosmetics();
    printOcclusion();
    printRestorative();
    printPeriodontal();
    printNotes();

    // The last page's footer is placed by setting m_y directly. Going there through AdvanceLine
    // would pass the full mark and start another column or page. The earlier pages get their
    // footers from AdvanceLine.
    m_y = m_height - kFooterFromBottom;
    setFont(kRegularFont);
    printFooter();
}

// Moves down and, when the column is full, goes on to the next column or page. With a page 2400 by
// 3000, a line that brings m_y to 2800 moves m_x from 100 to 1200; at the end of that column m_x
// becomes 2300, the right margin, and a new page begins. Callers must read m_x and m_y again after
// each call, since both may have changed.
void TClReport::AdvanceLine(int delta)
{
    m_y += delta;
    // A page too short for its own header keeps the header on it rather than breaking for ever.
    if (m_y < m_height - kFullFromBottom || m_inHeader)
        return;

    m_x += (m_width - 2 * kMargin) / m_columns;
    // What is left of delta is dropped at a break, so a section gap that falls at the end of a
    // column does not push the next heading down.
    m_y = m_columnTop;
    if (m_x < m_width - kMargin)
        return;

    // The footer and the header set fonts of their own. The caller may be between two lines of one
    // block, such as the two labels of groupLabels, and goes on without setting its font again.
    const ReportFont remembered = m_font;
    m_y = m_height - kFooterFromBottom;
    setFont(kRegularFont);
    printFooter();
    if (m_drawing)
        m_canvas.newPage();
    // Counted in both passes, between the footer of the old page and the header of the new one, so
    // that the footer still carries the old page's number.
    ++m_page;
    m_y = kFirstLine;
    m_x = kMargin;
    PrintPageHeader();
    m_columnTop = m_y + kColumnTopGap;
    setFont(remembered);
}

// Draws from m_y downwards and leaves m_y below the rule. The column settings are saved and put
// back because the header runs over the full width while the body goes on in its columns.
// m_inHeader has to be set before the first AdvanceLine: a break inside the header would print the
// header again, without end.
void TClReport::PrintPageHeader()
{
    const int bodyColumns = m_columns;
    const int bodyColumnTop = m_columnTop;
    m_columns = 1;
    m_columnTop = kFirstLine;
    m_inHeader = true;

    setFont(kTitleFont);
    const QString title = QStringLiteral("Clinical Record Summary Report");
    textOut(m_width / 2 - m_canvas.textWidth(title) / 2, m_y, title);
    AdvanceLine(m_canvas.textHeight(title) + kHeaderGap);

    // The date is centred and the provider ends at the right edge whatever the name's length; the name
    // gives way to whichever of them comes first on the line.
    setFont(kHeaderFont);
    const QString provider = QLatin1Char('(') + fieldText(m_exam.provider.providerId) + QLatin1Char(')');
    // Measured while the header font is set; the name further down is measured in its own, larger
    // font. Each width has to be taken before the font changes.
    const int providerLeft = m_width - kMargin - m_canvas.textWidth(provider);
    int nameLimit = providerLeft;
    // An exam date of 0 is no date: the line shows none.
    if (m_exam.exam.examDate != 0) {
        const QString date = ShortDateText(m_exam.exam.examDate);
        const int dateLeft = m_width / 2 - m_canvas.textWidth(date) / 2;
        textOut(dateLeft, m_y, date);
        // With the provider starting at 2100 and the date at 1100, the name has to end before
        // 1100. Without a date the limit stays at 2100.
        nameLimit = std::min(nameLimit, dateLeft);
    }
    textOut(providerLeft, m_y, provider);

    setFont(kNameFont);
    const QString name = headerName(nameLimit);
    textOut(kMargin, m_y, name);
    // The date, the provider and the name share one line, which is closed only here, by the height
    // of the name in its font.
    AdvanceLine(m_canvas.textHeight(name) + kHeaderGap);

    drawLine(kMargin, m_y, m_width - kMargin, m_y, kRuleWidth);
    AdvanceLine(kRuleAdvance);

    m_inHeader = false;
    m_columns = bodyColumns;
    m_columnTop = bodyColumnTop;
}

// Takes characters until the line is wider than maxWidth, then goes back to the last blank or tab
// and continues from there on the next line. Width is tested before a character is added, so a
// line can end up too wide by its last character; a word longer than the line has no break to go
// back to and is cut after that character. m_x is read afresh for each line, so the text follows
// into the next column or page.
void TClReport::PrintWrapped(const QString& text)
{
    setFont(kRegularFont);
    const int maxWidth = (m_width - 2 * kMargin) / m_columns - kWrapReserve;
    const int tabWidth = m_canvas.textWidth(QString(kTabBlanks, QLatin1Char(' ')));
    const qsizetype end = text.size();
    qsizetype pos = 0;
    while (pos < end) {
        const qsizetype lineStart = pos;
        QString line;
        qsizetype breakPos = -1; // where the text goes on after a break
        qsizetype breakLength = 0;
        bool lineEnded = false;
        // The first character is always taken, so that a line makes progress on any column width.
        while (pos < end && (pos == lineStart || m_canvas.textWidth(line) <= maxWidth)) {
            const QChar c = text.at(pos);
            if (c == QLatin1Char('\t')) {
                breakPos = pos;
                breakLength = line.size();
                const int lineWidth = m_canvas.textWidth(line);
                // The distance to the next tab stop. With a tab of 160 and a line already 200
                // wide, 200 % 160 is 40 and 120 is wanted. A line that ends exactly on a stop gets
                // a full tab. The test on tabWidth avoids a division by zero.
                const int wanted = tabWidth - (tabWidth > 0 ? lineWidth % tabWidth : 0);
                QString blanks;
                // Blanks are added until they reach the wanted width; the cap of kTabBlanks ends
                // the loop even if blanks measure as nothing in the font.
                while (blanks.size() < kTabBlanks && m_canvas.textWidth(blanks) < wanted)
                    blanks += QLatin1Char(' ');
                line += blanks;
                ++pos;
            } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
                ++pos;
                // A carriage return followed by a line feed is one line end, not two, which would
                // print an extra empty line.
                if (c == QLatin1Char('\r') && pos < end && text.at(pos) == QLatin1Char('\n'))
                    ++pos;
                breakPos = -1;
                lineEnded = true;
                break;
            } else if (c == QLatin1Char(' ')) {
                // The break lies after the blank, while breakLength stops before it, so the blank
                // at a break is printed on neither line. For a tab the break lies before it, and
                // the tab opens the next line.
                breakPos = pos + 1;
                breakLength = line.size();
                line += c;
                ++pos;
            } else {
                line += c;
                ++pos;
            }
        }
        // A break at the very start of the line (a tab there) would take nothing: the line keeps
        // what made it too wide instead.
        if (!lineEnded && breakPos > lineStart && m_canvas.textWidth(line) > maxWidth) {
            // For "abc def" that gets too wide at "abc de", breakLength is 3 and breakPos 4: "abc"
            // is printed and the next line starts again at "d". The characters taken after the
            // break are read a second time.
            line.truncate(breakLength);
            pos = breakPos;
        }
        printAt(m_x + kNoteIndent, line);
    }
}

// Measures with the font set on the canvas, so kNameFont has to be set before the call. When even
// one character with the ellipsis does not fit, the name shrinks to nothing and the ellipsis
// stands alone.
QString TClReport::headerName(int limit) const
{
    QString name =
        fieldText(m_exam.header.lastName) + QStringLiteral(", ") + fieldText(m_exam.header.firstName);
    const QString middle = fieldText(m_exam.header.middleInitial);
    // An initial stored as a single blank counts as none; otherwise the name would end in two
    // blanks.
    if (!middle.isEmpty() && middle != QLatin1String(" "))
        name += QLatin1Char(' ') + middle;
    // A blank's width of the name's font stays free before whatever follows on the line.
    const int room = limit - kMargin - m_canvas.textWidth(QStringLiteral(" "));
    if (m_canvas.textWidth(name) <= room)
        return name;
    const QString ellipsis(QChar(0x2026));
    while (!name.isEmpty() && m_canvas.textWidth(name + ellipsis) > room)
        name.chop(1);
    // Blanks and the comma at the cut would stand before the ellipsis for nothing.
    while (!name.isEmpty() && (name.back() == QLatin1Char(' ') || name.back() == QLatin1Char(',')))
        name.chop(1);
    return name + ellipsis;
}

// One of the two gates, with drawLine, that keep the first pass from marking the page. Sections
// draw through them and not on the canvas itself, or their output would appear twice.
void TClReport::textOut(int x, int y, const QString& text)
{
    if (m_drawing)
        m_canvas.textOut(x, y, text);
}

void TClReport::drawLine(int x1, int y1, int x2, int y2, int penWidth)
{
    if (m_drawing)
        m_canvas.drawLine(x1, y1, x2, y2, penWidth);
}

// Not held back in the first pass: text is measured in the font that is set, so skipping it would
// give other line breaks and another page count. m_font keeps the same value for AdvanceLine to
// restore after a page break.
void TClReport::setFont(const ReportFont& font)
{
    m_font = font;
    m_canvas.setFont(font);
}

// Draws first and advances afterwards, so a break happens after the line that fills the column and
// m_y is left where the next line can start.
void TClReport::printAt(int x, const QString& text)
{
    textOut(x, m_y, text);
    AdvanceLine(m_canvas.textHeight(text) + kLineGap);
}

// The caller sets m_y and the regular font first. m_y is left alone, so a footer cannot cause a
// break.
void TClReport::printFooter()
{
    // Steps used on their own, before Print has counted the pages, know at least the pages so far.
    const int pages = std::max(m_pageCount, m_page);
    const QString footer = QStringLiteral("Page %1 of %2").arg(m_page).arg(pages);
    textOut(m_width / 2 - m_canvas.textWidth(footer) / 2, m_y, footer);
    const QString printed = PrintedAtText(m_printedAt);
    textOut(m_width - kMargin - m_canvas.textWidth(printed), m_y, printed);
}

// Does not set m_sectionPrinted. A section with nothing but its heading is thus seen as empty by
// endSection, which closes what this opens.
void TClReport::sectionHeading(const QString& heading)
{
    AdvanceLine(kSectionGap);
    setFont(kHeadingFont);
    printAt(m_x, heading);
    setFont(kRegularFont);
}

// Marks the section as having content, so call it only once there is something to list under the
// label; otherwise the label stands alone and "(none)" is not printed.
void TClReport::groupLabel(const QString& label)
{
    setFont(kLabelFont);
    printAt(m_x, label);
    setFont(kRegularFont);
    m_sectionPrinted = true;
}

void TClReport::groupLabels(const QString& first, const QString& second)
{
    setFont(kLabelFont);
    printAt(m_x, first);
    printAt(m_x, second);
    setFont(kRegularFont);
    m_sectionPrinted = true;
}

void TClReport::item(const QString& text, int indent)
{
    printAt(m_x + indent, text);
}

// A bold label with its value on the same line, the value placed after the label's width measured in
// the label's own (bold) font, so that the value never runs into the label.
void TClReport::labelledLine(const QString& label, const QString& value)
{
    setFont(kLabelFont);
    textOut(m_x, m_y, label);
    // Height and width are both taken before the font changes back: the value is placed by the
    // bold width, and the line advances by the bold height. An empty value, as for "Spacing
    // exists", leaves the label alone on the line.
    const int height = m_canvas.textHeight(label);
    const int labelWidth = m_canvas.textWidth(label);
    setFont(kRegularFont);
    if (!value.isEmpty())
        textOut(m_x + labelWidth, m_y, value);
    AdvanceLine(height + kLineGap);
    m_sectionPrinted = true;
}

void TClReport::endSection()
{
    if (!m_sectionPrinted) {
        setFont(kRegularFont);
        printAt(m_x, QStringLiteral("(none)"));
    }
    // Cleared for the next section. Left set, it would keep "(none)" out of a following section
    // that has nothing to report.
    m_sectionPrinted = false;
}

void TClReport::printPain()
{
    sectionHeading(QStringLiteral("Pain"));
    static constexpr std::array<const char*, 3> kGroups{"Virede Pain:", "Mucosal Pain:", "Myofacial Pain:"};
    for (std::size_t g = 0; g < kGroups.size(); ++g) {
        // The record holds twelve codes, four regions for each of the three groups, so the groups
        // start at 0, 4 and 8. The order of kGroups has to match that of the record.
        const PainCode* codes = &m_exam.exam.pain[g * 4];
        if (!(painPresent(codes[0]) || painPresent(codes[1]) || painPresent(codes[2]) ||
              painPresent(codes[3])))
            continue;
        groupLabel(QString::fromLatin1(kGroups[g]));
        for (const Region& region : kRegions)
            if (painPresent(codes[region.index]))
                item(regionLabel(region) + painWording(codes[region.index]), kItemIndent);
    }
    endSection();
}

void TClReport::printOralPathology()
{
    sectionHeading(QStringLiteral("Oral Pathology"));
    static constexpr std::array<const char*, 4> kRows{"Developmental:", "Systemic:", "Surface:", "Deep:"};
    for (std::size_t r = 0; r < kRows.size(); ++r) {
        const OralPathRow& row = m_exam.exam.oralPath[r];
        // A row counts when either box is set or the morbidity code is one that levelWording
        // knows, the same conditions as for the lines below, so a label is not printed without a
        // line under it.
        if (!(row.present || row.biopsy || levelPresent(row.morbidity)))
            continue;
        groupLabel(QString::fromLatin1(kRows[r]));
        if (row.present)
            item(QStringLiteral("oral pathology present"), kItemIndent);
        if (row.biopsy)
            item(QStringLiteral("biopsy/treatment indicated"), kItemIndent);
        if (levelPresent(row.morbidity))
            item(QStringLiteral("morbidity level/prognosis: ") + levelWording(row.morbidity), kItemIndent);
    }
    if (m_exam.exam.opToothRelated) {
        groupLabel(QStringLiteral("Tooth Related:"));
        item(QStringLiteral("oral pathology present"), kItemIndent);
    }
    // One count above 0 brings both lines, so the other may read 0.
    if (m_exam.exam.unerupted > 0 || m_exam.exam.unerupted3M > 0) {
        groupLabel(QStringLiteral("Unerupted Teeth:"));
        item(QStringLiteral("total # of unerupted teeth: ") + count(m_exam.exam.unerupted), kItemIndent);
        item(QStringLiteral("unerupted third molars: ") + count(m_exam.exam.unerupted3M), kItemIndent);
    }
    endSection();
}

void TClReport::printHabits()
{
    sectionHeading(QStringLiteral("Habits"));
    static constexpr std::array<const char*, 6> kIntramural{
        "clench teeth: ",   "bite cheek: ",       "tongue thrust: ",
        "mouth breather: ", "bulemia/anorexia: ", "other: "};
    static constexpr std::array<const char*, 8> kExtramural{
        "cigar/cigarette: ",      "pipe: ",        "bite nails: ", "smokeless tobacco: ", "thumb/finger: ",
        "toothpick/stimulator: ", "chewing gum: ", "other: "};
    // The number of labels sets how many entries are read, six and eight here, so each label list
    // has to match its array in the record in length and order. The labels are a template
    // parameter because the two lists differ in size.
    auto group = [this](const QString& label, const HabitEntry* entries, const auto& labels) {
        bool any = false;
        for (std::size_t i = 0; i < labels.size(); ++i)
            any = any || habitPresent(entries[i]);
        if (!any)
            return;
        groupLabel(label);
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const HabitEntry& entry = entries[i];
            if (!habitPresent(entry))
                continue;
            item(QString::fromLatin1(labels[i]) + habitStateWording(entry.state), kItemIndent);
            const QString note = stripped(fieldText(entry.note));
            if (!note.isEmpty())
                item(QStringLiteral("[note: ") + note + QLatin1Char(']'), kNoteIndent);
        }
    };
    group(QStringLiteral("Intramural Clinical Manifestation:"), m_exam.exam.intramural, kIntramural);
    group(QStringLiteral("Extramural Clinical Manifestation:"), m_exam.exam.extramural, kExtramural);
    endSection();
}

void TClReport::printTmd()
{
    sectionHeading(QStringLiteral("TMD"));
    const std::string_view diagnosis = textOf(m_exam.exam.tmdDiagnosis);
    // A diagnosis of "NP" prints nothing; without symptoms the section then reads "(none)".
    if (treatabilityPresent(diagnosis)) {
        groupLabel(QStringLiteral("Diagnosis:"));
        item(treatabilityWording(diagnosis), kItemIndent);
    }
    const QString symptoms = fieldText(m_exam.tmdSymptoms);
    if (!isBlank(symptoms)) {
        groupLabel(QStringLiteral("Symptoms:"));
        PrintWrapped(symptoms);
    }
    endSection();
}

void TClReport::printCosmetics()
{
    sectionHeading(QStringLiteral("Cosmetics"));
    static constexpr std::array<const char*, 6> kRows{
        "Abnormal Tooth Morphology:", "Malalignment:",
        "Diastema / Spaces:",         "Missing Teeth:",
        "Fractured Teeth:",           "Unacceptable Restorations:"};
    for (std::size_t r = 0; r < kRows.size(); ++r) {
        // Four boxes for each row, in the record's order of regions: "Missing Teeth:" is row 3 and
        // reads boxes 12 to 15.
        const uint8_t* boxes = &m_exam.exam.cosmetic[r * 4];
        if (!(boxes[0] || boxes[1] || boxes[2] || boxes[3]))
            continue;
        groupLabel(QString::fromLatin1(kRows[r]));
        for (const Region& region : kRegions)
            if (boxes[region.index])
                item(QString::fromLatin1(region.label), kItemIndent);
    }

    // Fields of the packed record are read by value: a pointer into it may be misaligned.
    auto stains = [this](int i) -> int { return m_exam.exam.stains[i]; };
    // Covers the values with a wording other than "(none)", so a stain of 0 or above 3 is not
    // listed.
    auto stainPresent = [](int value) { return value >= 1 && value <= 3; };
    if (stainPresent(stains(0)) || stainPresent(stains(1)) || stainPresent(stains(2)) ||
        stainPresent(stains(3))) {
        groupLabel(QStringLiteral("Stains / Discoloration:"));
        for (const Region& region : kRegions)
            if (stainPresent(stains(region.index)))
                item(regionLabel(region) + stainWording(stains(region.index)), kItemIndent);
    }

    auto aberration = [this](const QString& label, std::string_view code, const QString& location) {
        const QString where = stripped(location);
        // A location by itself is enough to print the group. With the code "NP" and a location,
        // the first line reads "not present" and the location follows it.
        if (!treatabilityPresent(code) && where.isEmpty())
            return;
        groupLabel(label);
        item(treatabilityWording(code), kItemIndent);
        if (!where.isEmpty())
            item(QStringLiteral("[loc: ") + where + QLatin1Char(']'), kNoteIndent);
    };
    aberration(QStringLiteral("Soft Tissue Aberration:"), textOf(m_exam.exam.softTissueAber),
               fieldText(m_exam.exam.softTissueAberLoc));
    aberration(QStringLiteral("Skeletal Aberration:"), textOf(m_exam.exam.skeletalAber),
               fieldText(m_exam.exam.skeletalAberLoc));
    endSection();
}

void TClReport::printOcclusion()
{
    sectionHeading(QStringLiteral("Occlusion"));
    const StoredExam& e = m_exam.exam;
    if (e.classification >= 1 && e.classification <= 3)
        labelledLine(QStringLiteral("Classification:    "), classificationWording(e.classification));
    if (e.crossbite == 1 || e.crossbite == 2)
        labelledLine(QStringLiteral("Crossbite:   "), regionWording(e.crossbite));
    if (e.archLength == 1 || e.archLength == 2)
        labelledLine(QStringLiteral("Arch Length:    "), regionWording(e.archLength));
    if (e.spacing)
        labelledLine(QStringLiteral("Spacing exists"), {});
    if (e.crowding)
        labelledLine(QStringLiteral("Crowding exists"), {});
    // Tested against 0 rather than for being above it, so any other value is printed as it stands;
    // 0 counts as nothing to report.
    if (e.overbite != 0)
        labelledLine(QStringLiteral("Overbite:   "), count(e.overbite) + QStringLiteral(" mm"));
    if (e.overjet != 0)
        labelledLine(QStringLiteral("Overjet:   "), count(e.overjet) + QStringLiteral(" mm"));

    // Prints the label if either view is known, and then just the lines that are known. The codes
    // are passed by value, as characters of the record.
    auto perceived = [this](const QString& label, char patient, char dentist) {
        if (!levelPresent(patient) && !levelPresent(dentist))
            return;
        groupLabel(label);
        if (levelPresent(patient))
            item(QStringLiteral("patient's: ") + levelWording(patient), kItemIndent);
        if (levelPresent(dentist))
            item(QStringLiteral("dentist's: ") + levelWording(dentist), kItemIndent);
    };
    perceived(QStringLiteral("Perceived Level of Function:"), e.malFuncPat, e.malFuncPro);
    perceived(QStringLiteral("Perceived Level of Aesthetics:"), e.malAestPat, e.malAestPro);
    endSection();
}

void TClReport::printRestorative()
{
    sectionHeading(QStringLiteral("Restorative Summary"));
    auto c = [this](int i) -> int { return m_exam.exam.restorativeCounts[i]; };
    // Indexes of the restorative counts, in the record's order.
    enum : int {
        kPGT1 = 0, // four regions each, from here
        kPLT1 = 4,
        kMGT1 = 8,
        kMLT1 = 12,
        kSurfCariesAt = 16,
        kDeepCariesAt,
        kPeriapicalAt,
        kRecurrentAt,
        kNonFunctionalAt,
        kFractureNeedAt,
        kFracturedRestAt,
        kPoorMarginAt,
        kOpenContactsAt,
    };
    struct Line
    {
        const char* label;
        int index;
    };
    // Takes the label as a function to call rather than as text, so that it is printed only when
    // some count is above 0 and may be one line or two. Counts of 0 are left out one by one.
    auto group = [this, c](auto printLabel, std::initializer_list<Line> lines) {
        bool any = false;
        for (const Line& line : lines)
            any = any || c(line.index) > 0;
        if (!any)
            return;
        printLabel();
        for (const Line& line : lines) {
            if (c(line.index) <= 0)
                continue;
            item(QString::fromLatin1(line.label) + count(c(line.index)), kItemIndent);
            if (line.index == kSurfCariesAt) {
                item(QStringLiteral("(incipient and deep virede/cemental caries"), kNoteIndent);
                item(QStringLiteral(" are not included)"), kNoteIndent);
            }
        }
    };
    // The returned function keeps the pointer and not a copy of the text, so pass string literals,
    // which outlive the call.
    auto label = [this](const char* text) { return [this, text] { groupLabel(QString::fromLatin1(text)); }; };
    auto labels = [this](const char* first, const char* second) {
        return
            [this, first, second] { groupLabels(QString::fromLatin1(first), QString::fromLatin1(second)); };
    };
    group(label("Caries:"), {{"surfaces with caries: ", kSurfCariesAt},
                             {"teeth with deep dentinal/cemental caries: ", kDeepCariesAt},
                             {"teeth with recurring caries around restorations: ", kRecurrentAt}});
    group(label("Restorations and Fractures:"),
          {{"teeth with fractured restorations: ", kFracturedRestAt},
           {"fractured teeth in need of restoration: ", kFractureNeedAt},
           {"teeth with restorations with poor marginal integrity: ", kPoorMarginAt}});
    group(label("Other Problems:"), {{"teeth with periapical abscess (lesions): ", kPeriapicalAt},
                                     {"total open contacts: ", kOpenContactsAt},
                                     {"total non-functional teeth: ", kNonFunctionalAt}});
    // The region lines list anterior before posterior; the record holds posterior first.
    auto regionLines = [&](auto printLabel, int base) {
        group(printLabel, {{"maxillary/anterior: ", base + 1},
                           {"maxillary/posterior: ", base + 0},
                           {"mandibular/anterior: ", base + 3},
                           {"mandibular/posterior: ", base + 2}});
    };
    regionLines(labels("Premature Loss of Primary Teeth", "(less than/equal 1 year):"), kPLT1);
    regionLines(labels("Premature Loss of Primary Teeth", "(greater than 1 year):"), kPGT1);
    regionLines(label("Total Missing Teeth (less than/equal 1 year):"), kMLT1);
    regionLines(label("Total Missing Teeth (greater than 1 year):"), kMGT1);

    bool missing = false;
    // Runs over counts 8 to 15, both groups of missing teeth, which lie next to each other in the
    // record. When one of them is above 0, its group has already been printed, so this remark does
    // not appear together with "(none)".
    for (int i = kMGT1; i < kMLT1 + 4; ++i)
        missing = missing || c(i) > 0;
    if (missing)
        printAt(m_x, QStringLiteral("(missing teeth do not include third molars)"));
    endSection();
}

void TClReport::printPeriodontal()
{
    sectionHeading(QStringLiteral("Periodontal Summary"));
    const PerioSummary& p = m_exam.exam.perio;
    static constexpr std::array<const char*, 4> kQuadrants{"upper right quadrant", "upper left quadrant",
                                                           "lower right quadrant", "lower left quadrant"};
    // A status of 0 prints the group even when no quadrant is marked, with "(unknown)" under it,
    // so that a missing finding is not read as a clear one. Quadrants that are marked are listed
    // as well.
    const bool plaqueUnknown = p.plaqueStatus == 0;
    if (p.plaque[0] || p.plaque[1] || p.plaque[2] || p.plaque[3] || plaqueUnknown) {
        groupLabel(QStringLiteral("Moderate to Heavy Plaque Present:"));
        for (std::size_t q = 0; q < kQuadrants.size(); ++q)
            if (p.plaque[q])
                item(QString::fromLatin1(kQuadrants[q]), kItemIndent);
        if (plaqueUnknown)
            item(QStringLiteral("(unknown)"), kItemIndent);
    }
    if (p.boneLoss[0] > 0 || p.boneLoss[1] > 0 || p.boneLoss[2] > 0 || p.boneLoss[3] > 0) {
        groupLabel(QStringLiteral("Amount of Bone Loss:"));
        for (std::size_t q = 0; q < kQuadrants.size(); ++q)
            if (p.boneLoss[q] > 0)
                item(QString::fromLatin1(kQuadrants[q]) + QStringLiteral(": ") +
                         boneLossWording(p.boneLoss[q]),
                     kItemIndent);
    }
    if (p.mobility[0] > 0 || p.mobility[1] > 0 || p.mobility[2] > 0 || p.mobility[3] > 0) {
        groupLabel(QStringLiteral("Total # of Teeth with Mobility:"));
        static constexpr std::array<const char*, 4> kClasses{
            "class I: ", "class II: ", "class III: ", "class IV: "};
        // These four entries are mobility classes, not quadrants as in the two groups above,
        // though the arrays have the same length.
        for (std::size_t m = 0; m < kClasses.size(); ++m)
            if (p.mobility[m] > 0)
                item(QString::fromLatin1(kClasses[m]) + count(p.mobility[m]), kItemIndent);
    }
    const bool pocketsUnknown = p.pocketDepthStatus == 0;
    // A depth count of 5 prints on the label's line whatever the status. A count of 0 with status
    // 0 prints the label and "(unknown)"; a count of 0 with any other status prints nothing.
    if (p.pocketDepth > 0 || pocketsUnknown) {
        labelledLine(QStringLiteral("Pocket Depths >= 4mm:   "),
                     p.pocketDepth > 0 ? count(p.pocketDepth) : QString());
        if (pocketsUnknown && p.pocketDepth == 0)
            item(QStringLiteral("(unknown)"), kItemIndent);
    }
    if (p.totalBleed > 0 || p.attachmentLoss > 0) {
        groupLabel(QStringLiteral("Other Problems:"));
        if (p.totalBleed > 0)
            item(QStringLiteral("teeth that bleed on probing: ") + count(p.totalBleed), kItemIndent);
        if (p.attachmentLoss > 0)
            item(QStringLiteral("teeth with loss of attached gingiva: ") + count(p.attachmentLoss),
                 kItemIndent);
    }
    endSection();
}

// Without a note the heading is left out too, unlike the other sections, which print "(none)". For
// that reason it does not use endSection, and m_sectionPrinted plays no part here.
void TClReport::printNotes()
{
    if (m_exam.clinicalNote[0] == '\0')
        return;
    AdvanceLine(kSectionGap);
    setFont(kHeadingFont);
    printAt(m_x, QStringLiteral("Clinical Notes"));
    PrintWrapped(fieldText(m_exam.clinicalNote));
}
