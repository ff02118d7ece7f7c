// The machine-wide settings of the service's notifications, REG_SZ or REG_DWORD
// values under HKLM\SOFTWARE\Tarnwick\Zarvel\Server (read when they are needed,
// so a change takes effect with the next notification):
//
//   MailServer   REG_SZ     the SMTP relay, "smtp://mail.example:25"; none: no mail
//   MailFrom     REG_SZ     the sender of the mail (default zarvel@MACHINE)
//   ExecUser     REG_SZ     the user that programs run as (default "nobody")
//   ExecTimeout  REG_DWORD  seconds a program may run (default 60, at most 3600)
#pragma once

#include <cstdint>
#include <string>

namespace zarvel::service {

inline constexpr char kDefaultExecUser[] = "nobody";
inline constexpr uint32_t kDefaultExecTimeout = 60;
inline constexpr uint32_t kMaxExecTimeout = 3600;

struct NotifySettings {
  std::string mail_server;
  std::string mail_from;
  std::string exec_user = kDefaultExecUser;
  uint32_t exec_timeout = kDefaultExecTimeout;
};

NotifySettings ReadNotifySettings(const std::string& machine);

}  // namespace zarvel::service
