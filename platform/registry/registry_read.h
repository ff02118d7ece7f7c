// Reading a registry value whole, for the code that sits on the registry
// functions (the host layer's own modules and RegistryKey): one query when the
// value fits a first buffer, otherwise the size it reports and again, as long as
// it keeps growing between the two.
#pragma once

#include <cstring>
#include <string>

#include "platform/registry/registry.h"

namespace zarvel::host {

// The first buffer of a whole read: a definition's "Data" value fits.
constexpr DWORD kFirstValueRead = 1024;
// A value that keeps growing between tries (another process writing) ends the read.
constexpr int kValueReadTries = 8;

// Reads VALUE of KEY into *DATA (a std::string or std::vector<BYTE>) and its type
// into *TYPE. ERROR_SUCCESS, or the registry's error with *DATA emptied.
template <class Bytes>
DWORD ReadWholeValue(HKEY key, const char* value, DWORD* type, Bytes* data) {
  DWORD size = kFirstValueRead;
  for (int tries = 0; tries < kValueReadTries; ++tries) {
    data->resize(size);
    DWORD error = static_cast<DWORD>(RegQueryValueExA(
        key, value, nullptr, type, reinterpret_cast<LPBYTE>(data->data()), &size));
    if (error == ERROR_MORE_DATA) continue;  // SIZE now holds what is needed
    if (error == ERROR_SUCCESS) {
      data->resize(size);
      return ERROR_SUCCESS;
    }
    data->clear();
    return error;
  }
  data->clear();
  return ERROR_MORE_DATA;
}

// The REG_SZ VALUE of KEY up to its first NUL. ERROR_BADKEY for a value of
// another type; otherwise as ReadWholeValue.
inline DWORD ReadTextValue(HKEY key, const char* value, std::string* text) {
  DWORD type = 0;
  DWORD error = ReadWholeValue(key, value, &type, text);
  if (error != ERROR_SUCCESS) return error;
  if (type != REG_SZ) {
    text->clear();
    return ERROR_BADKEY;
  }
  text->resize(std::strlen(text->c_str()));
  return ERROR_SUCCESS;
}

}  // namespace zarvel::host
