#include "platform/store/shared_change_signal.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>

namespace zarvel::host {

constexpr uint32_t kSignalMagic = 0x5a564347;  // "ZVCG"
constexpr size_t kSignalFileSize = 4096;

struct SharedChangeSignal::Layout {
  std::atomic<uint32_t> magic;
  std::atomic<uint32_t> wake;
  std::atomic<uint32_t> sleepers;
  uint32_t reserved;
  std::atomic<uint64_t> changes;
  std::atomic<uint64_t> statements;
  std::atomic<uint64_t> commits;
  std::atomic<uint64_t> changed_at;
};
static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free,
              "the shared counters must be lock-free to work across processes");
static_assert(offsetof(SharedChangeSignal::Layout, wake) == 4);
static_assert(offsetof(SharedChangeSignal::Layout, changes) == 16);
static_assert(offsetof(SharedChangeSignal::Layout, commits) == 32);
static_assert(offsetof(SharedChangeSignal::Layout, changed_at) == 40);

namespace {

// The wake word is shared between processes: no FUTEX_PRIVATE_FLAG.
long Futex(std::atomic<uint32_t>* word, int op, uint32_t value, const timespec* timeout) {
  return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op, value, timeout, nullptr, 0);
}

}  // namespace

std::unique_ptr<SharedChangeSignal> SharedChangeSignal::Open(const std::string& store_path,
                                                             bool writable) {
  const std::string path = store_path + "-changes";
  int fd = -1;
  if (writable) {
    struct stat st;
    mode_t mode = stat(store_path.c_str(), &st) == 0 ? (st.st_mode & 0666) : 0644;
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode);
    // Whoever may write the store may bump its signal; the umask must not stop that.
    if (fd >= 0 && fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 0666) != mode)
      fchmod(fd, mode);
    if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size < static_cast<off_t>(kSignalFileSize) &&
        ftruncate(fd, kSignalFileSize) != 0) {
      close(fd);
      fd = -1;
    }
  }
  if (fd < 0) {
    writable = false;
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(kSignalFileSize)) {
      close(fd);
      return nullptr;
    }
  }
  void* map = mmap(nullptr, kSignalFileSize, writable ? PROT_READ | PROT_WRITE : PROT_READ,
                   MAP_SHARED, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return nullptr;
  auto* layout = static_cast<Layout*>(map);
  // A new file is all zeros: the first writer stamps it. A file of something
  // else is not used.
  if (writable) {
    uint32_t expected = 0;
    layout->magic.compare_exchange_strong(expected, kSignalMagic);
  }
  if (layout->magic.load() != kSignalMagic) {
    munmap(map, kSignalFileSize);
    return nullptr;
  }
  return std::unique_ptr<SharedChangeSignal>(new SharedChangeSignal(layout, writable));
}

SharedChangeSignal::SharedChangeSignal(Layout* layout, bool writable)
    : layout_(layout), writable_(writable) {}

SharedChangeSignal::~SharedChangeSignal() { munmap(layout_, kSignalFileSize); }

uint64_t SharedChangeSignal::Changes() const { return layout_->changes.load(); }

const std::atomic<uint64_t>* SharedChangeSignal::ChangesWord() const { return &layout_->changes; }

std::chrono::steady_clock::time_point SharedChangeSignal::ChangedAt() const {
  return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(layout_->changed_at.load()));
}

// The time goes first: whoever sees the new count also sees its time.
void SharedChangeSignal::Bump(bool wake) {
  if (!writable_) return;
  layout_->changed_at.store(static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::steady_clock::now().time_since_epoch())
          .count()));
  layout_->changes.fetch_add(1);
  if (!wake) return;
  layout_->wake.fetch_add(1);
  // A waiter of a read-only mapping cannot count itself among the sleepers:
  // the wake-up call is made whatever the count (without waiters it is cheap).
  Futex(&layout_->wake, FUTEX_WAKE, INT_MAX, nullptr);
}

// The order (the wake word, then the counter) matches Bump's (counter, wake
// word), so that a change is never missed: either the counter read here has
// moved, or the wake word has and the wait returns at once, or the writer's
// wake-up call comes after the wait began. The sleepers count is kept for
// writers of older versions, which wake only when it is not 0.
uint64_t SharedChangeSignal::Wait(uint64_t seen, uint32_t timeout_ms,
                                  const std::atomic<bool>* stop) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    uint64_t now = layout_->changes.load();
    if (now != seen || timeout_ms == 0 || (stop != nullptr && stop->load())) return now;
    auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
    if (left.count() <= 0) return now;
    timespec timeout{static_cast<time_t>(left.count() / 1000000000),
                     static_cast<long>(left.count() % 1000000000)};
    if (writable_) layout_->sleepers.fetch_add(1);
    uint32_t word = layout_->wake.load();
    if (layout_->changes.load() == seen) Futex(&layout_->wake, FUTEX_WAIT, word, &timeout);
    if (writable_) layout_->sleepers.fetch_sub(1);
  }
}

// The wake word stays as it is (a read-only mapping cannot change it), so a
// waiter that checked its flag just before may still go to sleep: callers
// repeat this until the waiter is seen to have returned.
void SharedChangeSignal::Interrupt() { Futex(&layout_->wake, FUTEX_WAKE, INT_MAX, nullptr); }

void SharedChangeSignal::CountStatement() {
  if (writable_) layout_->statements.fetch_add(1, std::memory_order_relaxed);
}

void SharedChangeSignal::CountCommit() {
  if (writable_) layout_->commits.fetch_add(1, std::memory_order_relaxed);
}

uint64_t SharedChangeSignal::Statements() const { return layout_->statements.load(); }
uint64_t SharedChangeSignal::Commits() const { return layout_->commits.load(); }

}  // namespace zarvel::host
