/*
 * Walks the network tree in three nested enumerations, from the first provider to its domains to
 * their machines, and hands each machine to a visitor. Enumeration wraps the handle and the buffer
 * of one level, and the two public functions differ only in what their visitor keeps. An
 * enumeration that cannot be opened or read looks the same as one that has ended, so callers get a
 * shorter or empty list and no error.
 */
#include "zvctl/machines.h"

#include <vector>

#include "platform/network/net_enum.h"
#include "platform/text/text.h"

namespace zarvel::zvctl {
namespace {

// One open enumeration, closed when it goes, delivering one entry at a time
// into a buffer that grows as entries ask.
class Enumeration {
 public:
  explicit Enumeration(NETRESOURCEA* container) {
    // On failure the handle is set to null, which makes Next report the end at once and the
    // destructor skip the close.
    if (WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, container, &handle_) !=
        ERROR_SUCCESS)
      handle_ = nullptr;
  }
  ~Enumeration() {
    if (handle_ != nullptr) WNetCloseEnum(handle_);
  }
  Enumeration(const Enumeration&) = delete;
  Enumeration& operator=(const Enumeration&) = delete;

  // The next entry (valid until the next call), or null at the end.
  NETRESOURCEA* Next() {
    if (handle_ == nullptr) return nullptr;
    for (;;) {
      DWORD count = 1;
      // Set afresh on each pass, because the call overwrites it with the size it needs.
      DWORD size = static_cast<DWORD>(buffer_.size() * sizeof(NETRESOURCEA));
      DWORD error = WNetEnumResourceA(handle_, &count, buffer_.data(), &size);
      if (error == ERROR_MORE_DATA) {
        // The needed size is in bytes; adding one record makes up for the division rounding down.
        // The loop then asks again for the same entry.
        buffer_.resize(size / sizeof(NETRESOURCEA) + 1);
        continue;
      }
      if (error != ERROR_SUCCESS || count == 0) return nullptr;
      return buffer_.data();
    }
  }

 private:
  HANDLE handle_ = nullptr;
  // NETRESOURCEA records keep the buffer aligned for them.
  std::vector<NETRESOURCEA> buffer_ = std::vector<NETRESOURCEA>(64);
};

std::string MachineName(const char* remote) {
  std::string name = remote != nullptr ? remote : "";
  while (!name.empty() && name.front() == '\\') name.erase(0, 1);
  return name;
}

template <typename Visit>
void ForEachMachine(const Visit& visit) {
  Enumeration network(nullptr);
  NETRESOURCEA* provider = network.Next();
  if (provider == nullptr) return;
  // The copy gets a remote name held in a local string, so the name does not depend on the
  // enumeration's buffer.
  NETRESOURCEA provider_copy = *provider;
  std::string provider_name = provider->lpRemoteName != nullptr ? provider->lpRemoteName : "";
  provider_copy.lpRemoteName = provider_name.data();
  Enumeration domains(&provider_copy);
  while (NETRESOURCEA* domain = domains.Next()) {
    // Copied because the record is valid only until the next call on domains, while the visitor
    // needs the name for each machine.
    std::string domain_name = domain->lpRemoteName != nullptr ? domain->lpRemoteName : "";
    Enumeration machines(domain);
    while (NETRESOURCEA* machine = machines.Next())
      visit(domain_name, MachineName(machine->lpRemoteName));
  }
}

}  // namespace

std::vector<NetworkMachine> NetworkMachines() {
  std::vector<NetworkMachine> machines;
  ForEachMachine([&](const std::string& domain, const std::string& name) {
    machines.push_back({domain, name});
  });
  return machines;
}

std::vector<std::string> DomainMachines(const std::string& domain) {
  std::vector<std::string> machines;
  ForEachMachine([&](const std::string& in_domain, const std::string& name) {
    // All domains are walked and the others filtered out here, so asking for one domain costs as
    // much as asking for all.
    if (host::EqualNoCase(in_domain, domain)) machines.push_back(name);
  });
  return machines;
}

}  // namespace zarvel::zvctl
