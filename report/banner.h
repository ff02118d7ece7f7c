// The maker's rights notice that the reporting utilities print in their banners:
// the suite's one copyright line.
#pragma once

#include "zarvel_banner.h"

namespace zarvel::report {

constexpr const char* kRightsNotice = ZARVEL_COPYRIGHT;

}  // namespace zarvel::report
