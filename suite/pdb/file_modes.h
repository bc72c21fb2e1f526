// Who may read the files of a data folder: the owner only, or the owner and the folder's group when the
// practice shares the folder with a group (the folder group-writable with its set-group-id bit, as
// `chmod 2770` makes it). Files and folders are made with exact modes, whatever the umask.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace pdb::engine {

// True when the folder is shared with its group: set-group-id and group-writable.
bool folderSharedWithGroup(const std::string& folder);
// The mode of a file the engine creates in the folder: 0600, or 0660 in a folder shared with its group.
mode_t fileModeIn(const std::string& folder);

// Makes the folder and its missing parents, each for the owner only (0700); the folder itself 02770 when
// `shareWithGroup`. Folders that exist are left as they are. False with `error` set on failure.
bool makeFolders(const std::string& path, bool shareWithGroup, std::string& error);

// Creates the file, which must not exist, empty with exactly `mode`. False with `error` set on failure.
bool createFileWithMode(const std::string& path, mode_t mode, std::string& error);
// Opens the file read-write, creating it with exactly `mode` when missing; -1 with `error` set on failure.
int openOrCreateWithMode(const std::string& path, mode_t mode, std::string& error);

// Warnings about the data folder and its database and lock files: any that others can read or enter, and
// any that the group can read when the folder is not shared with it. Empty when all are private.
std::vector<std::string> exposedFiles(const std::string& folder);

} // namespace pdb::engine
