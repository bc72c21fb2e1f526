// Interleaved repetitions of Google Benchmark programs and the times of each.
#include "bench_repetitions.h"

#include <algorithm>

namespace bench {

// Sorts argv into three groups: --quick and --instructions become members, the flags in `own` go
// to m_own, and the rest stays in m_storage for Google Benchmark. Defaults are appended after the
// loop, so --quick counts wherever it stands.
Arguments::Arguments(int argc, char** argv, const std::vector<std::string>& own)
{
    bool repetitions = false;
    bool interleaving = false;
    bool minTime = false;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        // Index 0 is the program's name and must stay first in argv, so it is never tested as a
        // flag.
        if (i > 0 && a == "--quick") {
            m_quick = true;
            continue;
        }
        if (i > 0 && a == "--instructions") {
            m_instructions = true;
            continue;
        }
        if (i > 0 && std::find(own.begin(), own.end(), a) != own.end()) {
            m_own.push_back(a);
            continue;
        }
        // Matched by prefix, since the value follows in the same argument
        // ("--benchmark_repetitions=9").
        repetitions = repetitions || a.rfind("--benchmark_repetitions", 0) == 0;
        interleaving = interleaving || a.rfind("--benchmark_enable_random_interleaving", 0) == 0;
        minTime = minTime || a.rfind("--benchmark_min_time", 0) == 0;
        m_storage.push_back(a);
    }
    if (!repetitions)
        m_storage.push_back(m_quick ? "--benchmark_repetitions=3" : "--benchmark_repetitions=5");
    if (!interleaving)
        m_storage.push_back("--benchmark_enable_random_interleaving=true");
    if (m_quick && !minTime)
        m_storage.push_back("--benchmark_min_time=0.05");
    // The pointers are taken once m_storage is complete: a later push_back could move the strings
    // and leave them dangling.
    for (std::string& s : m_storage)
        m_argv.push_back(s.data());
    // argv ends with a null pointer, which m_argc leaves out.
    m_argv.push_back(nullptr);
    m_argc = int(m_storage.size());
}

// Compares whole arguments. --quick and --instructions are in neither list; quick() and
// instructions() answer for them.
bool Arguments::has(const std::string& name) const
{
    return std::find(m_own.begin(), m_own.end(), name) != m_own.end() ||
           std::find(m_storage.begin(), m_storage.end(), name) != m_storage.end();
}

void RepetitionReporter::ReportRuns(const std::vector<Run>& runs)
{
    for (const Run& run : runs) {
        // Aggregates (mean, median, deviation) and failed runs would distort the medians, so only
        // measured repetitions are kept.
        if (run.run_type != Run::RT_Iteration || run.iterations <= 0 || run.error_occurred)
            continue;
        // Times per iteration in the run's unit, brought to milliseconds.
        const double toMs = benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
                            benchmark::GetTimeUnitMultiplier(run.time_unit);
        // By the function's name, without the suffixes of the run's settings ("/real_time").
        m_wall[run.run_name.function_name].push_back(run.GetAdjustedRealTime() * toMs);
        m_cpu[run.run_name.function_name].push_back(run.GetAdjustedCPUTime() * toMs);
        for (const auto& [counterName, value] : run.counters)
            m_counters[run.run_name.function_name + " " + counterName].push_back(value.value);
    }
    // The console still gets all runs, including those skipped above.
    ConsoleReporter::ReportRuns(runs);
}

const std::vector<double>& RepetitionReporter::wall(const std::string& name) const
{
    // A shared empty vector, so that an unknown name still yields a valid reference.
    static const std::vector<double> none;
    const auto it = m_wall.find(name);
    return it == m_wall.end() ? none : it->second;
}

const std::vector<double>& RepetitionReporter::cpu(const std::string& name) const
{
    static const std::vector<double> none;
    const auto it = m_cpu.find(name);
    return it == m_cpu.end() ? none : it->second;
}

// The key joins both names with a space, exactly as ReportRuns() builds it.
const std::vector<double>& RepetitionReporter::counter(const std::string& name,
                                                       const std::string& counterName) const
{
    static const std::vector<double> none;
    const auto it = m_counters.find(name + " " + counterName);
    return it == m_counters.end() ? none : it->second;
}

// A benchmark that did not run gives an empty vector and so a Spread with count 0, which
// printFigure() shows as not measured.
Spread RepetitionReporter::ratio(const std::string& numerator, const std::string& denominator,
                                 bool cpuTime) const
{
    return cpuTime ? ratioOfMedians(cpu(numerator), cpu(denominator))
                   : ratioOfMedians(wall(numerator), wall(denominator));
}

} // namespace bench
