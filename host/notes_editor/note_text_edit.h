// The note text control of the notes editor and its addendum dialog: a plain-text editor that counts
// its length as the stored record does and refuses user edits past a limit.
#pragma once

#include "notes.h"

#include <QPlainTextEdit>

// Record length of a text as the notes file stores it: Windows-1252 bytes with every line break as
// carriage return and line feed.
int NoteRecordLength(const QString& text);

// Converts between the control's text (line breaks '\n') and record bytes (line breaks "\r\n").
QByteArray noteBytesFromText(const QString& text);
QString noteTextFromBytes(const QByteArray& bytes);

// A QPlainTextEdit that never holds rich text. Typing, pasting and dropping that would take the text past
// recordLimit() are refused (a paste keeps what fits) and limitReached() is emitted; text set by the
// program is not limited. The clipboard only ever receives plain text from it.
class NoteTextEdit : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit NoteTextEdit(QWidget* parent = nullptr);

    void setRecordLimit(int limit) { m_limit = limit; }
    int recordLimit() const { return m_limit; }
    int recordLength() const { return NoteRecordLength(toPlainText()); }

    // Replaces the selection (inserts at the caret when nothing is selected) as a user edit: refused
    // with limitReached() when the result would pass the limit. True when the text was inserted.
    bool replaceSelection(const QString& text);

signals:
    void limitReached();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    // Record length the text would have with the selection replaced by `inserted`.
    int lengthAfterReplacing(const QString& inserted) const;
    int m_limit = 0; // 0: no limit
};

// The control as the notes accessors see it (record bytes in and out).
class NoteTextWindowAdapter : public NoteTextWindow
{
public:
    explicit NoteTextWindowAdapter(QPlainTextEdit& edit) : m_edit(edit) {}
    QByteArray noteText() const override { return noteBytesFromText(m_edit.toPlainText()); }
    void setNoteText(const QByteArray& text) override { m_edit.setPlainText(noteTextFromBytes(text)); }

private:
    QPlainTextEdit& m_edit;
};
