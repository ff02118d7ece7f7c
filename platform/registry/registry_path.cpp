/*
 * Walks the path once from the front, cutting at each backslash, and hands out views, so nothing
 * is copied and the path's text must outlive LEVELS.
 */
#include "platform/registry/registry_path.h"

#include "platform/registry/registry.h"

namespace zarvel::host {

DWORD SplitKeyPath(LPCSTR path, std::vector<std::string_view>* levels) {
  levels->clear();
  if (path == nullptr || *path == '\0') return ERROR_SUCCESS;
  std::string_view rest(path);
  if (rest.back() == '\\') rest.remove_suffix(1);
  while (true) {
    size_t cut = rest.find('\\');
    std::string_view level = rest.substr(0, cut);
    // Levels ahead of the bad one stay in LEVELS.
    if (level.empty() || level.size() > kMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
    levels->push_back(level);
    if (cut == std::string_view::npos) return ERROR_SUCCESS;
    rest.remove_prefix(cut + 1);
  }
}

}  // namespace zarvel::host
