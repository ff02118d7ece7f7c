/*
 * Sends each notice through sd_notify, leaving NOTIFY_SOCKET set and ignoring the result.
 */
#include "platform/process/service_manager.h"

#include <systemd/sd-daemon.h>

namespace zarvel::host {

void NotifyServiceReady() { sd_notify(0, "READY=1"); }
void NotifyServiceStopping() { sd_notify(0, "STOPPING=1"); }

}  // namespace zarvel::host
