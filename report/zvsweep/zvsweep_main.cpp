// zvsweep: walks the network domain by domain and machine by machine and counts
// the machines on which the quota service "Zarvel" is installed.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/network/net_enum.h"
#include "platform/network/services.h"
#include "platform/store/store_failure.h"
#include "report/banner.h"

#include "zarvel_names.h"

namespace {

// The check code's first group is this bias minus the machines contacted; the
// second group is the sum of the three outcome counts, so the two groups of a
// genuine summary add up to the bias.
constexpr unsigned kCheckCodeBias = 0xC0DE;
static_assert(kCheckCodeBias < 65536);

constexpr DWORD kEntryBufferSize = 500;
constexpr size_t kMachineNameBuffer = 20;
constexpr int kSummaryWidth = 39;

constexpr const char* kTitle = "\nZarvel(TM) Network Sweeper ";
constexpr const char* kRule = "\n================================================================";
constexpr const char* kNetworkType = "\nNetwork Type: %s\n";
constexpr const char* kDomainHeading =
    "\n\nSweeping Domain: %s\n=========================================================";
constexpr const char* kContacting = "\n\tContacting: %s...\t";
constexpr const char* kInstalled = " ZV installed.";
constexpr const char* kNotInstalled = " No ZV installed.";
constexpr const char* kScmError = " Error connecting SCM (%d).";

struct Counts {
  int contacted = 0;
  int installed = 0;
  int not_installed = 0;
  int errors = 0;
};

void CheckMachine(const char* machine, Counts* counts) {
  ++counts->contacted;
  SC_HANDLE manager = OpenSCManagerA(machine, nullptr, GENERIC_READ);
  if (manager == nullptr) {
    std::printf(kScmError, static_cast<int>(GetLastError()));
    ++counts->errors;
    return;
  }
  SC_HANDLE service = OpenServiceA(manager, zarvel::kServiceName, SERVICE_QUERY_STATUS);
  if (service != nullptr) {
    ++counts->installed;
    std::printf("%s", kInstalled);
    CloseServiceHandle(service);
  } else {
    std::printf("%s", kNotInstalled);
    ++counts->not_installed;
  }
  CloseServiceHandle(manager);
}

// Reads the next entry of ENUMERATION into BUFFER; false at the end or on any
// failure.
bool NextEntry(HANDLE enumeration, NETRESOURCEA* buffer) {
  DWORD count = 1;
  DWORD size = kEntryBufferSize;
  return WNetEnumResourceA(enumeration, &count, buffer, &size) == ERROR_SUCCESS && count == 1;
}

void SweepNetwork(Counts* counts) {
  // One buffer of 500 bytes per level, aligned for the records placed in it.
  union EntryBuffer {
    NETRESOURCEA record;
    BYTE bytes[kEntryBufferSize];
  };
  HANDLE network = nullptr;
  if (WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, nullptr, &network) != ERROR_SUCCESS)
    return;
  EntryBuffer provider;
  if (!NextEntry(network, &provider.record)) {
    WNetCloseEnum(network);
    return;
  }
  std::printf(kNetworkType, provider.record.lpRemoteName);
  HANDLE domains = nullptr;
  if (WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, &provider.record, &domains) ==
      ERROR_SUCCESS) {
    EntryBuffer domain;
    while (NextEntry(domains, &domain.record)) {
      std::printf(kDomainHeading, domain.record.lpRemoteName);
      HANDLE machines = nullptr;
      if (WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, &domain.record, &machines) !=
          ERROR_SUCCESS)
        continue;
      EntryBuffer machine;
      while (NextEntry(machines, &machine.record)) {
        const char* remote = machine.record.lpRemoteName;
        char name[kMachineNameBuffer] = {};
        if (remote != nullptr && std::strlen(remote) >= 2)
          std::strncpy(name, remote + 2, sizeof name - 1);
        std::printf(kContacting, name);
        CheckMachine(name, counts);
      }
      WNetCloseEnum(machines);
    }
    WNetCloseEnum(domains);
  }
  WNetCloseEnum(network);
}

void PrintSummaryLine(const char* label, const std::string& value) {
  std::string line = label;
  while (line.size() < static_cast<size_t>(kSummaryWidth)) line.push_back('.');
  std::printf("\n%s%s", line.c_str(), value.c_str());
}

}  // namespace

int main() {
  zarvel::host::SayIfStoreUnusable("zvsweep");  // it ends with 1 in any case
  std::printf("%s%s", kTitle, zarvel::report::kRightsNotice);
  std::printf("%s", kRule);
  Counts counts;
  SweepNetwork(&counts);
  std::printf("%s", kRule);
  char check_code[32];
  std::snprintf(check_code, sizeof check_code, "%#.4x%.4x",
                static_cast<unsigned>(kCheckCodeBias - counts.contacted),
                static_cast<unsigned>(counts.not_installed + counts.installed + counts.errors));
  PrintSummaryLine("Number of checked machines", std::to_string(counts.contacted));
  PrintSummaryLine("Number of installed Zarvels", std::to_string(counts.installed));
  PrintSummaryLine("Number of errors when checking", std::to_string(counts.errors));
  PrintSummaryLine("Total Error Sum", check_code);
  std::printf("\n");
  zarvel::host::SayIfStoreFailed("zvsweep");
  return 1;
}
