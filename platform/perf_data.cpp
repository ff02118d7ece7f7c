#include "platform/perf_data.h"

namespace zarvel::host {

// Nothing is published yet: every value is missing.
DWORD QueryPerformanceValue(const std::string&, const char*, LPDWORD, LPBYTE, LPDWORD) {
  return ERROR_FILE_NOT_FOUND;
}

}  // namespace zarvel::host
