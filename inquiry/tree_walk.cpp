/*
 * Walks a directory tree depth first without recursion, showing the visitor a directory's entry
 * before its contents. A stack holds one open search per level, and the visitor's answer decides
 * whether to enter, go on or stop.
 */
#include "inquiry/tree_walk.h"

#include <cstring>
#include <vector>

#include "platform/files/host_paths.h"

namespace zarvel::inquiry {
namespace {

// The search handle belongs to the stack and is closed when its level is popped or the walk stops.
struct Level {
  std::string path;
  HANDLE search;
};

bool IsDotOrDotDot(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

}  // namespace

// Takes off at most one backslash and then one slash: "a/\" becomes "a", but "a\/" becomes "a\".
std::string WithoutTrailingSeparator(std::string start) {
  if (!start.empty() && start.back() == '\\') start.pop_back();
  if (!start.empty() && start.back() == '/') start.pop_back();
  return start;
}

// False means that the search in START could not be opened; a walk stopped by the visitor still
// returns true.
bool WalkTree(const std::string& start, const char* mask, const WalkVisitor& visit) {
  // Drive-letter and network paths take either separator; a POSIX path only "/".
  const char separator = host::ClassifyPath(start.c_str()) == host::PathForm::kPosix ? '/' : '\\';
  WIN32_FIND_DATAA entry;
  HANDLE first = FindFirstFileA((start + separator + mask).c_str(), &entry);
  if (first == INVALID_HANDLE_VALUE) return false;
  std::vector<Level> stack;
  stack.push_back(Level{start, first});
  bool have_entry = true;
  bool stopped = false;
  while (!stack.empty() && !stopped) {
    // This level is used up, so the walk resumes in the parent after the directory it had entered.
    if (!have_entry) {
      FindClose(stack.back().search);
      stack.pop_back();
      if (stack.empty()) break;
      have_entry = FindNextFileA(stack.back().search, &entry) != FALSE;
      continue;
    }
    // Entering "." or ".." would lead back into directories already being walked.
    if (!IsDotOrDotDot(entry.cFileName)) {
      const std::string& dir = stack.back().path;
      WalkStep step = visit(dir, entry);
      if (step == WalkStep::kStop) {
        stopped = true;
        break;
      }
      if (step == WalkStep::kEnter && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
          dir.size() + 1 + std::strlen(entry.cFileName) <= kMaxWalkPathLength) {
        // Built before the next search overwrites ENTRY, which holds the name.
        std::string child = dir + separator + entry.cFileName;
        HANDLE search = FindFirstFileA((child + separator + mask).c_str(), &entry);
        if (search != INVALID_HANDLE_VALUE) {
          stack.push_back(Level{std::move(child), search});
          continue;  // ENTRY is the child's first entry
        }
      }
    }
    have_entry = FindNextFileA(stack.back().search, &entry) != FALSE;
  }
  // Only a stopped walk leaves levels here.
  for (const Level& level : stack) FindClose(level.search);
  return true;
}

}  // namespace zarvel::inquiry
