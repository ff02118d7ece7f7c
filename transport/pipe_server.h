// PipeServer: the serving half of the message-pipe transport.
//
// A server listens on one pipe of one machine and answers every connected client
// on a worker thread of its own: it alternates strictly between reading one
// whole request message into the connection's buffer and writing one whole
// reply from the same buffer, until the client goes away or a step fails; then
// the connection is removed. A request longer than the buffer, a client that
// hangs up, a non-zero result of HandleRequest or a failed write remove the
// connection. The pipe name and the buffer size are virtual, as for PipeClient
// ("WendralPipe", 4096 bytes); HandleRequest is what a protocol's subclass
// overrides (the base answers nothing: -47010, which ends the connection).
//
// The worker waits in a poll loop (platform/pipes/pipes.h) for the stop signal, a new
// client or a request; every hook below runs on that thread. Start and Stop are
// called from another thread and meet the worker only through the stop signal
// and the wait for its end.
//
// Decisions of this implementation:
//  - The pipe is created and published by Start itself, so that a pipe that
//    cannot be served is Start's result (-47005, the host error in GetLastError)
//    instead of a worker that ends unnoticed.
//  - The socket's permissions (every local user may connect; nobody else may
//    replace it) are set once per server, when the pipe is created; nothing is
//    made per instance, so nothing can leak per instance.
//  - When the state for a newly connected client cannot be made (no memory for
//    the connection or its buffer), that client is disconnected and the server
//    keeps listening on the same pipe for the next one.
//  - No local user can hold every instance and so shut the others out: one
//    peer user (the uid of the socket's credentials; a client on another
//    host: its address, host::SamePipeClient) holds at most
//    PipeServerLimits::per_user connections at once, and a connection without
//    a request for PipeServerLimits::idle_ms gives way to a client that would
//    otherwise be refused: when the client's user is at its limit, that user's
//    connection idle longest (and at least idle_ms) is dropped for it; when
//    every instance is in use, anyone's. A connection is never dropped only
//    because time passed, so a session kept open across a long pause goes on
//    working while nobody needs its instance. A client that finds no
//    connection to take the place of is told the pipe is busy, so it waits for
//    an instance (WaitNamedPipeA, which tries again every 20 ms) as when every
//    instance is in use; the dropped connection's next transaction fails.
//
// States: stopped, running (after Start), stopping (Stop signalled until the
// worker has ended). Each connection lives from its accept until its removal.
// A subclass must call Stop() in its own destructor; the base destructor stops
// the worker only as a last resort.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/pipes/pipes.h"
#include "platform/kernel/win32_types.h"

namespace zarvel::transport {

class PipeServer;

// What one client may hold of a server.
struct PipeServerLimits {
  // A connection that sent no request for this long gives way to a client that
  // would otherwise be refused (INFINITE: never).
  DWORD idle_ms = 120000;
  // Connections one peer user may hold at once (the server's instance limit
  // still applies to all of them together).
  DWORD per_user = 32;
};

// One connected client.
struct PipeConnection {
  std::unique_ptr<host::PipeInstance> pipe;  // this client's instance; null once disconnected
  PipeServer* server = nullptr;              // the owning server
  DWORD reply_length = 0;                    // bytes of BUFFER to write back, set by the handler
  DWORD buffer_size = 0;                     // from the server's BufferSize()
  std::unique_ptr<BYTE[]> buffer;            // the request after a read, the reply before a write
  std::chrono::steady_clock::time_point last_request;  // its accept, then its latest request
  // Who the client is (from the socket's credentials).
  const host::PipePeer& peer() const { return pipe->peer(); }
};

class PipeServer {
 public:
  // Serves the pipe on MACHINE ("" the local computer) with at most
  // MAX_INSTANCES clients at once (255: unlimited), each user's within LIMITS.
  explicit PipeServer(std::string machine = "",
                      DWORD max_instances = PIPE_UNLIMITED_INSTANCES,
                      PipeServerLimits limits = {});
  virtual ~PipeServer();
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;

  // Creates the stop signal (-47001), the pipe (-47005, or PipeName's error) and
  // the worker thread (-47003). 0 also when already running.
  virtual int32_t Start();
  // Signals the worker, waits for its end (it disconnects every client first)
  // and withdraws the pipe. Always 0.
  virtual int32_t Stop();
  virtual int32_t PipeName(const char** name) const;
  virtual DWORD BufferSize() const;
  // Answers the request of BYTES_READ bytes in CONNECTION's buffer: writes the
  // reply into the same buffer, sets reply_length and returns 0 to send it; any
  // other result ends the connection. Base: -47004 without a connection, -47010.
  virtual int32_t HandleRequest(PipeConnection* connection, DWORD bytes_read);
  // Disconnects the client, frees the buffer and the record. -47004 without one.
  // An override releases its own state of the connection and calls the base.
  virtual int32_t ReleaseConnection(PipeConnection* connection);
  // Called once a client is connected, before its first request. Base: nothing.
  virtual void Connected(PipeConnection* connection);

  bool running() const { return worker_.joinable(); }
  // The host error of the last Start that could not create the pipe.
  DWORD listen_error() const { return listen_error_; }

 protected:
  // Takes CONNECTION out of the list and releases it (its result); 0 when it is
  // not in the list. Worker thread only.
  int32_t RemoveConnection(PipeConnection* connection);
  int32_t RemoveAllConnections();
  // Disconnects and closes *PIPE: -47008 when it is not open.
  static int32_t Disconnect(std::unique_ptr<host::PipeInstance>* pipe);

 private:
  int32_t Listen();
  void Work();
  void AcceptClients();
  // Whether PEER may have one more connection; FULL: every instance is in use.
  // Makes room by dropping an idle connection where the limits ask for one.
  bool AdmitPeer(const host::PipePeer& peer, bool full);
  // Drops the connection (of the same client as *PEER when given) idle longest, when that is
  // at least the idle limit; whether one was dropped.
  bool DropLongestIdle(const host::PipePeer* peer);
  // The connections' instances, in the list's order (for WaitForPipes).
  std::vector<const host::PipeInstance*> Instances() const;
  // Serves the connections whose requests or hang-ups came in since the last
  // wait, without waiting.
  void ServeWaiting();
  // Serves the connections at INDEXES of the list (each once, in that order).
  void ServeReady(const std::vector<size_t>& indexes);
  int32_t CreateConnection(std::unique_ptr<host::PipeInstance> pipe, PipeConnection** created);
  void Serve(PipeConnection* connection);
  void StopWorker();

  std::string machine_;
  DWORD max_instances_;
  PipeServerLimits limits_;
  DWORD listen_error_ = ERROR_SUCCESS;
  std::thread worker_;
  std::unique_ptr<host::PipeStopSignal> stop_;
  std::unique_ptr<host::PipeEndpoint> listening_;
  std::vector<std::unique_ptr<PipeConnection>> connections_;
};

}  // namespace zarvel::transport
