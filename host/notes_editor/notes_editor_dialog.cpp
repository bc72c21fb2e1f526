// The clinical notes editor "LB_DLG_CLINNOTEEDIT" and its addendum dialog "LB_DLG_APPENDNOTE".
#include "notes_editor_dialog.h"

#include "dates.h"
#include "drafts.h"
#include "library.h"
#include "messagebox.h"
#include "modal.h"
#include "pdb/pdb.h"
#include "pdb/session.h"
#include "plr.h"
#include "practice_files.h"
#include "ui.h"
#include "winmsg.h"

#include "calendar.h"
#include "note_templates.h"

#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>
#include <cstring>

namespace {

// PLR_CheckUserRight answers for this right in initialise(), before any note is read.
constexpr int kNotesRight = 49;
constexpr int kPatientNameLength = 40;

const char kLimitText[] = "Note exceeds maximum size";
const char kLimitCaption[] = "Edit Note";
const char kLengthQuestion[] =
    "The length of the clinical note exceeds the maximum of 4000 characters.\nSelect OK to continue and "
    "only save the first 4000 characters of the note.\nSelect Cancel to return to the note to edit it.";
const char kAppendQuestion[] =
    "This note will be appended to the Clinical Note in history with today's date inserted at the "
    "beginning\nof the appended note.  Once the note is added, it cannot be edited.  Append note?";
const char kAppendCaption[] = "Append to Clinical Note";
const char kSignatureTip[] = "Provider Signature";
const char kDiscardQuestion[] = "Discard the changes to the clinical note?";
const char kLine[] = "---------------";

// The 9-byte key of a note (type, patient, date) followed by zero bytes, as the finds take it.
std::array<unsigned char, 16> noteKey(int type, uint32_t patient, int32_t date)
{
    // Bytes 0, 1 to 4 and 5 to 8 hold the type, patient and date; the rest stay zero. The numbers
    // are copied with memcpy because offsets 1 and 5 are not aligned for a 32-bit store. On a
    // little-endian machine type 6 and patient 258 begin 06 02 01 00 00. Only the low byte of the
    // type is kept.
    std::array<unsigned char, 16> key{};
    key[0] = static_cast<unsigned char>(type);
    std::memcpy(key.data() + 1, &patient, 4);
    std::memcpy(key.data() + 5, &date, 4);
    return key;
}

QByteArray todayText()
{
    // The buffer starts as zeros, so the QByteArray built from it ends at the text written by
    // PLR_SysDate.
    char buffer[32] = {};
    PLR_SysDate(2, buffer);
    return QByteArray(buffer);
}

// Shared by the editor and the addendum dialog, each passing itself as owner, so reaching the
// limit looks the same in both.
void showLimitBox(QWidget* owner)
{
    platform::MessageBoxRequest request;
    request.owner = owner;
    request.kind = platform::BoxKind::Custom;
    request.caption = QString::fromLatin1(kLimitCaption);
    request.text = QString::fromLatin1(kLimitText);
    request.buttons = platform::BoxButtons::Ok;
    request.icon = platform::BoxIcon::Information;
    platform::showMessageBox(request);
}

// The pictures of the signature button: 881 (not signed) and 882 (signed).
QIcon signatureIcon(bool isSigned)
{
    QPixmap pixmap(40, 24);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::darkGray, 1));
    painter.drawLine(3, 19, 37, 19);
    QPainterPath scrawl;
    scrawl.moveTo(4, 16);
    scrawl.cubicTo(9, 2, 12, 22, 17, 10);
    scrawl.cubicTo(20, 4, 22, 18, 27, 12);
    scrawl.cubicTo(30, 8, 32, 16, 36, 11);
    painter.setPen(QPen(isSigned ? QColor(0, 0, 160) : QColor(96, 96, 96), 1.6));
    painter.drawPath(scrawl);
    // The tick is drawn over the scrawl as two strokes meeting at (30, 9), so the two states
    // differ by more than pen colour.
    if (isSigned) {
        painter.setPen(QPen(QColor(0, 128, 0), 2.4));
        painter.drawLine(26, 5, 30, 9);
        painter.drawLine(30, 9, 37, 1);
    }
    return QIcon(pixmap);
}

// A text control stand-in for searches that must not change what the editor shows.
class ScratchWindow : public NoteTextWindow
{
public:
    // UpdateBrowseButtons looks only at the search's return value, so any text handed to this
    // window is dropped.
    QByteArray noteText() const override { return {}; }
    void setNoteText(const QByteArray&) override {}
};

QPushButton* makeButton(QWidget* parent, const char* id, const char* text)
{
    auto* button = new QPushButton(QString::fromLatin1(text), parent);
    button->setObjectName(QString::fromLatin1(id));
    // Inside a QDialog a push button is auto-default unless told otherwise, and Enter would press
    // whichever one has the focus. With this off, Enter goes to the button marked with setDefault,
    // which is OK in both dialogs.
    button->setAutoDefault(false);
    return button;
}

} // namespace

// ---- The editor ----------------------------------------------------------------------------------

ClinNoteEditDialog::ClinNoteEditDialog(QWidget* owner, void* moduleInstance, const DbFileDesc& notesFile,
                                       uint32_t patient, int32_t day, int noteType)
    : QDialog(owner), m_notes(notesFile), m_instance(moduleInstance), m_patient(patient), m_day(day),
      m_type(noteType)
{
    // The constructor only builds controls. The right check and the database reads wait for
    // initialise(), which can report failure to the caller before the dialog is run.
    setObjectName(QStringLiteral("LB_DLG_CLINNOTEEDIT"));
    setWindowTitle(QStringLiteral("Clinical Notes"));
    buildControls();
}

ClinNoteEditDialog::~ClinNoteEditDialog()
{
    // The published draft goes with the dialog, whichever way it ended.
    platform::setUnsavedNote(std::nullopt);
    // The adapter is not a QObject, so no Qt parent deletes it as one does the widgets.
    delete m_window;
}

QGroupBox* ClinNoteEditDialog::buildNoteGroup()
{
    auto* group = new QGroupBox(QStringLiteral("Clinical Note:"), this);
    group->setObjectName(QStringLiteral("-1"));

    auto* dateLabel = new QLabel(QStringLiteral("Note Date:"), group);
    dateLabel->setObjectName(QStringLiteral("939"));
    auto* dateFrame = new QFrame(group);
    dateFrame->setObjectName(QStringLiteral("938"));
    dateFrame->setFrameShape(QFrame::Panel);
    dateFrame->setFrameShadow(QFrame::Sunken);
    m_date = new QLabel(dateFrame);
    m_date->setObjectName(QStringLiteral("936"));
    m_date->setMinimumWidth(90);
    auto* frameLayout = new QHBoxLayout(dateFrame);
    frameLayout->setContentsMargins(4, 2, 4, 2);
    frameLayout->addWidget(m_date);
    m_calendar = makeButton(group, "937", ">>");
    m_calendar->setFixedWidth(32);

    m_text = new NoteTextEdit(group);
    m_text->setObjectName(QStringLiteral("930"));
    // The adapter keeps a reference to m_text, so the control must exist first. Code that loads,
    // compares or stores the note goes through it and so sees record bytes, with "\r\n" line
    // breaks, rather than the control's text.
    m_window = new NoteTextWindowAdapter(*m_text);

    auto* dateRow = new QHBoxLayout;
    dateRow->addWidget(dateLabel);
    dateRow->addWidget(dateFrame);
    dateRow->addWidget(m_calendar);
    dateRow->addStretch(1);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addLayout(dateRow);
    groupLayout->addWidget(m_text, 1);
    return group;
}

void ClinNoteEditDialog::buildControls()
{
    // 359 x 259 dialog units of "MS Sans Serif" 8 are about 540 x 420 pixels.
    resize(540, 420);

    QGroupBox* group = buildNoteGroup();
    m_append = makeButton(this, "942", "Appen&d to Note");
    m_dateline = makeButton(this, "931", "&Insert Dateline");
    m_clear = makeButton(this, "902", "&Clear");
    m_previous = makeButton(this, "940", "&Previous");
    m_next = makeButton(this, "941", "&Next");
    m_copyNote = makeButton(this, "934", "Cop&y Note");
    m_copyAll = makeButton(this, "935", "Copy &All");
    m_signature = new QToolButton(this);
    m_signature->setObjectName(QStringLiteral("880"));
    m_signature->setIconSize(QSize(40, 24));
    m_signature->setIcon(signatureIcon(false));
    m_signature->setToolTip(QString::fromLatin1(kSignatureTip));
    m_signature->hide(); // shown by ShowNoteState
    m_templates = makeButton(this, "834", "&Templates");
    m_ok = makeButton(this, "1", "&OK");
    m_ok->setDefault(true);
    m_cancel = makeButton(this, "2", "Cancel");

    auto* side = new QVBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{m_append, m_dateline, m_clear, m_previous, m_next,
                                                      m_copyNote, m_copyAll, m_templates})
        side->addWidget(w);
    side->addWidget(m_signature, 0, Qt::AlignHCenter);
    side->addStretch(1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(m_ok);
    bottom->addWidget(m_cancel);

    auto* grid = new QGridLayout(this);
    grid->addWidget(group, 0, 0);
    grid->addLayout(side, 0, 1);
    grid->addLayout(bottom, 1, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    // Connecting comes last because connectControls uses the pointers of the controls created
    // above.
    connectControls();
}

void ClinNoteEditDialog::connectControls()
{
    // The control asks for mouse events so that a right click opens the editor's own menu.
    m_text->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_text, &QWidget::customContextMenuRequested, this, &ClinNoteEditDialog::onContextMenu);
    connect(m_text, &NoteTextEdit::limitReached, this, &ClinNoteEditDialog::onTextLimit);
    // textChanged also fires when the program sets the text, so setWindowNote publishes a draft
    // too. Code that has just loaded or stored a note calls markShownAsStored afterwards to
    // withdraw it.
    connect(m_text, &QPlainTextEdit::textChanged, this, &ClinNoteEditDialog::publishUnsavedText);
    connect(m_calendar, &QPushButton::clicked, this, &ClinNoteEditDialog::onCalendar);
    connect(m_append, &QPushButton::clicked, this, &ClinNoteEditDialog::onAppend);
    connect(m_dateline, &QPushButton::clicked, this, &ClinNoteEditDialog::onInsertDateline);
    connect(m_clear, &QPushButton::clicked, this, &ClinNoteEditDialog::onClear);
    connect(m_previous, &QPushButton::clicked, this, &ClinNoteEditDialog::onPrevious);
    connect(m_next, &QPushButton::clicked, this, &ClinNoteEditDialog::onNext);
    connect(m_copyNote, &QPushButton::clicked, this, [this] { onCopy(false); });
    connect(m_copyAll, &QPushButton::clicked, this, [this] { onCopy(true); });
    connect(m_signature, &QToolButton::clicked, this, &ClinNoteEditDialog::onSignature);
    connect(m_templates, &QPushButton::clicked, this, &ClinNoteEditDialog::onTemplates);
    connect(m_ok, &QPushButton::clicked, this, &ClinNoteEditDialog::onOk);
    // QDialog sends Escape and the window's close button to reject() as well, so the rules there
    // also hold when the Cancel button is hidden.
    connect(m_cancel, &QPushButton::clicked, this, &ClinNoteEditDialog::reject);
}

// The steps depend on each other: the right and the patient are checked before any read, the
// loaded text becomes the reference, and ShowNoteState settles whether the note may be edited
// before a recovered draft is taken. Each early return drops the user's override, since no closing
// path will run to do it.
bool ClinNoteEditDialog::initialise()
{
    m_text->setRecordLimit(kNoteMaxLength);

    const int right = PLR_CheckUserRight(this, kNotesRight, 0);
    // Zero is a refusal and gets a message; a negative answer is a cancelled check and stays
    // silent.
    if (right <= 0) {
        PLR_SetOverrideToLoggedIn();
        if (right == 0)
            PLR_ShowMessage(this, 6, 3001, 0, 0, 0);
        return false;
    }
    if (m_patient == 0) {
        PLR_SetOverrideToLoggedIn();
        return false;
    }
    const int loaded = NoteLoadIntoWindow(m_type, m_notes, m_patient, m_day, *m_window);
    if (loaded == 0) {
        PLR_SetOverrideToLoggedIn();
        return false;
    }
    // The load answers 0 for a failure and -1 when the day has no note yet. The flag later makes
    // storeNote add a record instead of rewriting one.
    m_newNote = loaded == -1;
    markShownAsStored();

    m_text->setRecordLimit(kNoteMaxLength);
    m_text->setFocus();
    ShowNoteState(m_day);
    UpdateBrowseButtons();
    m_kept.reset();
    if (!m_newNote)
        KeepNoteText();
    m_cleared = false;
    // This must follow markShownAsStored, so that the draft differs from the reference and counts
    // as unsaved, and ShowNoteState, which sets the m_readOnly flag tested inside.
    takeRecoveredText();
    m_signature->setToolTip(QString::fromLatin1(kSignatureTip));
    return true;
}

QByteArray ClinNoteEditDialog::keptText() const
{
    if (!m_kept)
        return {};
    // The text ends at the first zero byte; the block size bounds the scan when there is none.
    return QByteArray(m_kept->data(), static_cast<qsizetype>(strnlen(m_kept->data(), m_kept->size())));
}

void ClinNoteEditDialog::KeepNoteText()
{
    // The old copy goes first, so an empty note or a failed allocation leaves nothing kept and
    // keptText() answers empty.
    m_kept.reset();
    const QByteArray text = m_window->noteText().left(kNoteMaxLength);
    if (text.isEmpty())
        return;
    m_kept = platform::MemoryBlock::allocate(static_cast<std::size_t>(text.size()) + 6);
    if (m_kept)
        std::memcpy(m_kept->data(), text.constData(), static_cast<std::size_t>(text.size()));
}

void ClinNoteEditDialog::setWindowNote(const QByteArray& text)
{
    m_window->setNoteText(text);
}

void ClinNoteEditDialog::markShownAsStored()
{
    // The reference is read back from the control instead of taken from the loaded bytes. Both
    // sides of every later comparison have then passed through the same conversion, and a note
    // does not look edited merely because of it.
    m_reference = m_window->noteText();
    // The reference changed without a textChanged signal, so the draft state has to be brought up
    // to date by hand.
    publishUnsavedText();
}

void ClinNoteEditDialog::takeRecoveredText()
{
    // A note that may not be edited keeps its stored text, and the draft is not asked for.
    if (m_readOnly || m_unreadable)
        return;
    if (const std::optional<QByteArray> recovered = platform::takeRecoveredNote(m_patient, m_day))
        setWindowNote(*recovered);
}

void ClinNoteEditDialog::publishUnsavedText()
{
    if (!m_window)
        return;
    const QByteArray shown = m_window->noteText();
    // Text edited back to the reference, for instance by undo, withdraws the draft again.
    if (shown == m_reference)
        platform::setUnsavedNote(std::nullopt);
    else
        platform::setUnsavedNote(platform::DraftNote{m_patient, m_day, shown});
}

bool ClinNoteEditDialog::cancelLosesText() const
{
    // Cancel brings back what Clear removed, and otherwise leaves the note as stored.
    const QByteArray staying = m_cleared ? keptText() : m_reference;
    // After Clear the window is empty while the kept text is what stays, so with a kept note that
    // is not empty the answer is true even if nothing was typed since.
    return m_window->noteText() != staying;
}

// Answers 1 when the month of `day` is closed, -1 when it is open and 0 when that could not be
// found out. ShowNoteState allows editing only on -1.
int ClinNoteEditDialog::monthEndState(int32_t day)
{
    const DbFileDesc* monthEnd = DbFileForKey(FN_MONTH_END_DATA);
    if (!monthEnd || !DbOpenChecked(*monthEnd))
        return 0; // the open failure has been reported
    // (kind 1, year 9999, month 0): the latest month closed.
    const std::array<uint16_t, 3> key{1, 9999, 0};
    std::array<unsigned char, 64> record{};
    const bool lowered = DbReadLockState() == 2;
    if (lowered)
        DbLockISAM(5); // the month-end record is read, never held
    const int result = DbLessOrEqualRec(kMonthEndKey, key.data(), record.data());
    // The error is taken at once, before the lock and close calls below can change it.
    const int error = DbLayer().lastError;
    if (lowered)
        DbLockISAM(6);
    DbCloseChecked(*monthEnd);

    if (result != 0) {
        // No record at or below the key means that no month was ever closed, so the note is open.
        // Any other error is reported and answers 0, which makes the note read-only.
        if (error == kDbNoRecord)
            return -1;
        PLR_ShowMessage(this, 6, 3224, error, 0, 0);
        return 0;
    }
    uint16_t kind = 0, month = 0, year = 0;
    // The fields sit at offsets 0, 4 and 6 of the raw record, month before year, although the
    // search key has the year before the month.
    std::memcpy(&kind, record.data(), 2);
    std::memcpy(&month, record.data() + 4, 2);
    std::memcpy(&year, record.data() + 6, 2);
    // A less-or-equal search may land on a record of a lower kind when there is none of kind 1.
    if (kind != 1)
        return -1; // no month has been closed
    int32_t noteYear = 0, noteMonth = 0, noteDay = 0;
    hostdb::DateOut(day, noteYear, noteMonth, noteDay);
    // With May 2023 as the latest closed month, a note of December 2022 is closed by its year and
    // one of May 2023 by its month (5 <= 5), while June 2023 is open (6 <= 5 fails).
    const bool closed = noteYear < year || (noteYear == year && noteMonth <= month);
    return closed ? 1 : -1;
}

bool ClinNoteEditDialog::signatureExists() const
{
    const pdb::Session session;
    const pdb::OpenFile notes(session, FN_NOTE_DATA);
    if (!notes)
        return false;
    // A signature is a record of its own in the notes file, under the same patient and date but
    // another type. Only its presence matters; the bytes read are dropped.
    const auto key = noteKey(kNoteSignature, m_patient, m_day);
    std::array<unsigned char, kNoteFixedLength + 28> fixed{};
    // PDB_FindRec answers non-zero when the record is found, the opposite of DbFindRec, which
    // answers 0.
    return PDB_FindRec(notes.handle(), kNoteKey, key.data(), fixed.data()) != 0;
}

// Works out afresh whether the note may be edited and sets the controls to match. Callers set
// m_patient, m_day and m_unreadable first, because the signature search and the read-only rule use
// them.
void ClinNoteEditDialog::ShowNoteState(int32_t day)
{
    setWindowTitle(QStringLiteral("Clinical Notes"));
    char dateText[32] = {};
    PLR_FormatNDate2000(day, dateText);
    m_date->setText(QString::fromLatin1(dateText));

    const int closed = monthEndState(day);
    m_signed = signatureExists();
    m_signature->setIcon(signatureIcon(m_signed));
    m_signature->show();

    // A month-end record that cannot be read leaves the note read-only: it may be in a closed month.
    // A note that could not be read is never stored over.
    m_readOnly = closed != -1 || m_signed || m_unreadable;
    m_clear->setEnabled(!m_readOnly);
    m_templates->setEnabled(!m_readOnly);
    // Append is the counterpart of editing: it is offered only where the text itself is locked,
    // and only when that text could be read, since the addendum is built on it.
    m_append->setEnabled(m_readOnly && !m_unreadable);
    m_dateline->setEnabled(!m_readOnly);
    m_text->setReadOnly(m_readOnly);
    // Only the caption changes. The button still runs onOk, so Close also stores a signature line
    // that is waiting.
    m_ok->setText(m_readOnly ? QStringLiteral("Close") : QStringLiteral("&OK"));
    m_cancel->setVisible(!m_readOnly);
}

void ClinNoteEditDialog::UpdateBrowseButtons()
{
    // Two searches only to set buttons must not leave locks on the neighbouring notes.
    const int mode = DbSuspendLocks();
    ScratchWindow scratch;
    uint32_t patient = m_patient;
    int32_t day = m_day;
    m_previous->setEnabled(NoteLoadNearestIntoWindow(m_type, m_notes, patient, day, scratch, 0) == 1);
    // The search takes patient and day by reference and may move them to the note it found, so the
    // second search starts again from the note shown.
    patient = m_patient;
    day = m_day;
    m_next->setEnabled(NoteLoadNearestIntoWindow(m_type, m_notes, patient, day, scratch, 1) == 1);
    DbResumeLocks(mode);
}

void ClinNoteEditDialog::releaseNoteLock()
{
    // The engine keeps a record's lock after its file is closed, so the note is found again without
    // locking and its lock given back.
    if (DbOpenFile(m_notes) != 0)
        return;
    const int mode = DbSuspendLocks();
    // The key comes from m_patient and m_day, so a move must release the lock before it changes
    // them, as browse and showDay do.
    const auto key = noteKey(m_type, m_patient, m_day);
    std::array<unsigned char, kNoteFixedLength + 28> fixed{};
    // A note not in the file yields no current record, and there is then nothing to unlock.
    if (DbFindRec(kNoteKey, key.data(), fixed.data()) == 0)
        DbUnlockCurRec(kNoteKey);
    DbResumeLocks(mode);
    DbCloseFile(m_notes);
}

void ClinNoteEditDialog::lockNote()
{
    if (DbOpenFile(m_notes) != 0)
        return;
    const auto key = noteKey(m_type, m_patient, m_day);
    std::array<unsigned char, kNoteFixedLength + 28> fixed{};
    // Unlike the find in releaseNoteLock, this one runs under the session's lock mode, so that it
    // takes the lock. The lock outlasts the close below.
    DbFindRec(kNoteKey, key.data(), fixed.data());
    DbCloseFile(m_notes);
}

bool ClinNoteEditDialog::needsStore() const
{
    // A note that may no longer be edited is stored only for what this dialog added to it (the
    // signature line); an addendum stores itself.
    if (m_unreadable)
        return false;
    // Once signed, a note is read-only, yet the signature line just added is not in the file; the
    // pending flag gets it stored.
    return !m_readOnly || m_signLinePending;
}

bool ClinNoteEditDialog::storeNote()
{
    // Nothing is written, but the answer is true so that the user can still move away or close.
    if (m_unreadable)
        return true;
    // On failure m_newNote and m_reference stay as they were: the text still counts as unsaved,
    // and the next attempt makes the same kind of store.
    if (!NoteSaveFromWindow(m_newNote ? 1 : 0, m_notes, m_type, m_patient, m_day, *m_window)) {
        releaseNoteLock();
        return false;
    }
    m_saved = true;
    m_newNote = false; // stored: a second store rewrites instead of adding again
    m_signLinePending = false;
    markShownAsStored();
    return true;
}

// True means the move may go on, also when there was nothing to store. On false the caller returns
// and leaves the note on screen.
bool ClinNoteEditDialog::storeBeforeMove()
{
    if (!needsStore())
        return true;
    return storeNote();
}

void ClinNoteEditDialog::loadDay()
{
    // The window is emptied first, so a day without a note, or one that cannot be read, does not
    // show the text of the note before it.
    setWindowNote({});
    const int loaded = NoteLoadIntoWindow(m_type, m_notes, m_patient, m_day, *m_window);
    m_newNote = loaded == -1;
    // A failed read blocks storing through needsStore and storeNote, so the empty window cannot
    // replace the note in the file.
    m_unreadable = loaded == 0;
    markShownAsStored();
}

// UpdateBrowseButtons uses 0 for the search behind Previous and 1 for the one behind Next.
void ClinNoteEditDialog::browse(int direction)
{
    if (!storeBeforeMove())
        return;
    m_kept.reset();
    releaseNoteLock();
    setWindowNote({});
    // The search works on copies. The members change only when a note is found, so a failed search
    // can still reload the old note.
    uint32_t patient = m_patient;
    int32_t day = m_day;
    // The search passes over the note shown and may touch other patients' notes: it takes no locks, and
    // the note found is locked on its own afterwards.
    const int mode = DbSuspendLocks();
    const int found = NoteLoadNearestIntoWindow(m_type, m_notes, patient, day, *m_window, direction);
    DbResumeLocks(mode);
    if (found == 1) {
        m_patient = patient;
        m_day = day;
        // lockNote builds its key from the members, so it has to follow their assignment.
        lockNote();
        m_newNote = false;
        m_unreadable = false;
        markShownAsStored();
        UpdateBrowseButtons();
    } else {
        PLR_ShowMessage(this, 6, 9035, 0, 0, 0);
        // The window was emptied and the lock given back before the search, so the note shown
        // earlier is loaded again.
        loadDay();
    }
    m_cleared = false; // a move stored the note as it was; Cancel no longer brings back a cleared note
    m_signLinePending = false;
    // This needs the final m_day and m_unreadable, and takeRecoveredText below needs the
    // m_readOnly it sets.
    ShowNoteState(m_day);
    if (!m_newNote)
        KeepNoteText();
    takeRecoveredText();
}

void ClinNoteEditDialog::onCalendar()
{
    // The calendar opens on the date shown, parsed back from the label. The day chosen arrives
    // later as a message in event().
    const QByteArray text = m_date->text().toLatin1();
    CalendarOpen(this, m_instance, hostdb::ParseDateText(text.constData()), 0);
}

bool ClinNoteEditDialog::event(QEvent* event)
{
    if (event->type() == platform::WindowMessageEvent::eventType()) {
        auto* message = static_cast<platform::WindowMessageEvent*>(event);
        // The low 16 bits of a command message's wParam hold the command id, so the high half is
        // masked off before comparing. Here lParam carries the day number.
        if (message->message == kWmCommand && (message->wParam & 0xFFFF) == kCalendarDayCommand) {
            showDay(static_cast<int32_t>(message->lParam));
            return true;
        }
    }
    return QDialog::event(event);
}

void ClinNoteEditDialog::showDay(int32_t day)
{
    // The store must run while m_day still names the old note; otherwise its text would be written
    // under the new day.
    if (!storeBeforeMove())
        return;
    releaseNoteLock();
    m_day = day;
    loadDay();
    m_cleared = false;
    m_signLinePending = false;
    ShowNoteState(m_day);
    UpdateBrowseButtons();
    m_kept.reset();
    if (!m_newNote)
        KeepNoteText();
    takeRecoveredText();
}

void ClinNoteEditDialog::onInsertDateline()
{
    const QByteArray line = QByteArray(kLine) + ' ' + todayText() + ' ' + kLine;
    // This goes in as a user edit: it replaces a selection, and near the limit it is refused whole
    // and the limit box appears.
    m_text->replaceSelection(QString::fromLatin1(line));
    m_text->setFocus();
}

void ClinNoteEditDialog::onClear()
{
    if (!m_text->textCursor().hasSelection()) {
        // 6 is the Yes answer. The question comes only when nothing is selected, since Clear then
        // takes the whole text.
        if (PLR_ShowMessage(this, 6, 6068, 0, 0, PLR_MB_YESNO) != 6)
            return;
        m_text->selectAll();
    }
    // What Cancel brings back is the note as stored, not edits that were never stored.
    TextBlock stored;
    // The stored text has to be read before NoteDelete removes the record.
    const bool hadNote = NoteReadText(m_type, m_notes, m_patient, m_day, stored) == 1;
    m_text->textCursor().removeSelectedText();
    if (!NoteDelete(m_type, m_patient, m_day, m_notes, FN_NOTE_DATA))
        return;
    m_reference.clear(); // the store holds no note now
    // If only part of the text was selected, the rest is still in the window. It now differs from
    // the empty reference and is published as unsaved.
    publishUnsavedText();
    // A second Clear finds no stored note, so the copy kept by the first one is not overwritten.
    if (hadNote) {
        m_kept = std::move(stored);
        m_cleared = true;
    }
}

void ClinNoteEditDialog::RestoreKeptText()
{
    setWindowNote(keptText());
    m_newNote = false;
}

void ClinNoteEditDialog::onCopy(bool all)
{
    // The copy is made from the notes file, not from the window, so edits have to be stored first
    // to be included.
    if (!storeBeforeMove())
        return;
    releaseNoteLock();
    m_newNote = false;
    // Day 0 stands for all of the patient's notes.
    NoteCopyToClipboard(m_notes, m_patient, all ? 0 : m_day, this);
}

void ClinNoteEditDialog::onContextMenu(const QPoint& position)
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("NoteContextMenu"));
    // popup() returns at once, so the menu must outlive this method; it lives on the heap and
    // deletes itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool selection = m_text->textCursor().hasSelection();
    const bool writable = !m_text->isReadOnly();

    QAction* undo = menu->addAction(QStringLiteral("Undo"), m_text, &QPlainTextEdit::undo);
    undo->setEnabled(writable && m_text->document()->isUndoAvailable());
    menu->addSeparator();
    QAction* cut = menu->addAction(QStringLiteral("Cut"), m_text, &QPlainTextEdit::cut);
    cut->setEnabled(writable && selection);
    QAction* copy = menu->addAction(QStringLiteral("Copy"), m_text, &QPlainTextEdit::copy);
    copy->setEnabled(selection);
    QAction* paste = menu->addAction(QStringLiteral("Paste"), m_text, &QPlainTextEdit::paste);
    // canPaste() already takes account of a read-only control as well as the clipboard's content.
    paste->setEnabled(m_text->canPaste());
    QAction* remove = menu->addAction(QStringLiteral("Delete"), this,
                                      [this] { m_text->textCursor().removeSelectedText(); });
    remove->setEnabled(writable && selection);
    menu->addSeparator();
    QAction* all = menu->addAction(QStringLiteral("Select All"), m_text, &QPlainTextEdit::selectAll);
    all->setEnabled(!m_text->document()->isEmpty());
    // The position is relative to the viewport, not to the whole control with its frame.
    menu->popup(m_text->viewport()->mapToGlobal(position));
}

void ClinNoteEditDialog::onTextLimit()
{
    showLimitBox(this);
    m_text->viewport()->update();
}

// False keeps the dialog open, either because the user wants to shorten the text or because the
// store failed.
bool ClinNoteEditDialog::storeForClose()
{
    if (!needsStore())
        return true;
    if (m_text->recordLength() >= kNoteMaxLength) {
        platform::MessageBoxRequest request;
        request.owner = this;
        request.kind = platform::BoxKind::Custom;
        request.caption = QString::fromLatin1(kLimitCaption);
        request.text = QString::fromLatin1(kLengthQuestion);
        request.buttons = platform::BoxButtons::OkCancel;
        request.icon = platform::BoxIcon::Information;
        if (platform::showMessageBox(request) != platform::BoxAnswer::Ok) {
            releaseNoteLock();
            return false;
        }
        // Typing stops at the limit, but text the program puts in, such as a signature line or a
        // recovered draft, can pass it. The cut counts record bytes, where a line break takes two.
        const QByteArray text = m_window->noteText();
        if (text.size() > kNoteMaxLength)
            setWindowNote(text.left(kNoteMaxLength));
    }
    return storeNote();
}

bool ClinNoteEditDialog::SaveNoteAndClose()
{
    if (!storeForClose())
        return false;
    releaseNoteLock();
    platform::setUnsavedNote(std::nullopt);
    // The result 1 makes RunClinicalNotesEditor return the patient. The base class is named so
    // that the dialog simply ends, without passing through reject().
    QDialog::done(1);
    PLR_SetOverrideToLoggedIn();
    m_kept.reset();
    return true;
}

void ClinNoteEditDialog::onOk()
{
    SaveNoteAndClose();
}

void ClinNoteEditDialog::reject()
{
    // Typed text goes only when the user says so; No returns to the text.
    if (!m_signed && cancelLosesText()) {
        platform::MessageBoxRequest request;
        request.owner = this;
        request.kind = platform::BoxKind::Custom;
        request.caption = QStringLiteral("Clinical Notes");
        request.text = QString::fromLatin1(kDiscardQuestion);
        request.buttons = platform::BoxButtons::YesNo;
        request.icon = platform::BoxIcon::Question;
        // Any answer but Yes, including a closed box, returns to the text.
        if (platform::showMessageBox(request) != platform::BoxAnswer::Yes) {
            m_text->setFocus();
            return;
        }
    }
    // A signature line added in this dialog is stored even on Cancel; when it cannot be, the editor
    // stays open rather than lose it.
    if (m_signed && !storeForClose())
        return;
    if (m_cleared) {
        // Clear has already deleted the stored note, so leaving the window as it is would not undo
        // it: the kept text is put back on screen and written to the file again.
        RestoreKeptText();
        if (!storeNote())
            return; // the note Clear removed is still on screen; leaving now would lose it
        // Reset only after the store succeeded, so that another Cancel tries again.
        m_cleared = false;
    }
    releaseNoteLock();
    platform::setUnsavedNote(std::nullopt);
    // The result 0 makes RunClinicalNotesEditor return 0, even if notes were stored earlier in the
    // dialog.
    QDialog::done(0);
    PLR_SetOverrideToLoggedIn();
}

// False only when the patient file cannot be opened. A patient not found still answers true and
// leaves `name` untouched, which is the empty text of the caller's zeroed buffer.
bool ClinNoteEditDialog::readPatientName(char* name, int size) const
{
    const pdb::Session session;
    const pdb::OpenFile patients(session, FN_PATIENT_DATA);
    if (!patients)
        return false;
    std::array<char, kPatientRecordLength + 16> record{};
    if (PDB_FindRec(patients.handle(), kPatientKey, &m_patient, record.data()) != 0) {
        // Each buffer is one byte longer than its field (21, 16 and 2 bytes, side by side from
        // offset 10), so a field filled to its end is still zero-terminated.
        char last[22] = {}, first[17] = {}, middle[3] = {};
        std::memcpy(last, record.data() + 10, 21);
        std::memcpy(first, record.data() + 31, 16);
        std::memcpy(middle, record.data() + 47, 2);
        PLR_PackName(name, size, last, first, middle, 37);
    }
    return true;
}

void ClinNoteEditDialog::onSignature()
{
    if (m_window->noteText().isEmpty()) {
        platform::MessageBoxRequest request;
        request.owner = this;
        request.kind = platform::BoxKind::Custom;
        request.caption = QStringLiteral("Clinical Notes");
        request.text =
            QStringLiteral("A Clinical Note must first be entered before adding a provider signature.");
        request.buttons = platform::BoxButtons::Ok;
        request.icon = platform::BoxIcon::Information;
        platform::showMessageBox(request);
        return;
    }
    // The platform check of the signature feature is always satisfied here.
    const auto library = platform::Library::load(QStringLiteral("Inkpad.dll"));
    if (!library)
        return;
    using SignatureEntry = int32_t (*)(QWidget*, int32_t, uint32_t, const char*, int32_t);
    const auto entry = library->entry<SignatureEntry>("TabletSignatureDialog");
    if (!entry)
        return;
    char name[kPatientNameLength + 1] = {};
    // Remembered before the call because ShowNoteState updates m_signed afterwards. The name is
    // looked up only for a note already signed; otherwise an empty one is passed.
    const bool wasSigned = m_signed;
    if (wasSigned && !readPatientName(name, sizeof name))
        return;

    const int32_t result = entry(this, wasSigned ? 1 : 0, m_patient, name, m_day);
    if (result != 0 && !wasSigned) {
        const QByteArray line =
            QByteArray("\r\n") + kLine + " Signed on " + todayText() + ' ' + kLine + "\r\n";
        // A cursor of its own leaves the user's caret and selection alone. It also works on a
        // read-only control, so a note in a closed month can take the line, and it is not held
        // back by the record limit.
        QTextCursor end(m_text->document());
        end.movePosition(QTextCursor::End);
        end.insertText(noteTextFromBytes(line));
        m_text->setFocus();
        KeepNoteText();
        releaseNoteLock();
        m_newNote = false;
        // ShowNoteState below makes a signed note read-only, and without this flag needsStore
        // would then skip the line.
        m_signLinePending = true; // stored by OK or Cancel
    }
    if (result != 0) {
        ShowNoteState(m_day);
        UpdateBrowseButtons();
        m_saved = false;
    }
    m_signature->setToolTip(QString::fromLatin1(kSignatureTip));
}

void ClinNoteEditDialog::onAppend()
{
    if (!m_readOnly || m_unreadable)
        return;
    // The whole note as shown: it may hold a signature line not stored yet.
    const QByteArray base = m_window->noteText();
    const QByteArray prepared = base + "\r\n" + kLine + " Appended on " + todayText() + ' ' + kLine + "\r\n";
    // The base text and the heading must leave room for at least one byte. With a limit of 4000,
    // 3950 prepared bytes leave 50 to type, while 4000 or more end here.
    if (prepared.size() >= kNoteMaxLength) {
        showLimitBox(this);
        return;
    }
    AppendNoteDialog dialog(this, prepared, kNoteMaxLength);
    if (platform::runModal(dialog) != QDialog::Accepted)
        return;
    const QByteArray text = dialog.newText();
    if (text == base)
        return;
    // The text goes into the window first because storeNote reads it from there.
    setWindowNote(text);
    KeepNoteText();
    const DbAuditAction action("addendum");
    // Called directly, since needsStore answers false for a read-only note without a pending line.
    // A signature line still waiting is part of the text and is stored along with it.
    storeNote();
}

void ClinNoteEditDialog::onTemplates()
{
    // The templates get the notes file and the key, not the window, so the text on screen has to
    // be stored before they run.
    if (m_readOnly || !storeBeforeMove())
        return;
    // The templates leave the session's lock mode at 0; the editor goes on holding the note it shows.
    const int mode = DbReadLockState();
    RunNoteTemplates(this, m_notes, m_patient, m_day);
    DbLockISAM(mode);
    releaseNoteLock();
    // The note is read again because the templates may have changed it in the file. This comes
    // after the lock mode is set back, so the read runs under the editor's own mode.
    loadDay();
    m_newNote = false;
    ShowNoteState(m_day);
    m_kept.reset();
    KeepNoteText();
}

// ---- The addendum dialog -------------------------------------------------------------------------

AppendNoteDialog::AppendNoteDialog(QWidget* owner, const QByteArray& prepared, int limit)
    : QDialog(owner), m_prepared(prepared), m_limit(limit)
{
    setObjectName(QStringLiteral("LB_DLG_APPENDNOTE"));
    setWindowTitle(QString::fromLatin1(kAppendCaption));
    resize(420, 220);
    m_text = new NoteTextEdit(this);
    m_text->setObjectName(QStringLiteral("930"));
    // The limit covers only what is typed here, after the prepared text. It is kept at 1 or more
    // because NoteTextEdit takes 0 as no limit: 4000 - 3950 gives 50, while 4000 - 4000 would
    // switch the limit off.
    m_text->setRecordLimit(std::max(1, limit - static_cast<int>(prepared.size())));
    auto* ok = makeButton(this, "1", "&OK");
    ok->setDefault(true);
    auto* cancel = makeButton(this, "2", "Cancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text, 1);
    layout->addLayout(buttons);
    connect(m_text, &NoteTextEdit::limitReached, this, [this] { showLimitBox(this); });
    connect(ok, &QPushButton::clicked, this, &AppendNoteDialog::onOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_text->setFocus();
}

QByteArray AppendNoteDialog::newText() const
{
    // The prepared part already is record bytes; only the typed part is converted. The result is
    // the complete note, ready to replace the one shown.
    return m_prepared + noteBytesFromText(m_text->toPlainText());
}

void AppendNoteDialog::onOk()
{
    platform::MessageBoxRequest request;
    request.owner = this;
    request.kind = platform::BoxKind::Custom;
    request.caption = QString::fromLatin1(kAppendCaption);
    request.text = QString::fromLatin1(kAppendQuestion);
    request.buttons = platform::BoxButtons::YesNo;
    request.icon = platform::BoxIcon::Warning;
    // No ends the dialog as well, and the typed text goes with it; onAppend then leaves the note
    // unchanged.
    if (platform::showMessageBox(request) == platform::BoxAnswer::Yes)
        accept();
    else
        reject();
}
