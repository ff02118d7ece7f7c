// What the service remembers of each definition across restarts, in the
// machine's registry beside the definitions, so that a restart never repeats a
// notification nor forgets a hard limit it set:
//
//   HKLM\SOFTWARE\Tarnwick\Zarvel\Server\Enforcement\<key name>
//     "Fired"           REG_DWORD  the levels fired and not re-armed (bit 0 level 1 ...)
//     "Said"            REG_DWORD  bit 0: the event "a hard limit cannot be held here" was written
//     "LimitDirectory"  REG_SZ     the subvolume whose quota group limit the service set
//     "LimitBytes"      REG_SZ     that limit, in decimal bytes
//
// The key goes when its definition goes. Clients never read it.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace zarvel::service {

inline constexpr char kEnforcementKey[] = "SOFTWARE\\Tarnwick\\Zarvel\\Server\\Enforcement";
inline constexpr uint32_t kSaidLimitUnenforceable = 1;

struct EnforcementState {
  uint32_t fired = 0;
  uint32_t said = 0;
  std::string limit_directory;  // "" when no limit is set
  uint64_t limit_bytes = 0;
  bool operator==(const EnforcementState&) const = default;
};

// The states of MACHINE by key name as stored (every subkey; missing values are
// 0 or empty). The registry's error, or 0 (a machine without the key has none).
uint32_t LoadEnforcementStates(const std::string& machine,
                               std::map<std::string, EnforcementState>* states);

// Writes STATE for KEY_NAME (creating its key); 0 or the registry's error.
uint32_t SaveEnforcementState(const std::string& machine, const std::string& key_name,
                              const EnforcementState& state);

// Removes KEY_NAME's state; 0 (also when there was none) or the registry's error.
uint32_t DeleteEnforcementState(const std::string& machine, const std::string& key_name);

}  // namespace zarvel::service
