// The serving end of the message pipes (platform/pipes/pipes.h).
#include <netdb.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/kernel/errno_map.h"
#include "platform/kernel/identity.h"
#include "platform/pipes/pipe_socket.h"
#include "platform/pipes/pipes.h"
#include "platform/pipes/tls_channel.h"
#include "platform/store/store.h"
#include "platform/store/store_access.h"

namespace zarvel::host {
namespace {

using namespace pipes;

// Serves a client on this host over its accepted Unix socket. The object owns the descriptor and
// one place in the endpoint's instance count: AcceptLocal adds the place just before construction
// and the destructor gives it back. The count is shared by pointer, so an instance may outlive its
// Endpoint.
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
    // The accepted socket is a blocking one, so this waits for a packet. An error, ERROR_MORE_DATA
    // included, is passed on whatever the kind byte says; a whole packet of another kind is
    // refused with ERROR_BAD_PIPE.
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

// A client on another host. Reads and writes are bounded by the handshake time,
// so that a client that stops halfway through a frame cannot hold the server.
class TlsInstance : public PipeInstance {
 public:
  TlsInstance(std::unique_ptr<TlsChannel> channel, const PipePeer& peer,
              std::shared_ptr<std::atomic<DWORD>> live)
      : channel_(std::move(channel)), peer_(peer), live_(std::move(live)) {}
  ~TlsInstance() override { --*live_; }

  DWORD ReadMessage(void* buffer, DWORD size, DWORD* read) override {
    char kind = 0;
    DWORD error = channel_->Receive(&kind, buffer, size, read);
    if (error == ERROR_SUCCESS && kind != kKindMessage) return ERROR_BAD_PIPE;
    return error;
  }
  DWORD WriteMessage(const void* data, DWORD size) override {
    return channel_->Send(kKindMessage, data, size);
  }
  const PipePeer& peer() const override { return peer_; }
  int descriptor() const override { return channel_->descriptor(); }
  // Decrypted bytes can sit in the channel while the socket itself is empty, and poll would then
  // sleep on a message that is already here. WaitForPipes asks this before it polls.
  bool buffered() const override { return channel_->pending(); }

 private:
  std::unique_ptr<TlsChannel> channel_;
  PipePeer peer_;
  std::shared_ptr<std::atomic<DWORD>> live_;
};

std::string PeerAddress(const sockaddr_storage& address, socklen_t length) {
  char host[NI_MAXHOST] = {};
  char port[NI_MAXSERV] = {};
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, port,
                  sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "?";
  std::string h = host;
  return (h.find(':') != std::string::npos ? "[" + h + "]" : h) + ":" + port;
}

class Endpoint : public PipeEndpoint {
 public:
  Endpoint(PipePath pipe, std::string address, int fd, int tcp_fd, int poll_fd,
           DWORD max_instances)
      : pipe_(std::move(pipe)),
        address_(std::move(address)),
        fd_(fd),
        tcp_fd_(tcp_fd),
        poll_fd_(poll_fd),
        max_instances_(max_instances),
        live_(std::make_shared<std::atomic<DWORD>>(0)) {}
  ~Endpoint() override {
    // The entry goes first, while the socket still listens, so that clients stop finding the
    // address before it stops working. The socket file goes last.
    WithdrawPipe(pipe_, address_);
    close(fd_);
    if (tcp_fd_ >= 0) close(tcp_fd_);
    if (poll_fd_ >= 0) close(poll_fd_);
    unlink(address_.c_str());
  }

  DWORD Accept(std::unique_ptr<PipeInstance>* instance, const PipeAdmission& admit) override {
    // One call takes at most one client, and a local one goes first. The TCP listener is tried
    // only when the Unix listener gave ERROR_NO_DATA, so a busy or failed local accept ends the
    // call; a remote client left waiting keeps the epoll set readable for the next WaitForPipes.
    DWORD error = AcceptLocal(instance, admit);
    if (error != ERROR_NO_DATA || tcp_fd_ < 0) return error;
    return AcceptRemote(instance, admit);
  }
  const std::string& address() const override { return address_; }
  int descriptor() const override { return poll_fd_ >= 0 ? poll_fd_ : fd_; }

 private:
  DWORD AcceptLocal(std::unique_ptr<PipeInstance>* instance, const PipeAdmission& admit) {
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
    // FULL is read before ADMIT runs and the count again after it. With max_instances_ 2 and 2
    // live, ADMIT gets true; if it destroys an instance and agrees, the count is 1 and the client
    // is taken. If it agrees without freeing one, 2 >= 2 still sends the busy packet.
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

  // The handshake, the accept with its nonce and the identity step, each
  // bounded by kHandshakeMilliseconds. A client that fails the TLS handshake or
  // hangs up is dropped (ERROR_NO_DATA: nobody to serve); one that fails the
  // identity step is served as a reader. ADMIT is asked before the accept,
  // when only the client's address is known.
  DWORD AcceptRemote(std::unique_ptr<PipeInstance>* instance, const PipeAdmission& admit) {
    sockaddr_storage from{};
    socklen_t length = sizeof(from);
    int fd;
    do {
      fd = accept4(tcp_fd_, reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      return errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED
                 ? ERROR_NO_DATA
                 : Win32ErrorFromErrno(errno);
    }
    PipePeer peer;
    peer.remote = true;
    peer.address = PeerAddress(from, length);
    std::unique_ptr<TlsChannel> channel;
    if (TlsChannel::Accept(fd, kHandshakeMilliseconds, &channel) != ERROR_SUCCESS)
      return ERROR_NO_DATA;
    const bool full = *live_ >= max_instances_;
    // The admission may free an instance of a full pipe.
    if ((admit ? !admit(peer, full) : full) || *live_ >= max_instances_) {
      channel->Send(kKindBusy, nullptr, 0);
      return ERROR_PIPE_BUSY;
    }
    // The nonce and the channel's binding together stand for this one connection. The nonce goes
    // to the client in the accept frame, and the store is later asked for a proof under both
    // values; with either one empty there is nothing to ask with, so the client is dropped.
    std::string nonce = RandomHex(kNonceBytes);
    std::string binding = channel->Binding();
    if (nonce.empty() || binding.empty()) return ERROR_NO_DATA;
    if (channel->Send(kKindAccepted, nonce.data(), static_cast<DWORD>(nonce.size())) !=
        ERROR_SUCCESS)
      return ERROR_NO_DATA;
    char kind = 0;
    char spare[64];
    DWORD read = 0;
    DWORD error = channel->Receive(&kind, spare, sizeof spare, &read);
    // The frame's arrival is the sign that the client is done with its record; the payload in
    // SPARE is not looked at. Asking the store before this point could miss a record still being
    // made.
    if (error != ERROR_SUCCESS || kind != kKindIdentity) return ERROR_NO_DATA;
    DWORD store_error = ERROR_SUCCESS;
    std::shared_ptr<Store> store = CurrentStore(&store_error);
    PeerProof proof;
    std::string machine = pipe_.machine.empty() ? LocalComputerName() : pipe_.machine;
    // A failure here, a missing store included, leaves PEER unproven and the client is still
    // accepted; PipePeerMayWrite then answers false for it.
    if (store && store->ConsumePeerProof(machine, nonce, binding, &proof) == ERROR_SUCCESS) {
      peer.proven = true;
      peer.may_write = proof.may_write;
      peer.user = proof.user;
    }
    ++*live_;
    *instance = std::make_unique<TlsInstance>(std::move(channel), peer, live_);
    return ERROR_SUCCESS;
  }

  PipePath pipe_;
  std::string address_;
  int fd_;
  int tcp_fd_;
  int poll_fd_;  // an epoll set of both listeners, or -1 without TCP
  DWORD max_instances_;
  std::shared_ptr<std::atomic<DWORD>> live_;
};

class StopSignal : public PipeStopSignal {
 public:
  explicit StopSignal(int fd) : fd_(fd) {}
  ~StopSignal() override { close(fd_); }
  // The flag is set before the write, so a waiter woken by the descriptor finds raised() true.
  // Nothing here reads the eventfd's counter back, so once raised it stays readable and later
  // waits end at once too.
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

// One descriptor that is readable when either listener has a client, so that
// WaitForPipes keeps polling one descriptor per endpoint.
int PollBoth(int unix_fd, int tcp_fd, DWORD* error) {
  int set = epoll_create1(EPOLL_CLOEXEC);
  if (set < 0) {
    *error = Win32ErrorFromErrno(errno);
    return -1;
  }
  for (int fd : {unix_fd, tcp_fd}) {
    epoll_event event{};
    // Level-triggered, as EPOLLET is not set: a listener with clients left over after one Accept
    // shows as readable again.
    event.events = EPOLLIN;
    event.data.fd = fd;
    if (epoll_ctl(set, EPOLL_CTL_ADD, fd, &event) != 0) {
      *error = Win32ErrorFromErrno(errno);
      close(set);
      return -1;
    }
  }
  return set;
}

}  // namespace

// Looks for a live server, opens the listeners and publishes the entry last, so that a client that
// reads the new entry finds a socket already listening.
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
    // An entry can outlast its server, so only a socket that takes a connection proves one alive.
    // The probe is closed at once; a dead entry is overwritten by PublishPipe.
    int fd = ConnectSocket(existing.address, &ignored);
    if (fd >= 0) {
      close(fd);
      return ERROR_ALREADY_EXISTS;
    }
  }
  std::string directory;
  error = PrepareSocketDirectory(&directory);
  if (error != ERROR_SUCCESS) return error;
  // The process id separates processes and the sequence separates endpoints within one: process
  // 4321 gets "4321-0.sock", then "4321-1.sock".
  std::string address = directory + "/" + std::to_string(getpid()) + "-" +
                        std::to_string(endpoint_sequence++) + ".sock";
  int fd = ListenSocket(address, &error);
  if (fd < 0) return error;
  PipeEntry entry;
  entry.address = address;
  entry.default_timeout = default_timeout;
  int tcp_fd = -1, poll_fd = -1;
  std::string listen = TcpListenAddress();
  if (listen != "off") {
    entry.fingerprint = LocalFingerprint();
    if (entry.fingerprint.empty()) error = ERROR_NOT_ENOUGH_MEMORY;
    if (error == ERROR_SUCCESS) tcp_fd = ListenTcp(listen, &entry.tcp_address, &error);
    if (tcp_fd >= 0) poll_fd = PollBoth(fd, tcp_fd, &error);
  }
  if (error == ERROR_SUCCESS) error = PublishPipe(pipe, entry);
  if (error != ERROR_SUCCESS) {
    close(fd);
    if (tcp_fd >= 0) close(tcp_fd);
    if (poll_fd >= 0) close(poll_fd);
    unlink(address.c_str());
    return error;
  }
  *endpoint = std::make_unique<Endpoint>(pipe, address, fd, tcp_fd, poll_fd, max_instances);
  return ERROR_SUCCESS;
}

bool PipePeerMayWrite(const PipePeer& peer) {
  if (!peer.remote) return MayWriteStore(peer.uid, peer.gid);
  if (!peer.proven) return false;
  // Asked again at every write, as for a local peer: rights may change while
  // a client stays connected.
  DWORD error = ERROR_SUCCESS;
  std::shared_ptr<Store> store = CurrentStore(&error);
  return store != nullptr && store->UserMayWrite(peer.user);
}

bool SamePipeClient(const PipePeer& a, const PipePeer& b) {
  if (a.remote != b.remote) return false;
  if (!a.remote) return a.uid == b.uid;
  // Cuts the port off, since connections from one host come from different ports: "[::1]:5000"
  // gives "[::1]". An address without a colon, PeerAddress's "?", stays whole, so such clients
  // count as one.
  auto host = [](const std::string& address) { return address.substr(0, address.rfind(':')); };
  return host(a.address) == host(b.address);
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
  // The stop signal is entry 0 and the endpoint, if given, entry 1. Instance i is thus entry
  // first_instance + i, with first_instance 2 or 1.
  const size_t first_instance = entries.size();
  bool buffered = false;
  for (const PipeInstance* instance : instances) {
    entries.push_back({instance->descriptor(), POLLIN, 0});
    buffered = buffered || instance->buffered();
  }
  // poll takes an int: longer limits wait in steps (the caller looks again).
  constexpr DWORD kLongestStep = 0x7FFFFFFF;
  const int timeout =
      timeout_ms == INFINITE ? -1 : static_cast<int>(std::min(timeout_ms, kLongestStep));
  while (!stop.raised()) {
    // A message already decrypted is ready whatever the socket says.
    int rc = poll(entries.data(), entries.size(), buffered ? 0 : timeout);
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return Win32ErrorFromErrno(errno);
    if (rc == 0 && !buffered) return ERROR_SUCCESS;  // the time is up, nothing to report
    if (endpoint != nullptr && (entries[1].revents & POLLIN) != 0) result->client_waiting = true;
    // Any event counts for an instance, as poll reports a hang-up or an error without being asked
    // for it; the caller's next read then returns the error.
    for (size_t i = first_instance; i < entries.size(); ++i)
      if (entries[i].revents != 0 || instances[i - first_instance]->buffered())
        result->ready.push_back(i - first_instance);
    // When the stop signal woke the poll, the loop goes round once more and ends at raised(), so
    // STOPPED can come along with the clients and messages found in the same pass.
    if (entries[0].revents == 0) return ERROR_SUCCESS;
  }
  result->stopped = true;
  return ERROR_SUCCESS;
}

}  // namespace zarvel::host
