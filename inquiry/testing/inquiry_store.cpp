/*
 * Builds the registry contents and directories that the quota tests read. The public methods turn
 * their arguments into a key, a value name and bytes, and pass them to SetValue, directly for the
 * current user's drives and through SetMachineValue for a machine. Errors come back as numbers, 0
 * for success, so a test can assert each step. A machine has to be added before its shares, disks
 * and definitions, since these are written through a connection to its registry.
 */
#include "inquiry/testing/inquiry_store.h"

#include "platform/kernel/clock.h"
#include "platform/store/machines.h"
#include "platform/registry/registry.h"
#include "tests/support/test_store.h"
#include "zarvel_names.h"

namespace zarvel::inquiry::testing {
namespace {


// Sets VALUE (REG_SZ or REG_MULTI_SZ bytes) below KEY of ROOT, making the key.
uint32_t SetValue(HKEY root, const std::string& key, const std::string& value, DWORD type,
                  const std::string& bytes) {
  HKEY handle = nullptr;
  // Opens the key when it is already there, so several values can be put below one key by separate
  // calls.
  LONG error = RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                               &handle, nullptr);
  if (error != ERROR_SUCCESS) return static_cast<uint32_t>(error);
  // An empty name together with REG_NONE asks for the key alone; Machine and BrokenDrive rely on
  // this.
  if (!value.empty() || type != REG_NONE)
    error = RegSetValueExA(handle, value.c_str(), 0, type,
                           reinterpret_cast<const BYTE*>(bytes.data()),
                           static_cast<DWORD>(bytes.size()));
  // Runs after a failed write too, and the write's error is still the one returned.
  RegCloseKey(handle);
  return static_cast<uint32_t>(error);
}

uint32_t SetMachineValue(const std::string& machine, const std::string& key,
                         const std::string& value, DWORD type, const std::string& bytes) {
  HKEY root = nullptr;
  LONG error = RegConnectRegistryA(machine.c_str(), HKEY_LOCAL_MACHINE, &root);
  if (error != ERROR_SUCCESS) return static_cast<uint32_t>(error);
  uint32_t result = SetValue(root, key, value, type, bytes);
  RegCloseKey(root);
  return result;
}

// The stored size is the byte count of the string, so the terminating NUL has to be part of it:
// "ab" becomes 3 bytes.
std::string Sz(const std::string& text) { return text + std::string(1, '\0'); }

}  // namespace

InquiryStore::InquiryStore() : dir_("quota") {
  // The store file lies inside the temporary directory, which the initializer above has already
  // made.
  test::SetTestEnvironment(dir_.Path("store.db"));
  host::SetSleepHook([](DWORD) {});
}

// The hook is shared by the whole process, so it must not outlive the test.
InquiryStore::~InquiryStore() { host::SetSleepHook(nullptr); }

uint32_t InquiryStore::Machine(const std::string& name) {
  DWORD error = host::AddMachine(name, "");
  // A machine that exists already is accepted, and its two keys are then made if needed.
  if (error != ERROR_SUCCESS && error != ERROR_ALREADY_EXISTS) return error;
  error = SetMachineValue(name, zarvel::kQuotasKey, "", REG_NONE, "");
  if (error != ERROR_SUCCESS) return error;
  return SetMachineValue(name, zarvel::kTemplatesKey, "", REG_NONE, "");
}

uint32_t InquiryStore::Share(const std::string& machine, const std::string& share,
                             const std::string& rel) {
  // The share's name is the value name and its directory the text. Dir makes the directory first,
  // so the path stored here exists.
  return SetMachineValue(machine, "SYSTEM\\ZarvelHost\\Shares", share, REG_SZ, Sz(Dir(rel)));
}

uint32_t InquiryStore::Disk(const std::string& machine, char letter, const std::string& rel) {
  return SetMachineValue(machine, "SYSTEM\\ZarvelHost\\Disks", std::string(1, letter), REG_SZ,
                         Sz(Dir(rel)));
}

uint32_t InquiryStore::MapDrive(char letter, const std::string& remote) {
  return SetValue(HKEY_CURRENT_USER, std::string("Network\\") + letter, "RemotePath", REG_SZ,
                  Sz(remote));
}

uint32_t InquiryStore::BrokenDrive(char letter) {
  // The drive's key exists but has no "RemotePath", unlike one made by MapDrive.
  return SetValue(HKEY_CURRENT_USER, std::string("Network\\") + letter, "", REG_NONE, "");
}

uint32_t InquiryStore::Definition(const std::string& machine, const std::string& key_name,
                                  const std::string& data) {
  // KEY_NAME uses forward slashes, so "//STORE2/D$/users/tester" stays a single subkey; a
  // backslash in it would start a further level.
  return SetMachineValue(machine, std::string(zarvel::kQuotasKey) + "\\" + key_name, "Data",
                         REG_MULTI_SZ, data);
}

std::string InquiryStore::Data(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string data;
  // The one entry {"Quota", "5"} gives "Quota:5", its NUL and the final NUL, 9 bytes in all.
  // Without entries only the final NUL is left.
  for (const auto& [name, text] : entries) data += name + ":" + text + std::string(1, '\0');
  return data + std::string(1, '\0');
}

std::string InquiryStore::DefinitionData(const std::string& server, const std::string& quota,
                                         const std::string& user_machine) {
  // Quota stands before UserMachine because MatchUser reports the number it has seen by the time a
  // name matches.
  return Data({{"Server", server},
               {"Quota", quota},
               {"IncludeSubs", "1"},
               {"L1-Enabled", "0"},
               {"L1-Threshold", "75"},
               {"UserMachine", user_machine},
               {"UserMailAddress", ""},
               {"AdminMachine", ""},
               {"Enabled", "1"}});
}

}  // namespace zarvel::inquiry::testing
