// Delivery of the notifications of levels that fire: popups to a machine's
// messenger, mail through the SMTP relay, programs run as the unprivileged
// user. Each kind has a worker thread of its own, so a slow relay, an
// unreachable machine or a long program never holds up the others or the
// measuring; every outcome is an event.
//
// Retries: a popup or a mail that fails is tried again after 30 s, 1 min, 2 min
// and 5 min (waits scaled by ZARVEL_SLEEP_SCALE), then given up; a program is run
// once. Ceiling: at most kCeilingPerHour notices to one recipient (machine,
// address or program) in any hour; more are dropped with an event, so a tree
// that flaps around a threshold cannot flood anyone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "service/service_log.h"

namespace zarvel::service {

inline constexpr int kCeilingPerHour = 20;
inline constexpr uint32_t kRetryDelaysMs[] = {30000, 60000, 120000, 300000};

struct Notice {
  enum class Channel { kPopup, kMail, kProgram };
  Channel channel = Channel::kPopup;
  std::string recipient;  // a machine, a mail address, or a program's path
  std::string party;      // "user" or "administrator"
  std::string object;     // the object as defined
  uint32_t level = 0;
  std::string subject;            // mail
  std::string text;               // popup text and mail body
  std::vector<std::string> args;  // program arguments
};

class Notifier {
 public:
  Notifier(std::string machine, ServiceLog* log);
  ~Notifier();
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  void Start();
  // Queues NOTICE (from any thread); never blocks on delivery.
  void Post(Notice notice);
  // Ends the workers: what still waits is dropped; a program running now is
  // waited for (it has its time limit).
  void Stop();
  // True when nothing waits or runs (for tests and the demo), waiting up to
  // TIMEOUT_MS for it.
  bool WaitIdle(uint32_t timeout_ms);

 private:
  using Clock = std::chrono::steady_clock;
  struct Job {
    Notice notice;
    int tries = 0;
    Clock::time_point due;
  };
  struct Channel {
    std::deque<Job> jobs;
    bool busy = false;
    std::thread worker;
  };

  void Work(Channel* channel);
  // One delivery; false when it should be tried again.
  bool Deliver(const Notice& notice, std::string* failure);
  bool Allowed(const Notice& notice);
  Channel* ChannelOf(Notice::Channel kind);

  std::string machine_;
  ServiceLog* log_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  bool started_ = false;
  Channel popups_, mails_, programs_;
  std::map<std::string, std::deque<Clock::time_point>> sent_;  // per recipient, the last hour
};

}  // namespace zarvel::service
