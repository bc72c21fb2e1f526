// examhost: started by the suite's chart with a patient id and a day number.
#include "app_icon.h"
#include "host_app.h"
#include "program_info.h"
#include "ui_look.h"

#include <QApplication>

#include <iostream>

int main(int argc, char** argv)
{
    // --version and --help are answered before any window, lock or database is touched.
    if (const auto answered = examhost::AnswerInfoOption(argc, argv, std::cout))
        return *answered;
    QApplication app(argc, argv);
    QApplication::setWindowIcon(platform::applicationIcon());
    platform::applyUiLook();
    return examhost::RunExamHost(examhost::CommandLineOf(argc, argv));
}
