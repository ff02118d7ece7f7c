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
#include "platform/pipes/tls_channel.h"
#include "platform/kernel/identity.h"
#include "platform/store/store.h"

namespace zarvel::host {
namespace {

using namespace pipes;

// A connection to a pipe: a Unix socket (local) or a TLS channel (another host).
struct Connection {
  // At most one of fd and tls is set: Attempt fills fd for a local pipe, ConnectRemote fills tls.
  // -1 stands for no socket because 0 is a valid descriptor.
  int fd = -1;
  std::unique_ptr<TlsChannel> tls;

  bool open() const { return fd >= 0 || tls != nullptr; }
  // Leaves both members empty, so a second call does nothing. The struct has no destructor, so its
  // holder must call this. A moved-from Connection still holds the old fd number and must be
  // dropped without Close, or it would close the socket under its new owner.
  void Close() {
    if (fd >= 0) close(fd);
    fd = -1;
    tls.reset();
  }
  DWORD Send(char kind, const void* data, DWORD size) {
    return tls ? tls->Send(kind, data, size) : SendPacket(fd, kind, data, size, true);
  }
  DWORD Receive(char* kind, void* buffer, DWORD size, DWORD* read) {
    return tls ? tls->Receive(kind, buffer, size, read)
               : ReceivePacket(fd, kind, buffer, size, read);
  }
};

class PipeClientEnd : public KernelObject {
 public:
  explicit PipeClientEnd(Connection connection) : connection_(std::move(connection)) {}
  ~PipeClientEnd() override { connection_.Close(); }
  // The state is sampled before closing, so the first call reports success and a later one
  // ERROR_INVALID_HANDLE. The destructor may still run afterwards, as closing again has no effect.
  DWORD Close() override {
    bool was_open = connection_.open();
    connection_.Close();
    return was_open ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
  }
  Connection& connection() { return connection_; }
  // Off on a new handle; TransactNamedPipe refuses to work until SetNamedPipeHandleState turns it
  // on.
  bool message_mode = false;

 private:
  Connection connection_;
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
  // Silence counts as busy rather than as a failure, which lets WaitNamedPipeA try again until its
  // deadline.
  if (!WaitReadable(fd, timeout_ms)) return ERROR_PIPE_BUSY;
  char kind = 0;
  char spare[16];
  DWORD read = 0;
  DWORD error = ReceivePacket(fd, &kind, spare, sizeof(spare), &read);
  // Any error but ERROR_PIPE_BUSY ends the loop of WaitNamedPipeA, so a server that hangs up here
  // stops the wait at once.
  if (error == ERROR_BROKEN_PIPE) return ERROR_FILE_NOT_FOUND;
  if (error != ERROR_SUCCESS) return error;
  if (kind == kKindAccepted) return ERROR_SUCCESS;
  if (kind == kKindBusy) return ERROR_PIPE_BUSY;
  return ERROR_BAD_PIPE;
}

// The server's accept over TLS, then the identity step: the nonce recorded
// through this process's own store connection, answered with an identity frame.
// A record that fails leaves the decision to the server (it serves a reader).
DWORD RemoteHandshake(TlsChannel& channel, const PipePath& pipe) {
  char kind = 0;
  char nonce[2 * kNonceBytes];
  DWORD read = 0;
  DWORD error = channel.Receive(&kind, nonce, sizeof nonce, &read);
  if (error == ERROR_BROKEN_PIPE) return ERROR_FILE_NOT_FOUND;
  if (error != ERROR_SUCCESS) return ERROR_BAD_PIPE;
  // Checked before the length, because a busy answer need not carry a nonce.
  if (kind == kKindBusy) return ERROR_PIPE_BUSY;
  if (kind != kKindAccepted || read != sizeof nonce) return ERROR_BAD_PIPE;
  DWORD store_error = ERROR_SUCCESS;
  // The proof is recorded before the identity frame goes out, so that it is in place when the
  // server acts on the frame. Without a store the step is skipped and the frame is sent all the
  // same.
  if (std::shared_ptr<Store> store = CurrentStore(&store_error)) {
    std::string machine = pipe.machine.empty() ? LocalComputerName() : pipe.machine;
    // The view takes its length from READ, as the nonce is not NUL-terminated. The channel's
    // binding is passed with it, which ties the record to this connection.
    store->RecordPeerProof(machine, std::string_view(nonce, read), channel.Binding());
  }
  return channel.Send(kKindIdentity, nullptr, 0) == ERROR_SUCCESS ? ERROR_SUCCESS
                                                                   : ERROR_FILE_NOT_FOUND;
}

// Sets *connection only after every step has succeeded. HANDSHAKE_MS goes to the TCP connect and
// to the TLS connect separately, so it is not a limit on their sum.
DWORD ConnectRemote(const PipePath& pipe, const PipeEntry& entry, int handshake_ms,
                    Connection* connection) {
  if (entry.tcp_address.empty() || entry.fingerprint.empty()) return ERROR_FILE_NOT_FOUND;
  DWORD error = ERROR_SUCCESS;
  int fd = ConnectTcp(entry.tcp_address, handshake_ms, &error);
  if (fd < 0) return error;
  std::unique_ptr<TlsChannel> channel;
  error = TlsChannel::Connect(fd, entry.fingerprint, handshake_ms, &channel);
  if (error != ERROR_SUCCESS) return error == ERROR_BROKEN_PIPE ? ERROR_FILE_NOT_FOUND : error;
  if ((error = RemoteHandshake(*channel, pipe)) != ERROR_SUCCESS) return error;
  channel->SetTimeout(-1);  // replies take what the server takes
  connection->tls = std::move(channel);
  return ERROR_SUCCESS;
}

// One attempt to reach a free instance of PIPE: ERROR_SUCCESS and *CONNECTION,
// or the error.
DWORD Attempt(const PipePath& pipe, int handshake_ms, DWORD* default_timeout,
              Connection* connection) {
  PipeEntry entry;
  DWORD error = LookupPipe(pipe, &entry);
  if (error != ERROR_SUCCESS) return error;
  // Set before connecting, so that WaitNamedPipeA has the pipe's own timeout even when this
  // attempt ends in ERROR_PIPE_BUSY.
  if (default_timeout != nullptr) *default_timeout = entry.default_timeout;
  if (UseTcp(pipe)) return ConnectRemote(pipe, entry, handshake_ms, connection);
  int fd = ConnectSocket(entry.address, &error);
  if (fd < 0) return error;
  error = Handshake(fd, handshake_ms);
  if (error != ERROR_SUCCESS) {
    // The descriptor is handed to *connection only after the handshake, so until then it has to be
    // closed here.
    close(fd);
    return error;
  }
  connection->fd = fd;
  return ERROR_SUCCESS;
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
  // Both directions are required, since a transaction sends and receives: GENERIC_READ alone is
  // refused. Other access bits are ignored.
  if ((access & (GENERIC_READ | GENERIC_WRITE)) != (GENERIC_READ | GENERIC_WRITE) ||
      creation != OPEN_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  Connection connection;
  // Makes a single attempt: a busy pipe fails with ERROR_PIPE_BUSY, and the caller is expected to
  // use WaitNamedPipeA and open again.
  DWORD error = Attempt(pipe, kHandshakeMilliseconds, nullptr, &connection);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return RegisterHandle(std::make_unique<PipeClientEnd>(std::move(connection)));
}

}  // namespace zarvel::host

using namespace zarvel::host;

// Success does not reserve an instance: another client may take it before the caller opens the
// pipe, so the open can still report busy.
BOOL WaitNamedPipeA(LPCSTR name, DWORD timeout) {
  pipes::PipePath pipe;
  if (!pipes::ParsePipePath(name, &pipe)) return Fail(ERROR_INVALID_NAME);
  using Clock = std::chrono::steady_clock;
  // Taken before the first attempt, so time spent connecting counts against the timeout.
  const Clock::time_point start = Clock::now();
  bool have_limit = false;
  Clock::time_point deadline;
  for (;;) {
    // Free instances are found by taking one and letting it go at once; the
    // server sees a client that hangs up before its first request.
    DWORD default_timeout = 0;
    Connection connection;
    DWORD error = Attempt(pipe, pipes::kHandshakeMilliseconds, &default_timeout, &connection);
    if (error == ERROR_SUCCESS) {
      connection.Close();
      SetLastError(ERROR_SUCCESS);
      return TRUE;
    }
    if (error != ERROR_PIPE_BUSY) return Fail(error);
    // The limit can be worked out only after an attempt, which supplies default_timeout. A finite
    // one is fixed once; an infinite one leaves have_limit false, so this block runs again each
    // round.
    if (!have_limit) {
      DWORD wait = ScaledWait(timeout == NMPWAIT_USE_DEFAULT_WAIT ? default_timeout
                                                                          : timeout);
      have_limit = wait != INFINITE;
      deadline = start + std::chrono::milliseconds(have_limit ? wait : 0);
      if (!have_limit) deadline = Clock::time_point::max();
    }
    Clock::time_point now = Clock::now();
    // Tested after an attempt, so at least one is made however short the timeout. An attempt under
    // way is not cut short and may overrun the deadline.
    if (now >= deadline) return Fail(ERROR_SEM_TIMEOUT);
    // Never sleeps past the deadline. With a limit of 50 ms and attempts that take no time, the
    // sleeps are 20, 20 and 10 ms, and a fourth attempt is made before the timeout is reported.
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
    // Any other bit is refused, PIPE_NOWAIT included. A mode of 0 is valid and turns message mode
    // off; a null pointer leaves it as it is.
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
  // The reply is matched to the request by order alone: one send, then one receive. Calls on the
  // same handle must therefore not overlap.
  DWORD error = end->connection().Send(pipes::kKindMessage, in, inSize);
  if (error != ERROR_SUCCESS) return Fail(error);
  char kind = 0;
  error = end->connection().Receive(&kind, out, outSize, read);
  // ERROR_MORE_DATA is let through for now so that the kind is checked first: an oversized packet
  // of the wrong kind is reported as ERROR_BAD_PIPE, not as a partial reply.
  if (error != ERROR_SUCCESS && error != ERROR_MORE_DATA) return Fail(error);
  if (kind != pipes::kKindMessage) return Fail(ERROR_BAD_PIPE);
  if (error == ERROR_MORE_DATA) return Fail(ERROR_MORE_DATA);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
