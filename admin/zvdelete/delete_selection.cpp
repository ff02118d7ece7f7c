/*
 * Splits the choice of quotas into two steps: ParseDeleteSelection fixes the mode and the compared
 * length once, and Selects then applies them to each name. Both sides are brought to forward
 * slashes before comparing.
 */
#include "admin/zvdelete/delete_selection.h"

#include <string_view>

#include "admin/path_text.h"
#include "platform/text/text.h"

namespace zarvel::admin {

bool ParseDeleteSelection(const std::string& object, DeleteSelection* selection) {
  selection->pattern = WithForwardSlashes(object);
  if (!object.empty() && object[0] == '*') {
    selection->mode = DeleteSelection::Mode::kAll;
    selection->compared = 0;
    return true;
  }
  if (object.find('*') != std::string::npos) {
    selection->mode = DeleteSelection::Mode::kPrefix;
    // "C:\USERS\*" has 10 characters, so 9 are compared: "C:/USERS/". Keeping the final slash is
    // what leaves out "C:/USERSX".
    selection->compared = object.size() - 1;
  } else {
    selection->mode = DeleteSelection::Mode::kExact;
    selection->compared = object.size();
  }
  // Without this check a prefix of length 0, which every name begins with, would count as valid.
  return selection->compared > 0;
}

bool Selects(const DeleteSelection& selection, const std::string& entry) {
  std::string name = WithForwardSlashes(entry);
  std::string_view pattern = std::string_view(selection.pattern).substr(0, selection.compared);
  switch (selection.mode) {
    case DeleteSelection::Mode::kAll:
      return true;
    case DeleteSelection::Mode::kPrefix:
      return host::StartsWithNoCase(name, pattern);
    case DeleteSelection::Mode::kExact:
      return host::EqualNoCase(name, pattern);
  }
  return false;
}

}  // namespace zarvel::admin
