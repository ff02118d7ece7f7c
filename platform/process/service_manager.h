// What a long-running program tells the service manager that started it
// (systemd's sd_notify over NOTIFY_SOCKET): that it is ready to serve, and that
// it is stopping. Without NOTIFY_SOCKET nothing is sent.
#pragma once

namespace zarvel::host {

void NotifyServiceReady();
void NotifyServiceStopping();

}  // namespace zarvel::host
