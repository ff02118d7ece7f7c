// The read transaction that the SQLite engine keeps open between reads while
// the store's change counter stands, so that a read takes no WAL read lock of
// its own (each lock and unlock is a system call on the "-shm" file).
//
// Exactness: the counter is read before the snapshot begins, and the snapshot
// serves a read only while the counter still shows that value. Every writer, of
// this process or another, moves the counter before its change can be read
// (shared_change_signal.h), so a snapshot that is still served holds every
// change that could be read. The engine ends it before each of its own writes.
//
// Checkpoints: an open read transaction stops SQLite's checkpoints at its
// snapshot and keeps the WAL from starting over. So a thread of this object
// ends the snapshot the moment the counter moves (the reader may be idle), or
// after kIdle without a read; and a new snapshot is kept only once the counter
// stood still for kQuiet (until then each read takes its own read
// transaction), so that a commit in progress (between its two bumps) finishes
// and checkpoints without a snapshot taken halfway through it in the way.
//
// Thread safety: Enter, End and Check are called with the connection's mutex
// (the one given to the constructor) held; the thread takes that mutex too.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/kernel/win32_types.h"
#include "platform/store/shared_change_signal.h"

namespace zarvel::host {

class ReadSnapshot {
 public:
  static constexpr std::chrono::milliseconds kQuiet{10};
  static constexpr std::chrono::milliseconds kIdle{100};

  // The connection's side: BEGIN starts a deferred transaction (its snapshot is
  // taken by the read that follows), END ends it, OPEN tells whether the
  // connection is still in a transaction (SQLite ends one itself on some errors).
  struct Transaction {
    std::function<DWORD()> begin;
    std::function<void()> end;
    std::function<bool()> open;
  };

  ReadSnapshot(SharedChangeSignal& signal, std::recursive_mutex& connection,
               Transaction transaction);
  // Stops the thread; the connection must not be in use meanwhile.
  ~ReadSnapshot();
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;

  // Before a read outside any write transaction: true when the read runs in the
  // kept snapshot (begun here when none is open and the counter stood still
  // long enough), false when it must take a read transaction of its own.
  bool Enter();
  // Ends the kept snapshot, if one is open (before a write).
  void End();
  // Ends the kept snapshot if the counter has left it behind (see SnapshotMutex).
  void Check();

 private:
  using Clock = std::chrono::steady_clock;
  void Watch();

  SharedChangeSignal& signal_;
  std::recursive_mutex& connection_;
  const Transaction transaction_;
  // Guarded by connection_.
  bool open_ = false;
  uint64_t counter_ = 0;      // the counter the open snapshot was begun at
  uint64_t generation_ = 0;   // snapshots begun
  uint64_t reads_ = 0;        // reads served by kept snapshots
  std::condition_variable_any opened_;
  std::thread watcher_;       // started with the first snapshot
  std::atomic<bool> stopping_{false};
  std::atomic<bool> stopped_{false};
};

// The mutex of a connection that keeps a ReadSnapshot. Taking it (outermost)
// first ends a snapshot that the counter has left behind, so that no statement
// of the call reads an old state, whether the call joins the snapshot or not.
// Recursive, as std::recursive_mutex (whose ReadSnapshot is given native()).
class SnapshotMutex {
 public:
  void lock() {
    mutex_.lock();
    if (depth_++ == 0 && snapshot_ != nullptr) snapshot_->Check();
  }
  void unlock() {
    --depth_;
    mutex_.unlock();
  }
  std::recursive_mutex& native() { return mutex_; }
  // SNAPSHOT is checked from now on (null: none is). Called while no other
  // thread uses the connection (as it opens, and before it closes).
  void Attach(ReadSnapshot* snapshot) { snapshot_ = snapshot; }

 private:
  std::recursive_mutex mutex_;
  ReadSnapshot* snapshot_ = nullptr;
  int depth_ = 0;  // guarded by mutex_
};

}  // namespace zarvel::host
