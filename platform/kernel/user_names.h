// The name of a POSIX user, for messages and events about a peer.
#pragma once

#include <cstdint>
#include <string>

namespace zarvel::host {

// The login name of UID, or "uid N" when it has none.
std::string UserNameOf(uint32_t uid);

}  // namespace zarvel::host
