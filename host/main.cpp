// examhost: started by the suite's chart with a patient id and a day number.
#include "host_app.h"

#include <QApplication>

#include <string>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The suite passes one command line; the arguments joined by single blanks stand for it.
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }
    return examhost::RunExamHost(commandLine);
}
