// The maker's rights notice that the reporting utilities print in their banners:
// the suite's one copyright line.
#pragma once

#include <cstddef>
#include <cstdio>

#include "zarvel_banner.h"

namespace zarvel::report {

constexpr const char* kRightsNotice = ZARVEL_COPYRIGHT;

// Prints the usage TEXTS in order; a null entry stands for the rights notice and
// its line feed.
template <size_t N>
void PrintUsage(const char* const (&texts)[N]) {
  for (const char* text : texts) {
    if (text == nullptr)
      std::printf("%s\n", kRightsNotice);
    else
      std::printf("%s", text);
  }
}

}  // namespace zarvel::report
