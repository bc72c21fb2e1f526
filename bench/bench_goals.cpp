// Prints the benchmarks' table of goals as doc/performance.md shows it: bin/bench_goals.
#include "bench_support.h"

int main()
{
    bench::printGoalTable();
    return 0;
}
