// The host library's numbered messages: which message of a file family names which data file.
#pragma once

#include "plr_export.h"

#include <QString>

#include <cstdint>

class QWidget;

namespace plr {

// First numbers of the message families that report a failed call on a data file. The message
// shown is the family's first number plus dataFileMessageIndex() of the file.
constexpr int32_t kOpenFileMessage = 3062;
constexpr int32_t kCloseFileMessage = 3086;
constexpr int32_t kDeleteFileMessage = 3132;
constexpr int32_t kWriteFileMessage = 3155;

// The place of a data file within each family, 0-21; every file without a place of its own answers
// 22 (a practice file in general). Places 12 and 16 belong to no file.
PLR_EXPORT int32_t dataFileMessageIndex(int32_t fileNumber);

// What the user reads for a data file in a message, e.g. "the patients file" or
// "practice file 9"; file 0 is the practice database itself.
PLR_EXPORT QString dataFileDescription(int32_t fileNumber);

// Why the practice database could not be opened at start-up. The numbers 2-6 are the answers of the
// database engine's initialisation; the others are the host's own findings.
enum class DatabaseStartProblem : int32_t {
    NotFound = 2,           // no practice database at the data path
    NotFolder = 3,          // the data path is empty or not a folder
    NotPractice = 4,        // not a practice database, or damaged
    NewerLayout = 5,        // a layout newer than this program knows
    CannotOpen = 6,         // the database, its lock file or its server cannot be opened or reached
    CredentialInPath = 100, // the server URI carries a password
    NoSession = 101,        // the database opened but no session could be started
};

// Shows one error box: what is wrong and where (the data path without any credential), then the
// reason (from the database engine or the server; credentials removed). `reason` may be empty; the
// data path is read from the settings.
PLR_EXPORT void showDatabaseStartError(QWidget* owner, int32_t problem, const QString& reason);

// Shows one error box: the practice database could not be read or written (a call on practice file
// `fileNumber` failed) and may be damaged, with the storage's reason; says that further failures of
// this kind are not shown.
PLR_EXPORT void showDatabaseDamaged(QWidget* owner, int32_t fileNumber, const QString& reason);

// The retry box of a call that found no practice database server (the connection was lost and none
// could be made again within the engine's wait; nothing was read or written): true when the user chose
// Retry.
PLR_EXPORT bool askRetryWithoutServer(QWidget* owner);

// Tells the user that a record this workstation held was taken by another workstation (or changed by
// it) while the connection to the practice database server was lost, so that nothing was written. For
// an exam (file 113) it says that the exam is now open elsewhere and that nothing entered on the form is
// lost.
PLR_EXPORT void showRecordLockLost(QWidget* owner, int32_t fileNumber);

} // namespace plr
