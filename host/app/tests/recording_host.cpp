// Test program: a first instance of the host that runs the real host window with an exam library of
// recording entries. Each entry writes one line to stdout ("ClMain <patient> <date>",
// "ClUpdate <bring-to-front> <patient> <date>", "ClDestroy"); the form "runs" until ClDestroy.
#include "host_app.h"

#include <QApplication>
#include <QEventLoop>

#include <cstdio>

namespace {

QEventLoop* g_form = nullptr;

int32_t printClMain(void* /*window*/, int32_t patient, int32_t examDate, HostServices* /*table*/)
{
    std::printf("ClMain %d %d\n", patient, examDate);
    std::fflush(stdout);
    QEventLoop form;
    g_form = &form;
    form.exec();
    g_form = nullptr;
    return 0;
}

uint8_t printClUpdate(void* /*window*/, int32_t bringToFront, int32_t patient, int32_t examDate)
{
    std::printf("ClUpdate %d %d %d\n", bringToFront, patient, examDate);
    std::fflush(stdout);
    return g_form ? 255 : 0;
}

int32_t printClDestroy(void* /*window*/)
{
    std::printf("ClDestroy\n");
    std::fflush(stdout);
    if (g_form)
        g_form->exit(0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    examhost::StartupOptions options;
    options.updateCheck = [] { return 0; };
    options.examLibrary = examhost::ExamLibraryEntries{&printClMain, &printClUpdate, &printClDestroy};
    return examhost::RunExamHost(examhost::CommandLineOf(argc, argv), options);
}
