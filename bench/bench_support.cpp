// The goals' table, headline figures of repetitions, and instruction counts under callgrind.
#include "bench_support.h"

#include <valgrind/callgrind.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

namespace {

using C = Compare;

// The one table of goals. doc/performance.md shows it as bin/bench_goals prints it.
constexpr Goal kGoals[] = {
    {"settings.read", "settings_bench", "settings read of an unchanged file / one bare read of the file",
     C::AtMost, 0.25, "×", "CPU time"},
    {"settings.after_change", "settings_bench", "settings read right after the file changed / one bare read",
     C::Report, 0, "×", "CPU time"},
    {"pdb.find", "pdb_bench", "point find, raw SQLite time / engine time", C::AtLeast, 0.67, "×",
     "wall time"},
    {"pdb.locking_find", "pdb_bench", "locking find with its unlock, raw plain find time / engine time",
     C::AtLeast, 0.8, "×", "wall time"},
    {"pdb.set_step", "pdb_bench", "set step, engine time per record", C::AtMost, 1.0, "µs", "wall time"},
    {"pdb.set_walk", "pdb_bench", "set walk, raw SQLite walk time / engine time", C::Report, 0, "×",
     "wall time"},
    {"pdb.rewrite", "pdb_bench", "durable rewrite, raw SQLite time / engine time", C::AtLeast, 0.9, "×",
     "wall time"},
    {"server.find", "pdb_bench --server", "point find, raw libpq time / engine time", C::AtLeast, 0.67, "×",
     "wall time"},
    {"server.locking_find", "pdb_bench --server", "locking find with its unlock, raw plain find / engine",
     C::AtLeast, 0.8, "×", "wall time"},
    {"server.set_walk", "pdb_bench --server", "set walk, raw libpq walk time / engine time", C::AtLeast, 0.8,
     "×", "wall time"},
    {"server.rewrite", "pdb_bench --server", "durable rewrite, raw libpq time / engine time", C::AtLeast,
     0.95, "×", "wall time"},
    {"server.workstations", "pdb_bench --server", "four workstations saving for 30 s, saves per second",
     C::Report, 0, "/s", "one run"},
    {"gather", "gather_bench", "gathering of the 10,000-entry patient / raw SQLite with distinct codes",
     C::AtMost, 2.0, "×", "CPU time"},
    {"gather.all_codes", "gather_bench", "the same gathering / raw SQLite reading the code of every entry",
     C::Report, 0, "×", "CPU time"},
    {"save.full", "save_bench", "full exam save / three raw durable commits", C::AtMost, 1.05, "×",
     "wall time"},
    {"save.audit", "save_bench", "full save with its audit entries / without them (alternating)", C::AtMost,
     1.15, "×", "wall time"},
    {"report.pdf", "report_bench", "two-page summary report to PDF", C::AtMost, 100, "ms", "wall time"},
    {"report.ratio", "report_bench", "two-page report / empty PDF page", C::Report, 0, "×", "wall time"},
    {"startup.form", "startup_bench", "form only (no database) / bare window", C::Report, 0, "×",
     "wall time"},
    {"startup.host", "startup_bench", "examhost 1001 / form only", C::AtMost, 1.15, "×", "wall time"},
    {"startup.large", "startup_bench", "examhost 1099 / examhost 1001", C::AtMost, 1.05, "×", "wall time"},
    {"startup.server", "startup_bench", "examhost 1001 on the server / on the folder", C::AtMost, 1.3, "×",
     "wall time"},
    {"startup.peak", "startup_bench", "peak resident size, 1001 and 1099", C::AtMost, 60, "MB", "one run"},
    {"writers.share", "writers_bench", "16 writers on a folder: fewest writes / most writes of a process",
     C::AtLeast, 0.5, "×", "one run"},
    {"writers.p99", "writers_bench", "16 writers: 99th percentile of a write / that of 1 writer", C::AtMost,
     20, "×", "one run"},
    {"writers.longest", "writers_bench", "16 writers: longest single write", C::AtMost, 1000, "ms",
     "one run"},
    {"writers.throughput", "writers_bench",
     "16 writers: writes per second / the same without the writers' queue", C::AtLeast, 0.9, "×", "one run"},
    {"server.audit_scaling", "writers_bench --backend=server",
     "16 workstations on a server: audited writes per second / unaudited", C::AtLeast, 0.5, "×", "one run"},
    {"server.audit_p99", "writers_bench --backend=server",
     "16 workstations on a server: 99th percentile of an audited write", C::AtMost, 10, "ms", "one run"},
    {"failover.first_write", "failover_bench",
     "primary killed: standby accepting writes to a workstation's first save", C::AtMost, 2000, "ms",
     "wall time"},
    {"failover.kill_to_write", "failover_bench", "primary killed: the kill to that save (promotion included)",
     C::Report, 0, "ms", "wall time"},
};

// Report has no sign and leaves the switch for the empty string.
const char* compareText(Compare c)
{
    switch (c) {
    case C::AtMost:
        return "≤";
    case C::AtLeast:
        return "≥";
    case C::Report:
        break;
    }
    return "";
}

// For settings.read this gives "≤ 0.25 ×"; %g drops trailing zeros, so a value of 1.0 shows as 1.
std::string goalText(const Goal& g)
{
    if (g.compare == C::Report)
        return "no goal (reported)";
    char text[64];
    std::snprintf(text, sizeof text, "%s %g %s", compareText(g.compare), g.value, g.unit);
    return text;
}

} // namespace

std::span<const Goal> goals()
{
    return kGoals;
}

// Returns a reference into the static table, valid for the whole run. The id must match exactly.
const Goal& goal(const char* id)
{
    for (const Goal& g : kGoals) {
        if (std::strcmp(g.id, id) == 0)
            return g;
    }
    // There is no goal to refer to here, so a mistyped id ends the program with 2 instead of
    // returning.
    std::fprintf(stderr, "bench: no goal %s in the table\n", id);
    std::exit(2);
}

void printGoalTable()
{
    // The header and its separator have five columns, as each row below must.
    std::printf("| goal | program | figure | goal | judged on |\n|---|---|---|---|---|\n");
    for (const Goal& g : kGoals)
        std::printf("| `%s` | `%s` | %s | %s | %s |\n", g.id, g.program, g.figure, goalText(g).c_str(),
                    g.judgedOn);
}

// Takes a copy because it sorts: the callers' vectors must keep their order, by which
// ratioOfMedians() pairs repetitions.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // An even count takes the mean of the middle two: 1, 2, 4, 10 gives (2 + 4) / 2 = 3.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Spread spreadOf(const std::vector<double>& values)
{
    Spread s;
    // The count of 0 is what tells "no values" from a real median of 0.
    if (values.empty())
        return s;
    s.median = median(values);
    s.min = *std::min_element(values.begin(), values.end());
    s.max = *std::max_element(values.begin(), values.end());
    s.count = values.size();
    return s;
}

// Numerators 2, 4 over denominators 1, 4 give the medians 3 and 2.5, so the median is 1.2, while
// the pairs' ratios 2 and 1 give the largest and the least.
Spread ratioOfMedians(const std::vector<double>& numerator, const std::vector<double>& denominator)
{
    Spread s;
    // Only repetitions that both subjects have can be paired; the medians still use all values of
    // each side.
    const size_t n = std::min(numerator.size(), denominator.size());
    const double below = median(denominator);
    if (n == 0 || below <= 0)
        return s;
    std::vector<double> ratios;
    for (size_t i = 0; i < n; ++i) {
        // A pair with a zero denominator is left out, so count may be less than n.
        if (denominator[i] > 0)
            ratios.push_back(numerator[i] / denominator[i]);
    }
    s = spreadOf(ratios);
    // Set after spreadOf(), which fills the whole Spread and would overwrite it with the median of
    // the ratios.
    s.median = median(numerator) / below;
    return s;
}

// Both bounds are inclusive: a ratio of exactly 0.67 meets "at least 0.67".
bool meets(const Goal& g, double value)
{
    switch (g.compare) {
    case C::AtMost:
        return value <= g.value;
    case C::AtLeast:
        return value >= g.value;
    case C::Report:
        break;
    }
    return true;
}

namespace {

// Both printFigure() forms end here. `figures` is the text shown, `value` the number judged, so
// rounding in the text cannot change the verdict.
bool printLine(const Goal& g, const std::string& figures, double value, const std::string& note)
{
    const bool met = meets(g, value);
    const std::string extra = note.empty() ? "" : "; " + note;
    std::printf("  %-68s %s\n", g.figure, figures.c_str());
    if (g.compare == C::Report)
        std::printf("      no goal, reported (%s)%s\n", g.judgedOn, extra.c_str());
    else
        std::printf("      goal %s, judged on %s: %s%s\n", goalText(g).c_str(), g.judgedOn,
                    met ? "met" : "NOT MET", extra.c_str());
    // Flushed so that the line comes out at once, even when standard output is a pipe or a file.
    std::fflush(stdout);
    return met;
}

// A figure's number: three significant digits, whole numbers from 1000 on.
std::string number(double v)
{
    // With %.3g alone 1234.6 would read 1.23e+03; from 1000 on it prints as 1235.
    char text[32];
    std::snprintf(text, sizeof text, v >= 1000 || v <= -1000 ? "%.0f" : "%.3g", v);
    return text;
}

} // namespace

bool printFigure(const Goal& g, const Spread& s, const std::string& note)
{
    // A figure without repetitions is not a missed goal, so the answer is true and a caller that
    // counts misses is not misled.
    if (s.count == 0) {
        std::printf("  %-68s not measured in this run\n", g.figure);
        return true;
    }
    char figures[128];
    std::snprintf(figures, sizeof figures, "%.3g %s (%.3g – %.3g over %zu repetitions)", s.median, g.unit,
                  s.min, s.max, s.count);
    // The goal is judged on the median; the least and largest values are only shown.
    return printLine(g, figures, s.median, note);
}

bool printFigure(const Goal& g, double value, const std::string& note)
{
    return printLine(g, number(value) + " " + g.unit, value, note);
}

ScratchFolder::ScratchFolder(const std::string& prefix)
{
    // mkdtemp replaces the six X in place, so the pattern must be a writable string and end with
    // them.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()))
        m_path = pattern;
}

ScratchFolder::~ScratchFolder()
{
    // An empty path means that no folder was made, so there is nothing to remove. The error_code
    // form keeps remove_all from throwing out of the destructor.
    if (!m_path.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
}

// --- callgrind ---

std::string selfPath()
{
    std::error_code ignored;
    // The link is resolved in this process, because /proc/self/exe names whichever process opens
    // it. If it cannot be read, the link's own path is returned.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ignored);
    return self.empty() ? std::string("/proc/self/exe") : self.string();
}

void printInstructionRatio(const std::string& what, const std::map<std::string, double>& counts,
                           const std::string& numerator, const std::string& denominator)
{
    const auto top = counts.find(numerator);
    const auto bottom = counts.find(denominator);
    // Checks both lookups before using them, and the denominator's count before dividing by it.
    if (top == counts.end() || bottom == counts.end() || bottom->second <= 0) {
        std::printf("  %-68s not counted\n", what.c_str());
        return;
    }
    // Counts of 3,000,000 and 1,500,000 print as 2 × with 3 M against 1.5 M.
    std::printf("  %-68s %.3g × in instructions (%.4g M against %.4g M)\n", what.c_str(),
                top->second / bottom->second, top->second / 1e6, bottom->second / 1e6);
    std::fflush(stdout);
}

bool underValgrind()
{
    // The macro gives 0 outside valgrind and the nesting depth inside it, hence the comparison
    // with 0.
    return RUNNING_ON_VALGRIND != 0;
}

void countInstructions(const std::string& name, int iterations, const std::function<void()>& work)
{
    // Run before collection is switched on, so first-time costs such as filling caches stay out of
    // the count.
    work();
    CALLGRIND_ZERO_STATS;
    // The toggle flips the state rather than setting it, so collection must be off on entry, as
    // --collect-atstart=no provides. The second toggle turns it off again, ready for the next
    // piece.
    CALLGRIND_TOGGLE_COLLECT;
    for (int i = 0; i < iterations; ++i)
        work();
    CALLGRIND_TOGGLE_COLLECT;
    // Named first: the request's macro reads the text in a statement after the one that takes its address.
    const std::string dumpName = name + "#" + std::to_string(iterations);
    // The dump carries a name such as "find#100", which instructionsPerIteration() splits to
    // divide the total by the iterations.
    CALLGRIND_DUMP_STATS_AT(dumpName.c_str());
}

namespace {

// Runs valgrind with `options` and then `args`, standard output to nothing and standard error into the
// scratch folder's log (shown when the run fails). True when it ended with 0.
bool runValgrind(const std::vector<std::string>& options, const std::vector<std::string>& args,
                 const std::string& log)
{
    // Owns the strings that argv points into, so it must be complete before the pointers are taken
    // and live until execvp. args needs at least the program, as args[0] is also used in the
    // failure message.
    std::vector<std::string> all = {"valgrind"};
    all.insert(all.end(), options.begin(), options.end());
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    // The child sends the measured program's output to /dev/null, so that it does not mix with the
    // benchmark's own report, and valgrind's messages to the log. It leaves through _exit(127) if
    // execvp returns, and never runs the parent's code.
    if (pid == 0) {
        std::FILE* out = std::fopen("/dev/null", "w");
        std::FILE* err = std::fopen(log.c_str(), "w");
        if (out)
            ::dup2(::fileno(out), 1);
        if (err)
            ::dup2(::fileno(err), 2);
        ::execvp("valgrind", argv.data());
        ::_exit(127);
    }
    // Starts at 0 so that the message below has a defined status to read when fork or waitpid
    // failed.
    int status = 0;
    // Success needs a child that was started, waited for, ended by itself and returned 0; death by
    // a signal counts as a failure.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // 127 is what the child returns when valgrind could not be started, hence the hint.
        std::fprintf(stderr, "bench: valgrind --tool=callgrind %s failed%s; its messages:\n", args[0].c_str(),
                     WIFEXITED(status) && WEXITSTATUS(status) == 127 ? " (is valgrind installed?)" : "");
        std::ifstream in(log);
        std::string line;
        // The log is in the scratch folder and goes with it, so its first 40 lines are shown now.
        for (int n = 0; n < 40 && std::getline(in, line); ++n)
            std::fprintf(stderr, "  %s\n", line.c_str());
        return false;
    }
    return true;
}

// The name a dump was made under ("desc: Trigger: Client Request: NAME"), and its instruction total.
bool readDump(const std::string& file, std::string& name, double& instructions)
{
    // `name` and `instructions` are changed only when their lines are found. The result speaks for
    // the total alone: a dump made without a client request leaves `name` as it was.
    std::ifstream in(file);
    std::string line;
    bool total = false;
    while (std::getline(in, line)) {
        const std::string trigger = "desc: Trigger: Client Request: ";
        if (line.rfind(trigger, 0) == 0)
            name = line.substr(trigger.size());
        // Either line can carry the total; if both occur, the later one wins.
        for (const char* key : {"summary: ", "totals: "}) {
            if (line.rfind(key, 0) == 0) {
                // strtod stops at the first space, so only the first event's count is taken, which
                // is the instructions in callgrind's default setting.
                instructions = std::strtod(line.c_str() + std::strlen(key), nullptr);
                total = true;
            }
        }
    }
    return total;
}

} // namespace

std::map<std::string, double> instructionsPerIteration(const std::vector<std::string>& args)
{
    std::map<std::string, double> counts;
    // Must outlive the reading of the dumps, since its destructor deletes them.
    const ScratchFolder scratch("bench_callgrind");
    // Collection starts switched off, so that only the work inside countInstructions() is counted
    // and not the child's set-up.
    if (scratch.path().empty() || !runValgrind({"--tool=callgrind", "--collect-atstart=no",
                                                "--callgrind-out-file=" + scratch.path() + "/cg.out"},
                                               args, scratch.path() + "/valgrind.log"))
        return counts;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path())) {
        const std::string file = entry.path().filename().string();
        // Each requested dump gets a numbered file such as cg.out.1. The plain cg.out and
        // valgrind.log do not match and are skipped.
        if (file.rfind("cg.out.", 0) != 0)
            continue;
        std::string name;
        double instructions = 0;
        if (!readDump(entry.path().string(), name, instructions))
            continue;
        // The last '#' is the separator, so a piece's name may itself contain one. Dumps without
        // it do not come from countInstructions() and are left out.
        const size_t hash = name.rfind('#');
        // "find#100" with 5,000,000 instructions becomes counts["find"] = 50,000. The least
        // divisor is 1, which rules out division by zero. Pieces need distinct names, as a second
        // dump of the same name replaces the first.
        if (hash != std::string::npos)
            counts[name.substr(0, hash)] = instructions / std::max(1, std::atoi(name.c_str() + hash + 1));
    }
    return counts;
}

// Without --collect-atstart=no callgrind counts from the first instruction, so start-up and
// shutdown are included.
double instructionsOfProcess(const std::vector<std::string>& args)
{
    const ScratchFolder scratch("bench_callgrind");
    if (scratch.path().empty() ||
        !runValgrind({"--tool=callgrind", "--callgrind-out-file=" + scratch.path() + "/cg.out"}, args,
                     scratch.path() + "/valgrind.log"))
        return 0;
    std::string name;
    double instructions = 0;
    // Reads the dump written at the process's end, under the exact name given. The trigger's name
    // is not needed here.
    return readDump(scratch.path() + "/cg.out", name, instructions) ? instructions : 0;
}

} // namespace bench
