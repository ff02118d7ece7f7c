// MatchUser over arbitrary "Data" bytes: the walk must stay inside the value.
// The first byte picks how much of the rest is the user name.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "inquiry/quota_lookup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t user_length = std::min<size_t>(data[0] % 16, size - 1);
  std::string user(reinterpret_cast<const char*>(data + 1), user_length);
  // An exact-size copy, so that any read past the value is caught.
  std::vector<char> value(data + 1 + user_length, data + size);
  int64_t quota = 0;
  zarvel::inquiry::MatchUser(user, "LOCALPC", value.empty() ? nullptr : value.data(), value.size(),
                             &quota);
  zarvel::inquiry::ParseQuotaNumber(std::string_view(value.data(), value.size()));
  return 0;
}
