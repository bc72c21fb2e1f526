// What every benchmark of bench/ shares: the table of goals (the one doc/performance.md shows), the
// headline figure of interleaved repetitions (the ratio of the medians, with the spread of the ratios of
// each repetition) and its printing against its goal, and instruction counts taken under callgrind.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace bench {

// How a goal's figure is compared with its value.
enum class Compare { AtMost, AtLeast, Report };

// One goal: the program that measures it, the figure, the comparison and its value, and what the figure is
// judged on (wall time, CPU time, instructions, a count of one run).
struct Goal
{
    const char* id;
    const char* program;
    const char* figure;
    Compare compare;
    double value;
    const char* unit; // "×" for ratios, else the figure's unit ("ms", "MB")
    const char* judgedOn;
};

// The goals of every benchmark, in the order doc/performance.md lists them.
std::span<const Goal> goals();
// The goal of `id`; a program asking for an id that is not in the table stops with a message.
const Goal& goal(const char* id);
// The table as doc/performance.md shows it (Markdown).
void printGoalTable();

// Values of one figure over repetitions: the median and the least and largest.
struct Spread
{
    double median = 0;
    double min = 0;
    double max = 0;
    size_t count = 0;
};
double median(std::vector<double> values);
Spread spreadOf(const std::vector<double>& values);

// The headline figure of two timed subjects measured in interleaved repetitions (`numerator[i]` and
// `denominator[i]` of the same repetition): the ratio of their medians, and the least and largest ratio
// of one repetition.
Spread ratioOfMedians(const std::vector<double>& numerator, const std::vector<double>& denominator);

// Whether `value` meets the goal (a Report goal always does).
bool meets(const Goal& g, double value);
// Prints one figure against its goal:
//   "  <figure>  <median> (<min> – <max>, <n> repetitions)  goal <= <value>, judged on <what>: met"
// and returns whether it was met. `note` (when not empty) follows in parentheses, e.g. the times.
bool printFigure(const Goal& g, const Spread& s, const std::string& note = {});
// The same for a figure measured once.
bool printFigure(const Goal& g, double value, const std::string& note = {});

// A temporary folder made from `prefix` (e.g. "pellara-startup") in the system's temporary folder, removed
// with everything in it with the object; path() is empty when it could not be made.
class ScratchFolder
{
public:
    explicit ScratchFolder(const std::string& prefix);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// --- instruction counts (callgrind) ---
//
// A program that offers them runs itself again under valgrind's callgrind with --collect-atstart=no and a
// child flag of its own; the child calls countInstructions for each piece of work, which collects only
// while the work runs and dumps the count under the piece's name. The parent then reads the dumps.
//
// The running program's own path (for running it again, under valgrind or as a child).
std::string selfPath();
// Prints the instructions per iteration of two counted pieces and their ratio, `numerator` / `denominator`,
// as a line under the figure it explains; a piece missing from `counts` prints that it was not counted.
void printInstructionRatio(const std::string& what, const std::map<std::string, double>& counts,
                           const std::string& numerator, const std::string& denominator);
// true when this process runs under valgrind.
bool underValgrind();
// In the child: runs `work` once to warm up, then `iterations` times while callgrind collects, and dumps
// the count as `name` (with the number of iterations).
void countInstructions(const std::string& name, int iterations, const std::function<void()>& work);
// In the parent: runs `args` (args[0] is the program) under callgrind, with the dumps in a scratch folder,
// and returns the instructions per iteration of each piece the child counted, by name (empty when valgrind
// is missing or the run failed; a message says why).
std::map<std::string, double> instructionsPerIteration(const std::vector<std::string>& args);
// Instructions of a whole process (`args` run under callgrind from its start to its end): 0 on failure.
double instructionsOfProcess(const std::vector<std::string>& args);

} // namespace bench
