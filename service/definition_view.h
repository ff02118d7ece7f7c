// What the service needs of one quota definition, read from its "Data" value
// through the management library's own parser (api/name_value_list.h), so the
// service and every client read a definition alike.
#pragma once

#include <cstdint>
#include <string>

#include "service/level_tracker.h"

namespace zarvel::service {

struct DefinitionView {
  std::string object;  // the object's path as defined: the key name, slashes as backslashes
  uint64_t quota = 0;
  bool include_subs = true;
  bool enabled = true;
  uint32_t poll_interval = 0;  // seconds; 0: the service's --interval
  uint32_t status = 0;
  LevelRule levels[kLevels];
  std::string user_machine, user_mail, admin_machine, admin_mail;
  std::string user_exec, user_params, admin_exec, admin_params;
};

// The definition stored under KEY_NAME with the "Data" bytes DATA (missing
// entries keep the record's defaults). False only when memory runs out.
bool ReadDefinitionView(const std::string& key_name, const std::string& data,
                        DefinitionView* view);

// DATA with its "Status" entry set to STATUS (added before the closing entry when
// missing); every other entry stays byte for byte.
std::string DataWithStatus(const std::string& data, uint32_t status);

}  // namespace zarvel::service
