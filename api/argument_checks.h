// The pointer checks of the exported functions. A pointer argument is tested
// for exactly the bytes the function will read or write before it is used, with
// the host layer's IsBadReadPtr, IsBadWritePtr and IsBadStringPtrA
// (platform/kernel/memory_access.h): an unusable pointer gives the function's
// code instead of a crash. Null is never usable.
#pragma once

#include <cstddef>

#include "platform/kernel/memory_access.h"

namespace zarvel::api {

inline bool IsReadable(const void* p, size_t size) {
  return p != nullptr && !IsBadReadPtr(p, size);
}
inline bool IsWritable(void* p, size_t size) { return p != nullptr && !IsBadWritePtr(p, size); }
// Readable up to its NUL.
inline bool IsReadableText(const char* text) {
  return text != nullptr && !IsBadStringPtrA(text, ~UINT_PTR{0});
}
// Readable up to its NUL or its first LIMIT characters.
inline bool IsReadableText(const char* text, size_t limit) {
  return text != nullptr && !IsBadStringPtrA(text, limit);
}

}  // namespace zarvel::api
