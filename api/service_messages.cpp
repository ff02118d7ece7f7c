/*
 * Lays out and checks the pipe's request and reply messages as flat little-endian bytes. A
 * RequestBuilder writes the header first, lets the appends move length_ forward, and fills in the
 * payload length last, in Finish. The parsers copy no payload: they check the size and hand back
 * pointers into the message, so the message must outlive the Request, Reply or text taken from it.
 */
#include "api/service_messages.h"

#include "api/compact_record.h"
#include "api/service_protocol.h"

namespace zarvel::api::service {

// length_ starts past the header even when the buffer is refused; failed_ then keeps the later
// calls from touching it.
RequestBuilder::RequestBuilder(uint8_t* buffer, size_t capacity, uint32_t opcode)
    : buffer_(buffer), capacity_(capacity), length_(kRequestHeaderSize), failed_(false) {
  if (buffer_ == nullptr || capacity_ < kRequestHeaderSize) {
    failed_ = true;
    return;
  }
  PutU32(buffer_ + kRequestMagicOffset, kRequestMagic);
  PutU32(buffer_ + kRequestOpcodeOffset, opcode);
  PutU32(buffer_ + kRequestLengthOffset, 0);
}

void RequestBuilder::AppendBytes(const void* data, size_t length) {
  // length_ never exceeds capacity_ in a request that has not failed, so the subtraction cannot
  // wrap, while length_ + length could. failed_ is tested first because a refused buffer may be
  // smaller than the header.
  if (failed_ || length > capacity_ - length_) {
    failed_ = true;
    return;
  }
  if (length > 0) std::memcpy(buffer_ + length_, data, length);
  length_ += length;
}

void RequestBuilder::AppendText(const char* text) { AppendBytes(text, std::strlen(text) + 1); }

void RequestBuilder::AppendRecord(const QuotaRecord& record) {
  size_t written = 0;
  if (failed_ || !EncodeCompactRecord(record, buffer_ + length_, capacity_ - length_, &written)) {
    failed_ = true;
    return;
  }
  length_ += written;
}

size_t RequestBuilder::Finish() {
  if (failed_) return 0;
  PutU32(buffer_ + kRequestLengthOffset, static_cast<uint32_t>(length_ - kRequestHeaderSize));
  return length_;
}

int32_t ParseReply(const uint8_t* message, size_t bytes, Reply* reply) {
  if (bytes == 0) return kServiceEmptyReply;
  if (bytes < 4 || GetU32(message + kReplyMagicOffset) != kReplyMagic) return kServiceBadMagic;
  if (bytes < kReplyHeaderSize) return kServiceBadLength;
  const uint32_t length = GetU32(message + kReplyLengthOffset);
  // Added in 64 bits so that a length near 2^32 cannot wrap where size_t has 32 bits. *reply is
  // still untouched when this fails.
  if (kReplyHeaderSize + static_cast<uint64_t>(length) != bytes) return kServiceBadLength;
  reply->status = static_cast<int32_t>(GetU32(message + kReplyStatusOffset));
  reply->data = message + kReplyHeaderSize;
  reply->length = length;
  return 0;
}

size_t BuildReply(uint8_t* buffer, size_t capacity, int32_t status, const void* data,
                  size_t length) {
  if (capacity < kReplyHeaderSize || length > capacity - kReplyHeaderSize) return 0;
  PutU32(buffer + kReplyMagicOffset, kReplyMagic);
  PutU32(buffer + kReplySpareOffset, 0);
  PutU32(buffer + kReplyStatusOffset, static_cast<uint32_t>(status));
  PutU32(buffer + kReplyLengthOffset, static_cast<uint32_t>(length));
  // Data already in place needs no copy; otherwise it may overlap its destination, which memmove
  // allows and memcpy does not.
  if (length > 0 && data != buffer + kReplyHeaderSize)
    std::memmove(buffer + kReplyHeaderSize, data, length);
  return kReplyHeaderSize + length;
}

bool ParseRequest(const uint8_t* message, size_t bytes, Request* request) {
  if (bytes < kRequestHeaderSize || GetU32(message + kRequestMagicOffset) != kRequestMagic)
    return false;
  const uint32_t length = GetU32(message + kRequestLengthOffset);
  if (kRequestHeaderSize + static_cast<uint64_t>(length) != bytes) return false;
  request->opcode = GetU32(message + kRequestOpcodeOffset);
  request->payload = message + kRequestHeaderSize;
  request->length = length;
  return true;
}

bool TakeText(const uint8_t* data, size_t length, const char** text, size_t* consumed) {
  if (data == nullptr) return false;
  const void* nul = std::memchr(data, 0, length);
  if (nul == nullptr) return false;
  *text = reinterpret_cast<const char*>(data);
  *consumed = static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) + 1;
  return true;
}

}  // namespace zarvel::api::service
