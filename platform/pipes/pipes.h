// Message pipes: the named pipes of the machines of the store.
//
// A pipe NAME of machine M is served by one process at a time through a
// Unix-domain SOCK_SEQPACKET socket, so that every message keeps its boundaries.
// The serving process publishes the socket in M's registry:
//
//   HKLM\SYSTEM\ZarvelHost\Pipes\NAME
//     "Address"         REG_SZ     absolute path of the socket
//     "Process"         REG_DWORD  process id of the server (informational)
//     "DefaultTimeout"  REG_DWORD  milliseconds WaitNamedPipeA(.., 0) waits
//
// Sockets live in a directory of the serving user beside the store
// ("<store>.pipes-<uid>", or "/tmp/zarvel-pipes-<uid>" when the store is a
// PostgreSQL database or its directory may not be written). The
// directory is mode 0755 and must be owned by that user and writable by nobody
// else, so no other user can replace a socket; the socket itself is mode 0777, so
// every local user may connect. A client refuses an address whose directory or
// socket does not pass the same checks (ERROR_ACCESS_DENIED).
//
// Client side: the Win32 functions below, on paths "\\SERVER\pipe\NAME" (SERVER
// "." is the local computer). CreateFileA (platform/files/files.h) opens such a path
// through OpenPipeClient. Errors: an unknown or offline machine 53, a pipe nobody
// serves 2, every instance busy 231 (then WaitNamedPipeA waits for one).
//
// Server side: a small native interface (PipeEndpoint, PipeInstance,
// WaitForPipes) that a poll loop on one worker thread drives.
//
// On the socket every message is one packet: a kind byte, then the payload.
// The server sends kind 'A' (accepted) or 'B' (busy, then it closes) right after
// it accepts; data messages have kind 'M'.
//
// Between hosts: the machine's host (platform/store/machines.h) is not this
// one, so a client connects to the TCP address the server published beside the
// socket's ("TcpAddress" REG_SZ, "Fingerprint" REG_SZ: its certificate's
// SHA-256), speaks TLS 1.3, pins that fingerprint, and keeps the same packets
// in frames (platform/pipes/tls_channel.h). The accept then carries a nonce that
// the client records through its own store connection (Store::RecordPeerProof)
// before it answers; the server consumes the record to learn the client's user.
// A client that cannot record still connects, and may only read.
//
// Thread safety: every function may be called from any thread; one handle or
// object is used by one thread at a time.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/win32_types.h"

struct OVERLAPPED;
typedef OVERLAPPED* LPOVERLAPPED;

enum : DWORD {
  PIPE_ACCESS_DUPLEX = 0x3,
  PIPE_TYPE_BYTE = 0x0,
  PIPE_TYPE_MESSAGE = 0x4,
  PIPE_READMODE_BYTE = 0x0,
  PIPE_READMODE_MESSAGE = 0x2,
  PIPE_WAIT = 0x0,
  PIPE_NOWAIT = 0x1,
  PIPE_UNLIMITED_INSTANCES = 255,
  NMPWAIT_USE_DEFAULT_WAIT = 0x0,
  NMPWAIT_WAIT_FOREVER = 0xFFFFFFFFu,
};

// Waits until an instance of the pipe NAME ("\\SERVER\pipe\NAME") is free or
// TIMEOUT milliseconds (scaled by ZARVEL_SLEEP_SCALE, platform/kernel/clock.h) have
// passed. FALSE with ERROR_SEM_TIMEOUT on time-out, 2 when nobody serves the pipe,
// 53 for an unknown or offline machine.
BOOL WaitNamedPipeA(LPCSTR name, DWORD timeout);

// MODE may hold PIPE_READMODE_MESSAGE or PIPE_READMODE_BYTE with PIPE_WAIT; the
// other two arguments must be null. Byte read mode is kept but TransactNamedPipe
// needs message read mode (ERROR_BAD_PIPE otherwise).
BOOL SetNamedPipeHandleState(HANDLE pipe, LPDWORD mode, LPDWORD maxCollectionCount,
                             LPDWORD collectDataTimeout);

// Writes the message IN (INSIZE bytes, at least 1) and reads one reply message
// into OUT. *READ receives the reply's length. A reply longer than OUTSIZE fails
// with ERROR_MORE_DATA (*READ = OUTSIZE; the rest of the reply is lost). A server
// that went away: ERROR_BROKEN_PIPE. Synchronous only: OVERLAPPED must be null.
BOOL TransactNamedPipe(HANDLE pipe, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                       LPDWORD read, LPOVERLAPPED overlapped);

namespace zarvel::host {

// Whether NAME has the form "\\SERVER\pipe\NAME" (backslashes, "pipe" in any case).
bool IsPipePath(LPCSTR name);

// The client end of the pipe NAME, for CreateFileA: ACCESS must be GENERIC_READ |
// GENERIC_WRITE and CREATION OPEN_EXISTING (ERROR_INVALID_PARAMETER otherwise).
// The handle starts in byte read mode and is closed with CloseHandle.
HANDLE OpenPipeClient(LPCSTR name, DWORD access, DWORD creation);

// Who is at the other end of a connected instance. A local client: the Unix
// socket's credentials. A client on another host (REMOTE): the user it proved
// through the store (ConsumePeerProof); uid, gid and pid are 0 and mean nothing.
struct PipePeer {
  uint32_t uid = 0;
  uint32_t gid = 0;
  int32_t pid = 0;
  bool remote = false;
  bool proven = false;     // remote: the identity step succeeded
  bool may_write = false;  // remote: the proven user could write the store when it connected
  std::string user;        // remote: that user ("" when not proven)
  std::string address;     // remote: the client's address, for the event log
};

// Whether PEER may change what the store holds: a local peer by the store's own
// rule for its user (platform/store/store_access.h), a remote one when it proved
// a user that the store's rule lets write now.
bool PipePeerMayWrite(const PipePeer& peer);

// Whether two peers count as one client for a limit of instances per client:
// local peers of one uid, remote peers from one address (their port aside;
// a remote peer is admitted before it proves a user).
bool SamePipeClient(const PipePeer& a, const PipePeer& b);

// One connected client of a PipeEndpoint. Destroying it disconnects the client
// (its next transaction fails with ERROR_BROKEN_PIPE) and frees the instance.
class PipeInstance {
 public:
  virtual ~PipeInstance() = default;
  // Reads the next whole message. ERROR_SUCCESS with *READ >= 0 bytes;
  // ERROR_MORE_DATA when it was longer than SIZE (the message is lost);
  // ERROR_BROKEN_PIPE when the client has gone. Blocks until a message comes.
  virtual DWORD ReadMessage(void* buffer, DWORD size, DWORD* read) = 0;
  // Writes DATA as one message. Never blocks: a client that does not read its
  // replies gets ERROR_NO_DATA once the socket's buffer is full.
  virtual DWORD WriteMessage(const void* data, DWORD size) = 0;
  virtual const PipePeer& peer() const = 0;
  virtual int descriptor() const = 0;  // for WaitForPipes
  // True when a message has arrived that polling the descriptor does not show.
  virtual bool buffered() const { return false; }
};

// Whether a client with these credentials is taken: asked by
// PipeEndpoint::Accept before the client is told anything. FULL: every instance
// is in use, so the client is taken only when the function frees one (by
// destroying a PipeInstance of this endpoint) before it answers true.
using PipeAdmission = std::function<bool(const PipePeer& peer, bool full)>;

// The serving end of the pipe NAME of a machine; it publishes the socket when
// created and withdraws it when destroyed (unless another server has replaced
// the entry meanwhile).
class PipeEndpoint {
 public:
  // MACHINE null or empty is the local computer. MAX_INSTANCES 1 to 255 (255 is
  // unlimited): while that many instances are connected, clients get 231.
  // DEFAULT_TIMEOUT is what WaitNamedPipeA(.., NMPWAIT_USE_DEFAULT_WAIT) waits.
  // Errors: 53 unknown or offline machine, ERROR_INVALID_NAME for an empty name
  // or one with a backslash, ERROR_ALREADY_EXISTS when a live process serves the
  // pipe, ERROR_ACCESS_DENIED for an unsafe socket directory or a store that may
  // not be written, other registry or socket errors as they come.
  static DWORD Create(LPCSTR machine, LPCSTR name, DWORD max_instances, DWORD default_timeout,
                      std::unique_ptr<PipeEndpoint>* endpoint);
  virtual ~PipeEndpoint() = default;
  // Takes one waiting client without blocking. ERROR_SUCCESS and *INSTANCE;
  // ERROR_PIPE_BUSY when every instance is in use (and ADMIT, when given, freed
  // none) or ADMIT refuses the client's credentials (that client was told the
  // pipe is busy, as a client finds it when every instance is in use, and
  // dropped); ERROR_NO_DATA when no client is waiting.
  virtual DWORD Accept(std::unique_ptr<PipeInstance>* instance,
                       const PipeAdmission& admit = nullptr) = 0;
  virtual const std::string& address() const = 0;  // the socket's path
  virtual int descriptor() const = 0;              // for WaitForPipes
};

// A flag another thread raises to end a WaitForPipes (the stop signal of a
// pipe server).
class PipeStopSignal {
 public:
  static DWORD Create(std::unique_ptr<PipeStopSignal>* signal);
  virtual ~PipeStopSignal() = default;
  virtual void Raise() = 0;
  virtual bool raised() const = 0;
  virtual int descriptor() const = 0;
};

struct PipeWaitResult {
  bool stopped = false;         // the stop signal is raised
  bool client_waiting = false;  // the endpoint has a client to accept
  std::vector<size_t> ready;    // indexes into INSTANCES with a message or a hang-up
};

// Blocks until STOP is raised, a client waits at ENDPOINT (may be null), one of
// INSTANCES has a message or lost its client, or TIMEOUT_MS milliseconds have
// passed (INFINITE: no limit; then nothing is reported). Several may be
// reported at once.
DWORD WaitForPipes(const PipeStopSignal& stop, const PipeEndpoint* endpoint,
                   const std::vector<const PipeInstance*>& instances, PipeWaitResult* result,
                   DWORD timeout_ms = INFINITE);

}  // namespace zarvel::host
