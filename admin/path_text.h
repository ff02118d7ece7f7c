// Slash forms of quota object names: the registry keeps a quota under its path
// with every backslash turned into a forward slash.
#pragma once

#include <string>
#include <string_view>

namespace zarvel::admin {

std::string WithForwardSlashes(std::string_view path);
std::string WithBackslashes(std::string_view path);

}  // namespace zarvel::admin
