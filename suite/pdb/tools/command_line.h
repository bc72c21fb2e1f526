// pdbtool's helpers shared by its commands: its output, usage errors and exit codes, the data path and file
// arguments, the checks of the paths it is given, and records shown as text.
#pragma once

#include "practice_session.h"

#include "pdb/schema.h"

#include <QByteArray>
#include <QString>
#include <QTextStream>

#include <cstdint>
#include <string>

namespace pdbtool {

// Exit codes: 0 done, 1 the operation failed or found damage, 2 bad command line.
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Standard output and standard error.
QTextStream& out();
QTextStream& err();
// Writes "pdbtool: MESSAGE" and the pointer to --help on standard error; returns kUsage.
int usageError(const QString& message);

// The file's name in the table of practice files ("patients").
QString fileName(const pdb::FileDef& f);
// A file given by number or by name; null when the practice has no such file.
const pdb::FileDef* fileArgument(const QString& text);

// The engine's data path of an argument: a URI as given, a folder made absolute.
std::string dataPath(const QString& dir);
// True when the argument names a data folder rather than a server.
bool isFolder(const QString& dir);
// The system's text of an errno value.
QString systemReason(int error);

// A data folder given on the command line: refused (ToolError) with one message naming it and the reason
// when it cannot be reached, is not a folder, or cannot be read. A folder that does not exist passes (the
// commands that need one say there is no practice database; those that make one make it).
void requireUsableFolder(const QString& dir);
// A file the command reads: it must be a regular file that can be read. A FIFO, a device or a folder is
// refused at once, never waited on. `missing` is the message for a file that does not exist (%1 the path).
void requireInputFile(const QString& file, const QString& missing);
// A file the command makes: it must not exist, and its folder must be one the account can write in.
void requireNewFile(const QString& file);
// The bytes of a regular file, at most `limit` + 1 of them. A path that is no regular file (a FIFO, a
// device) is refused without waiting on it: it is opened without blocking and checked once open, so that
// nothing put in its place between a look and the open is read either.
QByteArray readInputFile(const QString& path, qint64 limit);
// Whether the data path holds a practice database; a server that cannot be reached is an error
// (ToolError).
bool hasDatabase(const QString& dir);

// The whole record the handle's current record is: the fixed part as read, or all of a variable record.
QByteArray currentRecord(PracticeSession& db, uint32_t handle, const pdb::FileDef& file,
                         const QByteArray& fixed);
// Prints the record at `position` as text: its named fields that are not zero, then its bytes in hex.
void printText(const pdb::FileDef& file, const QByteArray& record, int32_t position);

} // namespace pdbtool
