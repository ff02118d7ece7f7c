/*
 * Maps one block and splits it by page protection. Each guarded pointer is placed backwards from
 * an inaccessible page, so its last byte touches the guard and one byte more faults.
 */
#include "tests/support/guarded_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zarvel::test {

GuardedMemory::GuardedMemory() {
  page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // With 4096-byte pages the 69632 bytes stay 17 pages; with 16384-byte pages they become 5 pages,
  // 81920 bytes.
  region_ = (kRegion + page_ - 1) / page_ * page_;
  const size_t total = 2 * region_ + 2 * page_;
  void* p = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED ||
      mprotect(p, region_, PROT_READ) != 0 ||
      mprotect(static_cast<char*>(p) + region_, page_, PROT_NONE) != 0 ||
      mprotect(static_cast<char*>(p) + 2 * region_ + page_, page_, PROT_NONE) != 0) {
    std::fprintf(stderr, "cannot map guarded test memory: %s\n", std::strerror(errno));
    std::abort();
  }
  base_ = static_cast<char*>(p);
}

GuardedMemory::~GuardedMemory() { munmap(base_, 2 * region_ + 2 * page_); }

const void* GuardedMemory::ReadOnly(size_t) const { return base_; }

// SIZE may not exceed region_, or the pointer would start inside the first guard page.
void* GuardedMemory::Writable(size_t size) const { return base_ + 2 * region_ + page_ - size; }

const void* GuardedMemory::ReadOnlyThenNothing(size_t size) const {
  return base_ + region_ - size;
}

void* GuardedMemory::NoAccess() const { return base_ + region_; }

}  // namespace zarvel::test
