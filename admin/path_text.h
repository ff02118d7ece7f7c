// Slash forms of quota object names: the registry keeps a quota under its path
// with every backslash turned into a forward slash.
#pragma once

#include <string>
#include <string_view>

namespace zarvel::admin {

std::string WithForwardSlashes(std::string_view path);
std::string WithBackslashes(std::string_view path);
// TEXT lower-cased by Windows-1252.
std::string AnsiLowerString(std::string_view text);

}  // namespace zarvel::admin
