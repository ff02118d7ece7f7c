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
    for (;;) {
      host::PipeWaitResult woke;
      if (host::WaitForPipes(*stop_, listening_.get(), Instances(), &woke) != ERROR_SUCCESS ||
          woke.stopped)
        break;
      // Requests and hang-ups first, so that instances given up are free again
      // and a request that came in is answered before new clients are counted
      // against the limits.
      ServeReady(woke.ready);
      if (woke.client_waiting) AcceptClients();
    }
  } catch (const std::bad_alloc&) {
    // Out of memory for the loop's own lists: end as a stop would.
  }
  RemoveAllConnections();
}

bool PipeServer::AdmitPeer(const host::PipePeer& peer, bool full) {
  auto held = [&] {
    DWORD count = 0;
    for (const auto& connection : connections_)
      if (connection->pipe != nullptr && host::SamePipeClient(connection->peer(), peer)) ++count;
    return count;
  };
  if (!full && held() < limits_.per_user) return true;
  // Before anyone gives way: the requests and hang-ups that came in since the
  // wait (a client that tried an instance and let it go at once, say).
  ServeWaiting();
  full = full && connections_.size() >= max_instances_;
  if (held() >= limits_.per_user) return DropLongestIdle(&peer);
  return !full || DropLongestIdle(nullptr);
}

std::vector<const host::PipeInstance*> PipeServer::Instances() const {
  std::vector<const host::PipeInstance*> pipes;
  pipes.reserve(connections_.size());
  for (const auto& connection : connections_) pipes.push_back(connection->pipe.get());
  return pipes;
}

void PipeServer::ServeWaiting() {
  host::PipeWaitResult woke;
  if (host::WaitForPipes(*stop_, nullptr, Instances(), &woke, 0) != ERROR_SUCCESS) return;
  ServeReady(woke.ready);
}

void PipeServer::ServeReady(const std::vector<size_t>& indexes) {
  std::vector<PipeConnection*> ready;
  ready.reserve(indexes.size());
  for (size_t index : indexes) ready.push_back(connections_[index].get());
  for (PipeConnection* connection : ready) Serve(connection);
}

bool PipeServer::DropLongestIdle(const host::PipePeer* peer) {
  if (limits_.idle_ms == INFINITE) return false;
  const Clock::time_point now = Clock::now();
  const auto limit = std::chrono::milliseconds(limits_.idle_ms);
  PipeConnection* longest = nullptr;
  for (const auto& connection : connections_) {
    if (connection->pipe == nullptr ||
        (peer != nullptr && !host::SamePipeClient(connection->peer(), *peer)))
      continue;
    if (now - connection->last_request >= limit &&
        (longest == nullptr || connection->last_request < longest->last_request))
      longest = connection.get();
  }
  if (longest == nullptr) return false;
  RemoveConnection(longest);
  return true;
}

void PipeServer::AcceptClients() {
  const host::PipeAdmission admit = [this](const host::PipePeer& peer, bool full) {
    return AdmitPeer(peer, full);
  };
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
