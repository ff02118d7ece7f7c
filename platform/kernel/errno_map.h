// The one mapping from POSIX errno values to Win32 error numbers.
#pragma once

#include "platform/kernel/win32_types.h"

namespace zarvel::host {

DWORD Win32ErrorFromErrno(int error);

}  // namespace zarvel::host
