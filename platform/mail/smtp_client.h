// Sending one mail through an SMTP relay (libcurl): the message is given whole,
// as RFC 5322 text with CRLF line ends; the envelope is the sender and the
// recipients. libcurl escapes lines that begin with a dot.
//
// RELAY is "smtp://host[:port]" (or "smtps://..." for TLS from the start); with
// smtp:// STARTTLS is used when the relay offers it. Thread safety: may be called
// from several threads at once.
#pragma once

#include <string>
#include <vector>

#include "platform/kernel/win32_types.h"

namespace zarvel::host {

struct SmtpEnvelope {
  std::string relay;
  std::string from;
  std::vector<std::string> to;
  long timeout_seconds = 30;
};

// ERROR_SUCCESS when the relay took the message; otherwise
// ERROR_INVALID_PARAMETER (a relay that is not smtp:// or smtps://, an address
// holding a line break or angle brackets, no recipient) or ERROR_NOT_CONNECTED
// (the exchange failed), with *ERROR_TEXT saying why.
DWORD SendMail(const SmtpEnvelope& envelope, const std::string& message,
               std::string* error_text);

// Whether ADDRESS may stand in an envelope or a header: not empty, an "@" with
// text on both sides, no spaces, control characters, angle brackets or commas.
bool IsMailAddress(const std::string& address);

}  // namespace zarvel::host
