// examhost --version and --help.
#include "program_info.h"

#include "datapath.h"
#include "ini.h"
#include "plr.h"

#include <QDir>

#include <cstring>

namespace examhost {
namespace {

// The program info test compares this line in full, so a change of wording or punctuation has to
// be made there too.
void writeVersion(std::ostream& out)
{
    out << "examhost " << PELLARA_VERSION << " (Pellara Clinical Record)\n";
}

// Looks up both paths at the moment of the call and sets them between the fixed pieces of text.
// The temporary strings behind `constData` live until the whole output statement ends.
void writeHelp(std::ostream& out)
{
    const QString settings = QDir::toNativeSeparators(plr::settingsFilePath(nullptr));
    // The usage table: arguments and options at two spaces' indent, each name ending at two spaces.
    // The manual page test reads the options and exit statuses from this text.
    out << "usage: examhost PATIENT DAY\n"
           "       examhost --version | --help\n"
           "\n"
           "Opens the exam of patient PATIENT on day DAY, as the suite's patient chart starts it. When\n"
           "examhost is already running, the two numbers are handed to the running program instead.\n"
           "\n"
           "  PATIENT     the patient id, a whole number\n"
           "  DAY         the exam date as a day number: day 1 is 1 March 1700 (1 January 2026 is\n"
           "              119011); a missing number counts as 0\n"
           "  --version   prints the version and exits\n"
           "  --help, -h  prints this text and exits\n"
           "\n"
           "Exit status: 0 done (also when the user may not open the exam module, an update is being\n"
           "installed or a running examhost took the two numbers), 2 the day is outside the dates the\n"
           "practice supports, 3 the single-instance lock cannot be had, 4 the practice database cannot\n"
           "be opened or was found damaged.\n"
           "\n"
           "Settings file: "
        << settings.toLocal8Bit().constData()
        << "\n"
           "Data path:     "
        // Never a credential, whatever the settings hold.
        << plr::shownDataPath(plr::dataPathSetting()).toStdString()
        << "\n"
           "The suite's home folder is $PELLARA_HOME (default ~/.local/share/pellara); the data path is\n"
           "DataPath of [GENERAL] in the settings file, else the folder data in the home folder.\n";
}

} // namespace

// A returned 0 is a real answer (exit with success), while nullopt means that nothing was written
// and the caller goes on, so callers must test for a value and not for zero.
std::optional<int> AnswerInfoOption(int argc, const char* const* argv, std::ostream& out)
{
    // Exactly 2 is the program name plus one argument, so "--version 1001" is not answered. The
    // pointers are checked before the comparisons below read argv[1].
    if (argc != 2 || !argv || !argv[1])
        return std::nullopt;
    // The comparison is exact and respects case: "--Version" falls through to nullopt.
    if (std::strcmp(argv[1], "--version") == 0) {
        writeVersion(out);
        return 0;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        writeHelp(out);
        return 0;
    }
    return std::nullopt;
}

} // namespace examhost
