// The operating-system version as the suite sees it on this host.
#pragma once

#include "platform/kernel/win32_types.h"

// Major version in bits 0-7, minor in bits 8-15, build number in bits 16-30;
// bit 31 clear (the NT family). This host reports 4.0, build 1381.
DWORD GetVersion();
