// An open registry key that is closed when it goes: the one RAII holder for
// HKEY handles of the suite. Predefined roots (HKEY_LOCAL_MACHINE ...) are never
// held; a handle received from RegConnectRegistryA is.
#pragma once

#include "platform/registry/registry.h"

namespace zarvel::host {

class ScopedKey {
 public:
  ScopedKey() = default;
  explicit ScopedKey(HKEY key) : key_(key) {}
  ~ScopedKey() { reset(); }
  ScopedKey(const ScopedKey&) = delete;
  ScopedKey& operator=(const ScopedKey&) = delete;

  HKEY get() const { return key_; }
  // For the registry functions' output argument; closes what was held.
  PHKEY out() {
    reset();
    return &key_;
  }
  void reset() {
    if (key_ != nullptr) RegCloseKey(key_);
    key_ = nullptr;
  }

 private:
  HKEY key_ = nullptr;
};

}  // namespace zarvel::host
