// Which quotas zvdelete's object argument selects. Names are compared in
// forward-slash form and without regard to case (Windows-1252):
//   "*..."          every quota (any argument that begins with "*")
//   "C:\USERS\*"    prefix: the names whose first (length - 1) characters equal
//                   the argument's (its last character, taken to be the "*", is
//                   left out; a "*" elsewhere is an ordinary character)
//   "C:\USERS\X"    exactly that name
#pragma once

#include <string>

namespace zarvel::admin {

struct DeleteSelection {
  enum class Mode { kAll, kPrefix, kExact } mode = Mode::kAll;
  std::string pattern;       // the argument in forward-slash form
  size_t compared = 0;       // characters compared (prefix and exact)
};

// False when the argument selects nothing by definition (prefix or exact of
// length 0).
bool ParseDeleteSelection(const std::string& object, DeleteSelection* selection);

// Whether SELECTION selects ENTRY (a quota name in either slash form).
bool Selects(const DeleteSelection& selection, const std::string& entry);

}  // namespace zarvel::admin
