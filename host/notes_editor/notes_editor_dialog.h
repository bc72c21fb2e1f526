// The dialogs behind RunClinicalNotesEditor: the editor "LB_DLG_CLINNOTEEDIT" and the addendum dialog
// "LB_DLG_APPENDNOTE". Internal to the editor library; tests reach the controls by object name.
#pragma once

#include "note_text_edit.h"
#include "notes.h"

#include <QDialog>

#include <cstdint>

class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

// The editor's limits, in record characters (line breaks count two).
constexpr int kNoteMaxLength = 4000;

// The clinical notes editor. One editor at a time; it works in the host layer's current session.
class ClinNoteEditDialog : public QDialog
{
    Q_OBJECT
public:
    ClinNoteEditDialog(QWidget* owner, void* moduleInstance, const DbFileDesc& notesFile, uint32_t patient,
                       int32_t day, int noteType);
    ~ClinNoteEditDialog() override;

    // The opening checks (the user's right, a patient) and the first note. False when the
    // dialog must not be shown (the editor then ends with 0; the user has been told where needed).
    bool initialise();

    // The editor state, for the caller and for tests.
    uint32_t patient() const { return m_patient; }
    int32_t day() const { return m_day; }
    bool isNewNote() const { return m_newNote; }
    bool isSaved() const { return m_saved; }
    bool isReadOnlyNote() const { return m_readOnly; }
    bool isSignedNote() const { return m_signed; }
    bool isCleared() const { return m_cleared; }
    // The kept text (record bytes), empty when none is kept.
    QByteArray keptText() const;

    // Moves the editor to `day` as the calendar's command 1124 does.
    void showDay(int32_t day);

    void reject() override; // Cancel, Escape and the close button

protected:
    bool event(QEvent* event) override;

private:
    void buildControls();
    // The group of the note's date, the calendar button and the text.
    QGroupBox* buildNoteGroup();
    void connectControls();
    void ShowNoteState(int32_t day);
    void UpdateBrowseButtons();
    void KeepNoteText();
    // Stores the window text before a move to another note. False when the store failed (lock released).
    bool storeBeforeMove();
    // Stores the window text in the mode the new-note flag gives; releases the lock when it fails.
    bool storeNote();
    // The note's lock, held by the session since the note was read, is given back.
    void releaseNoteLock();
    // Takes the lock of the note shown (a find in the session's locking mode).
    void lockNote();
    // False when a note that may no longer be edited has nothing of this dialog's to store.
    bool needsStore() const;
    // OK's store: the 4000-character question, then the store. False when the editor must stay.
    bool storeForClose();
    // True when the dialog was ended (result 1).
    bool SaveNoteAndClose();
    // Shows the stored note of the editor's day (empty when there is none).
    void loadDay();
    // The patient's packed name into `name`; false when the patient file cannot be opened.
    bool readPatientName(char* name, int size) const;
    void RestoreKeptText();
    void setWindowNote(const QByteArray& text);
    // The note shown is the note as stored (just read or just stored): the reference of "changed".
    void markShownAsStored();
    // A note text recovered from a crash draft for the note shown replaces the stored text on screen.
    void takeRecoveredText();
    // Tells the process which text of the note shown is not stored (for the exam's crash draft).
    void publishUnsavedText();
    // Cancel would throw away text on the screen: what is shown differs from what stays stored.
    bool cancelLosesText() const;
    // -1 not closed, 1 closed, 0 unknown (the record could not be read).
    int monthEndState(int32_t day);
    bool signatureExists() const;

    void onPrevious() { browse(0); }
    void onNext() { browse(1); }
    void browse(int direction);
    void onCalendar();
    void onInsertDateline();
    void onClear();
    void onCopy(bool all);
    void onContextMenu(const QPoint& position);
    void onTextLimit();
    void onOk();
    void onSignature();
    void onAppend();
    void onTemplates();
    void cancelNote();

    const DbFileDesc& m_notes;
    void* m_instance;
    uint32_t m_patient;
    int32_t m_day;
    int m_type;
    bool m_newNote = false;
    bool m_saved = false;
    bool m_readOnly = false;
    bool m_signed = false;
    bool m_cleared = false;
    bool m_unreadable = false;      // the note could not be read: shown empty, never stored over
    bool m_signLinePending = false; // a signature line added here waits for OK or Cancel
    TextBlock m_kept;
    QByteArray m_reference; // the note shown as the store holds it (record bytes)

    NoteTextEdit* m_text = nullptr;
    NoteTextWindowAdapter* m_window = nullptr;
    QLabel* m_date = nullptr;
    QPushButton* m_calendar = nullptr;
    QPushButton* m_append = nullptr;
    QPushButton* m_dateline = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_previous = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_copyNote = nullptr;
    QPushButton* m_copyAll = nullptr;
    QToolButton* m_signature = nullptr;
    QPushButton* m_templates = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};

// "Append to Clinical Note": the user types an addendum to a note that may no longer be edited.
class AppendNoteDialog : public QDialog
{
    Q_OBJECT
public:
    // `prepared` is the note with the dated addendum line already added (record bytes); the typed text
    // may take the whole at most to `limit` record characters.
    AppendNoteDialog(QWidget* owner, const QByteArray& prepared, int limit);
    // The prepared text followed by the typed text (record bytes).
    QByteArray newText() const;

private:
    void onOk();

    QByteArray m_prepared;
    int m_limit;
    NoteTextEdit* m_text;
};
