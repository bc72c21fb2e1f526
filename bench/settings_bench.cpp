// Settings reads re-read their file at every call; this measures that cost against the bare read of
// the same file (the baseline), so the ratio shows what parsing and lookup add.
#include "plr.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <array>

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

} // namespace

BENCHMARK_MAIN();
