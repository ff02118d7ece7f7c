// RegistryKey: one open key of the local or of a remote machine's registry, with
// a stack of the keys it was entered from, enumeration of subkeys and values,
// and typed reads and writes of values with defaults.
//
// Every operation calls the registry functions of platform/registry/registry.h and,
// unless stated otherwise, returns the platform's error number unchanged (0 for
// success). A failed Enter subkey leaves the current key and the stack as they
// were; a failed Open leaves the wrapper closed.
//
// The value reads return 0 even when the value is missing (or of another type,
// or no key is open): they then deliver the default the caller gave. Further
// value operations (reals and dates as text) are free functions of classlib.
//
// Thread safety: one wrapper is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/kernel/win32_types.h"

namespace zarvel::transport {

// Supplies the security of the keys a RegistryKey creates.
class SecurityProvider {
 public:
  virtual ~SecurityProvider() = default;
  // The attributes given to RegCreateKeyExA; null for the platform's default.
  virtual LPSECURITY_ATTRIBUTES SecurityAttributes() = 0;
};

class RegistryKey {
 public:
  // Access masks of the callers: the quota and template keys, a definition's
  // key entered for reading, and for writing.
  static constexpr REGSAM kDefinitionRootAccess = 0x3001F;  // KEY_READ | KEY_WRITE | DELETE
  static constexpr REGSAM kReadAccess = KEY_READ;           // 0x20019
  static constexpr REGSAM kWriteAccess = 0x2001F;  // KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY

  RegistryKey();
  // Closes every entered key (deepest first) and the base key.
  ~RegistryKey();
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // ----- opening and walking

  // Closes what is open, then opens PATH below ROOT of MACHINE (null: the local
  // registry; else through RegConnectRegistryA, whose error ends the operation),
  // with RegOpenKeyExA(ACCESS), or with CREATE through RegCreateKeyExA (the
  // security of the provider). The connected root is closed afterwards; when the
  // open succeeded an error of that close is the result (and the key is closed).
  LONG Open(const char* machine, HKEY root, const char* path, REGSAM access, bool create);
  // Leaves every entered subkey, then closes the current key. Nothing open: 0.
  // The result is the first error met.
  LONG Close();
  // RegCreateKeyExA of NAME (which may hold backslashes: several levels) below
  // the current key; the current key is pushed and the new one becomes current.
  // *DISPOSITION (when given) receives REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.
  LONG EnterSubkey(const char* name, REGSAM access, DWORD* disposition = nullptr);
  // Closes the current key and returns to the one it was entered from; the
  // result is that of the close. Nothing entered: 0.
  LONG LeaveSubkey();
  // RegCreateKeyExA of NAME below the current key, without entering it.
  LONG CreateSubkey(const char* name, REGSAM access);
  // RegDeleteKeyA of NAME (it must have no subkeys of its own).
  LONG DeleteSubkey(const char* name);
  // A second, independent wrapper opened (created when missing) on NAME below the
  // current key, with this wrapper's security provider; null and *ERROR (when
  // given) set on failure.
  std::unique_ptr<RegistryKey> OpenChild(const char* name, REGSAM access, LONG* error = nullptr);
  // RegNotifyChangeKeyValue on the current key, asynchronous: EVENT is signalled
  // when the key changes.
  LONG Watch(bool watch_subtree, DWORD filter, HANDLE event);

  // ----- a subkey's value in one call, without entering the subkey
  // (host::QuerySubkeyValue, host::SetSubkeyValue: one round trip each)

  // The value VALUE of the subkey NAME, whole: 0 with *TYPE and *DATA, or the
  // registry's error (ERROR_FILE_NOT_FOUND for a missing subkey or value;
  // *KEY_FOUND tells which).
  LONG ReadSubkeyValue(const char* name, const char* value, DWORD* type, std::string* data,
                       bool* key_found);
  // Sets VALUE of the subkey NAME (made with the current key's rights when
  // missing, in the same transaction as the value).
  LONG WriteSubkeyValue(const char* name, const char* value, DWORD type, const void* data,
                        DWORD length);

  // The current key (null when nothing is open) and how many keys were entered.
  HKEY handle() const { return current_; }
  bool is_open() const { return current_ != nullptr; }
  size_t depth() const { return parents_.size(); }

  // Not owned; null (the default) gives the platform's default security.
  void set_security_provider(SecurityProvider* provider) { security_ = provider; }
  SecurityProvider* security_provider() const { return security_; }

  // ----- enumeration, in the platform's order. The names returned stay valid
  // until the next enumeration call on this wrapper; null at the end or on error.

  DWORD CountSubkeys();
  // Subkey names are delivered into BUFFER of SIZE bytes from now on (the
  // caller's; it must outlive the enumerations) instead of a buffer of this
  // wrapper, so that a caller who keeps the last name needs no copy of it.
  // BUFFER keeps the last name delivered; a name that does not fit ends the
  // enumeration.
  void DeliverSubkeysInto(char* buffer, DWORD size) {
    subkey_out_ = buffer;
    subkey_out_size_ = size;
  }
  const char* FirstSubkey() { return FirstName(true); }
  const char* NextSubkey() { return NextName(true); }
  DWORD CountValues();
  const char* FirstValue();
  const char* NextValue();

  // ----- values of the current key ("" or null: the default value)

  LONG QueryRaw(const char* name, DWORD* type, BYTE* data, DWORD* size);
  LONG SetRaw(const char* name, DWORD type, const BYTE* data, DWORD size);
  LONG DeleteValue(const char* name);

  // Any type, as many bytes as it has; missing: DEFAULT_BYTES (DEFAULT_LENGTH of
  // them), or nothing when no default is given.
  LONG ReadBytes(const char* name, std::optional<std::string>* out,
                 const void* default_bytes = nullptr, DWORD default_length = 0);
  // REG_BINARY into BUFFER (zero-filled first) when it fits; else the default
  // when it fits.
  LONG ReadBytesInto(const char* name, BYTE* buffer, DWORD size,
                     const void* default_bytes = nullptr, DWORD default_length = 0);
  LONG WriteBytes(const char* name, const void* data, DWORD length);

  // REG_SZ up to its first NUL; otherwise DEFAULT_TEXT, or nothing without one.
  LONG ReadText(const char* name, std::optional<std::string>* out,
                const char* default_text = nullptr);
  // REG_SZ into BUFFER (empty text first) when it fits with its NUL; otherwise
  // the default when it is shorter than the buffer. BUFFER always ends in a NUL.
  LONG ReadTextInto(const char* name, char* buffer, DWORD size, const char* default_text = nullptr);
  // REG_SZ of length strlen(TEXT) + 1.
  LONG WriteText(const char* name, const char* text);

  // REG_MULTI_SZ, all its bytes; otherwise the default (DEFAULT_LENGTH bytes), or
  // nothing without one.
  LONG ReadStringList(const char* name, std::optional<std::string>* out,
                      const char* default_list = nullptr, DWORD default_length = 0);
  // REG_MULTI_SZ into BUFFER (empty text first) when it fits; otherwise the
  // default bytes when they fit.
  LONG ReadStringListInto(const char* name, char* buffer, DWORD size,
                          const char* default_list = nullptr, DWORD default_length = 0);
  LONG WriteStringList(const char* name, const char* data, DWORD length);

  // REG_DWORD narrowed to the type of *OUT; DEFAULT_VALUE when the value is
  // missing or of another type.
  template <class T>
  LONG ReadNumber(const char* name, T* out, T default_value) {
    static_assert(std::is_integral_v<T> && sizeof(T) <= 4);
    DWORD raw = 0;
    *out = ReadDword(name, &raw) ? static_cast<T>(raw) : default_value;
    return ERROR_SUCCESS;
  }
  // VALUE widened to REG_DWORD: sign-extended when signed, zero-extended when not.
  template <class T>
  LONG WriteNumber(const char* name, T value) {
    static_assert(std::is_integral_v<T> && sizeof(T) <= 4);
    DWORD raw = std::is_signed_v<T> ? static_cast<DWORD>(static_cast<int32_t>(value))
                                    : static_cast<DWORD>(value);
    return SetRaw(name, REG_DWORD, reinterpret_cast<const BYTE*>(&raw), sizeof raw);
  }

 private:
  // True with *VALUE when NAME is a REG_DWORD of 4 bytes.
  bool ReadDword(const char* name, DWORD* value);
  static constexpr DWORD kAnyType = 0xFFFFFFFFu;
  // *OUT = the bytes of NAME when they can be read and are of WANTED_TYPE (or
  // kAnyType); else the default bytes, or nothing without a default.
  void ReadAllocated(const char* name, DWORD wanted_type, std::optional<std::string>* out,
                     const void* default_bytes, size_t default_length);
  // The value's type and bytes; false when it cannot be read.
  bool ReadValue(const char* name, DWORD* type, std::string* data);
  LPSECURITY_ATTRIBUTES Security() const;
  const char* NextName(bool subkeys);
  const char* FirstName(bool subkeys);

  HKEY current_ = nullptr;
  std::vector<HKEY> parents_;
  std::vector<char> subkey_name_;
  DWORD subkey_name_size_ = 0;
  char* subkey_out_ = nullptr;  // DeliverSubkeysInto's, else null
  DWORD subkey_out_size_ = 0;
  DWORD subkey_index_ = 0;
  std::vector<char> value_name_;
  DWORD value_name_size_ = 0;
  DWORD value_index_ = 0;
  SecurityProvider* security_ = nullptr;
};

}  // namespace zarvel::transport
