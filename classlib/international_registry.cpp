// Reading the regional settings from the registry of the local machine.
#include "classlib/international.h"

#include <cstring>

#include "transport/registry_key.h"

namespace {

// A REG_SZ value of at most kMaxText bytes; anything else counts as missing.
void ReadValue(zarvel::transport::RegistryKey& key, const char* name, InternationalValue* value) {
  DWORD type = 0;
  DWORD size = InternationalValue::kMaxText;
  char buffer[InternationalValue::kMaxText + 1] = {};
  if (key.QueryRaw(name, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
      type != REG_SZ || size > InternationalValue::kMaxText)
    return;
  buffer[size] = '\0';  // a text stored without its terminator still ends here
  std::memcpy(value->text, buffer, sizeof buffer);
  value->present = true;
}

}  // namespace

bool ReadInternationalSettings(InternationalSettings* settings) {
  zarvel::transport::RegistryKey key;
  if (key.Open(nullptr, HKEY_CURRENT_USER, "Control Panel\\International", KEY_READ, false) !=
      ERROR_SUCCESS)
    return false;
  const struct {
    const char* name;
    InternationalValue* value;
  } values[] = {
      {"iDigits", &settings->iDigits},     {"sDecimal", &settings->sDecimal},
      {"sThousand", &settings->sThousand}, {"sDate", &settings->sDate},
      {"sShortDate", &settings->sShortDate}, {"iTime", &settings->iTime},
      {"iTLZero", &settings->iTLZero},     {"s1159", &settings->s1159},
      {"s2359", &settings->s2359},         {"sTime", &settings->sTime},
  };
  for (const auto& v : values) ReadValue(key, v.name, v.value);
  key.Close();
  return true;
}
