/*
 * Measures the directories named by the quota definitions and acts on the result. The pipe and the
 * registry watch only leave notes under mutex_ and wake the worker. The worker in Run() takes the
 * notes, rereads definitions, measures those that are due, and from each measurement fires levels,
 * holds limits and writes the status back. It then publishes the sizes and stores the history.
 * Definitions, states and stamps belong to the worker alone and need no lock, so other threads
 * must go through Changed() or the watch.
 */
#include "service/usage_monitor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "platform/files/btrfs_quota.h"
#include "platform/files/tree_usage.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/events.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_read.h"
#include "platform/registry/scoped_key.h"
#include "platform/text/text.h"
#include "service/program_arguments.h"
#include "zarvel_names.h"

namespace zarvel::service {
namespace {

using host::EventSeverity;
using host::ScopedKey;

// The byte limit of a level: THRESHOLD percent of QUOTA, whole bytes.
uint64_t LevelBytes(double threshold, uint64_t quota) {
  // Written as a negation so that a NaN threshold also gives 0, as zero and negative ones do.
  if (!(threshold > 0)) return 0;
  long double bytes = static_cast<long double>(quota) * threshold / 100.0L;
  // Capped before the cast, since converting a value too large for uint64_t is undefined. In the
  // normal case the fraction is dropped: 85.55 percent of 1000 is 855.5 and gives 855.
  if (bytes >= static_cast<long double>(std::numeric_limits<uint64_t>::max() - 1))
    return std::numeric_limits<uint64_t>::max() - 1;
  return static_cast<uint64_t>(std::floor(bytes));
}

std::string Percent(uint64_t used, uint64_t quota) {
  // Rounded down, so that a message does not claim a percentage that is not yet reached: 99.9 is
  // shown as 99.
  return std::to_string(static_cast<uint64_t>(std::floor(UsagePercent(used, quota))));
}

// The bytes of "Data" of KEY_NAME below QUOTAS: ERROR_FILE_NOT_FOUND when the
// definition is gone; a key without "Data" (or of another type) has no entries.
DWORD ReadData(HKEY quotas, const std::string& key_name, std::string* data) {
  ScopedKey key;
  DWORD error = RegOpenKeyExA(quotas, key_name.c_str(), 0, KEY_READ, key.out());
  if (error != ERROR_SUCCESS) return error;
  DWORD type = 0;
  if (host::ReadWholeValue(key.get(), kDataValue, &type, data) != ERROR_SUCCESS ||
      type != REG_MULTI_SZ)
    data->clear();
  return ERROR_SUCCESS;
}

}  // namespace

// The log is dereferenced here, so options.log must be set despite its null default, and the log
// must outlive the monitor.
UsageMonitor::UsageMonitor(const UsageMonitorOptions& options)
    : options_(options), log_(*options.log),
      notifier_(options.machine, &log_), counters_(options.machine) {}

UsageMonitor::~UsageMonitor() { Stop(); }

DWORD UsageMonitor::Start() {
  // Done before any thread or handle exists, so a failure can simply be returned.
  if (DWORD error = counters_.Start()) return error;
  // An auto-reset event, initially not set: each wait in Watch() that succeeds clears it again.
  watch_event_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ScopedKey root;
  if (RegConnectRegistryA(options_.machine.c_str(), HKEY_LOCAL_MACHINE, root.out()) ==
      ERROR_SUCCESS)
    RegOpenKeyExA(root.get(), kQuotasKey, 0, KEY_READ | KEY_NOTIFY | KEY_SET_VALUE, &quotas_key_);
  notifier_.Start();
  // The watch is armed before the first round, so that no change after Start
  // goes unseen.
  const bool watching = quotas_key_ != nullptr && watch_event_ != nullptr;
  if (watching && !ArmWatch()) SetEvent(watch_event_);  // the watcher tries again
  worker_ = std::thread([this] { Run(); });
  if (watching) watcher_ = std::thread([this] { Watch(); });
  return ERROR_SUCCESS;
}

void UsageMonitor::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Lets a repeated call, such as the destructor's after an explicit Stop(), return once the
    // worker has been joined.
    if (stopping_ && !worker_.joinable()) return;
    stopping_ = true;
  }
  // The worker sleeps on wake_, and so does the watcher while it cannot arm the watch. Otherwise
  // the watcher blocks on the event, so both must be signalled.
  wake_.notify_all();
  if (watch_event_ != nullptr) SetEvent(watch_event_);
  // Both threads use the Quotas key, and the watcher uses the event, so they are joined before
  // either handle is closed.
  if (watcher_.joinable()) watcher_.join();
  if (worker_.joinable()) worker_.join();
  notifier_.Stop();
  counters_.Stop();
  if (quotas_key_ != nullptr) RegCloseKey(quotas_key_);
  quotas_key_ = nullptr;
  if (watch_event_ != nullptr) CloseHandle(watch_event_);
  watch_event_ = nullptr;
}

void UsageMonitor::Changed(const std::string& key_name) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Duplicates are kept: the definition is then read twice, but measured once in the round,
    // because due_now_ holds each folded name once.
    changed_.push_back(key_name);
  }
  wake_.notify_all();
}

bool UsageMonitor::WaitForRounds(uint64_t rounds, uint32_t timeout_ms) {
  // One deadline covers both waits: with a time-out of 5000 ms, rounds that take 3000 ms leave
  // 2000 ms for the notifications.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!round_done_.wait_until(lock, deadline, [&] { return rounds_ >= rounds; })) return false;
  }
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // The remainder is held at zero or above, since a negative count cast to uint32_t would become a
  // very long wait.
  return notifier_.WaitIdle(static_cast<uint32_t>(std::max<long long>(0, left.count())));
}

bool UsageMonitor::ArmWatch() {
  // The first TRUE covers the keys below Quotas, the last makes the call return at once and signal
  // the event later. A notification fires once, so it has to be asked for again after each signal.
  return RegNotifyChangeKeyValue(quotas_key_, TRUE,
                                 REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET,
                                 watch_event_, TRUE) == ERROR_SUCCESS;
}

void UsageMonitor::Watch() {
  for (;;) {
    WaitForSingleObject(watch_event_, INFINITE);
    // Armed again before the worker is told: whatever changes after the worker
    // has read the list wakes the watch once more. A store out of reach cannot
    // be watched: the watch is armed again when it can be, and the worker
    // then reads what changed meanwhile.
    while (!ArmWatch()) {
      std::unique_lock<std::mutex> lock(mutex_);
      // True means Stop() was called and the thread ends. A time-out gives false and leads to the
      // next attempt.
      if (wake_.wait_for(lock, kOwnWriteRereadDelay, [this] { return stopping_; })) return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Stop() sets the flag before it signals the event, so a wake-up meant as the end is
    // recognised here.
    if (stopping_) return;
    registry_changed_ = true;
    wake_.notify_all();
  }
}

UsageMonitor::Clock::duration UsageMonitor::IntervalOf(const Entry& entry) const {
  // A poll interval of 0 means that the definition has none of its own: 60 gives 60 seconds, 0
  // with the default option gives 10000 ms.
  if (entry.view.poll_interval != 0)
    return std::chrono::seconds(entry.view.poll_interval);
  return std::chrono::milliseconds(options_.interval_ms);
}

void UsageMonitor::Run() {
  std::map<std::string, EnforcementState> stored;
  LoadEnforcementStates(options_.machine, &stored);
  // Stored names are folded here, because states_ is searched by folded name. The states of the
  // last run thus keep their fired levels, and a restart does not start them afresh.
  for (auto& [name, state] : stored) states_[host::FoldKey(name)] = state;
  ReadAll();
  for (;;) {
    std::deque<std::string> changed;
    bool registry_changed = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (stopping_) break;
      // The notes are swapped out under the lock and handled without it, so Changed() and the
      // watcher do not wait for registry reads or tree measurements.
      changed.swap(changed_);
      std::swap(registry_changed, registry_changed_);
    }
    for (const std::string& key_name : changed) ReadOne(key_name);
    if (registry_changed) {
      // The service's own writes wake the watch too: after them the list is read
      // again a little later (at most once per kOwnWriteRereadDelay), not once
      // per write.
      if (!changed.empty() || wrote_since_watch_) {
        RereadSoon();
      } else {
        ReadAll();
      }
      wrote_since_watch_ = false;
    }
    if (reread_pending_ && Clock::now() >= reread_due_) ReadAll();
    const Clock::time_point now = Clock::now();
    // Every definition is looked at only when the earliest interval is up;
    // between, only those a change made due at once.
    const bool all = now >= next_due_;
    std::set<std::string> due_now;
    // Emptied in a full pass too: DueNow() has also set those entries' due times to the minimum,
    // so the full pass measures them anyway.
    due_now.swap(due_now_);
    // A full pass rebuilds the minimum from every entry it visits. A partial pass does not see
    // them all, so it keeps the old value and can only lower it.
    if (all) next_due_ = Clock::time_point::max();
    auto measure = [&](Entry& entry) {
      if (entry.due > now) {
        // An entry that is not due yet still has to count towards the next wake-up, or its
        // interval would be overlooked.
        next_due_ = std::min(next_due_, entry.due);
        return true;
      }
      Measure(&entry);
      // Counted from the end of the measurement, so a tree that takes longer than its interval to
      // walk does not become due again at once.
      entry.due = Clock::now() + IntervalOf(entry);
      next_due_ = std::min(next_due_, entry.due);
      std::lock_guard<std::mutex> lock(mutex_);
      // Checked after each measurement, so that Stop() waits for at most one tree rather than the
      // whole round.
      return !stopping_;
    };
    if (all) {
      for (auto& [folded, entry] : entries_)
        if (!measure(entry)) break;
    } else {
      for (const std::string& folded : due_now) {
        // The name may be gone by now: a definition can be made due and then forgotten before this
        // pass.
        auto found = entries_.find(folded);
        if (found != entries_.end() && !measure(found->second)) break;
      }
    }
    // A burst of changes publishes once: at most one publication a
    // kPublishSpacing after the first round.
    if (publish_needed_ && (rounds_ == 0 || Clock::now() >= published_ + kPublishSpacing)) {
      Publish();
      published_ = Clock::now();
    }
    RecordHistory();
    // The worker wakes at the latest one service interval after the round began. Earlier due
    // times, a delayed publication or a pending reread shorten that: with a publication waiting,
    // an interval of 10000 ms shrinks to at most 250 ms after the last one.
    Clock::time_point next = now + std::chrono::milliseconds(options_.interval_ms);
    next = std::min(next, next_due_);
    if (publish_needed_) next = std::min(next, published_ + kPublishSpacing);
    if (reread_pending_) next = std::min(next, reread_due_);
    // rounds_ is read without the lock because this thread is its sole writer. The callback runs
    // before the count goes up and outside the lock.
    if (rounds_ == 0 && options_.first_round_done) options_.first_round_done(entries_.size());
    std::unique_lock<std::mutex> lock(mutex_);
    ++rounds_;
    round_done_.notify_all();
    // The condition is tested before sleeping, so a change noted while the round was running
    // starts the next round at once.
    wake_.wait_until(lock, next,
                     [this] { return stopping_ || registry_changed_ || !changed_.empty(); });
  }
}

void UsageMonitor::ReadAll() {
  reread_pending_ = false;
  if (quotas_key_ == nullptr) return;
  // The stamps first, then the definitions whose stamp moved: a change made
  // between the two reads moves the stamp again, so none is missed. A list or
  // a definition that cannot be read now (the store out of reach, say) is kept
  // as it was and read again soon: what was not seen is not gone.
  std::vector<host::SubkeyStamp> stamps;
  DWORD error = host::QuerySubkeyStamps(quotas_key_, &stamps);
  // A list key that is itself gone is not a failed read: the code goes on, and what is not in the
  // list is forgotten below.
  if (error != ERROR_SUCCESS && !Gone(error)) return RereadSoon();
  std::map<std::string, uint64_t> seen;
  std::vector<host::SubkeyValueRead> reads;
  for (const host::SubkeyStamp& stamp : stamps) {
    const std::string folded = host::FoldKey(stamp.name);
    seen[folded] = stamp.stamp;
    auto known = read_stamps_.find(folded);
    // An unmoved stamp means that the definition needs no read, so an idle list costs one call.
    if (known != read_stamps_.end() && known->second == stamp.stamp) continue;
    host::SubkeyValueRead read;
    read.subkey = stamp.name;
    read.value = kDataValue;
    reads.push_back(std::move(read));
  }
  // In parts, so that the pipe's calls on the store get their turn between them.
  for (size_t at = 0; at < reads.size(); at += kReadsPerCall) {
    std::vector<host::SubkeyValueRead> part;
    // With 600 changed definitions the parts hold 256, 256 and 88 reads.
    for (size_t i = at; i < reads.size() && i < at + kReadsPerCall; ++i)
      part.push_back(std::move(reads[i]));
    // Parts already taken stay valid. The stamps of the others were not recorded, so the reread
    // picks up just those.
    if (host::QuerySubkeyValues(quotas_key_, &part) != ERROR_SUCCESS) return RereadSoon();
    for (const host::SubkeyValueRead& read : part) {
      if (read.error != ERROR_SUCCESS && !Gone(read.error)) {
        RereadSoon();  // its stamp stays unread: it is read again
        continue;
      }
      // A key without "Data" (or of another type) has no entries.
      const bool data = read.error == ERROR_SUCCESS && read.type == REG_MULTI_SZ;
      const std::string folded = host::FoldKey(read.subkey);
      // The stamp recorded is the one seen before the read. If the definition changed in between,
      // its new stamp differs and the next pass reads it again.
      read_stamps_[folded] = seen[folded];
      Take(read.subkey, data ? read.data : std::string(), false);
    }
  }
  // Names are gathered first, because Forget() erases from the maps that these loops walk. The
  // states are searched too, since one loaded from an earlier run may belong to a definition
  // deleted while the service was down. The extra conditions keep a name from being listed twice.
  std::vector<std::string> gone;
  for (const auto& [folded, entry] : entries_)
    if (!seen.count(folded)) gone.push_back(folded);
  for (const auto& [folded, state] : states_)
    if (!seen.count(folded) && !entries_.count(folded)) gone.push_back(folded);
  for (const auto& [folded, stamp] : read_stamps_)
    if (!seen.count(folded) && !entries_.count(folded) && !states_.count(folded))
      gone.push_back(folded);
  for (const std::string& folded : gone) Forget(folded);
}

void UsageMonitor::ReadOne(const std::string& key_name) {
  std::string data;
  // The change came through the pipe, so the watch will report it as well. The flag makes Run()
  // answer that report with a delayed reread.
  wrote_since_watch_ = true;
  DWORD read = quotas_key_ == nullptr ? ERROR_FILE_NOT_FOUND
                                      : ReadData(quotas_key_, key_name, &data);
  if (Gone(read))
    Forget(host::FoldKey(key_name));
  else if (read == ERROR_SUCCESS)
    Take(key_name, data, true);
  else
    RereadSoon();
}

bool UsageMonitor::Gone(DWORD read_error) {
  return read_error == ERROR_FILE_NOT_FOUND || read_error == ERROR_KEY_DELETED;
}

void UsageMonitor::RereadSoon() {
  // A pending reread keeps its time, so a steady stream of writes cannot push it back for ever.
  if (reread_pending_) return;
  reread_pending_ = true;
  // The shorter of the two delays counts: an interval of 500 ms gives 500 ms, one of 10000 ms
  // gives 1000 ms.
  reread_due_ = Clock::now() + std::min<Clock::duration>(
                                   std::chrono::milliseconds(options_.interval_ms),
                                   kOwnWriteRereadDelay);
}

void UsageMonitor::Take(const std::string& key_name, const std::string& data, bool measure) {
  const std::string folded = host::FoldKey(key_name);
  auto found = entries_.find(folded);
  // Equal bytes end the matter unless MEASURE is set. This is what keeps the service's own status
  // writes from causing new measurements, as WriteStatus() has already put the written bytes in
  // the entry.
  if (found != entries_.end() && found->second.data == data) {
    if (measure) DueNow(folded, &found->second);
    return;
  }
  // An existing entry is reused, so its last size stays and Measure() can tell whether it changed.
  Entry& entry = entries_[folded];
  entry.key_name = key_name;
  entry.data = data;
  if (!ReadDefinitionView(key_name, data, &entry.view)) {
    entries_.erase(folded);
    return;
  }
  DueNow(folded, &entry);
  publish_needed_ = true;
}

void UsageMonitor::DueNow(const std::string& folded, Entry* entry) {
  // The earliest possible time lies before any current time, so the due test in Run() lets the
  // entry through.
  entry->due = Clock::time_point::min();
  due_now_.insert(folded);
}

// FOLDED must not refer to a key inside the maps: the first erase could destroy it while it is
// still needed. Callers pass a copy or a temporary.
void UsageMonitor::Forget(const std::string& folded) {
  read_stamps_.erase(folded);
  auto found = entries_.find(folded);
  // The event names the object when the definition was loaded, and falls back to the folded key
  // name when just a stored state is left.
  const std::string object = found != entries_.end() ? found->second.view.object : folded;
  auto state = states_.find(folded);
  if (state != states_.end()) {
    EnforcementState& s = state->second;
    // The limit lives in the file system and would outlast the definition, so it is lifted while
    // the state still tells where it was set.
    if (!s.limit_directory.empty()) {
      DWORD error = host::ClearQuotaGroupLimit(s.limit_directory);
      log_.Write(error == ERROR_SUCCESS ? "limit-lifted" : "limit-lift-failed",
                 error == ERROR_SUCCESS ? EventSeverity::kInfo : EventSeverity::kError, object, 0,
                 error == ERROR_SUCCESS
                     ? "The hard limit on " + s.limit_directory + " is lifted: the definition is gone."
                     : "The hard limit on " + s.limit_directory + " could not be lifted (error " +
                           std::to_string(error) + ").");
    }
    // Key names compare without regard to case: the folded name finds it.
    DeleteEnforcementState(options_.machine, state->first);
    states_.erase(state);
  }
  if (found != entries_.end()) {
    sampler_.Forget(found->second.key_name);
    entries_.erase(found);
    publish_needed_ = true;
  }
}

void UsageMonitor::RecordHistory() {
  if (quotas_key_ == nullptr) return;
  // Taken before the flush, which may change what is pending. The flag is needed since the history
  // is written through the Quotas key and wakes the watch.
  const bool writes = !sampler_.pending().empty();
  if (writes) wrote_since_watch_ = true;
  LONG error = sampler_.Flush(quotas_key_, host::UnixTimeMillis() / 1000);
  // The same error is logged once: five rounds that fail alike give one event, while a different
  // error, or a failure after a successful write, is logged again.
  if (error != ERROR_SUCCESS && error != history_error_)
    log_.Write("history-failed", EventSeverity::kError, "", 0,
               "The usage history could not be written (error " + std::to_string(error) +
                   "); the next round tries again.");
  // A round that had nothing to write says nothing of the last failure.
  if (writes || error != ERROR_SUCCESS) history_error_ = error;
}

void UsageMonitor::Measure(Entry* entry) {
  uint64_t before = entry->used;
  bool measured = false;
  std::string dir;
  if (entry->view.enabled) {
    dir = LocateObject(options_.machine, entry->view.object);
    host::TreeUsage usage;
    if (!dir.empty() && host::MeasureTree(dir, entry->view.include_subs, &usage) == ERROR_SUCCESS) {
      entry->used = usage.bytes;
      measured = true;
      // Only a real measurement becomes a sample, so a directory that cannot be read does not
      // appear in the history as empty.
      sampler_.Measured(entry->key_name, entry->used, host::UnixTimeMillis() / 1000);
    } else {
      entry->used = 0;
    }
  } else {
    entry->used = 0;
  }
  // Compared with the size before, so rounds that find the same sizes publish nothing.
  if (entry->used != before) publish_needed_ = true;
  Enforce(entry, dir, measured);
}

void UsageMonitor::Enforce(Entry* entry, const std::string& dir, bool measured) {
  const DefinitionView& view = entry->view;
  const std::string folded = host::FoldKey(entry->key_name);
  // Creates an empty state at first sight. The copy below lets the end of the method store the
  // state only when something in it changed.
  EnforcementState& state = states_[folded];
  const EnforcementState before = state;
  uint32_t status = 0;
  // A size of 0 from a disabled or failed measurement must not reach the level tracking, where it
  // would look like a real drop in usage.
  if (view.enabled && measured) {
    for (const LevelChange& change : TrackLevels(view.levels, view.quota, entry->used, &state.fired)) {
      const std::string where = view.object + " on " + options_.machine + " holds " +
                                std::to_string(entry->used) + " bytes, " +
                                Percent(entry->used, view.quota) + "% of its quota of " +
                                std::to_string(view.quota) + " bytes";
      if (change.fired) {
        log_.Write("level-crossed", EventSeverity::kWarning, view.object,
                   static_cast<uint32_t>(change.level),
                   "Level " + std::to_string(change.level) + " crossed: " + where + ".");
        Notify(*entry, change.level);
      } else {
        log_.Write("level-rearmed", EventSeverity::kInfo, view.object,
                   static_cast<uint32_t>(change.level),
                   "Level " + std::to_string(change.level) + " re-armed: " + where + ".");
      }
    }
    status = HighestCrossedLevel(view.levels, view.quota, entry->used);
  }
  // Called even without a measurement: an empty DIR makes it lift a held limit, while a directory
  // that was found but could not be measured keeps its limit.
  HoldLimit(*entry, dir, &state);
  // An unchanged status is not written, as each write would wake the registry watch again.
  if (status != view.status) WriteStatus(entry, status);
  if (!(state == before)) SaveEnforcementState(options_.machine, entry->key_name, state);
}

void UsageMonitor::Notify(const Entry& entry, int level) {
  const DefinitionView& view = entry.view;
  // Levels count from 1 and the array from 0, so level 1 uses levels[0].
  const LevelRule& rule = view.levels[level - 1];
  if (rule.action > 2)
    log_.Write("action-unknown", EventSeverity::kWarning, view.object, static_cast<uint32_t>(level),
               "Level " + std::to_string(level) + " has the unknown action code " +
                   std::to_string(rule.action) + ": only notifications are sent.");
  const std::string percent = Percent(entry.used, view.quota);
  const std::string text = "Quota level " + std::to_string(level) + " reached on " +
                           options_.machine + ": " + view.object + " holds " +
                           std::to_string(entry.used) + " bytes, " + percent +
                           "% of its quota of " + std::to_string(view.quota) + " bytes.";
  const std::string subject = "Quota level " + std::to_string(level) + " reached: " + view.object +
                              " on " + options_.machine;
  const Placeholders values = {{"SERVER", options_.machine},  {"OBJECT", view.object},
                               {"LEVEL", std::to_string(level)}, {"PERCENT", percent},
                               {"USED", std::to_string(entry.used)},
                               {"QUOTA", std::to_string(view.quota)}};
  struct Party {
    const char* name;
    uint32_t notify;
    const std::string& machine;
    const std::string& mail;
    const std::string& exec;
    const std::string& params;
  } parties[] = {
      {"user", rule.user_notify, view.user_machine, view.user_mail, view.user_exec, view.user_params},
      {"administrator", rule.admin_notify, view.admin_machine, view.admin_mail, view.admin_exec,
       view.admin_params}};
  for (const Party& p : parties) {
    // Exactly 1 turns a party on. With another value it gets no popup or mail, and its program is
    // not started either.
    if (p.notify != 1) continue;
    // One notice is reused for up to three channels. Arguments are set last, so the popup and the
    // mail carry none.
    Notice notice;
    notice.party = p.name;
    notice.object = view.object;
    notice.level = static_cast<uint32_t>(level);
    notice.subject = subject;
    notice.text = text;
    if (!p.machine.empty()) {
      notice.channel = Notice::Channel::kPopup;
      notice.recipient = p.machine;
      notifier_.Post(notice);
    }
    if (!p.mail.empty()) {
      notice.channel = Notice::Channel::kMail;
      notice.recipient = p.mail;
      notifier_.Post(notice);
    }
    // Codes 1 and 2 both start the program. Code 2 also asks for a hard limit, which HoldLimit()
    // handles apart from the crossing.
    if ((rule.action == 1 || rule.action == 2) && !p.exec.empty()) {
      notice.channel = Notice::Channel::kProgram;
      notice.recipient = p.exec;
      notice.args = ProgramArguments(p.params, values);
      notifier_.Post(notice);
    }
  }
}

void UsageMonitor::HoldLimit(const Entry& entry, const std::string& dir, EnforcementState* state) {
  const DefinitionView& view = entry.view;
  uint64_t wanted = 0;
  int wanted_level = 0;
  // Without a quota or a directory no level is wanted, and the code below then lifts a limit that
  // is still held.
  if (view.enabled && view.quota != 0 && !dir.empty()) {
    for (int i = 0; i < kLevels; ++i) {
      if (!view.levels[i].enabled || view.levels[i].action != 2) continue;
      uint64_t bytes = LevelBytes(view.levels[i].threshold, view.quota);
      // The lowest limit wins: with a quota of 1000 and code 2 at 90 and 100 percent, 900 is held.
      // On a tie the lower level number stays.
      if (wanted_level == 0 || bytes < wanted) {
        wanted = bytes;
        wanted_level = i + 1;
      }
    }
  }
  // A limit is lifted when no level asks for one any more or when the object now resolves to
  // another directory. A new amount on the same directory needs no lifting and is set over the old
  // one.
  if (!state->limit_directory.empty() &&
      (wanted_level == 0 || state->limit_directory != dir)) {
    DWORD error = host::ClearQuotaGroupLimit(state->limit_directory);
    log_.Write(error == ERROR_SUCCESS ? "limit-lifted" : "limit-lift-failed",
               error == ERROR_SUCCESS ? EventSeverity::kInfo : EventSeverity::kError, view.object, 0,
               error == ERROR_SUCCESS
                   ? "The hard limit on " + state->limit_directory + " is lifted."
                   : "The hard limit on " + state->limit_directory +
                         " could not be lifted (error " + std::to_string(error) + ").");
    state->limit_directory.clear();
    state->limit_bytes = 0;
  }
  if (wanted_level == 0) {
    // With no limit wanted the warning is forgotten, so a later failure is logged again.
    state->said &= ~kSaidLimitUnenforceable;
    return;
  }
  // Nothing to do when the recorded limit already matches, which spares a file system call on each
  // measurement.
  if (state->limit_directory == dir && state->limit_bytes == wanted) return;
  DWORD error = host::SetQuotaGroupLimit(dir, wanted);
  if (error == ERROR_SUCCESS) {
    state->limit_directory = dir;
    state->limit_bytes = wanted;
    state->said &= ~kSaidLimitUnenforceable;
    log_.Write("limit-set", EventSeverity::kNotice, view.object, static_cast<uint32_t>(wanted_level),
               "Hard limit of " + std::to_string(wanted) + " bytes (level " +
                   std::to_string(wanted_level) + ") set on the quota group of " + dir + ".");
    return;
  }
  // The limit is tried again at each measurement, but the warning comes once until a limit is set
  // or no longer wanted.
  if ((state->said & kSaidLimitUnenforceable) != 0) return;
  state->said |= kSaidLimitUnenforceable;
  log_.Write("limit-not-enforced", EventSeverity::kWarning, view.object,
             static_cast<uint32_t>(wanted_level),
             "No hard limit can be held on " + view.object + " (" + dir + "): " +
                 (error == ERROR_NOT_SUPPORTED
                      ? std::string("it is not the root of a btrfs subvolume with quota groups on")
                      : "error " + std::to_string(error)) +
                 ". Writes are not refused; notifications go on.");
}

void UsageMonitor::WriteStatus(Entry* entry, uint32_t status) {
  if (quotas_key_ == nullptr) return;
  ScopedKey key;
  if (RegOpenKeyExA(quotas_key_, entry->key_name.c_str(), 0, KEY_READ | KEY_WRITE, key.out()) !=
      ERROR_SUCCESS)
    return;
  // Only over the text this status was computed from: a definition changed
  // meanwhile is measured again and gets its status then.
  std::string current;
  DWORD type = 0;
  if (host::ReadWholeValue(key.get(), kDataValue, &type, &current) != ERROR_SUCCESS ||
      type != REG_MULTI_SZ)
    current.clear();
  // Writing here regardless would overwrite a change made by someone else with the older
  // definition.
  if (current != entry->data) return;
  std::string data = DataWithStatus(entry->data, status);
  if (RegSetValueExA(key.get(), kDataValue, 0, REG_MULTI_SZ,
                     reinterpret_cast<const BYTE*>(data.data()),
                     static_cast<DWORD>(data.size())) != ERROR_SUCCESS)
    return;
  wrote_since_watch_ = true;
  // Data and status change only after a successful write. After a failure the status still
  // differs, so the next measurement tries again.
  entry->data = data;
  entry->view.status = status;
}

void UsageMonitor::Publish() {
  std::vector<QuotaObjectUsage> objects;
  objects.reserve(entries_.size());
  for (const auto& [folded, entry] : entries_)
    objects.push_back({entry.view.object, entry.view.quota, entry.used});
  // After a failure the flag stays set, and Run() tries again once the publication spacing has
  // passed.
  if (counters_.Publish(objects) == ERROR_SUCCESS) publish_needed_ = false;
}

}  // namespace zarvel::service
