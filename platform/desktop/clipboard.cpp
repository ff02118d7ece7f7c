/*
 * Implements the Win32 clipboard calls on registry keys below HKCU. One key holds the data, each
 * value named by its format number, and two more map registered format names to numbers and back.
 * The open flag and the list of blocks to free live in this process behind a mutex, while the data
 * itself stays in the registry. OpenClipboard must come before emptying, enumerating, getting or
 * setting; CloseClipboard ends that span and frees the blocks. Registering and naming formats need
 * no open clipboard.
 */
#include "platform/desktop/clipboard.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "platform/registry/registry.h"
#include "platform/registry/scoped_key.h"

namespace {

constexpr char kDataKey[] = "ZarvelHost\\Clipboard";
constexpr char kFormatsKey[] = "ZarvelHost\\ClipboardFormats";
constexpr char kNamesKey[] = "ZarvelHost\\ClipboardFormatNames";
// Registered numbers run from 0xC000 to 0xC000 + 0x4000 - 1 = 0xFFFF, so they still fit the four
// hex digits of a value name.
constexpr UINT kFirstRegistered = 0xC000;
constexpr UINT kRegisteredCount = 0x4000;

struct ClipboardState {
  std::mutex mutex;
  bool open = false;
  // Blocks handed out by GetClipboardData or taken by SetClipboardData; freed
  // at CloseClipboard.
  std::vector<HGLOBAL> blocks;
};

ClipboardState& State() {
  // Allocated once and not deleted, so it remains usable while static objects are destroyed at
  // exit.
  static ClipboardState* state = new ClipboardState;
  return *state;
}

std::string FormatValueName(UINT format) {
  char name[8];
  // The zero padding makes name order equal number order, which EnumClipboardFormats relies on: 2
  // and 16 become 0002 and 0010, whereas a bare 10 would sort before 2.
  std::snprintf(name, sizeof name, "%04X", format & 0xFFFF);
  return name;
}

// An open key below HKCU (get() is null when it cannot be), closed at scope end.
class UserKey {
 public:
  UserKey(const char* path, REGSAM access, bool create) {
    // Readers pass false for create, so looking at the clipboard does not leave an empty key
    // behind.
    LONG e = create ? RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, access, nullptr,
                                      key_.out(), nullptr)
                    : RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, access, key_.out());
    if (e != ERROR_SUCCESS) key_.reset();
  }
  HKEY get() const { return key_.get(); }

 private:
  zarvel::host::ScopedKey key_;
};

bool ReadText(HKEY key, const char* name, std::string* text) {
  char buffer[512];
  DWORD type = 0;
  // One byte is held back for the terminator added below, as a registry string may be stored
  // without one. Text too long for the buffer counts as unreadable.
  DWORD size = sizeof buffer - 1;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != 0 ||
      type != REG_SZ)
    return false;
  buffer[size] = '\0';
  text->assign(buffer);
  return true;
}

// The 32-bit FNV-1a hash, wrapping modulo 2^32. The caller passes the folded name, so spellings
// that differ only in case start at the same slot.
uint32_t NameHash(const std::string& upper) {
  uint32_t h = 2166136261u;
  for (unsigned char c : upper) h = (h ^ c) * 16777619u;
  return h;
}

// Takes the mutex itself, as Keep does; calling either with the mutex held would deadlock, since
// std::mutex is not recursive.
bool IsOpen() {
  ClipboardState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.open;
}

void Keep(HGLOBAL block) {
  ClipboardState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.blocks.push_back(block);
}

}  // namespace

UINT RegisterClipboardFormatA(LPCSTR name) {
  if (name == nullptr || *name == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  UserKey formats(kFormatsKey, KEY_READ | KEY_WRITE, true);
  UserKey names(kNamesKey, KEY_READ | KEY_WRITE, true);
  if (formats.get() == nullptr || names.get() == nullptr) return 0;
  DWORD known = 0;
  DWORD type = 0;
  DWORD size = sizeof known;
  if (RegQueryValueExA(formats.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&known), &size) == 0 &&
      type == REG_DWORD && size == 4)
    return known;
  const std::string upper = zarvel::host::FoldKey(name);
  for (UINT probe = 0; probe < kRegisteredCount; ++probe) {
    // Linear probing that wraps around: a hash remainder of 0x3FFF tries 0xFFFF first and then
    // 0xC000.
    const UINT format = kFirstRegistered + (NameHash(upper) + probe) % kRegisteredCount;
    const std::string slot = FormatValueName(format);
    std::string holder;
    // A slot is usable when it is unread or already holds this name. The second case completes a
    // registration whose name was stored but whose number was not.
    if (ReadText(names.get(), slot.c_str(), &holder) &&
        zarvel::host::CompareNoCase(holder, name) != 0)
      continue;  // taken by another name
    const DWORD value = format;
    // The slot is claimed before the number is published, so a failure between the two writes
    // leaves a claim that a later call finds again by probing.
    if (RegSetValueExA(names.get(), slot.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(name),
                       static_cast<DWORD>(std::strlen(name) + 1)) != 0 ||
        RegSetValueExA(formats.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4) != 0)
      return 0;
    return format;
  }
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return 0;
}

BOOL OpenClipboard(HWND /*owner*/) {
  ClipboardState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // A second open fails at once, even from the thread that holds the clipboard; there is no
  // waiting and no nesting count.
  if (s.open) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  s.open = true;
  return TRUE;
}

BOOL CloseClipboard() {
  std::vector<HGLOBAL> blocks;
  {
    ClipboardState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.open) {
      SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
      return FALSE;
    }
    s.open = false;
    // The list is taken under the lock and freed outside it. Handles obtained from
    // GetClipboardData or given to SetClipboardData must not be used after this.
    blocks.swap(s.blocks);
  }
  for (HGLOBAL block : blocks) GlobalFree(block);
  return TRUE;
}

BOOL EmptyClipboard() {
  if (!IsOpen()) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return FALSE;
  }
  LONG e = zarvel::host::DeleteKeyTree(HKEY_CURRENT_USER, kDataKey);
  // A missing data key means the clipboard is already empty. The two name keys are left alone, so
  // registered numbers keep their meaning.
  if (e != ERROR_SUCCESS && e != ERROR_FILE_NOT_FOUND) {
    SetLastError(static_cast<DWORD>(e));
    return FALSE;
  }
  return TRUE;
}

UINT EnumClipboardFormats(UINT format) {
  if (!IsOpen()) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return 0;
  }
  UserKey data(kDataKey, KEY_READ, false);
  // Cleared so that a caller who gets 0 can tell the end of the list, or an absent data key, from
  // a failure.
  SetLastError(ERROR_SUCCESS);
  if (data.get() == nullptr) return 0;
  // Values enumerate in name order, which is number order for four hex digits.
  for (DWORD index = 0;; ++index) {
    char name[16];
    DWORD length = sizeof name;
    LONG e = RegEnumValueA(data.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (e == ERROR_NO_MORE_ITEMS) return 0;
    if (e != ERROR_SUCCESS) {
      if (e == ERROR_MORE_DATA) continue;  // not a name of ours
      SetLastError(static_cast<DWORD>(e));
      return 0;
    }
    char* end = nullptr;
    const unsigned long number = std::strtoul(name, &end, 16);
    if (end == name || *end != '\0' || number > 0xFFFF) continue;
    // No position is kept between calls: the scan restarts and returns the first number above the
    // given one. With 0001, 000D and C000 stored, 0 gives 1, 1 gives 13 and 0xC000 gives 0.
    if (number > format) return static_cast<UINT>(number);
  }
}

int GetClipboardFormatNameA(UINT format, LPSTR buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  buffer[0] = '\0';
  UserKey names(kNamesKey, KEY_READ, false);
  std::string name;
  if (names.get() == nullptr || !ReadText(names.get(), FormatValueName(format).c_str(), &name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // One byte is reserved for the terminator, so a longer name is cut: with size 4, "Rich Text"
  // yields "Ric" and returns 3.
  const size_t n = name.size() < static_cast<size_t>(size - 1) ? name.size() : static_cast<size_t>(size - 1);
  std::memcpy(buffer, name.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

HGLOBAL GetClipboardData(UINT format) {
  if (!IsOpen()) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return nullptr;
  }
  UserKey data(kDataKey, KEY_READ, false);
  if (data.get() == nullptr) return nullptr;
  const std::string name = FormatValueName(format);
  DWORD type = 0;
  DWORD size = 0;
  // This first query asks only for the size, so that the block can be allocated before the bytes
  // are read into it.
  if (RegQueryValueExA(data.get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
    return nullptr;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, size);
  if (block == nullptr) return nullptr;
  void* bytes = GlobalLock(block);
  DWORD got = size;
  const LONG e = RegQueryValueExA(data.get(), name.c_str(), nullptr, &type, static_cast<BYTE*>(bytes), &got);
  GlobalUnlock(block);
  if (e != ERROR_SUCCESS) {
    GlobalFree(block);
    SetLastError(static_cast<DWORD>(e));
    return nullptr;
  }
  // Recorded only once the read has succeeded; the failure path above frees the block itself, and
  // a recorded one would be freed again at close.
  Keep(block);
  return block;
}

HANDLE SetClipboardData(UINT format, HANDLE block) {
  if (!IsOpen()) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return nullptr;
  }
  const size_t size = GlobalSize(block);
  const void* bytes = GlobalLock(block);
  if (bytes == nullptr) return nullptr;
  UserKey data(kDataKey, KEY_WRITE, true);
  // A key that cannot be opened is reported as access denied, whatever the actual cause.
  LONG e = data.get() == nullptr ? static_cast<LONG>(ERROR_ACCESS_DENIED)
                                 : RegSetValueExA(data.get(), FormatValueName(format).c_str(), 0,
                                                  REG_BINARY, static_cast<const BYTE*>(bytes),
                                                  static_cast<DWORD>(size));
  GlobalUnlock(block);
  if (e != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(e));
    return nullptr;
  }
  // On success the block passes to the clipboard and is freed at close, while its bytes live on in
  // the registry. After a failure it still belongs to the caller.
  Keep(block);
  return block;
}
