#include "platform/store/read_snapshot.h"

#include <signal.h>

#include <utility>

namespace zarvel::host {

ReadSnapshot::ReadSnapshot(SharedChangeSignal& signal, std::recursive_mutex& connection,
                           Transaction transaction)
    : signal_(signal), connection_(connection), transaction_(std::move(transaction)) {}

ReadSnapshot::~ReadSnapshot() {
  if (!watcher_.joinable()) return;
  {
    std::lock_guard<std::recursive_mutex> lock(connection_);
    stopping_ = true;
  }
  opened_.notify_all();
  // The thread may be about to sleep on the shared signal: wake it until it ends.
  while (!stopped_) {
    signal_.Interrupt();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  watcher_.join();
}

bool ReadSnapshot::Enter() {
  const uint64_t counter = signal_.Changes();
  if (open_) {
    if (counter == counter_ && transaction_.open()) {
      ++reads_;
      return true;
    }
    End();
  }
  // A time ahead of the clock was stamped before this host started again.
  const Clock::duration since_change = Clock::now() - signal_.ChangedAt();
  if (since_change >= Clock::duration::zero() && since_change < kQuiet) return false;
  if (transaction_.begin() != ERROR_SUCCESS) return false;
  open_ = true;
  counter_ = counter;
  ++generation_;
  ++reads_;
  if (!watcher_.joinable()) {
    // The thread takes no signal: the programs wait for theirs on their own
    // threads (platform/kernel/termination.h).
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    watcher_ = std::thread([this] { Watch(); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  opened_.notify_all();
  return true;
}

void ReadSnapshot::End() {
  if (!open_) return;
  open_ = false;
  if (transaction_.open()) transaction_.end();
}

void ReadSnapshot::Check() {
  if (open_ && (signal_.Changes() != counter_ || !transaction_.open())) End();
}

void ReadSnapshot::Watch() {
  std::unique_lock<std::recursive_mutex> lock(connection_);
  while (!stopping_) {
    if (!open_) {
      opened_.wait(lock);
      continue;
    }
    const uint64_t generation = generation_, counter = counter_, reads = reads_;
    lock.unlock();
    signal_.Wait(counter, static_cast<uint32_t>(kIdle.count()), &stopping_);
    if (stopping_) break;
    lock.lock();
    if (!open_ || generation_ != generation) continue;  // ended, or another one begun
    // The counter moved, or no read came for kIdle.
    if (signal_.Changes() != counter || reads_ == reads) End();
  }
  stopped_ = true;
}

}  // namespace zarvel::host
