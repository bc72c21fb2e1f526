// The note text control: record-length counting, the user-edit limit and plain-text clipboard use.
#include "note_text_edit.h"

#include "codec.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>

namespace {

// QTextCursor::selectedText() marks line breaks with the paragraph separator.
QString withNewlines(QString text)
{
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    // A soft break (Shift+Enter) arrives as this separator; left in place it would count as one
    // byte instead of two.
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

} // namespace

int NoteRecordLength(const QString& text)
{
    // Each line break is one character here but two bytes in the record: "a\nb" has size 3 and
    // record length 4.
    return static_cast<int>(text.size() + text.count(QLatin1Char('\n')));
}

QByteArray noteBytesFromText(const QString& text)
{
    QString crlf = text;
    // Expects text without carriage returns; a "\r\n" already present would come out as "\r\r\n".
    crlf.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return platform::toCp1252(crlf);
}

QString noteTextFromBytes(const QByteArray& bytes)
{
    QString text = platform::fromCp1252(bytes);
    // Pairs go first. Were single carriage returns replaced before them, each "\r\n" would turn
    // into two line breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

NoteTextEdit::NoteTextEdit(QWidget* parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves the focus instead of typing a character, which keyPressEvent() would not count
    // because a tab is not printable.
    setTabChangesFocus(true);
}

int NoteTextEdit::lengthAfterReplacing(const QString& inserted) const
{
    const QString selected = withNewlines(textCursor().selectedText());
    // With a record length of 100, replacing the selected "ab\n" (4) by "x" (1) gives 97.
    return recordLength() - NoteRecordLength(selected) + NoteRecordLength(inserted);
}

bool NoteTextEdit::replaceSelection(const QString& text)
{
    if (isReadOnly())
        return false;
    if (m_limit > 0 && lengthAfterReplacing(text) > m_limit) {
        emit limitReached();
        return false;
    }
    textCursor().insertText(text);
    return true;
}

void NoteTextEdit::keyPressEvent(QKeyEvent* event)
{
    if (!isReadOnly() && m_limit > 0 && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        QString typed = event->text();
        // Enter is counted as a line break of two bytes: at 3999 of 4000 a letter still fits, but
        // Enter would make 4001 and is refused.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            typed = QStringLiteral("\n");
        const bool inserts = !typed.isEmpty() && (typed.front().isPrint() || typed == QLatin1String("\n"));
        if (inserts && lengthAfterReplacing(typed) > m_limit) {
            emit limitReached();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

bool NoteTextEdit::canInsertFromMimeData(const QMimeData* source) const
{
    return source && source->hasText();
}

void NoteTextEdit::insertFromMimeData(const QMimeData* source)
{
    if (!source || !source->hasText() || isReadOnly())
        return;
    QString text = source->text();
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (m_limit > 0) {
        // A paste that does not fit keeps what fits, as far as whole characters go.
        const int room = m_limit - lengthAfterReplacing(QString());
        if (NoteRecordLength(text) > room) {
            int keep = 0;
            int used = 0;
            while (keep < text.size()) {
                const int add = text.at(keep) == QLatin1Char('\n') ? 2 : 1;
                // With room for 3, "ab\ncd" keeps "ab": the break would bring the count to 4, and
                // it is never split.
                if (used + add > room)
                    break;
                used += add;
                ++keep;
            }
            text.truncate(keep);
            textCursor().insertText(text);
            emit limitReached();
            return;
        }
    }
    textCursor().insertText(text);
}

QMimeData* NoteTextEdit::createMimeDataFromSelection() const
{
    auto* data = new QMimeData;
    data->setText(withNewlines(textCursor().selectedText()));
    return data;
}
