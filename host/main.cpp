// examhost: started by the suite's chart with a patient id and a day number.
#include "network_wrapper.h"

#include "library.h"
#include "plr.h"

#include <QApplication>

#include <array>
#include <cstdio>
#include <string>

namespace {

// The suite passes one command line; rebuild it from the arguments, kept to the 39 characters the
// host's buffer holds.
std::string commandLine(int argc, char** argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    if (line.size() > 39)
        line.resize(39);
    return line;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const std::string line = commandLine(argc, argv);

    NetworkWrapper network;
    if (network.SmartCheckForUpdates(0) == 1)
        return 0;
    if (line.empty())
        return 0;

    long patient = 0;
    long day = 0;
    std::sscanf(line.c_str(), "%ld %ld", &patient, &day);

    long error = 0;
    if (!platform::Library::load(QStringLiteral("EXAMFORM.DLL"), &error)) {
        std::array<char, 11> date{};
        PLR_FormatNDate2000(static_cast<int32_t>(day), date.data());
        std::fprintf(stderr,
                     "examhost: patient %ld, day %ld (%s): the exam module (%s) is not built yet, so there "
                     "is no exam form to show.\n",
                     patient, day, date[0] ? date.data() : "no date",
                     qPrintable(platform::platformLibraryName(QStringLiteral("EXAMFORM.DLL"))));
        return 0;
    }
    return 0;
}
