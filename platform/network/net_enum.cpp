/*
 * Lists a tree of provider, domains and machines, one level for each enumeration handle. Opening
 * takes a snapshot of one level; each later call copies the next entries that fit into the
 * caller's buffer and moves the handle's position on. To go down a level, the caller opens again
 * with a delivered provider or domain record as the container, which is recognised by its display
 * type and remote name.
 */
#include "platform/network/net_enum.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "platform/kernel/handle.h"
#include "platform/store/machines.h"

namespace zarvel::host {
namespace {

struct NetEntry {
  DWORD display_type = RESOURCEDISPLAYTYPE_GENERIC;
  std::string remote_name;
};

// The state behind an enumeration handle: the snapshot and the index of the first entry not yet
// delivered. Machines added after the open do not show up in it.
class NetEnumeration : public KernelObject {
 public:
  explicit NetEnumeration(std::vector<NetEntry> entries) : entries_(std::move(entries)) {}
  std::vector<NetEntry> entries_;
  size_t next_ = 0;
};

// Listing domains and listing a domain's machines both go through here, so a machine without a
// domain appears under the same name in both.
std::string DomainOf(const MachineInfo& machine) {
  return machine.domain.empty() ? kDefaultDomain : machine.domain;
}

DWORD ListDomains(std::vector<NetEntry>* entries) {
  std::vector<MachineInfo> machines;
  DWORD error = ListMachines(&machines);
  if (error != ERROR_SUCCESS) return error;
  std::vector<std::string> domains;
  for (const MachineInfo& machine : machines) {
    std::string domain = DomainOf(machine);
    // The first spelling met is kept: "TARNWICK" followed by "tarnwick" yields one entry,
    // "TARNWICK".
    bool known = std::any_of(domains.begin(), domains.end(),
                             [&](const std::string& d) { return EqualNoCase(d, domain); });
    if (!known) domains.push_back(domain);
  }
  std::sort(domains.begin(), domains.end(),
            [](const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; });
  for (const std::string& domain : domains)
    entries->push_back({RESOURCEDISPLAYTYPE_DOMAIN, domain});
  return ERROR_SUCCESS;
}

DWORD ListDomainMachines(const std::string& domain, std::vector<NetEntry>* entries) {
  std::vector<MachineInfo> machines;
  DWORD error = ListMachines(&machines);
  if (error != ERROR_SUCCESS) return error;
  bool found = false;
  for (const MachineInfo& machine : machines) {
    if (!EqualNoCase(DomainOf(machine), domain)) continue;
    found = true;
    entries->push_back({RESOURCEDISPLAYTYPE_SERVER, "\\\\" + machine.name});
  }
  // A domain exists only through its machines, so one without any is not a container.
  return found ? DWORD{ERROR_SUCCESS} : DWORD{ERROR_NOT_CONTAINER};
}

// The bytes ENTRY takes in a caller's buffer: its record and its two texts.
size_t EntrySize(const NetEntry& entry) {
  // This must equal what WNetEnumResourceA writes for one entry. With 8-byte pointers, WORKGROUP
  // takes 48 + 10 + 20 = 78 bytes.
  return sizeof(NETRESOURCEA) + entry.remote_name.size() + 1 + std::strlen(kNetworkProviderName) +
         1;
}

}  // namespace
}  // namespace zarvel::host

using namespace zarvel::host;

DWORD WNetOpenEnumA(DWORD scope, DWORD, DWORD, LPNETRESOURCEA container, LPHANDLE enumeration) {
  if (enumeration == nullptr) return ERROR_INVALID_PARAMETER;
  if (scope != RESOURCE_GLOBALNET) return ERROR_NOT_SUPPORTED;
  std::vector<NetEntry> entries;
  if (container == nullptr) {
    entries.push_back({RESOURCEDISPLAYTYPE_NETWORK, kNetworkProviderName});
  } else {
    const char* name = container->lpRemoteName;
    if (name == nullptr) return ERROR_NOT_CONTAINER;
    DWORD error = ERROR_NOT_CONTAINER;
    // The provider name must match exactly, while domain names are compared without regard to
    // case.
    if (container->dwDisplayType == RESOURCEDISPLAYTYPE_NETWORK &&
        std::strcmp(name, kNetworkProviderName) == 0)
      error = ListDomains(&entries);
    else if (container->dwDisplayType == RESOURCEDISPLAYTYPE_DOMAIN)
      error = ListDomainMachines(name, &entries);
    // On failure no handle is registered and *ENUMERATION stays as it was.
    if (error != ERROR_SUCCESS) return error;
  }
  *enumeration = RegisterHandle(std::make_unique<NetEnumeration>(std::move(entries)));
  return ERROR_SUCCESS;
}

DWORD WNetEnumResourceA(HANDLE enumeration, LPDWORD count, LPVOID buffer, LPDWORD buffer_size) {
  auto* state = LookupHandleAs<NetEnumeration>(enumeration);
  if (state == nullptr) return ERROR_INVALID_HANDLE;
  // A null buffer is accepted with size 0, which lets a caller ask for the size needed.
  if (count == nullptr || buffer_size == nullptr || (buffer == nullptr && *buffer_size != 0))
    return ERROR_INVALID_PARAMETER;
  if (state->next_ >= state->entries_.size()) {
    *count = 0;
    return ERROR_NO_MORE_ITEMS;
  }
  // How many of the next entries fit: the records at the start of the buffer,
  // the texts packed from its end.
  size_t wanted = *count == 0 ? size_t{1} : size_t{*count};
  size_t fit = 0;
  size_t used = 0;
  // The loop stops at the first entry that does not fit and does not look for a smaller one behind
  // it, so the order holds. As USED counts records and texts together, the two ends of the buffer
  // cannot meet.
  while (fit < wanted && state->next_ + fit < state->entries_.size()) {
    size_t size = EntrySize(state->entries_[state->next_ + fit]);
    if (used + size > *buffer_size) break;
    used += size;
    ++fit;
  }
  // The position stays put, so a retry with a larger buffer gets the same entry. The size reported
  // covers that entry alone, not all that remain.
  if (fit == 0) {
    *buffer_size = static_cast<DWORD>(EntrySize(state->entries_[state->next_]));
    *count = 0;
    return ERROR_MORE_DATA;
  }
  BYTE* base = static_cast<BYTE*>(buffer);
  size_t text_end = *buffer_size;
  // Puts TEXT with its NUL below the texts already placed and returns its address. The records
  // thus point into the caller's own buffer and hold good only while it stays in place.
  auto place = [&](const std::string& text) {
    text_end -= text.size() + 1;
    std::memcpy(base + text_end, text.c_str(), text.size() + 1);
    return reinterpret_cast<LPSTR>(base + text_end);
  };
  for (size_t i = 0; i < fit; ++i) {
    const NetEntry& entry = state->entries_[state->next_ + i];
    NETRESOURCEA record{};
    record.dwScope = RESOURCE_GLOBALNET;
    record.dwType = RESOURCETYPE_ANY;
    record.dwDisplayType = entry.display_type;
    record.dwUsage = RESOURCEUSAGE_CONTAINER;
    record.lpRemoteName = place(entry.remote_name);
    record.lpProvider = place(kNetworkProviderName);
    std::memcpy(base + i * sizeof(NETRESOURCEA), &record, sizeof record);
  }
  state->next_ += fit;
  *count = static_cast<DWORD>(fit);
  return ERROR_SUCCESS;
}

DWORD WNetCloseEnum(HANDLE enumeration) {
  // Checking the type first keeps this call from closing a handle of some other kind.
  if (LookupHandleAs<NetEnumeration>(enumeration) == nullptr) return ERROR_INVALID_HANDLE;
  return CloseHandle(enumeration) ? ERROR_SUCCESS : GetLastError();
}
