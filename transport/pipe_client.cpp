/*
 * Connects to a named pipe and exchanges one request for one reply at a time. Connect builds the
 * path from PipeName, opens the pipe and obtains both buffers; the caller then fills the request
 * buffer and sets its length before Transact. The pipe handle alone tells whether the client is
 * connected, so Close leaves the buffers and the request length as they were.
 */
#include "transport/pipe_client.h"

#include <new>
#include <string>

#include "platform/files/files.h"
#include "platform/kernel/handle.h"
#include "platform/pipes/pipes.h"
#include "transport/pipe_codes.h"

namespace zarvel::transport {
namespace {

constexpr const char* kBasePipeName = "WendralPipe";
constexpr DWORD kBaseBufferSize = 4096;

}  // namespace

PipeClient::~PipeClient() { Close(); }

int32_t PipeClient::PipeName(const char** name) const {
  if (name == nullptr) return kPipeNoOutput;
  *name = kBasePipeName;
  return kPipeOk;
}

DWORD PipeClient::BufferSize() const { return kBaseBufferSize; }

int32_t PipeClient::Connect(const char* server) {
  const char* name = nullptr;
  int32_t result = PipeName(&name);
  if (result != kPipeOk) return result;
  Close();
  // Server "STORE2" with the base name gives "\\STORE2\pipe\WendralPipe".
  const std::string path =
      std::string("\\\\") + (server != nullptr ? server : ".") + "\\pipe\\" + name;
  // A successful wait reserves nothing: another client may take the free instance first, so the
  // open is tried again.
  for (;;) {
    pipe_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        0, nullptr);
    if (pipe_ != INVALID_HANDLE_VALUE) break;
    if (GetLastError() != ERROR_PIPE_BUSY) return kPipeCannotOpen;
    if (!WaitNamedPipeA(path.c_str(), kPipeBusyWaitMilliseconds)) return kPipeBusyTimeout;
  }
  DWORD mode = PIPE_READMODE_MESSAGE;
  if (!SetNamedPipeHandleState(pipe_, &mode, nullptr, nullptr))
    return CloseAfterFailure(kPipeNoMessageMode);
  // BufferSize is asked only while there is no request buffer. If only the reply allocation fails,
  // the next Connect keeps the request buffer and its size.
  if (request_ == nullptr) {
    buffer_size_ = BufferSize();
    request_.reset(new (std::nothrow) BYTE[buffer_size_]);
    if (request_ == nullptr) return CloseAfterFailure(kPipeNoBufferMemory);
  }
  if (reply_ == nullptr) {
    reply_.reset(new (std::nothrow) BYTE[buffer_size_]);
    if (reply_ == nullptr) return CloseAfterFailure(kPipeNoReplyMemory);
  }
  return kPipeOk;
}

int32_t PipeClient::CloseAfterFailure(int32_t code) {
  Close();
  return code;
}

int32_t PipeClient::Close() {
  if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
  pipe_ = INVALID_HANDLE_VALUE;
  return kPipeOk;
}

int32_t PipeClient::Transact(DWORD* bytes_read) {
  if (bytes_read == nullptr) return kPipeNoOutput;
  *bytes_read = 0;
  if (!IsOpen()) return kPipeNotOpen;
  // The length persists between calls. With 4096-byte buffers, 4096 passes and 4097 is refused
  // before anything is sent.
  if (request_length_ == 0 || request_ == nullptr || request_length_ > buffer_size_)
    return kPipeNoRequest;
  if (buffer_size_ == 0 || reply_ == nullptr) return kPipeNoReplyBuffer;
  if (!TransactNamedPipe(pipe_, request_.get(), request_length_, reply_.get(), buffer_size_,
                         bytes_read, nullptr))
    return kPipeTransactFailed;
  return kPipeOk;
}

}  // namespace zarvel::transport
