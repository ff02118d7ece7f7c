// The change signal of a store on one file (the SQLite engine): a small file
// beside the store ("<store>-changes") mapped into every process that uses it.
// Writers bump its counter before and after each commit and wake the processes
// that wait; readers read the counter from memory, without asking the database.
//
//   offset 0   uint32  magic (kSignalMagic)
//   offset 4   uint32  wake word: bumped with every change (a futex)
//   offset 8   uint32  sleepers: writable processes waiting on the wake word
//   offset 16  uint64  changes: bumped before and after every commit
//   offset 24  uint64  statements: run by every process of the store
//   offset 32  uint64  commits: write transactions committed by every process
//   offset 40  uint64  changed at: CLOCK_MONOTONIC nanoseconds of the latest bump
//                      (0 from writers that do not stamp it)
//
// The counter is bumped before the commit too, so that a writer killed between
// its commit and the second bump has still moved it. Writers make the wake-up
// call after every commit (a process that may only read cannot count itself as
// a sleeper); the count is kept for writers of older versions, which call only
// when it is not 0.
//
// Thread safety: every method may be called from several threads at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace zarvel::host {

class SharedChangeSignal {
 public:
  // Maps the signal file of the store at STORE_PATH, creating it (with the
  // store's permission bits) when WRITABLE. Null when it cannot be mapped: the
  // engine then falls back to asking the database.
  static std::unique_ptr<SharedChangeSignal> Open(const std::string& store_path, bool writable);
  ~SharedChangeSignal();
  SharedChangeSignal(const SharedChangeSignal&) = delete;
  SharedChangeSignal& operator=(const SharedChangeSignal&) = delete;

  uint64_t Changes() const;
  // The mapped word Changes reads (it stays mapped while this object lives).
  const std::atomic<uint64_t>* ChangesWord() const;
  // When the counter was last bumped (steady_clock is CLOCK_MONOTONIC, the
  // same clock for every process of the host).
  std::chrono::steady_clock::time_point ChangedAt() const;
  // Bumps the counter; with WAKE, also wakes every waiting process.
  void Bump(bool wake);
  // As Store::WaitForChange; also returns once *STOP (when given) is true and
  // Interrupt was called after it was set.
  uint64_t Wait(uint64_t seen, uint32_t timeout_ms, const std::atomic<bool>* stop = nullptr);
  // Wakes every waiting process without a change (each waits again), so that
  // a wait of this process can see its STOP flag.
  void Interrupt();
  // Counts for Store::Statistics (no-ops on a read-only mapping).
  void CountStatement();
  void CountCommit();
  uint64_t Statements() const;
  uint64_t Commits() const;

  struct Layout;  // the mapped file (shared_change_signal.cpp)

 private:
  SharedChangeSignal(Layout* layout, bool writable);
  Layout* layout_;
  bool writable_;
};

}  // namespace zarvel::host
