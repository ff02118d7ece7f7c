// PipeClient: the client half of the message-pipe transport.
//
// A client opens the pipe of one server ("\\SERVER\pipe\NAME"), switches it to
// message read mode and exchanges one request message for one reply message per
// transaction. The pipe name and the buffer size are virtual, so that a protocol's
// subclass fixes them (the base uses "WendralPipe" and 4096 bytes).
//
// The request and reply buffers are obtained at the first successful connect and
// kept across reconnections; both have buffer_size() bytes. Whoever builds a
// request writes it into request_buffer() and sets its length.
//
// States: not connected, connected. Connect moves to connected only when every
// step succeeds; Close and every failed step return to not connected.
//
// Thread safety: one thread at a time (the owner of the session).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/kernel/win32_types.h"

namespace zarvel::transport {

class PipeClient {
 public:
  PipeClient() = default;
  // Closes the pipe when open and releases both buffers.
  virtual ~PipeClient();
  PipeClient(const PipeClient&) = delete;
  PipeClient& operator=(const PipeClient&) = delete;

  // Writes a pointer to the constant pipe name into *NAME; -47011 without NAME.
  virtual int32_t PipeName(const char** name) const;
  // The size of both buffers.
  virtual DWORD BufferSize() const;

  // Opens "\\SERVER\pipe\NAME" (SERVER null: "."). An open pipe is closed first.
  // When every instance is busy it waits up to 20000 ms for one, as many rounds
  // as the waits succeed. 0 on success; -47015 when a wait timed out, -47006 for
  // any other open error, -47016 message read mode refused, -47013 / -47019 no
  // memory for the request / reply buffer, or an error of PipeName as it is. On
  // every failure the pipe is left closed.
  int32_t Connect(const char* server);
  // Closes the pipe if open; always 0.
  int32_t Close();
  bool IsOpen() const { return pipe_ != INVALID_HANDLE_VALUE; }

  // Sends request_length() bytes of the request buffer and reads one reply into
  // the reply buffer; *BYTES_READ receives its length. 0 on success; -47011
  // without BYTES_READ, -47008 not open, -47017 no request (length 0, no buffer,
  // or longer than the buffer), -47020 no reply buffer, -47018 the transaction
  // failed (also for a reply longer than the buffer, or a server gone away).
  int32_t Transact(DWORD* bytes_read);

  BYTE* request_buffer() { return request_.get(); }
  const BYTE* reply_buffer() const { return reply_.get(); }
  DWORD buffer_size() const { return buffer_size_; }
  DWORD request_length() const { return request_length_; }
  void set_request_length(DWORD length) { request_length_ = length; }

 private:
  int32_t CloseAfterFailure(int32_t code);

  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  DWORD buffer_size_ = 0;
  DWORD request_length_ = 0;
  std::unique_ptr<BYTE[]> request_;
  std::unique_ptr<BYTE[]> reply_;
};

}  // namespace zarvel::transport
