// The client end of the message pipes (platform/pipes/pipes.h).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/kernel/clock.h"
#include "platform/files/files.h"
#include "platform/kernel/handle.h"
#include "platform/pipes/pipe_socket.h"
#include "platform/pipes/pipes.h"

namespace zarvel::host {
namespace {

using namespace pipes;

class PipeClientEnd : public KernelObject {
 public:
  explicit PipeClientEnd(int fd) : fd_(fd) {}
  ~PipeClientEnd() override {
    if (fd_ >= 0) close(fd_);
  }
  DWORD Close() override {
    int fd = fd_;
    fd_ = -1;
    return close(fd) == 0 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
  }
  int fd() const { return fd_; }
  bool message_mode = false;

 private:
  int fd_;
};

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Reads the server's first packet on a fresh connection, waiting at most
// TIMEOUT_MS: ERROR_SUCCESS when an instance took us, ERROR_PIPE_BUSY when every
// instance is in use (or the server does not answer in time), 2 when the server
// hung up without a word (it is going away).
DWORD Handshake(int fd, int timeout_ms) {
  if (!WaitReadable(fd, timeout_ms)) return ERROR_PIPE_BUSY;
  char kind = 0;
  char spare[16];
  DWORD read = 0;
  DWORD error = ReceivePacket(fd, &kind, spare, sizeof(spare), &read);
  if (error == ERROR_BROKEN_PIPE) return ERROR_FILE_NOT_FOUND;
  if (error != ERROR_SUCCESS) return error;
  if (kind == kKindAccepted) return ERROR_SUCCESS;
  if (kind == kKindBusy) return ERROR_PIPE_BUSY;
  return ERROR_BAD_PIPE;
}

// One attempt to reach a free instance of PIPE: the connected descriptor, or -1
// with *ERROR.
int Attempt(const PipePath& pipe, int handshake_ms, DWORD* error, DWORD* default_timeout) {
  PipeEntry entry;
  *error = LookupPipe(pipe, &entry);
  if (*error != ERROR_SUCCESS) return -1;
  if (default_timeout != nullptr) *default_timeout = entry.default_timeout;
  int fd = ConnectSocket(entry.address, error);
  if (fd < 0) return -1;
  *error = Handshake(fd, handshake_ms);
  if (*error != ERROR_SUCCESS) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool IsPipePath(LPCSTR name) {
  PipePath parsed;
  return ParsePipePath(name, &parsed);
}

HANDLE OpenPipeClient(LPCSTR name, DWORD access, DWORD creation) {
  PipePath pipe;
  if (!ParsePipePath(name, &pipe)) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  if ((access & (GENERIC_READ | GENERIC_WRITE)) != (GENERIC_READ | GENERIC_WRITE) ||
      creation != OPEN_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  DWORD error = ERROR_SUCCESS;
  int fd = Attempt(pipe, kHandshakeMilliseconds, &error, nullptr);
  if (fd < 0) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return RegisterHandle(std::make_unique<PipeClientEnd>(fd));
}

}  // namespace zarvel::host

using namespace zarvel::host;

BOOL WaitNamedPipeA(LPCSTR name, DWORD timeout) {
  pipes::PipePath pipe;
  if (!pipes::ParsePipePath(name, &pipe)) return Fail(ERROR_INVALID_NAME);
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  bool have_limit = false;
  Clock::time_point deadline;
  for (;;) {
    // Free instances are found by taking one and letting it go at once; the
    // server sees a client that hangs up before its first request.
    DWORD error = ERROR_SUCCESS;
    DWORD default_timeout = 0;
    int fd = Attempt(pipe, pipes::kHandshakeMilliseconds, &error, &default_timeout);
    if (fd >= 0) {
      close(fd);
      SetLastError(ERROR_SUCCESS);
      return TRUE;
    }
    if (error != ERROR_PIPE_BUSY) return Fail(error);
    if (!have_limit) {
      DWORD wait = ScaledWait(timeout == NMPWAIT_USE_DEFAULT_WAIT ? default_timeout
                                                                          : timeout);
      have_limit = wait != INFINITE;
      deadline = start + std::chrono::milliseconds(have_limit ? wait : 0);
      if (!have_limit) deadline = Clock::time_point::max();
    }
    Clock::time_point now = Clock::now();
    if (now >= deadline) return Fail(ERROR_SEM_TIMEOUT);
    std::this_thread::sleep_for(std::min<Clock::duration>(deadline - now,
                                                          std::chrono::milliseconds(20)));
  }
}

BOOL SetNamedPipeHandleState(HANDLE pipe, LPDWORD mode, LPDWORD maxCollectionCount,
                             LPDWORD collectDataTimeout) {
  PipeClientEnd* end = LookupHandleAs<PipeClientEnd>(pipe);
  if (end == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (maxCollectionCount != nullptr || collectDataTimeout != nullptr)
    return Fail(ERROR_INVALID_PARAMETER);
  if (mode != nullptr) {
    if ((*mode & ~PIPE_READMODE_MESSAGE) != 0) return Fail(ERROR_INVALID_PARAMETER);
    end->message_mode = (*mode & PIPE_READMODE_MESSAGE) != 0;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL TransactNamedPipe(HANDLE pipe, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                       LPDWORD read, LPOVERLAPPED overlapped) {
  PipeClientEnd* end = LookupHandleAs<PipeClientEnd>(pipe);
  if (end == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (overlapped != nullptr || in == nullptr || inSize == 0 || read == nullptr ||
      (out == nullptr && outSize > 0))
    return Fail(ERROR_INVALID_PARAMETER);
  if (!end->message_mode) return Fail(ERROR_BAD_PIPE);
  *read = 0;
  DWORD error = pipes::SendPacket(end->fd(), pipes::kKindMessage, in, inSize, true);
  if (error != ERROR_SUCCESS) return Fail(error);
  char kind = 0;
  error = pipes::ReceivePacket(end->fd(), &kind, out, outSize, read);
  if (error != ERROR_SUCCESS && error != ERROR_MORE_DATA) return Fail(error);
  if (kind != pipes::kKindMessage) return Fail(ERROR_BAD_PIPE);
  if (error == ERROR_MORE_DATA) return Fail(ERROR_MORE_DATA);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
