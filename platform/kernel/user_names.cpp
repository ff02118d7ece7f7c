/*
 * Looks a uid up in the user database, and falls back to a text with the number when the lookup
 * fails or finds nothing.
 */
#include "platform/kernel/user_names.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace zarvel::host {

std::string UserNameOf(uint32_t uid) {
  std::vector<char> buffer(16384);
  passwd entry;
  passwd* found = nullptr;
  if (getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_name != nullptr)
    return found->pw_name;
  return "uid " + std::to_string(uid);
}

}  // namespace zarvel::host
