// Settings reads are served from a parsed copy of the file; this measures a read against the bare read
// of the same file's bytes (the baseline) in the same run and prints the ratio (goal: at most 0.25 for
// an unchanged file). A read right after a change, which parses the file again, is measured too.
#include "plr.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <map>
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

void BM_BaselineReadFile(benchmark::State& state)
{
    for (auto _ : state) {
        QFile f(home().path);
        f.open(QIODevice::ReadOnly);
        benchmark::DoNotOptimize(f.readAll());
    }
}
BENCHMARK(BM_BaselineReadFile);

void BM_GetSettingInt(benchmark::State& state)
{
    home();
    for (auto _ : state)
        benchmark::DoNotOptimize(PLR_GetSettingInt("PLCTREEM", "RETRY", 10));
}
BENCHMARK(BM_GetSettingInt);

void BM_ReadSettingStringLastSection(benchmark::State& state)
{
    home();
    std::array<char, 10> buffer{};
    for (auto _ : state)
        benchmark::DoNotOptimize(PLR_ReadSettingString("CLINICALRECORD", "Code16", "15115", buffer.data(),
                                                       int32_t(buffer.size())));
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
        benchmark::DoNotOptimize(PLR_GetSettingInt("PLCTREEM", "RETRY", 10));
    }
    home().setAge(3600);
}
BENCHMARK(BM_GetSettingIntAfterChange);

// Keeps each benchmark's time per iteration, to print the ratios to the baseline after the run.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                m_times[run.benchmark_name()] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void printRatios() const
    {
        const auto base = m_times.find("BM_BaselineReadFile");
        if (base == m_times.end() || base->second.wall <= 0 || base->second.cpu <= 0)
            return;
        std::printf("\nPer read, against one bare read of the file (wall %.0f ns, CPU %.0f ns):\n",
                    base->second.wall, base->second.cpu);
        for (const auto& [name, time] : m_times) {
            if (name != base->first)
                std::printf("  %-36s wall %9.0f ns %7.3f x   CPU %9.0f ns %7.3f x\n", name.c_str(), time.wall,
                            time.wall / base->second.wall, time.cpu, time.cpu / base->second.cpu);
        }
    }

private:
    struct Times
    {
        double wall;
        double cpu;
    };
    std::map<std::string, Times> m_times;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
