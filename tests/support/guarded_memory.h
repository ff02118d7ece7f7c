// For tests of pointer checks: memory of chosen protections, with no access
// right after it, so that a pointer can be made unusable a given number of bytes
// in.
//
//   [ read-only: kRegion bytes ][ no access ][ read-write: kRegion bytes ][ no access ]
#pragma once

#include <cstddef>

namespace zarvel::test {

class GuardedMemory {
 public:
  static constexpr size_t kRegion = 17 * 4096;  // holds a 64928-byte record

  // Ends the test program with a message when the pages cannot be had.
  GuardedMemory();
  ~GuardedMemory();
  GuardedMemory(const GuardedMemory&) = delete;
  GuardedMemory& operator=(const GuardedMemory&) = delete;

  // SIZE (at most kRegion) bytes that can be read but not written (zero).
  const void* ReadOnly(size_t size) const;
  // SIZE bytes that can be read and written, with no access after them.
  void* Writable(size_t size) const;
  // SIZE read-only bytes with no access after them.
  const void* ReadOnlyThenNothing(size_t size) const;
  // A page without any access.
  void* NoAccess() const;

 private:
  char* base_ = nullptr;
  size_t page_ = 0;
  size_t region_ = 0;  // kRegion rounded up to pages
};

}  // namespace zarvel::test
