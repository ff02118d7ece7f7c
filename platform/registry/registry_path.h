// Subkey paths as the registry calls take them: levels separated by
// backslashes.
#pragma once

#include <string_view>
#include <vector>

#include "platform/kernel/win32_types.h"

namespace zarvel::host {

// Splits PATH into its levels (views into PATH). Null or "" is no level; one
// trailing backslash is allowed; an empty level or one longer than
// kMaxKeyNameLength is ERROR_INVALID_PARAMETER.
DWORD SplitKeyPath(LPCSTR path, std::vector<std::string_view>* levels);

}  // namespace zarvel::host
