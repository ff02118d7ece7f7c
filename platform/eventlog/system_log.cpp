/*
 * Hands one event to the host's logging service: the severity becomes a syslog priority, then a
 * probe of the journal's socket picks between structured journal fields and one formatted syslog
 * line. The probe runs for each event, so the route can change while the process lives. Only the
 * syslog route keeps state, an identifier set on its first use.
 */
#include "platform/eventlog/system_log.h"

#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <mutex>

#include "platform/eventlog/event_log.h"

namespace zarvel::host {
namespace {

// The journal's socket: where sd_journal_send writes.
constexpr char kJournalSocket[] = "/run/systemd/journal/socket";

bool JournalRuns() { return access(kJournalSocket, W_OK) == 0; }

}  // namespace

int SystemLogPriority(const Event& event) {
  switch (event.severity) {
    case EventSeverity::kError: return LOG_ERR;
    case EventSeverity::kWarning: return LOG_WARNING;
    case EventSeverity::kNotice: return LOG_NOTICE;
    // Info leaves the switch and shares LOG_INFO with a value outside the enumerators.
    case EventSeverity::kInfo: break;
  }
  return LOG_INFO;
}

void SendToSystemLog(const std::string& machine, const Event& event) {
  const int priority = SystemLogPriority(event);
  if (JournalRuns()) {
    sd_journal_send("MESSAGE=%s", event.text.c_str(), "PRIORITY=%d", priority,
                    "SYSLOG_IDENTIFIER=%s", event.source.c_str(), "ZARVEL_MACHINE=%s",
                    machine.c_str(), "ZARVEL_SEQUENCE=%llu",
                    static_cast<unsigned long long>(event.sequence), "ZARVEL_KIND=%s",
                    event.kind.c_str(), "ZARVEL_OBJECT=%s", event.object.c_str(),
                    "ZARVEL_LEVEL=%u", event.level, "ZARVEL_USER=%s", event.user.c_str(),
                    nullptr);
    return;
  }
  // openlog keeps the identifier's pointer: one that lives as long as the process.
  static std::once_flag opened;
  static std::string identifier;
  std::call_once(opened, [&] {
    identifier = event.source;
    openlog(identifier.c_str(), LOG_PID, LOG_DAEMON);
  });
  // The text goes in as an argument, so a percent sign in it is printed and not read as a format.
  syslog(priority, "%s %s %s: %s", machine.c_str(), event.kind.c_str(), event.object.c_str(),
         event.text.c_str());
}

}  // namespace zarvel::host
