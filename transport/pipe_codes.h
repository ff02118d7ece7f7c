// Result codes of the named-pipe transport (PipeClient, PipeServer). They are
// negative and distinct from the platform's error numbers, which are positive.
#pragma once

#include <cstdint>

namespace zarvel::transport {

enum PipeCode : int32_t {
  kPipeOk = 0,
  kPipeNoStopEvent = -47001,        // the stop signal cannot be created (server)
  kPipeNoConnectEvent = -47002,     // reserved: the endpoint's readiness needs no event here
  kPipeNoWorkerThread = -47003,     // the worker thread cannot be created (server)
  kPipeNoConnection = -47004,       // no connection given (server)
  kPipeNoInstance = -47005,         // the pipe cannot be created or published (server)
  kPipeCannotOpen = -47006,         // client: the pipe cannot be opened (not for busy)
  kPipeConnectFailed = -47007,      // reserved: accepting is not overlapped here
  kPipeNotOpen = -47008,            // the pipe handle is not open
  kPipeCannotDisconnect = -47009,   // the pipe cannot be disconnected (server)
  kPipeNoHandler = -47010,          // the request handler is not implemented (base server)
  kPipeNoOutput = -47011,           // an output argument is missing
  kPipeNoConnectionMemory = -47012, // memory for a connection cannot be obtained (server)
  kPipeNoBufferMemory = -47013,     // memory for the request / a connection's buffer
  kPipeBusyTimeout = -47015,        // every instance stayed busy for the whole wait (client)
  kPipeNoMessageMode = -47016,      // the pipe cannot be switched to message read mode
  kPipeNoRequest = -47017,          // no request buffer, or a request length of 0 (or too long)
  kPipeTransactFailed = -47018,     // the transaction failed (client)
  kPipeNoReplyMemory = -47019,      // memory for the reply buffer cannot be obtained
  kPipeNoReplyBuffer = -47020,      // there is no reply buffer, or its size is 0
};

// How long a client waits, per round, for a free instance of a busy pipe.
constexpr uint32_t kPipeBusyWaitMilliseconds = 20000;

}  // namespace zarvel::transport
