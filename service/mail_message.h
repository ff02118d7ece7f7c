// The mail a quota service sends: an RFC 5322 message with From, To, Subject,
// Date, Message-ID, MIME-Version and a plain-text body in UTF-8, lines ending in
// CRLF. Header texts lose their control characters (no header can be injected
// through a definition's texts); a subject with bytes outside ASCII is an
// RFC 2047 encoded word; body lines longer than kMaxBodyLine bytes are broken
// (before a character, so at most 3 bytes later; within RFC 5322's 998).
#pragma once

#include <cstddef>
#include <string>

namespace zarvel::service {

inline constexpr size_t kMaxBodyLine = 900;

struct MailParts {
  std::string from;
  std::string to;
  std::string subject;
  std::string body;     // lines separated by "\n"
  std::string date;     // RFC 5322 date: "Tue, 22 Dec 2026 07:10:00 +0000"
  std::string message_id;  // without the angle brackets: "x.y@host"
};

std::string ComposeMail(const MailParts& parts);

// The RFC 5322 date of the wall clock now (UTC).
std::string MailDateNow();

// A Message-ID unique to this process and time, on MACHINE.
std::string NewMessageId(const std::string& machine);

}  // namespace zarvel::service
