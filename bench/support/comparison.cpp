/*
 * Times work on the steady clock, reduces the runs to median, minimum and maximum, and prints them
 * against a goal. A benchmark passes the pairs from Alternate through Figures to Report; Report
 * and Note both rely on Summarize. The one value kept between calls is the count of missed goals,
 * which Report raises and Missed returns.
 */
#include "bench/support/comparison.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace zarvel::bench {
namespace {

int missed = 0;

}  // namespace

double Seconds(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

PairedTimes Alternate(int runs, const std::function<double()>& a,
                      const std::function<double()>& b) {
  PairedTimes times;
  // A smaller count is raised to kMinimumRuns: runs = 2 still gives 5 pairs, with A first in runs
  // 0, 2 and 4.
  for (int run = 0; run < std::max(runs, kMinimumRuns); ++run) {
    if (run % 2 == 0) {
      times.a.push_back(a());
      times.b.push_back(b());
    } else {
      times.b.push_back(b());
      times.a.push_back(a());
    }
  }
  return times;
}

std::vector<double> Figures(const PairedTimes& times,
                            const std::function<double(double, double)>& figure) {
  std::vector<double> figures;
  for (size_t i = 0; i < times.a.size() && i < times.b.size(); ++i)
    figures.push_back(figure(times.a[i], times.b[i]));
  return figures;
}

Summary Summarize(std::vector<double> figures) {
  Summary summary;
  if (figures.empty()) return summary;
  std::sort(figures.begin(), figures.end());
  size_t n = figures.size();
  // Relies on the sort above: 5 figures give figures[2], 4 give the mean of figures[1] and
  // figures[2].
  summary.median = n % 2 ? figures[n / 2] : (figures[n / 2 - 1] + figures[n / 2]) / 2;
  summary.min = figures.front();
  summary.max = figures.back();
  return summary;
}

bool Report(const char* goal_id, const std::vector<double>& figures, const std::string& detail) {
  const Goal& goal = FindGoal(goal_id);
  Summary s = Summarize(figures);
  // With no figures the median stays 0, which could pass an at-most goal, so an empty list counts
  // as missed.
  bool met = !figures.empty() && Meets(goal, s.median);
  if (!met) ++missed;
  std::printf("%-24s %8.3f  (min %.3f, max %.3f, %zu runs)  goal %s %.2f%s\n", goal.id, s.median,
              s.min, s.max, figures.size(), goal.sense == GoalSense::kAtLeast ? ">=" : "<=",
              goal.target, met ? "" : "  MISSED");
  std::printf("%-24s %s%s%s\n", "", goal.what, detail.empty() ? "" : "; ", detail.c_str());
  std::fflush(stdout);
  return met;
}

void Note(const std::string& label, const std::vector<double>& figures, const char* unit) {
  Summary s = Summarize(figures);
  std::printf("  %-40s %10.3f %s (min %.3f, max %.3f)\n", label.c_str(), s.median, unit, s.min,
              s.max);
  std::fflush(stdout);
}

int Missed() { return missed; }

}  // namespace zarvel::bench
