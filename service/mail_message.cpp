/*
 * Builds the full text of a notification mail and supplies the date and identifier that its
 * headers need. ComposeMail writes the headers, an empty line and then the body with its line ends
 * normalised. Header values taken from MailParts pass through HeaderText, so each stays on its own
 * line. MailDateNow and NewMessageId return text in the form the matching MailParts fields expect,
 * and the latter keeps a counter for the life of the process.
 */
#include "service/mail_message.h"

#include <atomic>
#include <cstdio>
#include <random>

#include "platform/kernel/clock.h"

namespace zarvel::service {
namespace {

// Each control byte becomes one space, so CR LF turns into two. The cast matters where char is
// signed: UTF-8 bytes would be negative there and be replaced as well.
std::string HeaderText(const std::string& text) {
  std::string out;
  for (char c : text) out.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c);
  return out;
}

bool IsAscii(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

std::string Base64(const std::string& bytes) {
  static const char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                 static_cast<unsigned char>(bytes[i + 1]) << 8 | static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out.push_back(kDigits[(v >> s) & 63]);
  }
  // One or two bytes are left over; the missing bits are 0 and "=" fills the group to four
  // characters: "M" gives "TQ==" and "Ma" gives "TWE=".
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out.push_back(kDigits[(v >> 18) & 63]);
    out.push_back(kDigits[(v >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::string Subject(const std::string& subject) {
  std::string text = HeaderText(subject);
  if (IsAscii(text)) return text;
  return "=?UTF-8?B?" + Base64(text) + "?=";
}

}  // namespace

std::string ComposeMail(const MailParts& parts) {
  std::string m;
  m += "From: " + HeaderText(parts.from) + "\r\n";
  m += "To: " + HeaderText(parts.to) + "\r\n";
  m += "Subject: " + Subject(parts.subject) + "\r\n";
  m += "Date: " + HeaderText(parts.date) + "\r\n";
  m += "Message-ID: <" + HeaderText(parts.message_id) + ">\r\n";
  m += "MIME-Version: 1.0\r\n";
  m += "Content-Type: text/plain; charset=UTF-8\r\n";
  m += "Content-Transfer-Encoding: 8bit\r\n";
  m += "\r\n";
  // Counts bytes, not characters, since the last line break. A three-byte character that starts at
  // column 899 is completed first, giving a line of 902 bytes.
  size_t column = 0;
  for (char c : parts.body) {
    // Dropping CR makes "\r\n" and "\n" in the body both come out as a single CRLF.
    if (c == '\r') continue;
    if (c == '\n') {
      m += "\r\n";
      column = 0;
      continue;
    }
    // Broken before a character, never inside a UTF-8 sequence.
    if (column >= kMaxBodyLine && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      m += "\r\n";
      column = 0;
    }
    m.push_back(c);
    ++column;
  }
  // Closes an unfinished last line; an empty body or one ending in "\n" gets nothing more.
  if (column != 0) m += "\r\n";
  return m;
}

std::string MailDateNow() {
  static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  // Fixed English names, as the mail date format requires whatever the locale. wMonth runs from 1
  // to 12, so adding 11 modulo 12 maps 1 to "Jan" and 12 to "Dec".
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  SYSTEMTIME now;
  GetSystemTime(&now);
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02u %s %04u %02u:%02u:%02u +0000",
                kDays[now.wDayOfWeek % 7], now.wDay, kMonths[(now.wMonth + 11) % 12], now.wYear,
                now.wHour, now.wMinute, now.wSecond);
  return text;
}

std::string NewMessageId(const std::string& machine) {
  // The atomic counter separates identifiers made in the same millisecond, also across threads;
  // the random tag, drawn once, separates processes.
  static std::atomic<unsigned long long> counter{0};
  static const unsigned long long process_tag = std::random_device{}() ^
                                                (static_cast<unsigned long long>(std::random_device{}()) << 32);
  char text[96];
  std::snprintf(text, sizeof text, "%lld.%llx.%llu", static_cast<long long>(host::UnixTimeMillis()),
                process_tag, ++counter);
  // Reduces the name to lower-case letters, digits and hyphens, so it fits the part after the "@":
  // "SRV_01" becomes "srv-01".
  std::string host_part;
  for (char c : machine)
    host_part.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a')
                        : ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') ? c : '-');
  return std::string(text) + "@" + (host_part.empty() ? "localhost" : host_part) + ".zarvel";
}

}  // namespace zarvel::service
