// The system's own log: every event of the suite's event log is also sent to
// the systemd journal when one runs (sd_journal_send, with structured fields),
// else to syslog (facility daemon).
//
// Journal fields: MESSAGE (the text), PRIORITY (3 error, 4 warning, 5 notice,
// 6 info), SYSLOG_IDENTIFIER (the source), ZARVEL_MACHINE, ZARVEL_SEQUENCE,
// ZARVEL_KIND, ZARVEL_OBJECT, ZARVEL_LEVEL, ZARVEL_USER. The syslog line is
// "MACHINE KIND OBJECT: TEXT" at the same priority.
#pragma once

#include <string>

namespace zarvel::host {

struct Event;

// The syslog priority of EVENT's severity.
int SystemLogPriority(const Event& event);

// Sends EVENT of MACHINE's log; failures are not reported (the event is in the
// machine's own log already).
void SendToSystemLog(const std::string& machine, const Event& event);

}  // namespace zarvel::host
