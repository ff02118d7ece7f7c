// The service's side of the machine's event log (platform/eventlog/event_log.h):
// one call per event, from any thread. Without a log (it could not be opened)
// events go nowhere but the system log.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/eventlog/event_log.h"

namespace zarvel::service {

class ServiceLog {
 public:
  // Opens the log of MACHINE for "zvservice"; SYSTEM_LOG false keeps events out
  // of the journal and syslog (tests).
  ServiceLog(const std::string& machine, bool system_log = true);
  void Write(const std::string& kind, host::EventSeverity severity, const std::string& object,
             uint32_t level, const std::string& text, const std::string& user = "");
  bool open() const { return writer_ != nullptr; }

 private:
  std::string machine_;
  bool system_log_;
  std::unique_ptr<host::EventLogWriter> writer_;
};

}  // namespace zarvel::service
