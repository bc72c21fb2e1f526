// examhost: started by the suite's chart with a patient id and a day number.
#include "host_app.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return examhost::RunExamHost(examhost::CommandLineOf(argc, argv));
}
