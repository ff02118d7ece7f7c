/*
 * Cuts the buffer at its NULs, one view per call into the caller's bytes.
 */
#include "inquiry/data_entries.h"

#include <cstring>

namespace zarvel::inquiry {

bool DataEntries::Next(std::string_view* entry) {
  if (offset_ >= length_) return false;
  const char* start = data_ + offset_;
  size_t left = length_ - offset_;
  const void* nul = std::memchr(start, '\0', left);
  size_t size = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - start) : left;
  *entry = std::string_view(start, size);
  // Without a NUL this lands on length_ + 1, which also ends the walk.
  offset_ += size + 1;
  return true;
}

}  // namespace zarvel::inquiry
