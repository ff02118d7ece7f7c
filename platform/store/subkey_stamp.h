// One subkey and its change stamp (Store::SubkeyStamps, host::QuerySubkeyStamps).
#pragma once

#include <cstdint>
#include <string>

namespace zarvel::host {

struct SubkeyStamp {
  std::string name;  // as stored
  uint64_t stamp = 0;
};

}  // namespace zarvel::host
