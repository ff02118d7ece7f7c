// Building and reading the messages of the service's pipe (layout in
// api/service_protocol.h). Nothing here writes past the buffer it is given or
// reads past the message it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zvapi.h"

namespace zarvel::api::service {

inline void PutU32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
inline void PutU64(uint8_t* at, uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
inline uint32_t GetU32(const uint8_t* at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}
inline uint64_t GetU64(const uint8_t* at) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

// Builds one request into BUFFER of CAPACITY bytes: the header, then the payload
// parts in the order they are appended. A part that does not fit marks the
// request as failed; nothing is written past CAPACITY.
class RequestBuilder {
 public:
  RequestBuilder(uint8_t* buffer, size_t capacity, uint32_t opcode);
  void AppendText(const char* text);  // the text and its NUL
  void AppendBytes(const void* data, size_t length);
  void AppendRecord(const QuotaRecord& record);  // as a CompactRecord
  // Writes the payload length; the request's length, or 0 when a part did not fit.
  size_t Finish();

 private:
  uint8_t* buffer_;
  size_t capacity_;
  size_t length_;
  bool failed_;
};

struct Reply {
  int32_t status = 0;
  const uint8_t* data = nullptr;  // inside the message
  uint32_t length = 0;
};

// Checks a reply of BYTES bytes in the order the exchange does: 0 bytes -47203;
// a wrong (or incomplete) magic -47204; a size other than 16 + data length
// -47205. 0 and *REPLY otherwise.
int32_t ParseReply(const uint8_t* message, size_t bytes, Reply* reply);

// Writes a reply with STATUS and LENGTH bytes of DATA (DATA may be null, and may
// lie inside BUFFER past the header). Its length, or 0 when it does not fit.
size_t BuildReply(uint8_t* buffer, size_t capacity, int32_t status, const void* data,
                  size_t length);

struct Request {
  uint32_t opcode = 0;
  const uint8_t* payload = nullptr;  // inside the message
  uint32_t length = 0;
};

// A request is well formed when it carries the request magic and is exactly
// 12 + payload length bytes.
bool ParseRequest(const uint8_t* message, size_t bytes, Request* request);

// The NUL-terminated text at the start of the LENGTH bytes at DATA: true with
// *TEXT and *CONSUMED (its length + 1) when a NUL lies within them.
bool TakeText(const uint8_t* data, size_t length, const char** text, size_t* consumed);

}  // namespace zarvel::api::service
