// The serving end of the message pipes (platform/pipes/pipes.h).
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/kernel/errno_map.h"
#include "platform/pipes/pipe_socket.h"
#include "platform/pipes/pipes.h"

namespace zarvel::host {
namespace {

using namespace pipes;

class Instance : public PipeInstance {
 public:
  Instance(int fd, const PipePeer& peer, std::shared_ptr<std::atomic<DWORD>> live)
      : fd_(fd), peer_(peer), live_(std::move(live)) {}
  ~Instance() override {
    close(fd_);
    --*live_;
  }

  DWORD ReadMessage(void* buffer, DWORD size, DWORD* read) override {
    char kind = 0;
    DWORD error = ReceivePacket(fd_, &kind, buffer, size, read);
    if (error == ERROR_SUCCESS && kind != kKindMessage) return ERROR_BAD_PIPE;
    return error;
  }
  DWORD WriteMessage(const void* data, DWORD size) override {
    return SendPacket(fd_, kKindMessage, data, size, false);
  }
  const PipePeer& peer() const override { return peer_; }
  int descriptor() const override { return fd_; }

 private:
  int fd_;
  PipePeer peer_;
  std::shared_ptr<std::atomic<DWORD>> live_;
};

class Endpoint : public PipeEndpoint {
 public:
  Endpoint(PipePath pipe, std::string address, int fd, DWORD max_instances)
      : pipe_(std::move(pipe)),
        address_(std::move(address)),
        fd_(fd),
        max_instances_(max_instances),
        live_(std::make_shared<std::atomic<DWORD>>(0)) {}
  ~Endpoint() override {
    WithdrawPipe(pipe_, address_);
    close(fd_);
    unlink(address_.c_str());
  }

  DWORD Accept(std::unique_ptr<PipeInstance>* instance, const PipeAdmission& admit) override {
    int fd;
    do {
      fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      return errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED
                 ? ERROR_NO_DATA
                 : Win32ErrorFromErrno(errno);
    }
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
      close(fd);
      return ERROR_ACCESS_DENIED;
    }
    PipePeer peer;
    peer.uid = credentials.uid;
    peer.gid = credentials.gid;
    peer.pid = credentials.pid;
    const bool full = *live_ >= max_instances_;
    // The admission may free an instance of a full pipe.
    if ((admit ? !admit(peer, full) : full) || *live_ >= max_instances_) {
      SendPacket(fd, kKindBusy, nullptr, 0, false);
      close(fd);
      return ERROR_PIPE_BUSY;
    }
    DWORD error = SendPacket(fd, kKindAccepted, nullptr, 0, false);
    if (error != ERROR_SUCCESS) {
      close(fd);
      return error;
    }
    ++*live_;
    *instance = std::make_unique<Instance>(fd, peer, live_);
    return ERROR_SUCCESS;
  }
  const std::string& address() const override { return address_; }
  int descriptor() const override { return fd_; }

 private:
  PipePath pipe_;
  std::string address_;
  int fd_;
  DWORD max_instances_;
  std::shared_ptr<std::atomic<DWORD>> live_;
};

class StopSignal : public PipeStopSignal {
 public:
  explicit StopSignal(int fd) : fd_(fd) {}
  ~StopSignal() override { close(fd_); }
  void Raise() override {
    raised_ = true;
    uint64_t one = 1;
    ssize_t ignored = write(fd_, &one, sizeof(one));
    (void)ignored;
  }
  bool raised() const override { return raised_; }
  int descriptor() const override { return fd_; }

 private:
  int fd_;
  std::atomic<bool> raised_{false};
};

std::atomic<unsigned> endpoint_sequence{0};

}  // namespace

DWORD PipeEndpoint::Create(LPCSTR machine, LPCSTR name, DWORD max_instances,
                           DWORD default_timeout, std::unique_ptr<PipeEndpoint>* endpoint) {
  if (name == nullptr || *name == '\0' || std::strchr(name, '\\') != nullptr)
    return ERROR_INVALID_NAME;
  if (max_instances < 1 || max_instances > PIPE_UNLIMITED_INSTANCES)
    return ERROR_INVALID_PARAMETER;
  PipePath pipe;
  pipe.machine = machine == nullptr ? "" : machine;
  pipe.name = name;
  PipeEntry existing;
  DWORD error = LookupPipe(pipe, &existing);
  if (error == ERROR_BAD_NETPATH) return error;
  if (error == ERROR_SUCCESS) {
    DWORD ignored = 0;
    int fd = ConnectSocket(existing.address, &ignored);
    if (fd >= 0) {
      close(fd);
      return ERROR_ALREADY_EXISTS;
    }
  }
  std::string directory;
  error = PrepareSocketDirectory(&directory);
  if (error != ERROR_SUCCESS) return error;
  std::string address = directory + "/" + std::to_string(getpid()) + "-" +
                        std::to_string(endpoint_sequence++) + ".sock";
  int fd = ListenSocket(address, &error);
  if (fd < 0) return error;
  PipeEntry entry;
  entry.address = address;
  entry.default_timeout = default_timeout;
  error = PublishPipe(pipe, entry);
  if (error != ERROR_SUCCESS) {
    close(fd);
    unlink(address.c_str());
    return error;
  }
  *endpoint = std::make_unique<Endpoint>(pipe, address, fd, max_instances);
  return ERROR_SUCCESS;
}

DWORD PipeStopSignal::Create(std::unique_ptr<PipeStopSignal>* signal) {
  int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return Win32ErrorFromErrno(errno);
  *signal = std::make_unique<StopSignal>(fd);
  return ERROR_SUCCESS;
}

DWORD WaitForPipes(const PipeStopSignal& stop, const PipeEndpoint* endpoint,
                   const std::vector<const PipeInstance*>& instances, PipeWaitResult* result,
                   DWORD timeout_ms) {
  *result = PipeWaitResult();
  std::vector<pollfd> entries;
  entries.reserve(instances.size() + 2);
  entries.push_back({stop.descriptor(), POLLIN, 0});
  if (endpoint != nullptr) entries.push_back({endpoint->descriptor(), POLLIN, 0});
  const size_t first_instance = entries.size();
  for (const PipeInstance* instance : instances)
    entries.push_back({instance->descriptor(), POLLIN, 0});
  // poll takes an int: longer limits wait in steps (the caller looks again).
  constexpr DWORD kLongestStep = 0x7FFFFFFF;
  const int timeout =
      timeout_ms == INFINITE ? -1 : static_cast<int>(std::min(timeout_ms, kLongestStep));
  while (!stop.raised()) {
    int rc = poll(entries.data(), entries.size(), timeout);
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return Win32ErrorFromErrno(errno);
    if (rc == 0) return ERROR_SUCCESS;  // the time is up, nothing to report
    if (endpoint != nullptr && (entries[1].revents & POLLIN) != 0) result->client_waiting = true;
    for (size_t i = first_instance; i < entries.size(); ++i)
      if (entries[i].revents != 0) result->ready.push_back(i - first_instance);
    if (entries[0].revents == 0) return ERROR_SUCCESS;
  }
  result->stopped = true;
  return ERROR_SUCCESS;
}

}  // namespace zarvel::host
