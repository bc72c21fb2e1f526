// Numbered messages of the suite: their texts, kinds and buttons, shown through the platform's boxes.
#include "messages.h"
#include "datapath.h"
#include "plr.h"

#include "messagebox.h"
#include "pdb/practice_files.h"
#include "winmsg.h"

#include <array>
#include <optional>

using platform::BoxAnswer;
using platform::BoxButtons;
using platform::BoxKind;

namespace plr {
namespace {

// A data file's place in the file-message families and what it holds (null where the file's role
// is not ours to name; those read as "practice file N").
struct DataFile
{
    // The suite's own file number, as callers pass it; dataFile() searches by it.
    int32_t number;
    // Distance from the first number of a message family, so index 4 in the open family is the
    // message about file 19. The indexes skip 12 and 16, and familyMessage() finds no text for
    // those two.
    int32_t index;
    // Plain ASCII, since it is turned into text through QLatin1String. It must read well in both
    // "the %1 file" and "The %1 record".
    const char* role;
};

// The order of the entries does not matter, as both lookups scan the whole table, but a number or
// an index must not occur twice: the first entry found would hide the second. Each entry spells
// out its type because std::array deduces its element type and size from them.
constexpr std::array kDataFiles{
    DataFile{1, 0, "procedure codes"}, DataFile{6, 1, "providers and staff"},
    DataFile{9, 2, nullptr},           DataFile{302, 3, nullptr},
    DataFile{19, 4, "patients"},       DataFile{268, 5, nullptr},
    DataFile{34, 6, nullptr},          DataFile{36, 7, nullptr},
    DataFile{199, 8, nullptr},         DataFile{46, 9, nullptr},
    DataFile{42, 10, "notes"},         DataFile{44, 11, "definitions"},
    DataFile{49, 13, nullptr},         DataFile{52, 14, "procedure log"},
    DataFile{92, 15, nullptr},         DataFile{78, 17, nullptr},
    DataFile{68, 18, nullptr},         DataFile{70, 19, nullptr},
    DataFile{72, 20, nullptr},         DataFile{282, 21, nullptr},
};

// One past the highest index in the table, and the shared place of files the table does not know.
// familyMessage() tests for it before it looks in the table, so a new file given index 22 would be
// described only as "a practice file"; move this constant up when adding one.
constexpr int32_t kOtherFileIndex = 22;

// Finds a table entry by file number. Null for a number that is not in the table, 0 included; an
// entry that is found may still have a null role, so callers check both.
const DataFile* dataFile(int32_t fileNumber)
{
    for (const auto& f : kDataFiles) {
        if (f.number == fileNumber)
            return &f;
    }
    return nullptr;
}

// The reverse lookup, from a place in a message family back to the file. Null for the gaps at 12
// and 16 and for anything past 21.
const DataFile* dataFileAt(int32_t index)
{
    for (const auto& f : kDataFiles) {
        if (f.index == index)
            return &f;
    }
    return nullptr;
}

// A message found but not yet filled in: withParameters() puts the numbers into the text just
// before it is shown.
struct Message
{
    BoxKind kind;
    QString text; // %1 and %2 stand for the two parameters
};

struct FixedMessage
{
    int32_t number;
    BoxKind kind;
    const char* text;
};

// Texts looked up by number alone, whichever of the accepted groups the caller names. A text may
// use both markers, only %1 or none; a parameter without a marker is dropped silently. The texts
// are read as UTF-8.
constexpr std::array kFixedMessages{
    FixedMessage{3001, BoxKind::Error, "Access denied: the current user does not have the right to do this."},
    FixedMessage{3017, BoxKind::Error, "Unable to read the list of providers and staff.\nError number: %1."},
    FixedMessage{3026, BoxKind::Error, "Unable to find the note record.\nError number: %1, file %2."},
    FixedMessage{3040, BoxKind::Error,
                 "There is not enough memory, or a window could not be created.\n"
                 "Close other programs and try again."},
    FixedMessage{3196, BoxKind::Error, "The clinical exam program could not be started.\nError number: %1."},
    FixedMessage{3205, BoxKind::Error, "Unable to close the practice database.\nError number: %1, file %2."},
    FixedMessage{3207, BoxKind::Error,
                 "Unable to delete a record from the practice database.\nError number: %1, file %2."},
    FixedMessage{3208, BoxKind::Error,
                 "Unable to write a record to the practice database.\nError number: %1, file %2."},
    FixedMessage{3224, BoxKind::Error, "Unable to read the month-end record.\nError number: %1."},
    FixedMessage{3283, BoxKind::Error, "A note with this key already exists.\nThe note was not written."},
    FixedMessage{6068, BoxKind::Confirmation, "Clear the whole note?"},
    FixedMessage{9035, BoxKind::Information, "There is no earlier or later clinical note."},
    FixedMessage{9048, BoxKind::Warning,
                 "Practice file %1 could not be opened for sharing: another workstation may be using it "
                 "exclusively, or it is open read-only.\nWork continues."},
    FixedMessage{9049, BoxKind::Warning,
                 "Practice file %1 is damaged or in an older format and should be checked.\nWork continues."},
};

// PLR_ShowMessage() forces Yes and No buttons for this number.
constexpr int32_t kClearNoteQuestion = 6068;
// PLR_ShowMessage() makes this number system modal even when the flags do not ask for it.
constexpr int32_t kOutOfResources = 3040;

// The file-message families: each starts its sentence with the failed action, then names the file.
struct Family
{
    // The number for index 0; the family covers this number and the 22 after it.
    int32_t first;
    const char* action;
};

// Searched in order, so if two ranges overlapped, the earlier family would take the shared
// numbers. Keep the first numbers at least 23 apart.
constexpr std::array kFamilies{
    Family{kOpenFileMessage, "Unable to open"},
    Family{kCloseFileMessage, "Unable to close"},
    Family{kDeleteFileMessage, "Unable to delete a record from"},
    Family{kWriteFileMessage, "Unable to write a record to"},
};

// Builds the text from the distance between the number and a family's first number. For example,
// kOpenFileMessage + 4 has index 4, which is file 19, and gives "Unable to open the patients
// file." followed by the line for the error and file numbers. Empty when no family covers the
// number or its place has no file.
std::optional<Message> familyMessage(int32_t number)
{
    for (const auto& family : kFamilies) {
        const int32_t index = number - family.first;
        // Both ends matter: a number below the family gives a negative index, and one above 22 may
        // belong to a later family.
        if (index < 0 || index > kOtherFileIndex)
            continue;
        QString file;
        if (index == kOtherFileIndex) {
            file = QStringLiteral("a practice file");
        } else if (const DataFile* f = dataFileAt(index)) {
            file = dataFileDescription(f->number);
        } else {
            return std::nullopt; // a place that belongs to no file
        }
        // The four arguments go in with a single arg() call, which does not look for markers in
        // the text it inserts. That is how "%1" and "%2" survive for withParameters(). In a chain
        // of calls the inserted "%1" would be the lowest marker left, and the next call would
        // overwrite it.
        return Message{BoxKind::Error, QStringLiteral("%1 %2.\nError number: %3, file %4.")
                                           .arg(QLatin1String(family.action), file, QStringLiteral("%1"),
                                                QStringLiteral("%2"))};
    }
    return std::nullopt;
}

// Looks up a text without showing it. A group other than 0, 5 or 6 gives nothing even for a known
// number, and PLR_ShowMessage() then shows the bare numbers instead.
std::optional<Message> findMessage(int32_t group, int32_t number)
{
    // Group 0 is the general group of the dialogs (the note templates name their messages in it).
    if (group != 0 && group != 5 && group != 6)
        return std::nullopt;
    // The fixed texts come first, so a number that also fell inside a family's range would keep
    // its own wording.
    for (const auto& m : kFixedMessages) {
        if (m.number == number)
            return Message{m.kind, QString::fromUtf8(m.text)};
    }
    return familyMessage(number);
}

BoxButtons buttonsFromFlags(int32_t flags)
{
    // Only the low four bits choose the buttons. PLR_ShowMessage() tests the system-modal flag
    // separately, on the whole value.
    switch (flags & 0xF) {
    case PLR_MB_OKCANCEL:
        return BoxButtons::OkCancel;
    case PLR_MB_YESNOCANCEL:
        return BoxButtons::YesNoCancel;
    case PLR_MB_YESNO:
        return BoxButtons::YesNo;
    case PLR_MB_RETRYCANCEL:
        return BoxButtons::RetryCancel;
    // A button code without a case gets a single Ok button rather than failing.
    default:
        return BoxButtons::Ok;
    }
}

// Replaces the parameter markers; numbers never contain a marker, so one pass each is enough.
QString withParameters(QString text, int32_t param1, int32_t param2)
{
    // Plain replacement rather than arg(): it fills every occurrence of a marker and accepts a
    // text that has none, such as message 3001.
    text.replace(QLatin1String("%1"), QString::number(param1));
    text.replace(QLatin1String("%2"), QString::number(param2));
    return text;
}

// Every box in this file goes through here, so the request to the platform is filled in at one
// place. The caller gets the platform's answer unchanged and decides what an answer other than the
// expected ones means.
BoxAnswer show(QWidget* owner, BoxKind kind, const QString& text, BoxButtons buttons, bool systemModal)
{
    platform::MessageBoxRequest request;
    request.owner = owner;
    request.kind = kind;
    request.text = text;
    request.buttons = buttons;
    request.systemModal = systemModal;
    return platform::showMessageBox(std::move(request));
}

// "The patients record" / "A record of practice file 9": the subject of the lock prompt.
QString lockedRecordSubject(int32_t fileNumber)
{
    // A file without a role and a file that is not in the table end the same way, named by number;
    // file 0 has no table entry and gets its own wording below.
    const DataFile* f = dataFile(fileNumber);
    if (f && f->role)
        return QStringLiteral("The %1 record").arg(QLatin1String(f->role));
    if (fileNumber == 0)
        return QStringLiteral("A record of the practice database");
    return QStringLiteral("A record of practice file %1").arg(fileNumber);
}

} // namespace

// The place of a file within any message family; familyMessage() turns it back into the file. File
// 19 gives 4, so kWriteFileMessage + 4 reads "Unable to write a record to the patients file." An
// unknown file gives 22, which reads "a practice file".
int32_t dataFileMessageIndex(int32_t fileNumber)
{
    const DataFile* f = dataFile(fileNumber);
    return f ? f->index : kOtherFileIndex;
}

// A phrase for the middle of a sentence, hence the small first letter: 0 gives "the practice
// database", 19 "the patients file" and 9 "practice file 9", as that entry has no role.
QString dataFileDescription(int32_t fileNumber)
{
    if (fileNumber == 0)
        return QStringLiteral("the practice database");
    const DataFile* f = dataFile(fileNumber);
    if (f && f->role)
        return QStringLiteral("the %1 file").arg(QLatin1String(f->role));
    return QStringLiteral("practice file %1").arg(fileNumber);
}

void showDatabaseStartError(QWidget* owner, int32_t problem, const QString& reason)
{
    // Read once, so that the choice of wording, the place shown and the treatment of the reason
    // all rest on the same setting.
    const QByteArray dataPath = dataPathSetting();
    const bool server = isServerDataPath(dataPath);
    const QString where = shownDataPath(dataPath);
    QString what;
    // The problem arrives as a plain number. One that matches no case reaches the default, which
    // shows the number itself so that it can be reported.
    switch (static_cast<DatabaseStartProblem>(problem)) {
    case DatabaseStartProblem::NotFound:
        what = server ? QStringLiteral("The database server at %1 holds no practice database.")
                      : QStringLiteral("The practice database was not found at %1.");
        break;
    case DatabaseStartProblem::NotFolder:
        what = QStringLiteral("The data path %1 is not a folder.");
        break;
    case DatabaseStartProblem::NotPractice:
        what = QStringLiteral("The practice database at %1 is damaged, or it is not a practice database.\n"
                              "Restore it from a backup or ask your support.");
        break;
    case DatabaseStartProblem::NewerLayout:
        what = QStringLiteral("The practice database at %1 was made by a newer version of the program.\n"
                              "Install that version on this workstation.");
        break;
    case DatabaseStartProblem::CannotOpen:
        what = server ? QStringLiteral("The practice database server at %1 cannot be reached or refused the "
                                       "connection.")
                      : QStringLiteral("The practice database at %1 cannot be opened.");
        break;
    case DatabaseStartProblem::CredentialInPath:
        // The advice differs by form: a connection string is refused as such and the user is told
        // which forms to give, while another path that carries a password only needs the password
        // moved out.
        what =
            isConnectionString(dataPath)
                ? QStringLiteral("The data path %1 is refused: give the folder of the practice database or a "
                                 "postgresql:// URI instead.\nKeep any password in the password file of the "
                                 "database client (PGPASSFILE or ~/.pgpass).")
                : QStringLiteral("The data path %1 is refused because it carries a password.\nKeep the "
                                 "password in the password file of the database client (PGPASSFILE or "
                                 "~/.pgpass) instead.");
        break;
    case DatabaseStartProblem::NoSession:
        what = QStringLiteral("The practice database at %1 opened, but no session could be started on it.");
        break;
    default:
        what = QStringLiteral("The practice database at %1 cannot be used (answer ") +
               QString::number(problem) + QStringLiteral(").");
        break;
    }
    // The place is filled in before the reason is added, because the reason is free text and a
    // "%1" inside it would otherwise be replaced too.
    QString text = what.arg(where);
    // The reason passes through withoutCredentials() before it reaches the screen; keep that step
    // for any other outside text shown here. A reason that is empty or only blanks leaves out the
    // whole paragraph.
    if (const QString why = withoutCredentials(reason.trimmed(), dataPath); !why.isEmpty())
        text += QStringLiteral("\n\nReason: ") + why;
    text += QStringLiteral("\n\nThe clinical exam module cannot start.");
    show(owner, BoxKind::Error, text, BoxButtons::Ok, false);
}

void showDatabaseDamaged(QWidget* owner, int32_t fileNumber, const QString& reason)
{
    const QByteArray dataPath = dataPathSetting();
    // Path and file description go in with one arg() call, so a path that happens to contain "%2"
    // is shown as it is.
    QString text = QStringLiteral("The practice database at %1 could not be read or written (%2): it may be "
                                  "damaged.")
                       .arg(shownDataPath(dataPath), dataFileDescription(fileNumber));
    if (const QString why = withoutCredentials(reason.trimmed(), dataPath); !why.isEmpty())
        text += QStringLiteral("\n\nReason: ") + why;
    // Nothing here counts the calls, so the promise that further failures are not shown rests on
    // the caller.
    text +=
        QStringLiteral("\n\nClose the clinical exam module and have the database checked (pdbtool check). "
                       "Further failures of this kind are not shown again.");
    show(owner, BoxKind::Error, text, BoxButtons::Ok, false);
}

bool askRetryWithoutServer(QWidget* owner)
{
    const QString text =
        QStringLiteral("The practice database server cannot be reached: the connection to it was lost and "
                       "could not be made again. Nothing was read or saved.\n"
                       "Choose Retry to try again, or Cancel to give up.");
    // Only Retry gives true; any other answer counts as giving up.
    return show(owner, BoxKind::Warning, text, BoxButtons::RetryCancel, false) == BoxAnswer::Retry;
}

void showRecordLockLost(QWidget* owner, int32_t fileNumber)
{
    // Ends in the middle of a sentence: each branch below must go on with a clause that says what
    // the other workstation did.
    const QString why = QStringLiteral("The connection to the practice database server was lost for a moment "
                                       "(the server restarted, or its standby took over), and meanwhile ");
    QString text;
    // Exam data gets its own text because the user has entries in an open form and must learn that
    // they were not saved, where they still are and when to save again.
    if (fileNumber == pdb::FN_EXAM_DATA) {
        text = QStringLiteral("This exam is now open on another workstation.\n\n") + why +
               QStringLiteral(
                   "another workstation opened it. This workstation no longer holds the exam, so "
                   "it was not saved.\n\nNothing you entered is lost: it is still in this form, and in "
                   "the form's draft on this workstation. Once the exam is closed on the other "
                   "workstation, save again.");
    } else {
        text = QStringLiteral("A record of %1 that this workstation was using is now in use on another "
                              "workstation.\n\n")
                   .arg(dataFileDescription(fileNumber)) +
               why +
               QStringLiteral("another workstation took it. Nothing was written; try again once the other "
                              "workstation is done with it.");
    }
    show(owner, BoxKind::Warning, text, BoxButtons::Ok, false);
}

} // namespace plr

// Shows the message and returns the platform's BoxAnswer as a number. With number kOpenFileMessage
// + 4 and parameters 46 and 19, the box reads "Unable to open the patients file." and then "Error
// number: 46, file 19."
int32_t PLR_ShowMessage(QWidget* owner, int32_t group, int32_t number, int32_t param1, int32_t param2,
                        int32_t flags)
{
    const auto message = plr::findMessage(group, number);
    if (!message) {
        // A number we have no text for still tells the user (and support) what happened.
        const QString text = QStringLiteral("Message %1 (group %2): parameters %3, %4")
                                 .arg(number)
                                 .arg(group)
                                 .arg(param1)
                                 .arg(param2);
        return static_cast<int32_t>(plr::show(owner, BoxKind::Error, text, plr::buttonsFromFlags(flags),
                                              (flags & PLR_MB_SYSTEMMODAL) != 0));
    }
    BoxButtons buttons = plr::buttonsFromFlags(flags);
    // The text is a yes-or-no question, so the caller's button flags are ignored and the answer
    // always fits it.
    if (number == plr::kClearNoteQuestion)
        buttons = BoxButtons::YesNo;
    // Running out of resources concerns the whole program, whatever the caller asked for.
    const bool systemModal = (flags & PLR_MB_SYSTEMMODAL) != 0 || number == plr::kOutOfResources;
    const QString text = plr::withParameters(message->text, param1, param2);
    return static_cast<int32_t>(plr::show(owner, message->kind, text, buttons, systemModal));
}

int32_t PLR_LockRetryPrompt(QWidget* owner, int32_t fileNumber)
{
    const QString text = QStringLiteral("%1 is in use by another workstation.\n"
                                        "Choose Retry to try again, or Cancel to give up.")
                             .arg(plr::lockedRecordSubject(fileNumber));
    // The answer is narrowed to two values, so callers need to handle only Retry and Cancel;
    // anything else the box returns becomes Cancel.
    const BoxAnswer answer = plr::show(owner, BoxKind::Warning, text, BoxButtons::RetryCancel, false);
    return answer == BoxAnswer::Retry ? static_cast<int32_t>(BoxAnswer::Retry)
                                      : static_cast<int32_t>(BoxAnswer::Cancel);
}

// For a failed call that has no message number of its own. File 19, error 46 and last file 52 give
// "A practice database call on the patients file (file 19) failed." and then "Error number: 46,
// last file: 52."
void PLR_DBErrorReport(QWidget* owner, int32_t fileNumber, int32_t errorNumber, int32_t lastFileNumber)
{
    const QString text = QStringLiteral("A practice database call on %1 (file %2) failed.\n"
                                        "Error number: %3, last file: %4.")
                             .arg(plr::dataFileDescription(fileNumber))
                             .arg(fileNumber)
                             .arg(errorNumber)
                             .arg(lastFileNumber);
    plr::show(owner, BoxKind::Error, text, BoxButtons::Ok, false);
}

void PLR_DBFindErr(QWidget* owner)
{
    const QString text = QStringLiteral("The practice database was not found at %1.")
                             .arg(plr::shownDataPath(plr::dataPathSetting()));
    plr::show(owner, BoxKind::Error, text, BoxButtons::Ok, false);
}

uint16_t RegExamRecMessages()
{
    // The cast keeps the low 16 bits, so ids up to 65535 come back unchanged. The name is what
    // identifies the message, so changing its spelling registers a different one.
    return static_cast<uint16_t>(platform::registerWindowMessage(QStringLiteral("PellaraExamRecordChanged")));
}
