// Settings reads are served from a parsed copy of the file; this measures a read against the bare read
// of the same file's bytes (the baseline) in the same run, in interleaved repetitions, and prints the
// ratios of the medians with their spread against the goals (bench_support.cpp: settings.*). A read right
// after a change, which parses the file again, is measured too.
// usage: settings_bench [--quick] [--instructions] [benchmark options]; --instructions also counts the
//        instructions of each read under callgrind.
#include "bench_repetitions.h"
#include "plr.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A settings file of realistic size: the suite's sections plus some unrelated ones.
struct SettingsHome
{
    SettingsHome()
    {
        qputenv("PELLARA_HOME", dir.path().toLocal8Bit());
        QByteArray text;
        for (int s = 0; s < 30; ++s) {
            text += "[SECTION" + QByteArray::number(s) + "]\n";
            for (int k = 0; k < 20; ++k)
                text += "Key" + QByteArray::number(k) + "=value " + QByteArray::number(k) + "\n";
        }
        text += "[PLCTREEM]\nRETRY=10\nPAUSE=0\n[CLINICALRECORD]\nStartupMode=1\nCode16=15115\n";
        path = dir.filePath(QStringLiteral("PELLARA.INI"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text);
        f.close();
        // A file changed this very moment is parsed again at every read until its time has settled;
        // the settings of a practice were written long before they are read.
        setAge(3600);
    }
    // Sets the file's modification time that many seconds into the past.
    void setAge(int seconds) const
    {
        QFile f(path);
        f.open(QIODevice::ReadWrite);
        f.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime);
    }
    QTemporaryDir dir;
    QString path;
};

SettingsHome& home()
{
    static SettingsHome h;
    return h;
}

// The reads, once each, as the benchmarks make them.
void readFileOnce()
{
    QFile f(home().path);
    f.open(QIODevice::ReadOnly);
    benchmark::DoNotOptimize(f.readAll());
}

void readIntOnce()
{
    benchmark::DoNotOptimize(PLR_GetSettingInt("PLCTREEM", "RETRY", 10));
}

void readStringOnce()
{
    std::array<char, 10> buffer{};
    benchmark::DoNotOptimize(
        PLR_ReadSettingString("CLINICALRECORD", "Code16", "15115", buffer.data(), int32_t(buffer.size())));
}

void BM_BaselineReadFile(benchmark::State& state)
{
    home();
    for (auto _ : state)
        readFileOnce();
}
BENCHMARK(BM_BaselineReadFile);

void BM_GetSettingInt(benchmark::State& state)
{
    home();
    for (auto _ : state)
        readIntOnce();
}
BENCHMARK(BM_GetSettingInt);

void BM_ReadSettingStringLastSection(benchmark::State& state)
{
    home();
    for (auto _ : state)
        readStringOnce();
}
BENCHMARK(BM_ReadSettingStringLastSection);

// Every read follows a change of the file's time: the file is parsed again each time.
void BM_GetSettingIntAfterChange(benchmark::State& state)
{
    home();
    int age = 3600;
    for (auto _ : state) {
        state.PauseTiming();
        home().setAge(++age);
        state.ResumeTiming();
        readIntOnce();
    }
    home().setAge(3600);
}
BENCHMARK(BM_GetSettingIntAfterChange);

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--count-instructions") == 0) {
        home();
        bench::countInstructions("file", 2000, readFileOnce);
        bench::countInstructions("int", 2000, readIntOnce);
        bench::countInstructions("string", 2000, readStringOnce);
        return 0;
    }
    bench::Arguments args(argc, argv);
    benchmark::Initialize(&args.argc(), args.argv());
    bench::RepetitionReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nPer read, against one bare read of the file (%.0f ns CPU, median):\n",
                bench::median(reporter.cpu("BM_BaselineReadFile")) * 1e6);
    bench::printFigure(bench::goal("settings.read"),
                       reporter.ratio("BM_GetSettingInt", "BM_BaselineReadFile", true), "an integer");
    bench::printFigure(bench::goal("settings.read"),
                       reporter.ratio("BM_ReadSettingStringLastSection", "BM_BaselineReadFile", true),
                       "a text of the last section");
    bench::printFigure(bench::goal("settings.after_change"),
                       reporter.ratio("BM_GetSettingIntAfterChange", "BM_BaselineReadFile", true));
    if (args.instructions()) {
        const auto counts = bench::instructionsPerIteration({bench::selfPath(), "--count-instructions"});
        bench::printInstructionRatio("settings read (integer) / bare read of the file", counts, "int",
                                     "file");
        bench::printInstructionRatio("settings read (text) / bare read of the file", counts, "string",
                                     "file");
    }
    benchmark::Shutdown();
    return 0;
}
