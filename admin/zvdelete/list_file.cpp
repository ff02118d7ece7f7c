/*
 * Keeps one exclusive handle from Create until destruction, through which text is written and then
 * read back in chunks.
 */
#include "admin/zvdelete/list_file.h"

#include <algorithm>

namespace zarvel::admin {
namespace {

constexpr DWORD kChunk = 1 << 16;

}  // namespace

ListFile::~ListFile() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

bool ListFile::Create(const char* name) {
  // A second Create would overwrite the open handle and leak it.
  if (handle_ != INVALID_HANDLE_VALUE) return false;
  DeleteFileA(name);  // a failure shows in the create below
  handle_ = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  return handle_ != INVALID_HANDLE_VALUE;
}

bool ListFile::Append(const std::string& text) {
  if (handle_ == INVALID_HANDLE_VALUE) return false;
  for (size_t at = 0; at < text.size();) {
    DWORD size = static_cast<DWORD>(std::min<size_t>(text.size() - at, kChunk));
    DWORD written = 0;
    // Counting zero bytes written as a failure keeps the loop from running forever; a shorter
    // write just continues from the new offset.
    if (!WriteFile(handle_, text.data() + at, size, &written, nullptr) || written == 0) return false;
    at += written;
  }
  return true;
}

bool ListFile::ReadAll(std::string* text) {
  text->clear();
  // Appending leaves the file position at the end, so without this rewind the read would find
  // nothing.
  if (handle_ == INVALID_HANDLE_VALUE ||
      SetFilePointer(handle_, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
    return false;
  char chunk[kChunk];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(handle_, chunk, sizeof chunk, &read, nullptr)) return false;
    if (read == 0) return true;
    text->append(chunk, read);
  }
}

}  // namespace zarvel::admin
