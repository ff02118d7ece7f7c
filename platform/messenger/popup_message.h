// Popup messages: what a quota service sends to a machine's messenger endpoint,
// the pipe "Messenger" of that machine (\\MACHINE\pipe\Messenger), served by
// zvmessenger. One request, one reply, on a message pipe (platform/pipes/pipes.h).
//
// Request (at most kMaxPopupMessage bytes):
//   offset 0  4 bytes  magic "ZVPM"
//   offset 4  ...      the sending machine's name, NUL-terminated (1-15 characters)
//   then      ...      the text, NUL-terminated (no other NUL)
// Reply: 4 bytes, a little-endian status: 0 shown, 5 refused (the sender may not
// send popups: only processes that may write the store may), 13 malformed.
#pragma once

#include <cstdint>
#include <string>

#include "platform/kernel/win32_types.h"

namespace zarvel::host {

inline constexpr char kMessengerPipeName[] = "Messenger";
inline constexpr char kPopupMagic[4] = {'Z', 'V', 'P', 'M'};
inline constexpr size_t kMaxPopupMessage = 8192;
inline constexpr size_t kMaxSenderName = 15;
inline constexpr DWORD kPopupShown = 0;
inline constexpr DWORD kPopupRefused = 5;
inline constexpr DWORD kPopupMalformed = 13;

// The request bytes; false when SENDER or TEXT does not fit (or SENDER is empty
// or too long, or either holds a NUL).
bool EncodePopup(const std::string& sender, const std::string& text, std::string* bytes);
// False when BYTES is not a well-formed request.
bool DecodePopup(const void* bytes, size_t length, std::string* sender, std::string* text);

// TEXT as one line: every control character (line breaks, tabs) becomes a space.
std::string OneLine(const std::string& text);

// Sends TEXT from SENDER to the messenger of MACHINE. ERROR_SUCCESS when it was
// shown; 53 unknown or offline machine, 2 nobody serves its messenger, 231 busy,
// ERROR_ACCESS_DENIED refused, ERROR_INVALID_DATA malformed or a bad reply,
// ERROR_INVALID_PARAMETER when it cannot be encoded, other pipe errors as they come.
DWORD SendPopup(const std::string& machine, const std::string& sender, const std::string& text);

}  // namespace zarvel::host
