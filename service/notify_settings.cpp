/*
 * Reads the notification settings of one machine from its registry. The result starts out with
 * defaults, and each value that can be read and is usable replaces its own, so the caller gets a
 * complete struct and no error.
 */
#include "service/notify_settings.h"

#include <algorithm>

#include "platform/registry/registry.h"
#include "platform/registry/registry_read.h"
#include "platform/registry/scoped_key.h"
#include "zarvel_names.h"

namespace zarvel::service {

NotifySettings ReadNotifySettings(const std::string& machine) {
  NotifySettings settings;
  settings.mail_from = "zarvel@" + machine;
  // Lowers ASCII letters only, independent of the locale: STORE1 gives zarvel@store1.
  std::transform(settings.mail_from.begin(), settings.mail_from.end(), settings.mail_from.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  host::ScopedKey root, key;
  // If the machine or the key cannot be opened, the defaults stand; mail_server is then empty,
  // which Deliver takes as mail not configured.
  if (RegConnectRegistryA(machine.c_str(), HKEY_LOCAL_MACHINE, root.out()) != ERROR_SUCCESS ||
      RegOpenKeyExA(root.get(), kServerKey, 0, KEY_READ, key.out()) != ERROR_SUCCESS)
    return settings;
  std::string text;
  // Needs no test for empty text, unlike the two below, because empty already means no mail.
  if (host::ReadTextValue(key.get(), "MailServer", &text) == ERROR_SUCCESS) settings.mail_server = text;
  if (host::ReadTextValue(key.get(), "MailFrom", &text) == ERROR_SUCCESS && !text.empty())
    settings.mail_from = text;
  if (host::ReadTextValue(key.get(), "ExecUser", &text) == ERROR_SUCCESS && !text.empty())
    settings.exec_user = text;
  DWORD value = 0;
  DWORD type = 0;
  DWORD size = sizeof value;
  // A value of another type, or 0, keeps the default of 60 s; 5000 is cut to 3600.
  if (RegQueryValueExA(key.get(), "ExecTimeout", nullptr, &type, reinterpret_cast<BYTE*>(&value),
                       &size) == ERROR_SUCCESS &&
      type == REG_DWORD && value > 0)
    settings.exec_timeout = std::min<uint32_t>(value, kMaxExecTimeout);
  return settings;
}

}  // namespace zarvel::service
