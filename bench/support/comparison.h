// How every benchmark measures and reports: the two sides of a comparison run
// alternately (A B, B A, A B, ...) so that both see the same state of a shared
// machine, each run gives one figure (mostly the ratio of the two times), and
// the median of at least kMinimumRuns runs is printed with its minimum and
// maximum beside the goal (bench/support/goals.h), with "MISSED" when the
// median misses it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "bench/support/goals.h"

namespace zarvel::bench {

inline constexpr int kMinimumRuns = 5;

// Seconds WORK took.
double Seconds(const std::function<void()>& work);

// The times of RUNS alternating runs of A and B (at least kMinimumRuns).
struct PairedTimes {
  std::vector<double> a, b;
};
PairedTimes Alternate(int runs, const std::function<double()>& a, const std::function<double()>& b);

// FIGURE(a[i], b[i]) for every run.
std::vector<double> Figures(const PairedTimes& times,
                            const std::function<double(double, double)>& figure);

struct Summary {
  double median = 0, min = 0, max = 0;
};
Summary Summarize(std::vector<double> figures);

// Prints one line: the goal's figure (median, min, max of FIGURES), DETAIL
// (may be empty), the goal and "MISSED" when the median misses it. True when met.
bool Report(const char* goal_id, const std::vector<double>& figures, const std::string& detail);

// Prints a figure that has no goal of its own (an explanation beside the goals).
void Note(const std::string& label, const std::vector<double>& figures, const char* unit);

// The number of goals missed so far (a benchmark's exit status is 0 either way).
int Missed();

}  // namespace zarvel::bench
