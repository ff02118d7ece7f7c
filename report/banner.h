// The maker's rights notice that the reporting utilities print in their banners.
#pragma once

namespace zarvel::report {

constexpr const char* kRightsNotice =
    "Copyright (C) 1996-1999 Tarnwick Software. All rights reserved.";

}  // namespace zarvel::report
