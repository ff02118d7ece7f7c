/*
 * Queues notices and delivers them on three worker threads, one each for popups, mails and
 * programs. Post checks the hourly ceiling and appends a job to its channel; Work takes the job
 * due earliest, hands it to Deliver without the lock, and puts it back with a later due time if it
 * is to be tried again. One mutex guards the queues, the flags and the send times, and one
 * condition variable signals their changes to workers and to WaitIdle. Start launches the workers
 * once, and after Stop no notice is accepted.
 */
#include "service/notifier.h"

#include "platform/kernel/clock.h"
#include "platform/mail/smtp_client.h"
#include "platform/messenger/popup_message.h"
#include "platform/process/restricted_program.h"
#include "platform/text/text.h"
#include "service/mail_message.h"
#include "service/notify_settings.h"

namespace zarvel::service {
namespace {

using host::EventSeverity;

// The names become part of event names such as "mail-failed" and of the keys in sent_, so changing
// one changes both.
const char* ChannelName(Notice::Channel channel) {
  switch (channel) {
    case Notice::Channel::kPopup: return "popup";
    case Notice::Channel::kMail: return "mail";
    case Notice::Channel::kProgram: break;
  }
  return "program";
}

}  // namespace

Notifier::Notifier(std::string machine, ServiceLog* log) : machine_(std::move(machine)), log_(log) {}

Notifier::~Notifier() { Stop(); }

// Notices posted before Start stay queued until the workers run. Start after Stop brings nothing
// back, as stopping_ is never cleared.
void Notifier::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (started_) return;
  started_ = true;
  for (Channel* c : {&popups_, &mails_, &programs_}) c->worker = std::thread([this, c] { Work(c); });
}

void Notifier::Stop() {
  {
    // The flag is set under the mutex so that a worker about to wait cannot miss the wakeup. The
    // lock is released before the joins because each worker needs it to see the flag and return.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (Channel* c : {&popups_, &mails_, &programs_})
    if (c->worker.joinable()) c->worker.join();
}

Notifier::Channel* Notifier::ChannelOf(Notice::Channel kind) {
  switch (kind) {
    case Notice::Channel::kPopup: return &popups_;
    case Notice::Channel::kMail: return &mails_;
    case Notice::Channel::kProgram: break;
  }
  return &programs_;
}

// Keeps a sliding hour of accepted times per channel and case-folded recipient; the caller must
// hold mutex_. With 20 notices accepted at 10:00, one at 10:30 is refused, and from 11:00 there is
// room again. A refused notice is not recorded, so it does not prolong the block.
bool Notifier::Allowed(const Notice& notice) {
  auto& times = sent_[std::string(ChannelName(notice.channel)) + ":" + host::FoldKey(notice.recipient)];
  const Clock::time_point now = Clock::now();
  while (!times.empty() && now - times.front() >= std::chrono::hours(1)) times.pop_front();
  if (times.size() >= static_cast<size_t>(kCeilingPerHour)) return false;
  times.push_back(now);
  return true;
}

void Notifier::Post(Notice notice) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    if (!Allowed(notice)) {
      // Written with mutex_ held, so the log must not call back into Post, which would lock the
      // same mutex again.
      log_->Write("notify-suppressed", EventSeverity::kWarning, notice.object, notice.level,
                  std::string("No ") + ChannelName(notice.channel) + " to " + notice.recipient +
                      ": it had " + std::to_string(kCeilingPerHour) + " in the last hour.");
      return;
    }
    // Due at once. Retries are requeued by Work and skip Allowed, so they do not count toward the
    // ceiling.
    ChannelOf(notice.channel)->jobs.push_back(Job{std::move(notice), 0, Clock::now()});
  }
  // The workers share one condition variable, so all are woken; those with nothing due go back to
  // waiting.
  changed_.notify_all();
}

bool Notifier::WaitIdle(uint32_t timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A failed job waiting for its retry still counts as queued, so this can wait through the retry
  // delays up to the timeout.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] {
    for (Channel* c : {&popups_, &mails_, &programs_})
      if (c->busy || !c->jobs.empty()) return false;
    return true;
  });
}

void Notifier::Work(Channel* channel) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (stopping_) return;
    if (channel->jobs.empty()) {
      changed_.wait(lock);
      continue;
    }
    // The job due first.
    auto next = channel->jobs.begin();
    // The queue is not sorted, since retries are appended with later due times. The strict
    // comparison lets the job nearer the front win a tie.
    for (auto it = channel->jobs.begin(); it != channel->jobs.end(); ++it)
      if (it->due < next->due) next = it;
    if (next->due > Clock::now()) {
      // A new post or Stop ends this wait early, and the loop then chooses again from the whole
      // queue.
      changed_.wait_until(lock, next->due);
      continue;
    }
    Job job = std::move(*next);
    channel->jobs.erase(next);
    // The job has left the queue, so busy is what tells WaitIdle that work is still going on.
    channel->busy = true;
    // Delivery can take long; without the lock, Post and the other workers go on meanwhile.
    lock.unlock();
    std::string failure;
    const bool done = Deliver(job.notice, &failure);
    ++job.tries;
    lock.lock();
    channel->busy = false;
    const int retries = static_cast<int>(std::size(kRetryDelaysMs));
    // The first failure makes tries 1 and picks 30000 ms, the fourth picks 300000, and the fifth
    // exceeds the four delays and gives up. A failure during Stop is also logged as given up.
    if (!done && job.tries <= retries && !stopping_) {
      const uint32_t delay = kRetryDelaysMs[job.tries - 1];
      log_->Write(std::string(ChannelName(job.notice.channel)) + "-failed", EventSeverity::kWarning,
                  job.notice.object, job.notice.level,
                  failure + " Trying again in " + std::to_string(delay / 1000) + " s.");
      // The event above names the unscaled delay; only the real wait is scaled.
      job.due = Clock::now() + std::chrono::milliseconds(host::ScaledWait(delay));
      channel->jobs.push_back(std::move(job));
    } else if (!done) {
      log_->Write(std::string(ChannelName(job.notice.channel)) + "-failed", EventSeverity::kError,
                  job.notice.object, job.notice.level,
                  failure + " Given up after " + std::to_string(job.tries) + " tries.");
    }
    // Busy was cleared and any retry queued under this same lock, so WaitIdle cannot see a false
    // idle moment in between.
    changed_.notify_all();
  }
}

// Runs on a worker without mutex_. True means the job is finished, not that it succeeded: outcomes
// that waiting cannot change also return true. On false, Work logs the text in failure.
bool Notifier::Deliver(const Notice& n, std::string* failure) {
  switch (n.channel) {
    case Notice::Channel::kPopup: {
      DWORD error = host::SendPopup(n.recipient, machine_, n.text);
      if (error == ERROR_SUCCESS) {
        log_->Write("popup-sent", EventSeverity::kInfo, n.object, n.level,
                    "Popup to the " + n.party + " on " + n.recipient + ": " + n.text);
        return true;
      }
      *failure = "The popup to " + n.recipient + " could not be delivered (error " +
                 std::to_string(error) + ").";
      return error == ERROR_INVALID_PARAMETER;  // it will never fit: no retry
    }
    case Notice::Channel::kMail: {
      // Read at each try, so a retry already uses settings changed since the last one.
      NotifySettings settings = ReadNotifySettings(machine_);
      if (settings.mail_server.empty()) {
        log_->Write("mail-not-configured", EventSeverity::kNotice, n.object, n.level,
                    "No mail to " + n.recipient + ": no MailServer is configured.");
        return true;
      }
      MailParts parts;
      parts.from = settings.mail_from;
      parts.to = n.recipient;
      parts.subject = n.subject;
      parts.body = n.text;
      parts.date = MailDateNow();
      parts.message_id = NewMessageId(machine_);
      host::SmtpEnvelope envelope;
      envelope.relay = settings.mail_server;
      envelope.from = settings.mail_from;
      envelope.to = {n.recipient};
      std::string why;
      DWORD error = host::SendMail(envelope, ComposeMail(parts), &why);
      if (error == ERROR_SUCCESS) {
        log_->Write("mail-sent", EventSeverity::kInfo, n.object, n.level,
                    "Mail to the " + n.party + " at " + n.recipient + ": " + n.subject);
        return true;
      }
      *failure = "The mail to " + n.recipient + " could not be sent: " + why + ".";
      if (error == ERROR_INVALID_PARAMETER) {  // a bad address or relay does not heal by waiting
        // Logged here because Work writes nothing for a job reported as done.
        log_->Write("mail-failed", EventSeverity::kError, n.object, n.level, *failure);
        return true;
      }
      return false;
    }
    case Notice::Channel::kProgram:
      break;
  }
  // Only programs get here. Each outcome below is logged on the spot and ends in true, which is
  // what keeps a program from being run twice.
  NotifySettings settings = ReadNotifySettings(machine_);
  host::RestrictedRun run;
  run.path = n.recipient;
  run.args = n.args;
  run.user = settings.exec_user;
  // The cast cannot overflow, as ReadNotifySettings limits the timeout to kMaxExecTimeout.
  run.timeout_seconds = static_cast<int>(settings.exec_timeout);
  host::RestrictedOutcome outcome;
  std::string why;
  if (host::RunRestricted(run, &outcome, &why) != ERROR_SUCCESS) {
    log_->Write("program-refused", EventSeverity::kError, n.object, n.level,
                "The " + n.party + "'s program " + n.recipient + " was not run: " + why + ".");
  } else if (outcome.timed_out) {
    log_->Write("program-timeout", EventSeverity::kWarning, n.object, n.level,
                "The " + n.party + "'s program " + n.recipient + " ran longer than " +
                    std::to_string(run.timeout_seconds) + " s and was killed.");
  } else {
    log_->Write("program-exit", outcome.exit_status == 0 ? EventSeverity::kInfo
                                                         : EventSeverity::kWarning,
                n.object, n.level,
                "The " + n.party + "'s program " + n.recipient + " ran as " + run.user +
                    " and exited with status " + std::to_string(outcome.exit_status) + ".");
  }
  return true;
}

}  // namespace zarvel::service
