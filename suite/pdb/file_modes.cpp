// Exact modes for the folders and files of a data folder.
#include "file_modes.h"

#include "storage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pdb::engine {

namespace {

// Masks off the file type bits, so a regular file's st_mode of 0100644 prints as "0644" and a
// folder's 042770 as "2770".
std::string octal(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
    return text;
}

} // namespace

// Both bits must be set: 02770 counts as shared, while plain 0770 does not. A path that is
// missing, unreadable to stat or not a folder gives false, so callers fall back to the private
// modes.
bool folderSharedWithGroup(const std::string& folder)
{
    struct stat info
    {
    };
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & S_ISGID) &&
           (info.st_mode & S_IWGRP);
}

mode_t fileModeIn(const std::string& folder)
{
    return folderSharedWithGroup(folder) ? 0660 : 0600;
}

// Folders that already exist keep their mode; only the ones found missing here get one. On
// failure, folders created earlier in the walk stay in place.
bool makeFolders(const std::string& path, bool shareWithGroup, std::string& error)
{
    if (path.empty()) {
        error = "no folder given";
        return false;
    }
    // Each missing component from the top down.
    for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string part = end == std::string::npos ? path : path.substr(0, end);
        const bool last = end == std::string::npos;
        struct stat info
        {
        };
        if (::stat(part.c_str(), &info) != 0) {
            // Only the final folder is opened to the group; parents created on the way stay 0700.
            const mode_t mode = last && shareWithGroup ? 02770 : 0700;
            // Starts at 0700 so the folder is never wider than intended before chmod runs. EEXIST
            // is accepted because another process may create it after the stat.
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
                error = "cannot create the folder " + part + ": " + std::strerror(errno);
                return false;
            }
            // mkdir masks with the umask and ignores the set-group-id bit; chmod sets exactly.
            if (::chmod(part.c_str(), mode) != 0) {
                error = "cannot set the mode of " + part + ": " + std::strerror(errno);
                return false;
            }
        } else if (!S_ISDIR(info.st_mode)) {
            error = part + " is not a folder";
            return false;
        }
        if (last)
            return true;
    }
}

// Creates an empty file and closes it again; an existing path, even a symbolic link, is an error.
bool createFileWithMode(const std::string& path, mode_t mode, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode & 0777);
    if (fd < 0) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    // The umask may have removed bits at open, so the exact mode is set on the descriptor.
    const bool ok = ::fchmod(fd, mode) == 0;
    if (!ok)
        error = "cannot set the mode of " + path + ": " + std::strerror(errno);
    ::close(fd);
    // O_EXCL guarantees that this call made the file, so removing it cannot delete someone else's.
    if (!ok)
        ::unlink(path.c_str());
    return ok;
}

// Returns a descriptor the caller must close, or -1 with error set. An existing file is opened
// with its mode unchanged.
int openOrCreateWithMode(const std::string& path, mode_t mode, std::string& error)
{
    for (;;) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode & 0777);
        if (fd >= 0) {
            if (::fchmod(fd, mode) != 0) {
                error = "cannot set the mode of " + path + ": " + std::strerror(errno);
                ::close(fd);
                return -1;
            }
            return fd;
        }
        if (errno != EEXIST)
            break;
        // Without O_CREAT, a file that has vanished shows up as ENOENT and leads back to the
        // exclusive create, the only path that sets the mode.
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0)
            return fd;
        if (errno != ENOENT)
            break;
        // Removed between the two opens: try again.
    }
    error = "cannot open " + path + ": " + std::strerror(errno);
    return -1;
}

// Only reports and changes nothing. Paths that cannot be examined are skipped.
std::vector<std::string> exposedFiles(const std::string& folder)
{
    std::vector<std::string> warnings;
    const bool group = folderSharedWithGroup(folder);
    const std::string database = folder + "/" + kDatabaseFileName;
    for (const std::string& path :
         {folder, database, database + "-wal", database + "-shm", folder + "/" + kLockFileName}) {
        struct stat info
        {
        };
        if (::stat(path.c_str(), &info) != 0)
            continue;
        // Execute permission counts only on folders, where it allows entry.
        const mode_t others = S_ISDIR(info.st_mode) ? (S_IROTH | S_IWOTH | S_IXOTH) : (S_IROTH | S_IWOTH);
        const mode_t groupBits = S_ISDIR(info.st_mode) ? (S_IRGRP | S_IWGRP | S_IXGRP) : (S_IRGRP | S_IWGRP);
        const char* fix = S_ISDIR(info.st_mode) ? (group ? "2770" : "700") : (group ? "660" : "600");
        // Access for others is tested first, so each path yields at most one warning: 0644 in an
        // unshared folder gives just this one, advising 600.
        if (info.st_mode & others)
            warnings.push_back(path + " can be read by every account on this computer (mode " +
                               octal(info.st_mode) + "); chmod " + fix + " it");
        else if (!group && (info.st_mode & groupBits))
            warnings.push_back(path +
                               " can be read by its group although the data folder is not shared "
                               "with a group (mode " +
                               octal(info.st_mode) + "); chmod " + fix + " it");
    }
    return warnings;
}

} // namespace pdb::engine
