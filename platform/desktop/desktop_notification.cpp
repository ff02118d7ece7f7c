/*
 * Makes one Notify call on the user's session bus and turns its outcome into an error code and a
 * readable text.
 */
#include "platform/desktop/desktop_notification.h"

#include <systemd/sd-bus.h>

#include <cstring>

namespace zarvel::host {

DWORD ShowDesktopNotification(const std::string& application, const std::string& summary,
                              const std::string& body, std::string* error_text) {
  sd_bus* bus = nullptr;
  int r = sd_bus_open_user(&bus);
  if (r < 0) {
    *error_text = std::string("no session bus: ") + std::strerror(-r);
    return ERROR_NOT_CONNECTED;
  }
  sd_bus_error error = SD_BUS_ERROR_NULL;
  // In the call below, 0u replaces no earlier notification, the two zeros are the lengths of the
  // empty actions and hints, and -1 leaves the timeout to the service.
  sd_bus_message* reply = nullptr;
  // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, timeout)
  r = sd_bus_call_method(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.freedesktop.Notifications", "Notify", &error, &reply, "susssasa{sv}i",
                         application.c_str(), 0u, "", summary.c_str(), body.c_str(), 0, 0, -1);
  DWORD result = ERROR_SUCCESS;
  if (r < 0) {
    *error_text = std::string("the notification service did not answer: ") +
                  (error.message != nullptr ? error.message : std::strerror(-r));
    result = ERROR_NOT_CONNECTED;
  }
  // Freed only now because error.message, copied into the text above, belongs to it.
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_flush_close_unref(bus);
  return result;
}

}  // namespace zarvel::host
