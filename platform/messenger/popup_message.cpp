/*
 * Builds, parses and sends popup requests, the single message that asks a machine to show a text.
 * EncodePopup and DecodePopup mirror each other: what one can produce is exactly what the other
 * accepts, so a change to the limits or layout must be made in both. SendPopup encodes before it
 * opens the pipe, then turns the four-byte reply into an error number.
 */
#include "platform/messenger/popup_message.h"

#include <cstring>

#include "platform/files/files.h"
#include "platform/kernel/handle.h"
#include "platform/pipes/pipes.h"

namespace zarvel::host {

bool EncodePopup(const std::string& sender, const std::string& text, std::string* bytes) {
  if (sender.empty() || sender.size() > kMaxSenderName ||
      sender.find('\0') != std::string::npos || text.find('\0') != std::string::npos)
    return false;
  // Magic, sender, NUL, text, NUL: with a 15-character sender, 4 + 15 + 1 + 1 leaves 8171 bytes
  // for the text.
  if (sizeof kPopupMagic + sender.size() + 1 + text.size() + 1 > kMaxPopupMessage) return false;
  bytes->assign(kPopupMagic, sizeof kPopupMagic);
  bytes->append(sender);
  bytes->push_back('\0');
  bytes->append(text);
  bytes->push_back('\0');
  return true;
}

bool DecodePopup(const void* data, size_t length, std::string* sender, std::string* text) {
  const char* bytes = static_cast<const char*>(data);
  if (length < sizeof kPopupMagic + 2 || length > kMaxPopupMessage ||
      std::memcmp(bytes, kPopupMagic, sizeof kPopupMagic) != 0 || bytes[length - 1] != '\0')
    return false;
  const char* name = bytes + sizeof kPopupMagic;
  size_t name_length = strnlen(name, length - sizeof kPopupMagic);
  if (name_length == 0 || name_length > kMaxSenderName) return false;
  const char* body = name + name_length + 1;
  const char* end = bytes + length - 1;  // the closing NUL
  // When the only NUL is the closing one, BODY lies past END: "ZVPM", "A", NUL gives offsets 6 and
  // 5. Testing this first keeps the length given to memchr from wrapping. An empty text has BODY
  // equal to END and passes.
  if (body > end || std::memchr(body, '\0', static_cast<size_t>(end - body)) != nullptr) return false;
  sender->assign(name, name_length);
  text->assign(body, static_cast<size_t>(end - body));
  return true;
}

std::string OneLine(const std::string& text) {
  std::string line = text;
  // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8 letters
  // would turn into spaces.
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return line;
}

DWORD SendPopup(const std::string& machine, const std::string& sender, const std::string& text) {
  std::string request;
  if (!EncodePopup(sender, text, &request)) return ERROR_INVALID_PARAMETER;
  const std::string path = "\\\\" + machine + "\\pipe\\" + kMessengerPipeName;
  HANDLE pipe = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD mode = PIPE_READMODE_MESSAGE;
  DWORD error = ERROR_SUCCESS;
  unsigned char reply[8];
  DWORD read = 0;
  // TransactNamedPipe needs the handle in message read mode, so the mode is set first. The error
  // is saved before CloseHandle can change it.
  if (!SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr) ||
      !TransactNamedPipe(pipe, request.data(), static_cast<DWORD>(request.size()), reply,
                         sizeof reply, &read, nullptr))
    error = GetLastError();
  CloseHandle(pipe);
  if (error != ERROR_SUCCESS) return error;
  // REPLY has room for 8 bytes, so a reply that is slightly too long is noticed here, not cut to
  // 4.
  if (read != 4) return ERROR_INVALID_DATA;
  DWORD status = static_cast<DWORD>(reply[0]) | static_cast<DWORD>(reply[1]) << 8 |
                 static_cast<DWORD>(reply[2]) << 16 | static_cast<DWORD>(reply[3]) << 24;
  if (status == kPopupShown) return ERROR_SUCCESS;
  return status == kPopupRefused ? ERROR_ACCESS_DENIED : ERROR_INVALID_DATA;
}

}  // namespace zarvel::host
