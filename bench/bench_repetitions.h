// The benchmarks built on Google Benchmark: interleaved repetitions by default, --quick, and the time per
// iteration of every repetition of every benchmark, for the headline ratios (bench_support.h).
#pragma once

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

// The program's arguments with what the benchmarks need added: unless given, 5 repetitions in random
// interleaving (each benchmark's repetitions mixed with the others', so that a change of the machine's
// load falls on all of them alike). --quick (taken out) makes them 3 repetitions of at least 0.05 s each,
// for checks; --instructions (taken out) is for the program to count instructions (callgrind) afterwards.
// `own` names the program's own flags, taken out too; has() tells which were given. Use argc() and argv()
// for benchmark::Initialize.
class Arguments
{
public:
    Arguments(int argc, char** argv, const std::vector<std::string>& own = {});
    int& argc() { return m_argc; }
    char** argv() { return m_argv.data(); }
    bool quick() const { return m_quick; }
    bool instructions() const { return m_instructions; }
    bool has(const std::string& name) const;

private:
    std::vector<std::string> m_storage;
    std::vector<std::string> m_own;
    std::vector<char*> m_argv;
    int m_argc = 0;
    bool m_quick = false;
    bool m_instructions = false;
};

// Keeps, for every benchmark, the real and CPU time per iteration of each repetition in the order they ran
// (in milliseconds), besides the usual console report.
class RepetitionReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override;

    const std::vector<double>& wall(const std::string& name) const;
    const std::vector<double>& cpu(const std::string& name) const;
    // A user counter of each repetition (state.counters[counterName]).
    const std::vector<double>& counter(const std::string& name, const std::string& counterName) const;
    bool has(const std::string& name) const { return m_wall.count(name) > 0; }
    // The ratio of the medians of two benchmarks' times, with the spread of the ratios of each repetition
    // (the i-th repetition of one against the i-th of the other).
    Spread ratio(const std::string& numerator, const std::string& denominator, bool cpuTime = false) const;

private:
    std::map<std::string, std::vector<double>> m_wall;
    std::map<std::string, std::vector<double>> m_cpu;
    std::map<std::string, std::vector<double>> m_counters; // by "name counter"
};

} // namespace bench
