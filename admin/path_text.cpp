/*
 * Converts paths between the two slash forms by swapping single characters in a copy, so the
 * length and all other characters stay the same.
 */
#include "admin/path_text.h"

namespace zarvel::admin {
namespace {

std::string Replaced(std::string_view text, char from, char to) {
  std::string out(text);
  for (char& c : out)
    if (c == from) c = to;
  return out;
}

}  // namespace

std::string WithForwardSlashes(std::string_view path) { return Replaced(path, '\\', '/'); }
std::string WithBackslashes(std::string_view path) { return Replaced(path, '/', '\\'); }

}  // namespace zarvel::admin
