// examhost's informational options (--version, --help): answered before anything else starts.
#pragma once

#include <optional>
#include <ostream>

namespace examhost {

// When the command line is exactly one informational option ("--version", "--help" or "-h"), writes
// the answer to `out` and returns the exit code (0); otherwise returns nothing and the command line is
// read as the suite's patient id and day number. Opens no window, settings file or database: the help
// only names the settings file and the data path.
std::optional<int> AnswerInfoOption(int argc, const char* const* argv, std::ostream& out);

} // namespace examhost
