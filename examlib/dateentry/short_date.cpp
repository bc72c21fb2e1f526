// The exam library's short date format: normalising, storing, and dates as text.
#include "short_date.h"

#include "plr.h"

#include <QLocale>

namespace {

// Format letters are matched without regard to case, as the suite's date formats are.

// Day number of the host library for exam library date 0 (30 December 1899).
constexpr int32_t kExamDateDayOffset = 72988;
// With 2024 as the current year the window starts at 1944 and ends at 2043, 19 years ahead.
constexpr int kEpochSpan = 80;

// The format and separator shared by the whole process. While set is false neither has been
// chosen, and the getters load the system format first.
struct DateFormatState
{
    QString format;
    QString separator;
    bool set = false;
};

DateFormatState& state()
{
    // Built on the first call, so the state is ready even when another file's static initialiser
    // asks for it.
    static DateFormatState s;
    return s;
}

QDate examDateZero()
{
    return QDate(1899, 12, 30);
}

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// The text of one run of a format letter (d, m or y) repeated `count` times.
QString formatPart(QChar letter, qsizetype count, const QDate& date)
{
    if (letter == QLatin1Char('y')) {
        // A single y is treated like yy: 2004 gives "04" and 2000 gives "00". Three or more give
        // the four-digit year.
        if (count <= 2)
            return twoDigits(date.year() % 100);
        return QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0'));
    }
    // Anything but y and d counts as the month; ShortDateText passes only d, m and y.
    const bool day = letter == QLatin1Char('d');
    const int number = day ? date.day() : date.month();
    if (count == 1)
        return QString::number(number);
    if (count == 2)
        return twoDigits(number);
    // Day and month names come in the system's language, short for three letters and long for four
    // or more.
    const QLocale locale = QLocale::system();
    const QLocale::FormatType form = count == 3 ? QLocale::ShortFormat : QLocale::LongFormat;
    return day ? locale.dayName(date.dayOfWeek(), form) : locale.monthName(date.month(), form);
}

} // namespace

QString NormaliseDateFormat(const QString& format)
{
    // Lower-casing comes first because the searches below are case-sensitive and look for small
    // letters.
    QString result = format.toLower();
    // Does nothing if the full form occurs anywhere, otherwise widens the first short form. "yyy"
    // has no "yyyy", so its first "yy" is replaced and five letters result.
    const auto widenFirst = [&result](const QString& whole, const QString& part) {
        if (result.contains(whole))
            return;
        const qsizetype at = result.indexOf(part);
        if (at >= 0)
            result.replace(at, part.size(), whole);
    };
    widenFirst(QStringLiteral("yyyy"), QStringLiteral("yy"));
    widenFirst(QStringLiteral("mm"), QStringLiteral("m"));
    widenFirst(QStringLiteral("dd"), QStringLiteral("d"));
    return result;
}

void InitShortDateFormat()
{
    // Qt's short format already uses d, M and y for day, month and year; lower-casing M is part of
    // the normalising.
    SetShortDateFormat(NormaliseDateFormat(QLocale::system().dateFormat(QLocale::ShortFormat)));
    // SetShortDateFormat leaves the separator alone once a format is set, so a repeated
    // initialisation has to reset it here.
    state().separator = QStringLiteral("/");
}

QString ShortDateFormat()
{
    if (!state().set)
        InitShortDateFormat();
    return state().format;
}

void SetShortDateFormat(const QString& format)
{
    DateFormatState& s = state();
    s.format = format;
    // Checked before set becomes true, so only the first format stored brings the default
    // separator with it.
    if (!s.set)
        s.separator = QStringLiteral("/");
    s.set = true;
}

QString ShortDateSeparator()
{
    if (!state().set)
        InitShortDateFormat();
    return state().separator;
}

QString ShortDateText(int32_t examDate)
{
    const QString format = ShortDateFormat();
    const QString separator = ShortDateSeparator();
    const QDate date = ExamDateToQDate(examDate);
    QString text;
    // There is no step in the loop header: each branch moves i past what it used. "mm/dd/yyyy" is
    // taken as runs of 2, 1, 2, 1 and 4 characters.
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        const QChar letter = c.toLower();
        if (letter == QLatin1Char('d') || letter == QLatin1Char('m') || letter == QLatin1Char('y')) {
            qsizetype end = i;
            while (end < format.size() && format.at(end).toLower() == letter)
                ++end;
            text += formatPart(letter, end - i, date);
            i = end;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const qsizetype close = format.indexOf(c, i + 1);
            // An unclosed quote takes the rest of the format. i then ends up one past the size,
            // which still stops the loop.
            const qsizetype end = close < 0 ? format.size() : close;
            text += format.mid(i + 1, end - i - 1);
            i = end + 1;
        } else {
            // Only "/" is swapped for the separator; a "." or "-" is copied as it stands.
            text += c == QLatin1Char('/') ? separator : QString(c);
            ++i;
        }
    }
    return text;
}

QDate ExamDateToQDate(int32_t examDate)
{
    return examDateZero().addDays(examDate);
}

int32_t QDateToExamDate(const QDate& date)
{
    // 0 is also the number of 30 December 1899, so a caller that must tell the two apart has to
    // check the date first.
    if (!date.isValid())
        return 0;
    return static_cast<int32_t>(examDateZero().daysTo(date));
}

int32_t TodayExamDate()
{
    // Both counts are in whole days, so one subtraction converts them: host day 72988 becomes 0.
    return PLR_SysDate(0, nullptr) - kExamDateDayOffset;
}

int EpochYear()
{
    return ExamDateToQDate(TodayExamDate()).year() - kEpochSpan;
}
