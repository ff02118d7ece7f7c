/*
 * Finds the quota that applies to the current user or computer in a server's registry. LookupQuota
 * enumerates the subkeys of the Quotas key, reads each "Data" value into one reused buffer and
 * hands it to MatchUser, which walks the entries and turns quota text into a number with
 * ParseQuotaNumber. The first match ends the search, so the enumeration order decides between
 * several definitions that fit.
 */
#include "inquiry/quota_lookup.h"

#include <limits>
#include <vector>

#include "inquiry/data_entries.h"
#include "platform/text/text.h"
#include "platform/kernel/identity.h"
#include "platform/registry/registry.h"
#include "platform/registry/scoped_key.h"

namespace zarvel::inquiry {
namespace {

constexpr std::string_view kUserMachinePrefix = "UserMachine";
// "Quota:" and "UserMachine:": the text starts after the colon.
constexpr size_t kQuotaTextOffset = 6;
constexpr size_t kUserMachineTextOffset = 12;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The size check comes first because substr throws when the offset lies past the end.
// "UserMachine" without a colon has 11 characters, so offset 12 gives an empty text.
std::string_view TextFrom(std::string_view entry, size_t offset) {
  return offset < entry.size() ? entry.substr(offset) : std::string_view();
}

using KeyCloser = zarvel::host::ScopedKey;

// The "Data" value of KEY in full, or false when it cannot be read or is larger
// than kMaxDataLength.
bool ReadDataValue(HKEY key, std::vector<char>* data) {
  DWORD size = 0;
  // Without a buffer this call only reports the size, so an oversized value is refused before
  // memory is set aside for it.
  if (RegQueryValueExA(key, "Data", nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS)
    return false;
  if (size > kMaxDataLength) return false;
  data->assign(size, '\0');
  DWORD read = size;
  if (RegQueryValueExA(key, "Data", nullptr, nullptr, reinterpret_cast<LPBYTE>(data->data()),
                       &read) != ERROR_SUCCESS)
    return false;
  // The value may have shrunk between the two calls; only the bytes really read are kept.
  data->resize(read < size ? read : size);
  return true;
}

}  // namespace

int64_t ParseQuotaNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // The negative range reaches one further: 9223372036854775808 against 9223372036854775807.
  const uint64_t limit = negative ? kMax + 1 : kMax;
  uint64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    unsigned digit = static_cast<unsigned>(text[i] - '0');
    // The test is made before multiplying, so the product cannot wrap. With the positive limit and
    // 922337203685477580 so far, a digit 7 still fits exactly, while 8 gives the limit. Once
    // there, the value stays there for any further digits.
    value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
  }
  if (!negative) return static_cast<int64_t>(value);
  // 9223372036854775808 does not fit in int64_t, so it cannot be converted first and then negated.
  return value == kMax + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(value);
}

int MatchUser(std::string_view user, std::string_view computer, const char* data,
              size_t length, int64_t* quota) {
  const std::string user_upper = host::FoldKey(user);
  const std::string computer_upper = host::FoldKey(computer);
  int64_t running = 0;
  DataEntries entries(data, length);
  std::string_view entry;
  while (entries.Next(&entry)) {
    // The first letter alone decides, and a later "Q" entry replaces the number of an earlier one.
    if (!entry.empty() && entry[0] == 'Q') {
      running = ParseQuotaNumber(TextFrom(entry, kQuotaTextOffset));
    } else if (entry.substr(0, kUserMachinePrefix.size()) == kUserMachinePrefix) {
      std::string names = host::FoldKey(TextFrom(entry, kUserMachineTextOffset));
      if (names.empty()) continue;
      // Searching for an empty string succeeds at position 0, so without the emptiness checks a
      // missing name would match any definition.
      bool names_user = !user_upper.empty() && names.find(user_upper) != std::string::npos;
      bool names_computer =
          !computer_upper.empty() && names.find(computer_upper) != std::string::npos;
      if (names_user || names_computer) {
        *quota = running;
        return 1;
      }
    }
  }
  return 0;
}

int LookupQuota(const std::string& server, QuotaMatch* match) {
  const std::string user = host::CurrentUserName();
  const std::string computer = host::LocalComputerName();
  HKEY remote = nullptr;
  if (RegConnectRegistryA(server.c_str(), HKEY_LOCAL_MACHINE, &remote) != ERROR_SUCCESS) return 0;
  KeyCloser close_remote(remote);
  HKEY quotas = nullptr;
  if (RegOpenKeyExA(remote, kQuotasKey, 0, KEY_READ, &quotas) != ERROR_SUCCESS) return 0;
  KeyCloser close_quotas(quotas);
  std::vector<char> data;
  char name[kMaxKeyNameLength + 1];
  for (DWORD index = 0;; ++index) {
    // The call overwrites the length with that of the name found, so it must be set to the full
    // buffer size again each round.
    DWORD name_length = sizeof(name);
    LONG error = RegEnumKeyExA(quotas, index, name, &name_length, nullptr, nullptr, nullptr,
                               nullptr);
    if (error == ERROR_MORE_DATA) continue;  // not a name a definition writer makes
    // The normal end of the enumeration also arrives here as an error code.
    if (error != ERROR_SUCCESS) return 0;
    HKEY definition = nullptr;
    if (RegOpenKeyExA(quotas, name, 0, KEY_READ, &definition) != ERROR_SUCCESS) continue;
    KeyCloser close_definition(definition);
    if (!ReadDataValue(definition, &data)) continue;
    int64_t quota = 0;
    if (MatchUser(user, computer, data.data(), data.size(), &quota) == 1) {
      match->quotaBytes = quota;
      match->quotaKeyName.assign(name, name_length);
      return 1;
    }
  }
}

}  // namespace zarvel::inquiry
