// The update check: looks for the update marker beside this library.
#include "hubcall.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace {

// The folder this library was loaded from; empty when the loader cannot tell.
std::filesystem::path libraryFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&_SmartCheckForUpdates), &info) == 0 || !info.dli_fname)
        return {};
    std::error_code error;
    const std::filesystem::path file = std::filesystem::absolute(info.dli_fname, error);
    return error ? std::filesystem::path() : file.parent_path();
}

// Taken while the library loads: the loader may report a path relative to the working directory of
// that moment, which the caller is free to change afterwards.
const std::filesystem::path g_libraryFolder = libraryFolder();

} // namespace

int32_t _SmartCheckForUpdates(int32_t /*reserved*/)
{
    const std::filesystem::path& folder = g_libraryFolder;
    if (folder.empty())
        return 0;
    // Any entry of that name counts; an error while looking (no access) is read as "no marker", so
    // a broken check never keeps the practice from working.
    std::error_code error;
    return std::filesystem::exists(folder / hubcall::kUpdateMarkerName, error) ? 1 : 0;
}
