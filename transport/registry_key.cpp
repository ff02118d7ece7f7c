/*
 * Keeps one registry key current and carries out walking, enumeration and typed value access on it
 * through the platform's registry calls. Open sets the base key, EnterSubkey pushes the current
 * key on a stack and LeaveSubkey pops it, and Close unwinds the whole stack. Enumeration keeps its
 * position and name storage in the object, separately for subkeys and values, and must begin with
 * a First call before a Next call yields a name. The typed reads go through ReadAllocated or
 * QueryRaw and turn a missing or mistyped value into the caller's default, while the typed writes
 * end in SetRaw.
 */
#include "transport/registry_key.h"

#include <algorithm>
#include <cstring>

#include "platform/registry/registry_read.h"

namespace zarvel::transport {
namespace {

// Floors for the name buffers, not the size offered to the registry: with a longest subkey name of
// 10, FirstName allocates 2048 bytes but offers 11. The slack lets NextName raise the offered size
// without reallocating.
constexpr DWORD kMinSubkeyBuffer = 2048;
constexpr DWORD kMinValueBuffer = 512;
// A name that keeps growing between tries (another process renaming) ends the walk.
constexpr int kMaxGrowths = 8;

}  // namespace

RegistryKey::RegistryKey() = default;

RegistryKey::~RegistryKey() { Close(); }

// Asked again at every key creation, so a provider set later applies from the next create on.
LPSECURITY_ATTRIBUTES RegistryKey::Security() const {
  return security_ ? security_->SecurityAttributes() : nullptr;
}

LONG RegistryKey::Open(const char* machine, HKEY root, const char* path, REGSAM access,
                       bool create) {
  // The old keys go first and the result of closing them is dropped. Each error return below
  // therefore leaves current_ null.
  Close();
  HKEY base = root;
  HKEY remote = nullptr;
  if (machine != nullptr) {
    if (LONG e = RegConnectRegistryA(machine, root, &remote)) return e;
    base = remote;
  }
  HKEY opened = nullptr;
  // Only the create branch replaces a null path with an empty one; the open branch passes it
  // through.
  LONG e = create ? RegCreateKeyExA(base, path ? path : "", 0, nullptr, REG_OPTION_NON_VOLATILE,
                                    access, Security(), &opened, nullptr)
                  : RegOpenKeyExA(base, path, 0, access, &opened);
  // The connected root is needed only to reach the path, so it is closed whether or not the open
  // succeeded. An earlier open error takes precedence over an error of this close.
  if (remote != nullptr) {
    LONG closed = RegCloseKey(remote);
    if (e == ERROR_SUCCESS && closed != ERROR_SUCCESS) {
      RegCloseKey(opened);
      return closed;
    }
  }
  if (e == ERROR_SUCCESS) current_ = opened;
  return e;
}

LONG RegistryKey::Close() {
  LONG result = ERROR_SUCCESS;
  // Each pass closes the deepest key and steps back to its parent. After two EnterSubkey calls the
  // loop closes two keys and leaves the base key for the block below. An error is remembered but
  // does not stop the remaining closes.
  while (!parents_.empty()) {
    LONG e = LeaveSubkey();
    if (result == ERROR_SUCCESS) result = e;
  }
  if (current_ != nullptr) {
    LONG e = RegCloseKey(current_);
    // Cleared even when the close failed, so a second Close, such as the destructor's, does not
    // touch the handle again.
    current_ = nullptr;
    if (result == ERROR_SUCCESS) result = e;
  }
  return result;
}

LONG RegistryKey::EnterSubkey(const char* name, REGSAM access, DWORD* disposition) {
  HKEY entered = nullptr;
  DWORD d = 0;
  LONG e = RegCreateKeyExA(current_, name, 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                           Security(), &entered, &d);
  if (e != ERROR_SUCCESS) return e;
  // The stack changes only after the create succeeded, so parents_ holds just the keys above
  // current_, base first.
  parents_.push_back(current_);
  current_ = entered;
  if (disposition) *disposition = d;
  return ERROR_SUCCESS;
}

LONG RegistryKey::LeaveSubkey() {
  if (parents_.empty()) return ERROR_SUCCESS;
  // The parent becomes current even if this close fails. The stack thus shrinks on every call,
  // which Close relies on to finish its loop.
  LONG e = RegCloseKey(current_);
  current_ = parents_.back();
  parents_.pop_back();
  return e;
}

LONG RegistryKey::CreateSubkey(const char* name, REGSAM access) {
  HKEY created = nullptr;
  LONG e = RegCreateKeyExA(current_, name, 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                           Security(), &created, nullptr);
  if (e != ERROR_SUCCESS) return e;
  // The handle was wanted only for the creation. An error here comes from the close, so the subkey
  // can exist although the result is not ERROR_SUCCESS.
  return RegCloseKey(created);
}

LONG RegistryKey::DeleteSubkey(const char* name) { return RegDeleteKeyA(current_, name); }

std::unique_ptr<RegistryKey> RegistryKey::OpenChild(const char* name, REGSAM access,
                                                    LONG* error) {
  HKEY opened = nullptr;
  LONG e = RegCreateKeyExA(current_, name, 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                           Security(), &opened, nullptr);
  if (error) *error = e;
  if (e != ERROR_SUCCESS) return nullptr;
  // The child owns its handle and starts with an empty stack, so either wrapper can be closed
  // without the other. The provider is shared by pointer and must outlive both. A
  // DeliverSubkeysInto buffer is not passed on.
  auto child = std::make_unique<RegistryKey>();
  child->current_ = opened;
  child->security_ = security_;
  return child;
}

LONG RegistryKey::Watch(bool watch_subtree, DWORD filter, HANDLE event) {
  // The final TRUE asks for asynchronous notice, so the call does not wait for a change.
  return RegNotifyChangeKeyValue(current_, watch_subtree ? TRUE : FALSE, filter, event, TRUE);
}

LONG RegistryKey::ReadSubkeyValue(const char* name, const char* value, DWORD* type,
                                  std::string* data, bool* key_found) {
  DWORD size = host::kFirstValueRead;
  // The value may grow between two reads, so one retry with the reported size may not be enough.
  // The number of tries is bounded, and running out of them gives empty data and ERROR_MORE_DATA.
  for (int tries = 0; tries < host::kValueReadTries; ++tries) {
    data->resize(size);
    LONG e = host::QuerySubkeyValue(current_, name, value, type,
                                    reinterpret_cast<BYTE*>(data->data()), &size, key_found);
    if (e == ERROR_MORE_DATA) continue;  // SIZE now holds what is needed
    // Trims the buffer to the bytes delivered, or empties it so that no filler is left after an
    // error.
    data->resize(e == ERROR_SUCCESS ? size : 0);
    return e;
  }
  data->clear();
  return ERROR_MORE_DATA;
}

LONG RegistryKey::WriteSubkeyValue(const char* name, const char* value, DWORD type,
                                   const void* data, DWORD length) {
  return host::SetSubkeyValue(current_, name, value, type, static_cast<const BYTE*>(data),
                              length);
}

// ----- enumeration

DWORD RegistryKey::CountSubkeys() {
  DWORD count = 0;
  // A result of 0 also stands for no open key or a failed query, so it does not prove that the key
  // is empty.
  if (current_ == nullptr ||
      RegQueryInfoKeyA(current_, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
    return 0;
  return count;
}

DWORD RegistryKey::CountValues() {
  DWORD count = 0;
  if (current_ == nullptr ||
      RegQueryInfoKeyA(current_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                       nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
    return 0;
  return count;
}

const char* RegistryKey::FirstName(bool subkeys) {
  DWORD longest = 0;
  LONG e = subkeys ? RegQueryInfoKeyA(current_, nullptr, nullptr, nullptr, nullptr, &longest,
                                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)
                   : RegQueryInfoKeyA(current_, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, &longest, nullptr, nullptr, nullptr);
  if (e != ERROR_SUCCESS) return nullptr;
  if (subkeys && subkey_out_ != nullptr) {
    // With a caller's buffer this size serves only as the mark that a First call was made;
    // NextName tests it against 0.
    subkey_name_size_ = subkey_out_size_;
    subkey_index_ = 0;
    return NextName(true);
  }
  std::vector<char>& buffer = subkeys ? subkey_name_ : value_name_;
  buffer.assign(std::max(longest + 1, subkeys ? kMinSubkeyBuffer : kMinValueBuffer), '\0');
  (subkeys ? subkey_name_size_ : value_name_size_) = longest + 1;
  (subkeys ? subkey_index_ : value_index_) = 0;
  return NextName(subkeys);
}

const char* RegistryKey::NextName(bool subkeys) {
  if (subkeys && subkey_out_ != nullptr) {
    if (subkey_name_size_ == 0) return nullptr;  // no First call yet
    // Reset on each call because the enumeration overwrites it with the length of the name
    // delivered.
    DWORD length = subkey_out_size_;
    if (RegEnumKeyExA(current_, subkey_index_, subkey_out_, &length, nullptr, nullptr, nullptr,
                      nullptr) != ERROR_SUCCESS)
      return nullptr;
    ++subkey_index_;
    return subkey_out_;
  }
  std::vector<char>& buffer = subkeys ? subkey_name_ : value_name_;
  DWORD& size = subkeys ? subkey_name_size_ : value_name_size_;
  DWORD& index = subkeys ? subkey_index_ : value_index_;
  if (buffer.empty()) return nullptr;  // no First call yet
  // The index stays put while the size grows, so the same name is tried again and none is skipped.
  // The first try plus eight growths make at most nine calls. An offered size of 11 becomes 22,
  // then 44, unless the registry reports more.
  for (int growths = 0; growths <= kMaxGrowths; ++growths) {
    DWORD length = size;
    LONG e = subkeys ? RegEnumKeyExA(current_, index, buffer.data(), &length, nullptr, nullptr,
                                     nullptr, nullptr)
                     : RegEnumValueA(current_, index, buffer.data(), &length, nullptr, nullptr,
                                     nullptr, nullptr);
    if (e == ERROR_MORE_DATA) {
      // The platform reports the size needed; grow to it (at least doubling).
      DWORD wanted = std::max(length, size * 2);
      if (buffer.size() < wanted) buffer.resize(wanted);
      size = wanted;
      continue;
    }
    if (e != ERROR_SUCCESS) return nullptr;
    ++index;
    return buffer.data();
  }
  return nullptr;
}

const char* RegistryKey::FirstValue() { return FirstName(false); }
const char* RegistryKey::NextValue() { return NextName(false); }

// ----- values

LONG RegistryKey::QueryRaw(const char* name, DWORD* type, BYTE* data, DWORD* size) {
  return RegQueryValueExA(current_, name, nullptr, type, data, size);
}

LONG RegistryKey::SetRaw(const char* name, DWORD type, const BYTE* data, DWORD size) {
  return RegSetValueExA(current_, name, 0, type, data, size);
}

LONG RegistryKey::DeleteValue(const char* name) { return RegDeleteValueA(current_, name); }

bool RegistryKey::ReadValue(const char* name, DWORD* type, std::string* data) {
  return current_ != nullptr && host::ReadWholeValue(current_, name, type, data) == ERROR_SUCCESS;
}

bool RegistryKey::ReadDword(const char* name, DWORD* value) {
  DWORD type = 0, size = sizeof *value;
  // The type and size are checked after the query, so *value may have been written even when the
  // result is false. ReadNumber reads into a local for this and uses it only on true.
  return QueryRaw(name, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
         type == REG_DWORD && size == sizeof *value;
}

void RegistryKey::ReadAllocated(const char* name, DWORD wanted_type,
                                std::optional<std::string>* out, const void* default_bytes,
                                size_t default_length) {
  DWORD type = 0;
  std::string data;
  if (ReadValue(name, &type, &data) && (wanted_type == kAnyType || type == wanted_type))
    *out = std::move(data);
  else if (default_bytes != nullptr)
    *out = std::string(static_cast<const char*>(default_bytes), default_length);
  else
    out->reset();
}

LONG RegistryKey::ReadBytes(const char* name, std::optional<std::string>* out,
                            const void* default_bytes, DWORD default_length) {
  // Failure shows only in *out, which is then the default or empty.
  ReadAllocated(name, kAnyType, out, default_bytes, default_length);
  return ERROR_SUCCESS;
}

LONG RegistryKey::ReadBytesInto(const char* name, BYTE* buffer, DWORD size,
                                const void* default_bytes, DWORD default_length) {
  if (buffer == nullptr) return ERROR_SUCCESS;
  std::memset(buffer, 0, size);
  DWORD type = 0, length = size;
  LONG e = QueryRaw(name, &type, buffer, &length);
  if (e == ERROR_SUCCESS && type == REG_BINARY) return ERROR_SUCCESS;
  // The query may have filled the buffer with bytes of another type, so it is cleared again before
  // the default goes in. A default shorter than the buffer keeps zeros behind it.
  std::memset(buffer, 0, size);
  if (default_bytes != nullptr && default_length <= size)
    std::memcpy(buffer, default_bytes, default_length);
  return ERROR_SUCCESS;
}

LONG RegistryKey::WriteBytes(const char* name, const void* data, DWORD length) {
  return SetRaw(name, REG_BINARY, static_cast<const BYTE*>(data), length);
}

LONG RegistryKey::ReadText(const char* name, std::optional<std::string>* out,
                           const char* default_text) {
  ReadAllocated(name, REG_SZ, out, default_text, default_text ? std::strlen(default_text) : 0);
  // A stored "abc" with its NUL arrives as 4 bytes and is cut to 3.
  if (*out) (*out)->resize(std::strlen((*out)->c_str()));  // up to the first NUL
  return ERROR_SUCCESS;
}

LONG RegistryKey::ReadTextInto(const char* name, char* buffer, DWORD size,
                               const char* default_text) {
  if (buffer == nullptr || size == 0) return ERROR_SUCCESS;
  buffer[0] = '\0';
  DWORD type = 0, length = size;
  LONG e = QueryRaw(name, &type, reinterpret_cast<BYTE*>(buffer), &length);
  if (e == ERROR_SUCCESS && type == REG_SZ) {
    // Text stored without its NUL fits only when there is room to add one.
    if (length < size) {
      buffer[length] = '\0';
      return ERROR_SUCCESS;
    }
    // The value fills the buffer exactly and is accepted only if it brought its own NUL. With size
    // 4, "abc" plus NUL passes, while "abcd" without one falls through to the default.
    if (length > 0 && buffer[length - 1] == '\0') return ERROR_SUCCESS;
  }
  buffer[0] = '\0';
  if (default_text != nullptr && std::strlen(default_text) < size)
    std::memcpy(buffer, default_text, std::strlen(default_text) + 1);
  return ERROR_SUCCESS;
}

LONG RegistryKey::WriteText(const char* name, const char* text) {
  // Checked before strlen, which must not be given null.
  if (text == nullptr) return ERROR_INVALID_PARAMETER;
  return SetRaw(name, REG_SZ, reinterpret_cast<const BYTE*>(text),
                static_cast<DWORD>(std::strlen(text) + 1));
}

LONG RegistryKey::ReadStringList(const char* name, std::optional<std::string>* out,
                                 const char* default_list, DWORD default_length) {
  ReadAllocated(name, REG_MULTI_SZ, out, default_list, default_length);
  return ERROR_SUCCESS;
}

LONG RegistryKey::ReadStringListInto(const char* name, char* buffer, DWORD size,
                                     const char* default_list, DWORD default_length) {
  if (buffer == nullptr || size == 0) return ERROR_SUCCESS;
  buffer[0] = '\0';
  DWORD type = 0, length = size;
  LONG e = QueryRaw(name, &type, reinterpret_cast<BYTE*>(buffer), &length);
  if (e == ERROR_SUCCESS && type == REG_MULTI_SZ) return ERROR_SUCCESS;
  buffer[0] = '\0';
  // Copied by length because a list holds NULs between its strings, where strlen would stop after
  // the first.
  if (default_list != nullptr && default_length <= size)
    std::memcpy(buffer, default_list, default_length);
  return ERROR_SUCCESS;
}

LONG RegistryKey::WriteStringList(const char* name, const char* data, DWORD length) {
  return SetRaw(name, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data), length);
}

}  // namespace zarvel::transport
