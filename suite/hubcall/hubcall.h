// The network wrapper's one entry: may the suite program start, or is an update being installed?
//
// An installer that replaces the suite's files announces the work by placing a file named
// UPDATE.PENDING (exact spelling; its content is not read and may be empty) in the folder that holds
// libhubcall.so, and removes it when the update is done. The folder is the one the library was loaded
// from, as the loader names it (a symbolic link's own folder when loaded through a link). Programs that call
// the check refuse to start while the marker lies there.
#pragma once

#include "hubcall_export.h"

#include <cstdint>

extern "C" {

// 1: do not start, an update is being installed (the marker file is present next to this library).
// 0: start. The argument is reserved and ignored. The folder is found from this library's own
// location, not from the working directory or the calling program.
HUBCALL_EXPORT int32_t _SmartCheckForUpdates(int32_t reserved);

} // extern "C"

namespace hubcall {

// Name of the marker file, looked for in the library's own folder.
inline constexpr char kUpdateMarkerName[] = "UPDATE.PENDING";

} // namespace hubcall
