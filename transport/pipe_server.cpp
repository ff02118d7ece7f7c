#include "transport/pipe_server.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>

#include "transport/pipe_codes.h"

namespace zarvel::transport {
namespace {

constexpr const char* kBasePipeName = "WendralPipe";
constexpr DWORD kBaseBufferSize = 4096;
// Clients taken per round of the loop, so that a crowd arriving at once does not
// hold up the requests of those already connected.
constexpr int kAcceptsPerRound = 16;

}  // namespace

using Clock = std::chrono::steady_clock;

PipeServer::PipeServer(std::string machine, DWORD max_instances, PipeServerLimits limits)
    : machine_(std::move(machine)), max_instances_(max_instances), limits_(limits) {}

PipeServer::~PipeServer() { StopWorker(); }

int32_t PipeServer::PipeName(const char** name) const {
  if (name == nullptr) return kPipeNoOutput;
  *name = kBasePipeName;
  return kPipeOk;
}

DWORD PipeServer::BufferSize() const { return kBaseBufferSize; }

int32_t PipeServer::HandleRequest(PipeConnection* connection, DWORD) {
  return connection == nullptr ? kPipeNoConnection : kPipeNoHandler;
}

void PipeServer::Connected(PipeConnection*) {}

int32_t PipeServer::ReleaseConnection(PipeConnection* connection) {
  if (connection == nullptr) return kPipeNoConnection;
  std::unique_ptr<PipeConnection> owned(connection);
  if (owned->pipe != nullptr) Disconnect(&owned->pipe);
  return kPipeOk;
}

int32_t PipeServer::Disconnect(std::unique_ptr<host::PipeInstance>* pipe) {
  if (pipe == nullptr || *pipe == nullptr) return kPipeNotOpen;
  pipe->reset();
  return kPipeOk;
}

int32_t PipeServer::Start() {
  if (running()) return kPipeOk;
  if (host::PipeStopSignal::Create(&stop_) != ERROR_SUCCESS) return kPipeNoStopEvent;
  int32_t result = Listen();
  if (result != kPipeOk) {
    stop_.reset();
    return result;
  }
  try {
    worker_ = std::thread(&PipeServer::Work, this);
  } catch (const std::system_error&) {
    listening_.reset();
    stop_.reset();
    return kPipeNoWorkerThread;
  }
  return kPipeOk;
}

int32_t PipeServer::Stop() {
  StopWorker();
  return kPipeOk;
}

void PipeServer::StopWorker() {
  if (worker_.joinable()) {
    stop_->Raise();
    worker_.join();
  }
  RemoveAllConnections();  // only left when the worker could not run at all
  listening_.reset();
  stop_.reset();
}

int32_t PipeServer::Listen() {
  const char* name = nullptr;
  int32_t result = PipeName(&name);
  if (result != kPipeOk) return result;
  listen_error_ = host::PipeEndpoint::Create(machine_.c_str(), name, max_instances_,
                                             kPipeBusyWaitMilliseconds, &listening_);
  if (listen_error_ != ERROR_SUCCESS) {
    SetLastError(listen_error_);
    return kPipeNoInstance;
  }
  return kPipeOk;
}

void PipeServer::Work() {
  try {
    DWORD wait = INFINITE;
    for (;;) {
      std::vector<const host::PipeInstance*> pipes;
      pipes.reserve(connections_.size());
      for (const auto& connection : connections_) pipes.push_back(connection->pipe.get());
      host::PipeWaitResult woke;
      if (host::WaitForPipes(*stop_, listening_.get(), pipes, &woke, wait) != ERROR_SUCCESS ||
          woke.stopped)
        break;
      // Requests and hang-ups first, so that instances given up are free again
      // before new clients are counted against the limit; idle connections
      // next, so that a request that came in time is always answered.
      std::vector<PipeConnection*> ready;
      for (size_t index : woke.ready) ready.push_back(connections_[index].get());
      for (PipeConnection* connection : ready) Serve(connection);
      wait = DropIdleConnections(Clock::now());
      if (woke.client_waiting) {
        AcceptClients();
        wait = DropIdleConnections(Clock::now());
      }
    }
  } catch (const std::bad_alloc&) {
    // Out of memory for the loop's own lists: end as a stop would.
  }
  RemoveAllConnections();
}

bool PipeServer::AdmitPeer(const host::PipePeer& peer) const {
  DWORD held = 0;
  for (const auto& connection : connections_)
    if (connection->pipe != nullptr && host::SamePipeClient(connection->peer(), peer)) ++held;
  return held < limits_.per_user;
}

DWORD PipeServer::DropIdleConnections(Clock::time_point now) {
  if (limits_.idle_ms == INFINITE) return INFINITE;
  const auto limit = std::chrono::milliseconds(limits_.idle_ms);
  std::vector<PipeConnection*> idle;
  Clock::duration next = Clock::duration::max();
  for (const auto& connection : connections_) {
    Clock::duration quiet = now - connection->last_request;
    if (quiet >= limit)
      idle.push_back(connection.get());
    else
      next = std::min(next, limit - quiet);
  }
  for (PipeConnection* connection : idle) RemoveConnection(connection);
  if (next == Clock::duration::max()) return INFINITE;
  // Rounded up, so that the wait never ends just before the limit.
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(next).count();
  return static_cast<DWORD>(std::min<decltype(ms)>(ms, INFINITE - 1));
}

void PipeServer::AcceptClients() {
  const host::PipeAdmission admit = [this](const host::PipePeer& peer) { return AdmitPeer(peer); };
  for (int round = 0; round < kAcceptsPerRound; ++round) {
    std::unique_ptr<host::PipeInstance> pipe;
    DWORD error = listening_->Accept(&pipe, admit);
    if (error == ERROR_PIPE_BUSY) continue;  // that client was told and dropped
    if (error != ERROR_SUCCESS) return;      // nobody else waits, or one gave up
    PipeConnection* connection = nullptr;
    // On failure the new client is dropped and listening goes on.
    if (CreateConnection(std::move(pipe), &connection) != kPipeOk) continue;
    Connected(connection);
  }
}

int32_t PipeServer::CreateConnection(std::unique_ptr<host::PipeInstance> pipe,
                                     PipeConnection** created) {
  if (created == nullptr) return kPipeNoOutput;
  std::unique_ptr<PipeConnection> connection(new (std::nothrow) PipeConnection);
  if (connection == nullptr) return kPipeNoConnectionMemory;
  connection->pipe = std::move(pipe);
  connection->server = this;
  connection->last_request = Clock::now();
  connection->buffer_size = BufferSize();
  connection->buffer.reset(new (std::nothrow) BYTE[connection->buffer_size]);
  if (connection->buffer == nullptr) return kPipeNoBufferMemory;
  *created = connection.get();
  connections_.push_back(std::move(connection));
  return kPipeOk;
}

void PipeServer::Serve(PipeConnection* connection) {
  connection->last_request = Clock::now();
  DWORD read = 0;
  DWORD error = connection->pipe->ReadMessage(connection->buffer.get(),
                                               connection->buffer_size, &read);
  // A read error includes a request longer than the buffer and a client gone.
  if (error != ERROR_SUCCESS || read == 0 || HandleRequest(connection, read) != kPipeOk ||
      connection->reply_length > connection->buffer_size ||
      connection->pipe->WriteMessage(connection->buffer.get(), connection->reply_length) !=
          ERROR_SUCCESS) {
    RemoveConnection(connection);
  }
}

int32_t PipeServer::RemoveConnection(PipeConnection* connection) {
  auto it = std::find_if(connections_.begin(), connections_.end(),
                         [connection](const auto& held) { return held.get() == connection; });
  if (it == connections_.end()) return kPipeOk;
  PipeConnection* released = it->release();
  connections_.erase(it);
  return ReleaseConnection(released);
}

int32_t PipeServer::RemoveAllConnections() {
  int32_t result = kPipeOk;
  while (!connections_.empty()) result = RemoveConnection(connections_.front().get());
  return result;
}

}  // namespace zarvel::transport
