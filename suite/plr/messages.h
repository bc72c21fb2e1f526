// The host library's numbered messages: which message of a file family names which data file.
#pragma once

#include "plr_export.h"

#include <QString>

#include <cstdint>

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

} // namespace plr
