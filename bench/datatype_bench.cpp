// Text forms of the data-type descriptors against the C library.
//
// One million values of kinds 7 (DWord), 9 (Double) and 15 (ULargeInt) are
// rendered and parsed under the shared registry attributes (no grouping, "."
// as decimal character, three decimals); the baseline in the same run renders
// with snprintf ("%u", "%lld", "%.3f" plus trimming of trailing zeros) and
// parses with strtoul / strtoll / strtod. Ratios below 1 mean faster than the
// baseline. Goals "datatype-integer" and "datatype-real" (bench/support/goals.cpp);
// the sides run alternately (bench/support/comparison.h).
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench/support/comparison.h"
#include "classlib/shared_descriptors.h"

namespace {

constexpr int kCount = 1000000;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// snprintf("%.3f") with the trailing zeros (and a bare point) removed, as the
// registry form has them.
int TrimmedFixed(char* out, size_t size, double v) {
  int n = std::snprintf(out, size, "%.3f", v);
  while (n > 0 && out[n - 1] == '0') --n;
  if (n > 0 && out[n - 1] == '.') --n;
  out[n] = '\0';
  return n;
}

struct Result {
  double render;
  double parse;
};

// The goal GOAL_ID for NAME: both forms (render and parse) of ours against the
// baseline's, run by run in turns; the two halves are printed beside it.
template <class T, class Ours, class Base>
void Report(const char* goal_id, const char* name, Ours ours, Base base) {
  std::vector<Result> o, b;
  auto times = zarvel::bench::Alternate(
      zarvel::bench::kMinimumRuns,
      [&] {
        o.push_back(ours());
        return o.back().render + o.back().parse;
      },
      [&] {
        b.push_back(base());
        return b.back().render + b.back().parse;
      });
  std::vector<double> render, parse;
  for (size_t i = 0; i < o.size() && i < b.size(); ++i) {
    render.push_back(o[i].render / b[i].render);
    parse.push_back(o[i].parse / b[i].parse);
  }
  zarvel::bench::Report(goal_id, zarvel::bench::Figures(times, [](double a, double c) { return a / c; }),
                        name);
  zarvel::bench::Note("  render, ours / the C library", render, "");
  zarvel::bench::Note("  parse, ours / the C library", parse, "");
}

}  // namespace

int main() {
  std::mt19937_64 rng(42);
  std::vector<uint32_t> dwords(kCount);
  std::vector<uint64_t> larges(kCount);
  std::vector<double> reals(kCount);
  for (int i = 0; i < kCount; ++i) {
    dwords[i] = static_cast<uint32_t>(rng());
    larges[i] = rng() >> (rng() % 40);
    reals[i] = static_cast<double>(rng() % 100000000) / 1000.0 + static_cast<double>(rng() % 7) * 1e-4;
  }
  const DBDisplayAttr& attrs = zarvel::SharedDisplayAttr();
  const DBDataType* dword = zarvel::SharedDescriptor(7);
  const DBDataType* dbl = zarvel::SharedDescriptor(9);
  const DBDataType* ularge = zarvel::SharedDescriptor(15);
  std::vector<char> texts(static_cast<size_t>(kCount) * 32);
  volatile uint64_t sink = 0;

  auto ourRun = [&](const DBDataType* kind, const void* values, size_t width) {
    return [=, &texts, &sink, &attrs]() {
      Clock::time_point t = Clock::now();
      const char* v = static_cast<const char*>(values);
      for (int i = 0; i < kCount; ++i)
        kind->ToText(v + i * width, static_cast<uint32_t>(width), &texts[i * 32u], 32, &attrs);
      const double render = Seconds(t);
      t = Clock::now();
      uint64_t sum = 0;
      unsigned char dest[8];
      for (int i = 0; i < kCount; ++i) {
        kind->FromText(&texts[i * 32u], 0, dest, 8, nullptr, &attrs);
        sum += dest[0];
      }
      sink = sink + sum;
      return Result{render, Seconds(t)};
    };
  };

  Report<uint32_t>("datatype-integer", "DWord (kind 7)", ourRun(dword, dwords.data(), 4), [&] {
    Clock::time_point t = Clock::now();
    for (int i = 0; i < kCount; ++i) std::snprintf(&texts[i * 32u], 32, "%u", dwords[i]);
    const double render = Seconds(t);
    t = Clock::now();
    uint64_t sum = 0;
    for (int i = 0; i < kCount; ++i) sum += std::strtoul(&texts[i * 32u], nullptr, 10);
    sink = sink + sum;
    return Result{render, Seconds(t)};
  });
  Report<uint64_t>("datatype-integer", "ULargeInt (kind 15)", ourRun(ularge, larges.data(), 8), [&] {
    Clock::time_point t = Clock::now();
    for (int i = 0; i < kCount; ++i)
      std::snprintf(&texts[i * 32u], 32, "%lld", static_cast<long long>(larges[i]));
    const double render = Seconds(t);
    t = Clock::now();
    uint64_t sum = 0;
    for (int i = 0; i < kCount; ++i) sum += static_cast<uint64_t>(std::strtoll(&texts[i * 32u], nullptr, 10));
    sink = sink + sum;
    return Result{render, Seconds(t)};
  });
  Report<double>("datatype-real", "Double (kind 9)", ourRun(dbl, reals.data(), 8), [&] {
    Clock::time_point t = Clock::now();
    for (int i = 0; i < kCount; ++i) TrimmedFixed(&texts[i * 32u], 32, reals[i]);
    const double render = Seconds(t);
    t = Clock::now();
    double sum = 0;
    for (int i = 0; i < kCount; ++i) sum += std::strtod(&texts[i * 32u], nullptr);
    sink = sink + static_cast<uint64_t>(sum);
    return Result{render, Seconds(t)};
  });
  return 0;
}
