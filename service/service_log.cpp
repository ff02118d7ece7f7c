/*
 * Hands service events to the machine's event log writer, or straight to the system log when no
 * writer could be opened.
 */
#include "service/service_log.h"

#include "platform/eventlog/system_log.h"

namespace zarvel::service {

ServiceLog::ServiceLog(const std::string& machine, bool system_log)
    : machine_(machine), system_log_(system_log) {
  // A failed open leaves writer_ null, which open() reports and Write() tests on each call.
  if (host::EventLogWriter::Open(machine, "zvservice", &writer_) != ERROR_SUCCESS) writer_.reset();
}

void ServiceLog::Write(const std::string& kind, host::EventSeverity severity,
                       const std::string& object, uint32_t level, const std::string& text,
                       const std::string& user) {
  host::Event event;
  event.kind = kind;
  event.severity = severity;
  event.object = object;
  event.level = level;
  event.text = text;
  event.user = user;
  if (writer_ != nullptr) {
    writer_->Append(&event, system_log_);
  } else if (system_log_) {
    // Without a writer, source and time are filled in here.
    event.source = "zvservice";
    event.time = host::EventTimeNow();
    host::SendToSystemLog(machine_, event);
  }
}

}  // namespace zarvel::service
