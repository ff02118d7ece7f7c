/*
 * Holds one file through three nested resources: its handle, a mapping object and a view of the
 * bytes. A writer calls Create, fills the view, lets Grow swap in a larger one when needed, and
 * ends with Finish or Discard; a reader calls Open. While writing, size_ is the mapped capacity,
 * not the text's length, so Finish must be told the length.
 */
#include "api/mapped_file.h"
#include <sys/mman.h>

#include "api/argument_checks.h"
#include "platform/files/file_mapping.h"
#include "platform/files/files.h"
#include "platform/kernel/handle.h"
#include "zvapi.h"

namespace zarvel::api {

MappedFile::~MappedFile() { Close(); }

void MappedFile::Unmap() {
  if (view_ != nullptr) UnmapViewOfFile(view_);
  view_ = nullptr;
  if (mapping_ != nullptr) CloseHandle(mapping_);
  mapping_ = nullptr;
}

void MappedFile::Close() {
  Unmap();
  if (file_ != nullptr) CloseHandle(file_);
  file_ = nullptr;
  size_ = 0;
}

int32_t MappedFile::Map(DWORD protect, uint64_t size) {
  // The size is passed as two 32-bit halves: 0x100000005 gives high 1 and low 5. Zero maps the
  // file's current size; a larger writable size extends the file.
  mapping_ = CreateFileMappingA(file_, nullptr, protect, static_cast<DWORD>(size >> 32),
                                static_cast<DWORD>(size), nullptr);
  if (mapping_ == nullptr) return ZV_CANNOT_MAP_FILE;
  DWORD access = protect == PAGE_READWRITE ? FILE_MAP_WRITE : FILE_MAP_READ;
  view_ = static_cast<char*>(MapViewOfFile(mapping_, access, 0, 0, 0));
  if (view_ == nullptr) {
    Unmap();
    return ZV_CANNOT_MAP_VIEW;
  }
  size_ = static_cast<size_t>(size);
  if (protect == PAGE_READWRITE) madvise(view_, size_, MADV_RANDOM);
  return ZV_OK;
}

int32_t MappedFile::Create(const char* name, uint64_t size) {
  Close();
  if (!IsReadableText(name)) return ZV_CANNOT_CREATE_OUTPUT;
  HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ZV_CANNOT_CREATE_OUTPUT;
  // Handle, name and flag are set before mapping, because Discard needs all three to remove the
  // new file if Map fails.
  file_ = file;
  name_ = name;
  writing_ = true;
  int32_t rc = size > SIZE_MAX ? ZV_CANNOT_MAP_FILE : Map(PAGE_READWRITE, size);
  if (rc != ZV_OK) Discard();
  return rc;
}

int32_t MappedFile::Open(const char* name) {
  Close();
  if (!IsReadableText(name)) return ZV_CANNOT_OPEN_INPUT;
  HANDLE file = CreateFileA(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return ZV_CANNOT_OPEN_INPUT;
  file_ = file;
  writing_ = false;
  // Only a regular file can be mapped: a FIFO, device or socket has no size to
  // map and would be read as an empty text (or wait for a writer).
  if (GetFileType(file_) != FILE_TYPE_DISK) {
    Close();
    return ZV_CANNOT_OPEN_INPUT;
  }
  DWORD high = 0;
  DWORD low = GetFileSize(file_, &high);
  // 0xFFFFFFFF can also be the low half of a real size, so the last error decides.
  if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) {
    Close();
    return ZV_CANNOT_OPEN_INPUT;
  }
  // A mapping cannot be empty; an empty file is an empty text.
  if (low == 0 && high == 0) return ZV_OK;
  int32_t rc = Map(PAGE_READONLY, 0);
  // Map was given 0 and stored that, so the real size is put in here.
  if (rc == ZV_OK) size_ = (static_cast<uint64_t>(high) << 32 | low);
  if (rc != ZV_OK) Close();
  return rc;
}

int32_t MappedFile::Grow(size_t min_capacity) {
  if (!writing_ || file_ == nullptr) return ZV_CANNOT_MAP_FILE;
  if (min_capacity <= size_) return ZV_OK;
  // Grows by half, or to the request if that is larger: from 1000, asking for 1200 gives 1500 and
  // asking for 4000 gives 4000.
  size_t grown = size_ + size_ / 2;
  uint64_t size = grown > min_capacity ? grown : min_capacity;
  // Pointers taken from data() end here; the bytes written so far stay in the file and reappear in
  // the new view.
  Unmap();
  size_ = 0;
  return Map(PAGE_READWRITE, size);
}

int32_t MappedFile::Finish(size_t length) {
  // Under Win32 rules a file with a live mapping cannot be shortened, so this comes first.
  Unmap();
  int32_t rc = ZV_OK;
  LONG high = static_cast<LONG>(static_cast<uint64_t>(length) >> 32);
  if (SetFilePointer(file_, static_cast<LONG>(length), &high, FILE_BEGIN) ==
          INVALID_SET_FILE_POINTER &&
      GetLastError() != ERROR_SUCCESS) {
    rc = static_cast<int32_t>(GetLastError());
  } else if (!SetEndOfFile(file_)) {
    rc = static_cast<int32_t>(GetLastError());
  }
  if (rc != ZV_OK) {
    Discard();
    return rc;
  }
  Close();
  writing_ = false;
  return ZV_OK;
}

void MappedFile::Discard() {
  Unmap();
  // Removed while still held, so that it is the file this object created.
  if (writing_ && file_ != nullptr) DeleteFileA(name_.c_str());
  Close();
  writing_ = false;
}

}  // namespace zarvel::api
