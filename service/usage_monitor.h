// The measuring and enforcing core of zvservice for one machine: it keeps every
// quota definition, measures each at its own interval (its PollInterval in
// seconds, else the service's --interval) with the host layer's measurer,
// publishes the sizes in the performance object "Quotas", records them in the
// usage history (service/usage_sampler.h), and enforces the
// levels: it fires and re-arms them (service/level_tracker.h), keeps the
// highest level crossed in the definition's "Status", sends the notifications
// (service/notifier.h), holds the hard limits on btrfs quota groups and writes
// every event to the machine's event log. docs/service.md gives every rule.
//
// It works on a worker thread of its own: Start() returns at once and the first
// round runs beside the pipe. A change through the pipe (Changed) reads and
// measures only that definition. A change made in the registry behind the
// service's back is seen through a registry watch: the definitions' change
// stamps are read again (at once when the service itself wrote nothing since,
// else a second later), only definitions whose stamp moved are read, and only
// those whose "Data" differ are measured.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "service/definition_view.h"
#include "service/enforcement_state.h"
#include "service/notifier.h"
#include "service/quota_counters.h"
#include "service/service_log.h"
#include "service/usage_sampler.h"

namespace zarvel::service {

struct UsageMonitorOptions {
  std::string machine;
  uint32_t interval_ms = 10000;
  ServiceLog* log = nullptr;  // not owned: the service's one writer of the event log
  // Called on the worker once the first round has measured and published every
  // definition, with their number (may be empty).
  std::function<void(size_t)> first_round_done;
};

class UsageMonitor {
 public:
  explicit UsageMonitor(const UsageMonitorOptions& options);
  ~UsageMonitor();
  UsageMonitor(const UsageMonitor&) = delete;
  UsageMonitor& operator=(const UsageMonitor&) = delete;

  // Starts the worker; the performance object is registered first. The
  // registry's error when it cannot be, else 0.
  DWORD Start();
  // The definition KEY_NAME was set, deleted or announced through the pipe.
  void Changed(const std::string& key_name);
  // Ends the worker and the notifications, withdraws the performance instances.
  void Stop();

  // For tests: waits until at least ROUNDS passes of the worker over what was
  // due have ended (the first is the round over every definition), and the
  // notifications are delivered. False on time-out.
  bool WaitForRounds(uint64_t rounds, uint32_t timeout_ms);

 private:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    std::string key_name;  // as stored
    std::string data;      // the "Data" bytes as last read or written
    DefinitionView view;
    uint64_t used = 0;
    Clock::time_point due;
  };

  // How long after the service's own writes a change the watch saw is read,
  // and after a failed read the list (the --interval when shorter); how long
  // a watch that could not be armed waits before it tries again.
  static constexpr std::chrono::milliseconds kOwnWriteRereadDelay{1000};
  // The least time between two publications of "Quotas" after the first round.
  static constexpr std::chrono::milliseconds kPublishSpacing{250};
  // Definitions ReadAll reads in one call of the store.
  static constexpr size_t kReadsPerCall = 256;

  void Run();
  // Asks for the next change below the Quotas key to set the watch event;
  // false when the store could not be asked.
  bool ArmWatch();
  void Watch();
  // Reads every definition whose stamp moved since it was read here; those
  // whose "Data" changed (and new ones) become due; gone ones are forgotten. A
  // definition or a list that cannot be read (the store out of reach) is kept
  // as it was and read again soon.
  void ReadAll();
  // Reads one definition after a change through the pipe.
  void ReadOne(const std::string& key_name);
  // Whether a read that ended with READ_ERROR found the definition gone.
  static bool Gone(DWORD read_error);
  // The list is read again after kOwnWriteRereadDelay (the --interval when shorter).
  void RereadSoon();
  // Takes DATA for KEY_NAME; due at once when new or changed, or with MEASURE.
  void Take(const std::string& key_name, const std::string& data, bool measure);
  // Makes ENTRY (by its FOLDED name) due at once.
  void DueNow(const std::string& folded, Entry* entry);
  void Forget(const std::string& folded);
  // The one place where a definition's size becomes known: measures ENTRY
  // (0 when disabled or not measurable) into entry->used, then enforces. What
  // else follows a measurement (the usage history) belongs here; the end of a
  // round, where the sizes are published, is in Run().
  void Measure(Entry* entry);
  // Fires and re-arms the levels of ENTRY (MEASURED: its size is known) and
  // holds its hard limit on DIR ("" when disabled or not resolved).
  void Enforce(Entry* entry, const std::string& dir, bool measured);
  void Notify(const Entry& entry, int level);
  void HoldLimit(const Entry& entry, const std::string& dir, EnforcementState* state);
  void WriteStatus(Entry* entry, uint32_t status);
  void Publish();
  // Stores the round's samples in the usage history.
  void RecordHistory();
  Clock::duration IntervalOf(const Entry& entry) const;

  UsageMonitorOptions options_;
  ServiceLog& log_;
  Notifier notifier_;
  QuotaCounters counters_;

  std::mutex mutex_;  // guards the members below it
  std::condition_variable wake_;
  std::condition_variable round_done_;
  bool stopping_ = false;
  bool registry_changed_ = false;
  std::deque<std::string> changed_;  // key names from the pipe
  uint64_t rounds_ = 0;

  // The worker's own (no lock).
  std::map<std::string, Entry> entries_;            // by upper-cased key name
  std::map<std::string, EnforcementState> states_;  // by upper-cased key name
  std::map<std::string, uint64_t> read_stamps_;     // by upper-cased key name: the stamp
                                                    // ReadAll last read it at
  std::set<std::string> due_now_;  // made due at once since the last round
  // The earliest time any definition is due, as the last round left it.
  Clock::time_point next_due_ = Clock::time_point::min();
  Clock::time_point published_;     // the last publication of "Quotas"
  bool wrote_since_watch_ = false;
  bool publish_needed_ = true;
  Clock::time_point reread_due_;
  bool reread_pending_ = false;
  UsageSampler sampler_;        // the usage history's samples of each round
  LONG history_error_ = 0;      // the last round's error writing them (logged once)

  HKEY quotas_key_ = nullptr;
  HANDLE watch_event_ = nullptr;
  std::thread worker_;
  std::thread watcher_;
};

}  // namespace zarvel::service
