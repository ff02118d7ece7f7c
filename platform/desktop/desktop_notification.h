// A notification on the user's desktop through the desktop notification
// service (org.freedesktop.Notifications on the session bus, over D-Bus with
// libsystemd's sd-bus).
#pragma once

#include <string>

#include "platform/kernel/win32_types.h"

namespace zarvel::host {

// Shows SUMMARY with BODY from APPLICATION. ERROR_SUCCESS, or ERROR_NOT_CONNECTED
// with *ERROR_TEXT when there is no session bus or no notification service.
DWORD ShowDesktopNotification(const std::string& application, const std::string& summary,
                              const std::string& body, std::string* error_text);

}  // namespace zarvel::host
