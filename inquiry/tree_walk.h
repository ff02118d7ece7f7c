// The depth-first directory walk that the size scan and the directory search
// share.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/files/find_files.h"

namespace zarvel::inquiry {

// Longest path a walk forms (the platform's extended path limit); a directory
// whose path would be longer is not entered.
constexpr size_t kMaxWalkPathLength = 32767;

enum class WalkStep { kNext, kEnter, kStop };

// What VISIT is given for every entry other than "." and "..": the path of the
// directory being listed and the entry. kEnter on a directory lists it next, one
// level deeper (a directory that cannot be listed is passed over); kStop ends the
// whole walk.
using WalkVisitor = std::function<WalkStep(const std::string& dir, const WIN32_FIND_DATAA& entry)>;

// Lists START with MASK (such as "*.*") and walks depth first in listing order.
// The depth is bounded only by kMaxWalkPathLength and memory: the open listings
// are kept on the heap, and a listing holds no descriptor. False when START
// cannot be listed (VISIT is then never called).
bool WalkTree(const std::string& start, const char* mask, const WalkVisitor& visit);

// START without one trailing backslash and then without one trailing slash.
std::string WithoutTrailingSeparator(std::string start);

}  // namespace zarvel::inquiry
