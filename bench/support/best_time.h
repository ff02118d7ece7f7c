// For the benchmarks: the best of several timed runs, the figure least
// disturbed by the rest of the machine.
#pragma once

#include <algorithm>
#include <chrono>

namespace zarvel::bench {

// Runs F once unmeasured (to warm caches), then RUNS times; the fastest run's
// seconds.
template <class F>
double BestSeconds(int runs, F f) {
  f();
  double best = 1e300;
  for (int run = 0; run < runs; ++run) {
    auto start = std::chrono::steady_clock::now();
    f();
    best = std::min(best,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace zarvel::bench
