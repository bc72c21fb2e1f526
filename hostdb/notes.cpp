// The notes accessors over the host's database layer.
#include "notes.h"

#include "plr.h"
#include "ui.h"

#include <QApplication>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

using platform::MemoryBlock;

constexpr int kNotesMessageFindFailed = 3026;
constexpr int kNotesMessageNoMemory = 3040;
constexpr int kNotesMessageDeleteFailed = 3142;
constexpr int kNotesMessageWriteFailed = 3165;
constexpr int kNotesMessageDuplicate = 3283;
constexpr int kSetOneNote = 9;
constexpr int kSetTypeAndPatient = 5;
constexpr int kNoteTextArea = kNoteFixedLength - kNoteHeaderLength; // text bytes of the fixed part

// The 9-byte note key followed by zero bytes (the search value of finds and sets).
struct NoteKey
{
    std::array<unsigned char, 16> bytes{};
    NoteKey(int type, uint32_t patient, int32_t date)
    {
        bytes[0] = static_cast<unsigned char>(type);
        std::memcpy(&bytes[1], &patient, 4);
        std::memcpy(&bytes[5], &date, 4);
    }
    const void* data() const { return bytes.data(); }
};

struct FixedPart
{
    std::array<char, kNoteFixedLength + 4> bytes{};
    int type() const { return static_cast<unsigned char>(bytes[0]); }
    uint32_t patient() const
    {
        uint32_t v;
        std::memcpy(&v, &bytes[2], 4);
        return v;
    }
    int32_t date() const
    {
        int32_t v;
        std::memcpy(&v, &bytes[6], 4);
        return v;
    }
    // The text of the fixed part, up to its zero byte.
    QByteArray text() const
    {
        const char* start = &bytes[kNoteHeaderLength];
        const void* end = std::memchr(start, 0, kNoteTextArea);
        return QByteArray(start, end ? static_cast<const char*>(end) - start : kNoteTextArea);
    }
};

QWidget* activeWindow()
{
    return QApplication::activeWindow();
}

void showMessage(int number, int p1, int p2, int flags = 0)
{
    PLR_ShowMessage(activeWindow(), 6, number, p1, p2, flags);
}

void noMemory()
{
    showMessage(kNotesMessageNoMemory, 0, 0, PLR_MB_SYSTEMMODAL);
}

// Text up to the first zero byte of a buffer.
QByteArray zeroTerminated(const char* data, std::size_t size)
{
    const void* end = std::memchr(data, 0, size);
    return QByteArray(data, static_cast<qsizetype>(end ? static_cast<const char*>(end) - data : size));
}

QByteArray withoutLeadingBreaks(QByteArray text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == '\r' || text[i] == '\n'))
        ++i;
    return text.mid(i);
}

enum class Found { Yes, No, Failed };

// One find of the note's set of one note, its fixed part into `fixed`: Failed leaves the engine's error
// in DbLayer() and shows nothing.
Found startNoteSet(const NoteKey& key, FixedPart& fixed)
{
    if (DbStartSet(kNoteKey, key.data(), fixed.bytes.data(), kSetOneNote) == 0)
        return Found::Yes;
    return DbLayer().lastError == kDbNoRecord ? Found::No : Found::Failed;
}

// The find of the single-note accessors: a set of one note, with the retry prompt.
Found findNote(const NoteKey& key, FixedPart& fixed)
{
    for (;;) {
        if (const Found found = startNoteSet(key, fixed); found != Found::Failed)
            return found;
        const int error = DbLayer().lastError;
        if (error == kDbLocked) {
            if (PLR_LockRetryPrompt(activeWindow(), FN_NOTE_DATA) == 4)
                continue;
            return Found::Failed;
        }
        DbReportCallError(FN_NOTE_DATA, error, DbLayer().lastFile);
        return Found::Failed;
    }
}

// Closes the notes file when it leaves scope.
class OpenNotes
{
public:
    explicit OpenNotes(const DbFileDesc& desc) : m_desc(desc), m_open(DbOpenChecked(desc) != 0) {}
    ~OpenNotes()
    {
        if (m_open && !m_kept)
            DbCloseChecked(m_desc);
    }
    OpenNotes(const OpenNotes&) = delete;
    OpenNotes& operator=(const OpenNotes&) = delete;
    bool ok() const { return m_open; }
    void keepOpen() { m_kept = true; }

private:
    DbFileDesc m_desc;
    bool m_open;
    bool m_kept = false;
};

// The whole current record (at least its fixed part) into a new block of length + extra bytes.
TextBlock readWholeRecord(const FixedPart& fixed, int32_t length, int extra)
{
    auto block = MemoryBlock::allocate(static_cast<std::size_t>(std::max(length, kNoteFixedLength) + extra));
    if (!block)
        return nullptr;
    if (length > kNoteFixedLength)
        DbReadVarRec(kNoteKey, block->data(), static_cast<int>(block->size()));
    else
        std::memcpy(block->data(), fixed.bytes.data(), kNoteFixedLength);
    return block;
}

int readNote(int type, const DbFileDesc& desc, uint32_t patient, int32_t date, TextBlock& out,
             bool wholeRecord)
{
    if (type == 0 || patient == 0)
        return 0;
    OpenNotes notes(desc);
    if (!notes.ok())
        return 0;
    FixedPart fixed;
    if (findNote(NoteKey(type, patient, date), fixed) != Found::Yes)
        return 0;
    const int32_t length = DbGetVarRecLength(kNoteKey);
    auto block = MemoryBlock::allocate(static_cast<std::size_t>(std::max(length, 0)) + 1);
    if (!block) {
        noMemory();
        return 0;
    }
    if (length > kNoteFixedLength) {
        DbReadVarRec(kNoteKey, block->data(), static_cast<int>(block->size()));
        if (!wholeRecord) {
            const std::size_t textBytes = static_cast<std::size_t>(length - kNoteHeaderLength);
            std::memmove(block->data(), block->data() + kNoteHeaderLength, textBytes);
            std::memset(block->data() + textBytes, 0, block->size() - textBytes);
        }
    } else if (wholeRecord) {
        std::memcpy(block->data(), fixed.bytes.data(),
                    std::min<std::size_t>(block->size(), kNoteFixedLength));
    } else {
        const QByteArray text = fixed.text();
        std::memcpy(block->data(), text.constData(), std::min<std::size_t>(block->size() - 1, text.size()));
    }
    out = std::move(block);
    return 1;
}

// How the two savers differ. NoteSaveText finds a locked note again (six times without asking, then
// while the user chooses retry) and reports every failed write alike; NoteSaveFromWindow takes a lock
// as a failed find, runs in the database layer's update mode and names a duplicate note.
struct SaveRules
{
    bool retryLocked = false;
    bool updateMode = false;
    bool nameDuplicate = false;
};

// The find of the savers: the stored note to rewrite, none (add it), or a failure with its message shown.
Found findNoteToRewrite(const NoteKey& key, FixedPart& fixed, int fileNumber, bool retryLocked)
{
    int lockedTries = 0;
    for (;;) {
        if (const Found found = startNoteSet(key, fixed); found != Found::Failed)
            return found;
        const int error = DbLayer().lastError;
        if (retryLocked && error == kDbLocked) {
            if (++lockedTries <= 6 || PLR_LockRetryPrompt(activeWindow(), fileNumber) == 4)
                continue;
            return Found::Failed;
        }
        showMessage(kNotesMessageFindFailed, error, DbLayer().lastFile);
        return Found::Failed;
    }
}

// The one note saver, on the open notes file: mode 0 rewrites the stored note (keeping its header) or
// adds it when there is none, mode 1 adds; mode 0 with patient 0 stores nothing and succeeds. The record
// is the 10-byte header and a text area of max(n + 1, 26) bytes holding the n bytes of `text`. False
// when it failed, its message shown.
bool saveNote(int mode, const DbFileDesc& desc, int type, uint32_t patient, int32_t date, const char* text,
              int n, const SaveRules& rules)
{
    const int area = std::max(n + 1, 26);
    auto record = MemoryBlock::allocate(static_cast<std::size_t>(area) + 12);
    if (!record) {
        noMemory();
        return false;
    }
    const int previousMode = rules.updateMode ? DbBeginUpdate() : 0;
    FixedPart fixed;
    const bool rewrite = mode == 0 && patient != 0;
    Found stored = Found::No;
    if (rewrite)
        stored = findNoteToRewrite(NoteKey(type, patient, date), fixed, desc.fileNumber, rules.retryLocked);
    // The text in the zero-filled text area: a stored note's old text never shows behind a shorter one.
    std::memcpy(record->data() + kNoteHeaderLength, text, static_cast<std::size_t>(n));
    int written = 0;
    if (stored == Found::Yes) {
        std::memcpy(record->data(), fixed.bytes.data(), kNoteHeaderLength);
        written = DbWriteVarRec(kNoteKey, record->data(), area + kNoteHeaderLength);
    } else if (stored == Found::No && (mode == 1 || rewrite)) {
        record->data()[0] = static_cast<char>(type);
        std::memcpy(record->data() + 2, &patient, 4);
        std::memcpy(record->data() + 6, &date, 4);
        written = DbAddVarRec(kNoteKey, record->data(), area + kNoteHeaderLength);
    }
    if (written != 0) {
        const int error = DbLayer().lastError;
        showMessage(rules.nameDuplicate && error == PDB_ERR_DUPLICATE_KEY ? kNotesMessageDuplicate
                                                                          : kNotesMessageWriteFailed,
                    error, DbLayer().lastFile);
    }
    record.reset();
    if (rules.updateMode)
        DbEndUpdate(previousMode);
    return stored != Found::Failed && written == 0;
}

} // namespace

int NoteRecordLength(int textBytes)
{
    return std::max(textBytes + 1, 26) + kNoteHeaderLength;
}

int NoteReadText(int type, const DbFileDesc& desc, uint32_t patient, int32_t date, TextBlock& out)
{
    return readNote(type, desc, patient, date, out, false);
}

int NoteReadRecord(int type, const DbFileDesc& desc, uint32_t patient, int32_t date, TextBlock& out)
{
    return readNote(type, desc, patient, date, out, true);
}

int NoteLoadIntoWindow(int type, const DbFileDesc& desc, uint32_t patient, int32_t date,
                       NoteTextWindow& window)
{
    if (type == 0 || patient == 0)
        return 0;
    OpenNotes notes(desc);
    if (!notes.ok())
        return 0;
    FixedPart fixed;
    switch (findNote(NoteKey(type, patient, date), fixed)) {
    case Found::No:
        return -1;
    case Found::Failed:
        return 0;
    case Found::Yes:
        break;
    }
    const int32_t length = DbGetVarRecLength(kNoteKey);
    QByteArray text;
    if (length > kNoteFixedLength) {
        auto block = readWholeRecord(fixed, length, kNoteHeaderLength);
        if (!block) {
            noMemory();
            return 0;
        }
        text = zeroTerminated(block->data() + kNoteHeaderLength, block->size() - kNoteHeaderLength);
    } else {
        text = fixed.text();
    }
    window.setNoteText(withoutLeadingBreaks(text));
    return 1;
}

int32_t NoteFindNearest(int type, uint32_t& patient, int32_t& date, int direction, void* fixedPart,
                        int closeFile)
{
    const DbFileDesc* desc = DbFileForKey(FN_NOTE_DATA);
    OpenNotes notes(*desc);
    if (!notes.ok())
        return 0;
    FixedPart fixed;
    const auto sameNote = [&] { return fixed.type() == type && fixed.patient() == patient; };
    for (;;) {
        const NoteKey key(type, patient, date);
        const int found = direction == 1 ? DbGreaterOrEqualRec(kNoteKey, key.data(), fixed.bytes.data())
                                         : DbLessOrEqualRec(kNoteKey, key.data(), fixed.bytes.data());
        if (found != 0) {
            if (DbLayer().lastError != kDbNoRecord)
                DbReportCallError(FN_NOTE_DATA, DbLayer().lastError, DbLayer().lastFile);
            return 0;
        }
        if (!sameNote())
            return 0;
        const bool step = direction == 1 ? fixed.date() <= date : fixed.date() >= date;
        if (step) {
            const int stepped = direction == 1 ? DbNextRec(kNoteKey, fixed.bytes.data())
                                               : DbPrevRec(kNoteKey, fixed.bytes.data());
            if (stepped != 0) {
                const int error = DbLayer().lastError;
                if (error == kDbNoRecord)
                    return 0;
                if (error == kDbLocked) {
                    if (PLR_LockRetryPrompt(activeWindow(), FN_NOTE_DATA) == 4)
                        continue;
                    return 0;
                }
                DbReportCallError(FN_NOTE_DATA, error, DbLayer().lastFile);
                return 0;
            }
            if (!sameNote())
                return 0;
        }
        // A note dated 0 belongs to no day and is never offered.
        if (fixed.date() == 0)
            return 0;
        break;
    }
    patient = fixed.patient();
    date = fixed.date();
    if (fixedPart)
        std::memcpy(fixedPart, fixed.bytes.data(), kNoteFixedLength);
    const int32_t length = DbGetVarRecLength(kNoteKey);
    if (closeFile == 0)
        notes.keepOpen();
    return length;
}

int NoteLoadNearestIntoWindow(int type, const DbFileDesc& desc, uint32_t& patient, int32_t& date,
                              NoteTextWindow& window, int direction)
{
    FixedPart fixed;
    uint32_t foundPatient = patient;
    int32_t foundDate = date;
    const int32_t length = NoteFindNearest(type, foundPatient, foundDate, direction, fixed.bytes.data(), 0);
    if (length == 0)
        return 0;
    QByteArray text;
    if (length > kNoteFixedLength - 1) {
        auto block = MemoryBlock::allocate(static_cast<std::size_t>(length) + 1);
        if (!block) {
            noMemory();
            DbCloseChecked(desc);
            return 0;
        }
        DbReadVarRec(kNoteKey, block->data(), static_cast<int>(block->size()));
        text = zeroTerminated(block->data() + kNoteHeaderLength, block->size() - kNoteHeaderLength);
    } else {
        text = fixed.text();
    }
    window.setNoteText(text);
    patient = foundPatient;
    date = foundDate;
    DbCloseChecked(desc);
    return 1;
}

int NoteSaveText(int mode, const DbFileDesc& desc, int type, uint32_t patient, int32_t date, TextBlock& text)
{
    if (type == 0)
        return 0;
    OpenNotes notes(desc);
    if (!notes.ok())
        return 0;
    const int n = text ? static_cast<int>(text->size()) : 0;
    if (n == 0)
        return 0;
    if (!saveNote(mode, desc, type, patient, date, text->data(), n, {.retryLocked = true}))
        return 0;
    text.reset();
    return 1;
}

int NoteSaveFromWindow(int mode, const DbFileDesc& desc, int type, uint32_t patient, int32_t date,
                       const NoteTextWindow& window)
{
    if (type == 0)
        return 0;
    OpenNotes notes(desc);
    if (!notes.ok())
        return 0;
    const QByteArray text = window.noteText();
    const NoteKey key(type, patient, date);
    FixedPart fixed;
    if (text.isEmpty()) {
        // Saving an empty text deletes the note.
        if (mode == 1 || patient == 0)
            return 1;
        if (DbStartSet(kNoteKey, key.data(), fixed.bytes.data(), kSetOneNote) != 0) {
            if (DbLayer().lastError == kDbNoRecord)
                return 1;
            showMessage(kNotesMessageWriteFailed, DbLayer().lastError, DbLayer().lastFile);
            return 0;
        }
        if (DbDeleteCurRec(FN_NOTE_DATA) != 0) {
            showMessage(kNotesMessageWriteFailed, DbLayer().lastError, DbLayer().lastFile);
            return 0;
        }
        return 1;
    }
    return saveNote(mode, desc, type, patient, date, text.constData(), static_cast<int>(text.size()),
                    {.updateMode = true, .nameDuplicate = true})
               ? 1
               : 0;
}

int NoteAppendText(int type, const DbFileDesc& desc, uint32_t patient, int32_t date, const QByteArray& text)
{
    if (text.isEmpty())
        return 0;
    TextBlock existing;
    TextBlock block;
    int mode = 1;
    if (NoteReadRecord(type, desc, patient, date, existing)) {
        const QByteArray old =
            zeroTerminated(existing->data() + kNoteHeaderLength, existing->size() - kNoteHeaderLength);
        block = MemoryBlock::allocate(existing->size() + static_cast<std::size_t>(text.size()));
        if (!block) {
            noMemory();
            return 0;
        }
        std::memcpy(block->data(), old.constData(), static_cast<std::size_t>(old.size()));
        std::memcpy(block->data() + old.size(), text.constData(), static_cast<std::size_t>(text.size()));
        mode = 0;
    } else {
        const QByteArray trimmed = withoutLeadingBreaks(text);
        if (trimmed.isEmpty())
            return 0;
        block = MemoryBlock::allocate(static_cast<std::size_t>(trimmed.size()));
        if (!block) {
            noMemory();
            return 0;
        }
        std::memcpy(block->data(), trimmed.constData(), static_cast<std::size_t>(trimmed.size()));
    }
    const DbAuditAction action("append");
    return NoteSaveText(mode, desc, type, patient, date, block); // a failed save frees the block here
}

int NoteDelete(int type, uint32_t patient, int32_t date, const DbFileDesc& desc, int dataFile)
{
    if (type == 0)
        return 0;
    OpenNotes notes(desc);
    if (!notes.ok())
        return 0;
    const NoteKey key(type, patient, date);
    FixedPart fixed;
    for (;;) {
        if (DbFindRec(kNoteKey, key.data(), fixed.bytes.data()) == 0)
            break;
        const int error = DbLayer().lastError;
        if (error == kDbNoRecord)
            return 1;
        if (error == kDbLocked) {
            if (PLR_LockRetryPrompt(activeWindow(), desc.fileNumber) == 4)
                continue;
            return 0;
        }
        showMessage(kNotesMessageFindFailed, error, 0);
        return 0;
    }
    if (DbDeleteCurRec(dataFile) != 0) {
        showMessage(kNotesMessageDeleteFailed, DbLayer().lastError, 0);
        return 0;
    }
    return 1;
}

int NoteCopyToClipboard(const DbFileDesc& desc, uint32_t patient, int32_t date, QWidget*)
{
    OpenNotes notes(desc);
    if (!notes.ok())
        return 0;
    const NoteKey key(kNoteClinical, patient, date);
    FixedPart fixed;
    if (DbStartSet(kNoteKey, key.data(), fixed.bytes.data(), date != 0 ? kSetOneNote : kSetTypeAndPatient) !=
        0)
        return 0;
    const auto currentText = [&](QByteArray& out) {
        const int32_t length = DbGetVarRecLength(kNoteKey);
        auto block = readWholeRecord(fixed, length, 1);
        if (!block)
            return false;
        out = zeroTerminated(block->data() + kNoteHeaderLength, block->size() - kNoteHeaderLength);
        return true;
    };
    QByteArray all;
    if (!currentText(all))
        return 0;
    if (date == 0) {
        while (DbLayer().lastError == 0) {
            if (DbNextRecInSet(kNoteKey, fixed.bytes.data()) != 0)
                break;
            QByteArray next;
            if (!currentText(next))
                break;
            all += "\n\r" + next;
        }
    }
    return platform::setClipboardText(all) ? 1 : 0;
}
