/*
 * Stores the enforcement state of each quota definition in a registry subkey of its own on a given
 * machine. Loading, saving and deleting all reach the parent key through OpenRoot. Saving creates
 * that key when needed, while the other two take its absence to mean that nothing is stored. The
 * values of a state are written one after another, not as a unit.
 */
#include "service/enforcement_state.h"

#include <cstdlib>

#include "platform/registry/registry.h"
#include "platform/registry/registry_read.h"
#include "platform/registry/scoped_key.h"

namespace zarvel::service {
namespace {

using host::ScopedKey;

// With CREATE false a missing key comes back as ERROR_FILE_NOT_FOUND, which the callers turn into
// success; with CREATE true the key is made and opened for writing too.
DWORD OpenRoot(const std::string& machine, bool create, ScopedKey* key) {
  ScopedKey root;
  DWORD error = RegConnectRegistryA(machine.c_str(), HKEY_LOCAL_MACHINE, root.out());
  if (error != ERROR_SUCCESS) return error;
  if (!create) return RegOpenKeyExA(root.get(), kEnforcementKey, 0, KEY_READ, key->out());
  return RegCreateKeyExA(root.get(), kEnforcementKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                         key->out(), nullptr);
}

// Gives 0 for a value that is missing, of another type or too large for a DWORD, so callers cannot
// tell these from a stored 0.
DWORD ReadNumber(HKEY key, const char* name) {
  DWORD value = 0;
  DWORD type = 0;
  DWORD size = sizeof value;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD)
    return 0;
  return value;
}

DWORD WriteNumber(HKEY key, const char* name, DWORD value) {
  return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                        sizeof value);
}

DWORD WriteText(HKEY key, const char* name, const std::string& text) {
  // The size of a REG_SZ value counts the closing NUL, hence the 1 added.
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1));
}

}  // namespace

uint32_t LoadEnforcementStates(const std::string& machine,
                               std::map<std::string, EnforcementState>* states) {
  ScopedKey root;
  DWORD error = OpenRoot(machine, false, &root);
  if (error == ERROR_FILE_NOT_FOUND) return 0;
  if (error != ERROR_SUCCESS) return error;
  for (DWORD i = 0;; ++i) {
    char name[kMaxKeyNameLength + 1];
    // Set anew on each pass, because RegEnumKeyExA replaces it with the length of the name it
    // returned.
    DWORD length = sizeof name;
    error = RegEnumKeyExA(root.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (error == ERROR_NO_MORE_ITEMS) return 0;
    if (error != ERROR_SUCCESS) return error;
    ScopedKey key;
    // A subkey that cannot be opened is left out and the rest still load. An enumeration error
    // instead ends the load, with the states read so far already in the map.
    if (RegOpenKeyExA(root.get(), name, 0, KEY_READ, key.out()) != ERROR_SUCCESS) continue;
    EnforcementState state;
    // Keeps the bits of the three levels: a stored 9 loads as 1. TrackLevels never clears a higher
    // bit, so a stray one would stay set.
    state.fired = ReadNumber(key.get(), "Fired") & 7u;
    state.said = ReadNumber(key.get(), "Said");
    std::string bytes;
    if (host::ReadTextValue(key.get(), "LimitDirectory", &state.limit_directory) != ERROR_SUCCESS)
      state.limit_directory.clear();
    // Held as decimal text, since a 64-bit byte count does not fit a REG_DWORD. Text that does not
    // start with a number gives 0.
    if (host::ReadTextValue(key.get(), "LimitBytes", &bytes) == ERROR_SUCCESS)
      state.limit_bytes = std::strtoull(bytes.c_str(), nullptr, 10);
    (*states)[name] = state;
  }
}

uint32_t SaveEnforcementState(const std::string& machine, const std::string& key_name,
                              const EnforcementState& state) {
  ScopedKey root;
  DWORD error = OpenRoot(machine, true, &root);
  if (error != ERROR_SUCCESS) return error;
  ScopedKey key;
  error = RegCreateKeyExA(root.get(), key_name.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE,
                          nullptr, key.out(), nullptr);
  if (error != ERROR_SUCCESS) return error;
  // The first failure ends the save, and values written before it stay, so a failed save can leave
  // new and old values mixed.
  if ((error = WriteNumber(key.get(), "Fired", state.fired))) return error;
  if ((error = WriteNumber(key.get(), "Said", state.said))) return error;
  if ((error = WriteText(key.get(), "LimitDirectory", state.limit_directory))) return error;
  return WriteText(key.get(), "LimitBytes", std::to_string(state.limit_bytes));
}

uint32_t DeleteEnforcementState(const std::string& machine, const std::string& key_name) {
  ScopedKey root;
  DWORD error = OpenRoot(machine, false, &root);
  if (error == ERROR_FILE_NOT_FOUND) return 0;
  if (error != ERROR_SUCCESS) return error;
  error = host::DeleteKeyTree(root.get(), key_name.c_str());
  // A subkey that is already gone counts as deleted, so the call can be repeated.
  return error == ERROR_FILE_NOT_FOUND ? 0 : error;
}

}  // namespace zarvel::service
