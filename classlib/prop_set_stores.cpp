/*
 * Moves property-set blocks as raw bytes between global memory and four stores: the clipboard, a
 * file, a registry value and a module resource. A read clears *out, allocates a block of the size
 * the store reports, fills it and sets *out only after full success; a write locks the caller's
 * block through BlockView and passes on its whole GlobalSize. The set inside is not examined here,
 * so a successful read says nothing about whether its bytes form a set.
 */
#include "classlib/prop_set_stores.h"

#include <cstring>
#include <string>

#include "classlib/classlib_codes.h"
#include "classlib/prop_set_layout.h"
#include "platform/desktop/clipboard.h"
#include "platform/files/open_file.h"

namespace zarvel {

namespace {

// A new block holding a copy of SIZE bytes of BYTES; null without memory.
HGLOBAL CopyBlock(const void* bytes, size_t size) {
  // The clipboard accepts only moveable memory, so the handle is not an address and has to be
  // locked before the copy.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, size);
  if (block == nullptr) return nullptr;
  // A moveable block of 0 bytes has no memory behind it and cannot be locked to an address, so the
  // copy is skipped.
  if (size != 0) std::memcpy(GlobalLock(block), bytes, size);
  GlobalUnlock(block);
  return block;
}

// The bytes and full size of a caller's block, locked for the life of the view.
class BlockView {
 public:
  explicit BlockView(HGLOBAL block) : block_(block) {
    // GlobalSize may be larger than the size once asked for, so copies made from a view can carry
    // some bytes after the set; the set's leading N tells where it ends.
    size_ = GlobalSize(block);
    // A null or unlockable block leaves bytes() null, which the users of the view test before
    // reading.
    bytes_ = block != nullptr ? GlobalLock(block) : nullptr;
  }
  ~BlockView() {
    if (bytes_ != nullptr) GlobalUnlock(block_);
  }
  // A copied view would release the same lock twice.
  BlockView(const BlockView&) = delete;
  BlockView& operator=(const BlockView&) = delete;
  const void* bytes() const { return bytes_; }
  size_t size() const { return size_; }

 private:
  HGLOBAL block_;
  const void* bytes_;
  size_t size_;
};

// Closes the clipboard at scope end.
struct ClipboardOpen {
  ~ClipboardOpen() { CloseClipboard(); }
};

}  // namespace

int32_t ReadSetFromClipboard(HGLOBAL* out) {
  if (out == nullptr) return kErrBlockAlloc;
  *out = nullptr;
  if (!OpenClipboard(nullptr)) return kErrClipboardOpen;
  // Declared ahead of the view, so the view is destroyed first and the data is unlocked before the
  // clipboard closes.
  ClipboardOpen closer;
  UINT format = 0;
  // Formats are matched by name. Predefined formats have no registered name, so the name call
  // returns 0 for them and they are passed over; format stays 0 when the walk ends without a
  // match.
  for (UINT f = EnumClipboardFormats(0); f != 0; f = EnumClipboardFormats(f)) {
    char name[512];
    if (GetClipboardFormatNameA(f, name, sizeof name) > 0 &&
        std::strcmp(name, propset::kClipboardFormatName) == 0) {
      format = f;
      break;
    }
  }
  if (format == 0) return kErrClipboardNoFormat;
  // This handle stays the clipboard's property and must not be freed or used after closing, hence
  // the copy given to the caller.
  HGLOBAL data = GetClipboardData(format);
  if (data == nullptr) return kErrClipboardNoData;
  BlockView view(data);
  if (view.bytes() == nullptr) return kErrClipboardNoData;
  *out = CopyBlock(view.bytes(), view.size());
  return *out != nullptr ? 0 : kErrBlockAlloc;
}

int32_t WriteSetToClipboard(HGLOBAL block) {
  // Registering a name again yields the same number, so a set written here is found by name on
  // reading. A failure at this point leaves the clipboard as it was.
  const UINT format = RegisterClipboardFormatA(propset::kClipboardFormatName);
  if (format == 0) return kErrClipboardRegister;
  if (!OpenClipboard(nullptr)) return kErrClipboardOpen;
  ClipboardOpen closer;
  // From here on the former clipboard contents are gone, even if a later step fails.
  if (!EmptyClipboard()) return kErrClipboardEmpty;
  BlockView view(block);
  if (view.bytes() == nullptr) return kErrBlockAlloc;
  // The clipboard takes over the handle it accepts; handing it a copy keeps the caller's block
  // with the caller.
  HGLOBAL copy = CopyBlock(view.bytes(), view.size());
  if (copy == nullptr) return kErrBlockAlloc;
  if (SetClipboardData(format, copy) == nullptr) {
    // A refused handle was not taken over and is still ours to free.
    GlobalFree(copy);
    return kErrClipboardRefused;
  }
  return 0;
}

int32_t ReadSetFromFile(const char* path, HGLOBAL* out) {
  if (out == nullptr) return kErrBlockAlloc;
  *out = nullptr;
  OFSTRUCT info;
  // A null path takes the same way out as a failed open.
  const HFILE file = path != nullptr ? OpenFile(path, &info, OF_READ) : HFILE_ERROR;
  if (file == HFILE_ERROR) return kErrFileOpen;
  HANDLE handle = HandleOfFile(file);
  int32_t result = 0;
  const DWORD size = GetFileSize(handle, nullptr);
  if (size == 0) {
    result = kErrFileEmpty;
  } else if (size == INVALID_FILE_SIZE) {
    result = kErrFileRead;
  } else if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, size); block == nullptr) {
    result = kErrBlockAlloc;
  } else {
    DWORD done = 0;
    const BOOL read = ReadFile(handle, GlobalLock(block), size, &done, nullptr);
    GlobalUnlock(block);
    // A short read counts as a failure, so the caller never gets a partly filled block.
    if (!read || done != size) {
      GlobalFree(block);
      result = kErrFileRead;
    } else {
      *out = block;
    }
  }
  CloseHandle(handle);
  return result;
}

int32_t WriteSetToFile(const char* path, HGLOBAL block) {
  OFSTRUCT info;
  // OF_CREATE cuts an existing file to zero length before the block is looked at; a later failure
  // does not bring the old contents back.
  const HFILE file = path != nullptr ? OpenFile(path, &info, OF_CREATE) : HFILE_ERROR;
  if (file == HFILE_ERROR) return kErrFileOpen;
  HANDLE handle = HandleOfFile(file);
  int32_t result = 0;
  {
    BlockView view(block);
    DWORD done = 0;
    if (view.bytes() == nullptr ||
        !WriteFile(handle, view.bytes(), static_cast<DWORD>(view.size()), &done, nullptr) ||
        done != view.size())
      result = kErrFileWrite;
  }
  // Closing can fail too, but that is reported only when no earlier error would be hidden by it.
  if (!CloseHandle(handle) && result == 0) result = kErrFileWrite;
  return result;
}

int32_t ReadSetFromRegistry(HKEY root, const char* subkey, const char* valueName, HGLOBAL* out) {
  if (out == nullptr) return kErrBlockAlloc;
  *out = nullptr;
  HKEY key = nullptr;
  if (root == nullptr || subkey == nullptr ||
      RegCreateKeyExA(root, subkey, 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return kErrRegistryKey;
  int32_t result = 0;
  DWORD type = 0;
  DWORD size = 0;
  // Without a data pointer the call yields only the size; a missing value ends here with
  // kErrRegistrySize.
  if (RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
    result = kErrRegistrySize;
  } else if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, size); block == nullptr) {
    result = kErrBlockAlloc;
  } else {
    // The block may be larger than the value; the value's own size is read.
    DWORD got = size;
    // A value that has grown since the size query does not fit into got bytes, and the call's
    // error becomes kErrRegistryRead.
    const LONG e = RegQueryValueExA(key, valueName, nullptr, &type,
                                    static_cast<BYTE*>(GlobalLock(block)), &got);
    GlobalUnlock(block);
    if (e != ERROR_SUCCESS) {
      GlobalFree(block);
      result = kErrRegistryRead;
    } else {
      *out = block;
    }
  }
  RegCloseKey(key);
  return result;
}

int32_t WriteSetToRegistry(HKEY root, const char* subkey, const char* valueName, HGLOBAL block) {
  HKEY key = nullptr;
  if (root == nullptr || subkey == nullptr ||
      RegCreateKeyExA(root, subkey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return kErrRegistryKey;
  int32_t result = 0;
  {
    BlockView view(block);
    if (view.bytes() == nullptr ||
        RegSetValueExA(key, valueName, 0, REG_BINARY, static_cast<const BYTE*>(view.bytes()),
                       static_cast<DWORD>(view.size())) != ERROR_SUCCESS)
      result = kErrRegistryWrite;
  }
  RegCloseKey(key);
  return result;
}

int32_t ReadSetFromResource(HMODULE module, const char* name, HGLOBAL* out) {
  if (out == nullptr) return kErrBlockAlloc;
  *out = nullptr;
  HRSRC resource = name != nullptr ? FindResourceA(module, name, RT_RCDATA) : nullptr;
  if (resource == nullptr) return kErrResourceFind;
  // Resource memory belongs to the module and is not freed; the caller gets a copy that GlobalFree
  // can release.
  HGLOBAL loaded = LoadResource(module, resource);
  if (loaded == nullptr) return kErrResourceLoad;
  const DWORD size = SizeofResource(module, resource);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, size);
  if (block == nullptr) return kErrBlockAlloc;
  const void* bytes = LockResource(loaded);
  if (bytes == nullptr) {
    GlobalFree(block);
    return kErrResourceLock;
  }
  if (size != 0) std::memcpy(GlobalLock(block), bytes, size);
  GlobalUnlock(block);
  *out = block;
  return 0;
}

}  // namespace zarvel
