#include "admin/zvdelete/delete_selection.h"

#include <string_view>

#include "admin/path_text.h"
#include "platform/text/ansi.h"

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
    selection->compared = object.size() - 1;
  } else {
    selection->mode = DeleteSelection::Mode::kExact;
    selection->compared = object.size();
  }
  return selection->compared > 0;
}

bool Selects(const DeleteSelection& selection, const std::string& entry) {
  std::string name = WithForwardSlashes(entry);
  std::string_view pattern = std::string_view(selection.pattern).substr(0, selection.compared);
  switch (selection.mode) {
    case DeleteSelection::Mode::kAll:
      return true;
    case DeleteSelection::Mode::kPrefix:
      return name.size() >= pattern.size() &&
             host::AnsiEqualNoCase(std::string_view(name).substr(0, pattern.size()), pattern);
    case DeleteSelection::Mode::kExact:
      return host::AnsiEqualNoCase(name, pattern);
  }
  return false;
}

}  // namespace zarvel::admin
