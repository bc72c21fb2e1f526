// Where the files the program ships (help pages) are found, in the build tree and in an installed tree.
#pragma once

#include "platform_export.h"

#include <QString>

namespace platform {

// The program's shared-data folder in an installed tree: <prefix>/share/pellara-clinical-record, the
// program folder being <prefix>/bin.
PLATFORM_EXPORT QString installedDataFolder();
PLATFORM_EXPORT QString installedDataFolder(const QString& programFolder);

// The program's private library folder in an installed tree: <prefix>/lib/pellara-clinical-record,
// where the exam library and the modules loaded by name are installed.
PLATFORM_EXPORT QString installedLibraryFolder();

// A file the program ships, by its path relative to the data folder (e.g. "help/examform.html"):
// <program folder>/<relative> when that exists (the build tree keeps everything in the program
// folder), else <installed data folder>/<relative> when that exists, else the program-folder path
// (so a message can name where it was looked for).
PLATFORM_EXPORT QString shippedFilePath(const QString& relative);
// The same for a given program folder.
PLATFORM_EXPORT QString shippedFilePath(const QString& relative, const QString& programFolder);

} // namespace platform
