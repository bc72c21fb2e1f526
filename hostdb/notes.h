// The notes file: clinical notes, TMD symptoms and other free texts of a patient and day, read,
// written, appended, deleted, browsed and copied through the host's database layer.
#pragma once

#include "dbsession.h"
#include "practice_files.h"

#include <QByteArray>

#include <cstdint>
#include <memory>

namespace platform {
class MemoryBlock;
}

// The notes record (a 10-byte header, then the text; at least kNoteFixedLength bytes) and the note types
// the host uses (kNoteClinical, kNoteTmdSymptoms) are the data dictionary's (practice_files.h).

// A text control as the accessors see it: its text in record bytes (Windows-1252). The user
// interface adapts its widgets to this; tests use a plain holder.
class NoteTextWindow
{
public:
    virtual ~NoteTextWindow() = default;
    virtual QByteArray noteText() const = 0;
    virtual void setNoteText(const QByteArray& text) = 0;
};

// The record length the host gives for a text of n bytes: max(n + 1, 26) + 10.
int NoteRecordLength(int textBytes);

using TextBlock = std::unique_ptr<platform::MemoryBlock>;

// Every accessor opens the notes file (desc) when it starts and closes it before it returns (except
// NoteFindNearest with closeFile 0). Missing notes are never reported; locks are offered for retry;
// other failures show the host library's message.

// 1 with a block holding the note's text (the caller's); 0 when there is none or it failed.
int NoteReadText(int type, const DbFileDesc& desc, uint32_t patient, int32_t date, TextBlock& out);
// 1 with a block holding the whole record, header included; 0 otherwise.
int NoteReadRecord(int type, const DbFileDesc& desc, uint32_t patient, int32_t date, TextBlock& out);
// 1 shown (leading line breaks skipped); -1 no such note; 0 failure.
int NoteLoadIntoWindow(int type, const DbFileDesc& desc, uint32_t patient, int32_t date,
                       NoteTextWindow& window);
// The nearest note after (direction 1) or before (direction 0) the date, never one dated 0: its
// record length, with patient and date moved to it and its fixed part in `fixedPart` (36 bytes);
// 0 when there is none. With closeFile 0 the notes file stays open for the caller after a find.
int32_t NoteFindNearest(int type, uint32_t& patient, int32_t& date, int direction, void* fixedPart,
                        int closeFile);
// 1 shown, patient and date moved to the note found; 0 none.
int NoteLoadNearestIntoWindow(int type, const DbFileDesc& desc, uint32_t& patient, int32_t& date,
                              NoteTextWindow& window, int direction);
// Mode 0 rewrites the note or adds it, mode 1 adds. 1 saved, and the block is freed (taken); 0 failed,
// and the block stays the caller's. Mode 0 with patient 0 stores nothing and succeeds.
int NoteSaveText(int mode, const DbFileDesc& desc, int type, uint32_t patient, int32_t date, TextBlock& text);
// As NoteSaveText with the window's text; an empty text deletes the note (mode 0). 1 saved or
// nothing to do; 0 failed.
int NoteSaveFromWindow(int mode, const DbFileDesc& desc, int type, uint32_t patient, int32_t date,
                       const NoteTextWindow& window);
// Appends the text to the note, or creates it (without leading line breaks). 1 saved; 0 failed.
int NoteAppendText(int type, const DbFileDesc& desc, uint32_t patient, int32_t date, const QByteArray& text);
// 1 deleted or absent; 0 failed.
int NoteDelete(int type, uint32_t patient, int32_t date, const DbFileDesc& desc, int dataFile);
// Puts the clinical note of the day (date 0: every clinical note of the patient, oldest first, joined
// by "\n\r") on the clipboard as text. 1 copied; 0 not.
int NoteCopyToClipboard(const DbFileDesc& desc, uint32_t patient, int32_t date, QWidget* window);
