// Crash drafts: private files that keep unsaved work between a change and its save, written so that a
// process killed at any moment leaves either the previous draft or the new one, never a broken file;
// and the notes editor's unsaved text, shared in the process with the exam form that keeps the draft.
#pragma once

#include "platform_export.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace platform {

// Makes the folder and each missing folder above it for the owner only (0700), whatever the umask; a
// folder that exists is left as it is. False when a folder cannot be made or the path is not a folder.
PLATFORM_EXPORT bool makeOwnerOnlyFolder(const QString& path);

// The largest payload a draft may carry; a file that claims more is not a draft of ours.
inline constexpr qsizetype kMaxDraftPayload = 1024 * 1024;

// Writes `payload` to `path` as a draft: into a new temporary file beside it (owner-only, 0600), flushed
// to the disk, then renamed over `path`, and the folder flushed, so that `path` holds the old draft or
// the new one whatever moment the process is killed. The folder is made for the owner only (0700) when
// it is missing. False (with the reason in `error`, which may be null) when any step fails; `path` is
// then unchanged and the temporary file removed.
PLATFORM_EXPORT bool writeDraftFile(const QString& path, const QByteArray& payload, QString* error = nullptr);

// The payload of the draft at `path`. Nothing when there is no file, when it cannot be read, or when it
// is not a whole draft of this format (another program's file, a truncated or damaged one, a file larger
// than a draft can be): such a file is never trusted.
PLATFORM_EXPORT std::optional<QByteArray> readDraftFile(const QString& path);

// Removes the draft at `path` (nothing when there is none). Temporary files an interrupted write left
// beside it go too.
PLATFORM_EXPORT void removeDraftFile(const QString& path);

// The text of one clinical note (record bytes, CR LF line ends) with its key.
struct DraftNote
{
    uint32_t patient = 0;
    int32_t day = 0; // day number
    QByteArray text;

    friend bool operator==(const DraftNote&, const DraftNote&) = default;
};

// The notes editor's text that differs from the note as stored: set by the editor while it shows such
// a text, cleared when the text is stored or thrown away. One editor runs at a time.
PLATFORM_EXPORT void setUnsavedNote(const std::optional<DraftNote>& note);
PLATFORM_EXPORT std::optional<DraftNote> unsavedNote();

// A note text recovered from a draft that the user chose to restore: waits until the notes editor shows
// that note (patient and day), which then takes it as its unsaved text.
PLATFORM_EXPORT void setRecoveredNote(const std::optional<DraftNote>& note);
PLATFORM_EXPORT std::optional<DraftNote> recoveredNote();
// The recovered text of the note, taken (so given once); nothing when none waits for it.
PLATFORM_EXPORT std::optional<QByteArray> takeRecoveredNote(uint32_t patient, int32_t day);

} // namespace platform
