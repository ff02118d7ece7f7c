/*
 * Finds pipes through the registry and moves packets over their Unix sockets, for both ends of a
 * pipe. A server calls PrepareSocketDirectory, ListenSocket and PublishPipe in that order, and
 * WithdrawPipe when it ends; a client goes from LookupPipe to ConnectSocket, then both use
 * SendPacket and ReceivePacket. Nothing is kept in memory between calls: the registry entry and
 * the socket file are the shared state. System failures are turned into Win32 error codes, on
 * which callers base their next step.
 */
#include "platform/pipes/pipe_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/text/text.h"
#include "platform/kernel/errno_map.h"
#include "platform/store/machines.h"
#include "platform/store/store.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_read.h"
#include "platform/registry/scoped_key.h"

namespace zarvel::host::pipes {
namespace {

using Key = zarvel::host::ScopedKey;

std::string EntryPath(const PipePath& pipe) { return std::string(kPipesKey) + "\\" + pipe.name; }

const char* MachineArgument(const PipePath& pipe) {
  return pipe.machine.empty() ? nullptr : pipe.machine.c_str();
}

DWORD QueryString(HKEY key, const char* value, std::string* text) {
  DWORD type = 0;
  std::string buffer;
  DWORD error = ReadWholeValue(key, value, &type, &buffer);
  if (error != ERROR_SUCCESS) return error;
  if (type != REG_SZ || buffer.empty() || buffer.size() > 4096) return ERROR_BADKEY;
  // A registry string is normally stored with its terminator, as PublishPipe does, and the bytes
  // read include it. Cutting at the first NUL keeps it out of later comparisons and paths.
  buffer.resize(strnlen(buffer.data(), buffer.size()));
  *text = buffer;
  return ERROR_SUCCESS;
}

DWORD QueryDword(HKEY key, const char* value, DWORD* number) {
  DWORD type = 0;
  DWORD size = sizeof(DWORD);
  LONG error = RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<LPBYTE>(number),
                                &size);
  if (error != ERROR_SUCCESS) return static_cast<DWORD>(error);
  return type == REG_DWORD && size == sizeof(DWORD) ? ERROR_SUCCESS : ERROR_BADKEY;
}

// sockaddr_un for PATH. A path longer than sun_path is reached through its
// directory's descriptor ("/proc/self/fd/N/NAME"), which the object keeps open.
class SocketName {
 public:
  explicit SocketName(const std::string& path) {
    std::memset(&addr_, 0, sizeof(addr_));
    addr_.sun_family = AF_UNIX;
    std::string name = path;
    // The test is >= because one byte must stay free for the terminator, which the memset above
    // supplies. A path that does not fit and cannot be shortened leaves valid_ false.
    if (path.size() >= sizeof(addr_.sun_path)) {
      size_t slash = path.rfind('/');
      if (slash == std::string::npos) return;
      dir_fd_ = open(path.substr(0, slash == 0 ? 1 : slash).c_str(),
                     O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (dir_fd_ < 0) return;
      // With descriptor 9, a long path ending in "/4321-0.sock" becomes
      // "/proc/self/fd/9/4321-0.sock". The name works only while that descriptor is open, so the
      // object must live until bind or connect has returned.
      name = "/proc/self/fd/" + std::to_string(dir_fd_) + path.substr(slash);
      if (name.size() >= sizeof(addr_.sun_path)) return;
    }
    std::memcpy(addr_.sun_path, name.data(), name.size());
    valid_ = true;
  }
  ~SocketName() {
    if (dir_fd_ >= 0) close(dir_fd_);
  }
  SocketName(const SocketName&) = delete;
  SocketName& operator=(const SocketName&) = delete;

  bool valid() const { return valid_; }
  const sockaddr* addr() const { return reinterpret_cast<const sockaddr*>(&addr_); }
  socklen_t length() const { return sizeof(addr_); }

 private:
  sockaddr_un addr_;
  int dir_fd_ = -1;
  bool valid_ = false;
};

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A socket directory is safe when it is a real directory that nobody but its
// owner may write, owned by the socket's owner (or by root).
bool SafeDirectory(const struct stat& dir, uid_t socket_owner) {
  // Mode 0755 passes and 0775 does not: whoever may write the directory could put another socket
  // under the same name. Callers pass an lstat result, so a symbolic link fails S_ISDIR.
  return S_ISDIR(dir.st_mode) && (dir.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
         (dir.st_uid == socket_owner || dir.st_uid == 0);
}

// Creates DIR for this user or accepts an existing one that is ours and safe.
DWORD UseDirectory(const std::string& dir) {
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return Win32ErrorFromErrno(errno);
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0) return Win32ErrorFromErrno(errno);
  // Stricter than SafeDirectory alone, which also takes a directory of root's: a server must own
  // the directory it creates sockets in. The check comes before the chmod, so only our own
  // directory has its mode changed.
  if (!SafeDirectory(st, geteuid()) || st.st_uid != geteuid()) return ERROR_ACCESS_DENIED;
  // Other users must be able to reach the sockets, whatever the umask was.
  if ((st.st_mode & 0777) != 0755 && chmod(dir.c_str(), 0755) != 0)
    return Win32ErrorFromErrno(errno);
  return ERROR_SUCCESS;
}

}  // namespace

bool ParsePipePath(const char* path, PipePath* parsed) {
  if (path == nullptr || path[0] != '\\' || path[1] != '\\') return false;
  const char* server = path + 2;
  const char* end = std::strchr(server, '\\');
  if (end == nullptr || end == server) return false;
  const char* kind = end + 1;
  // "\\.\PIPE\jobs" gives the server ".", this part "PIPE\" and the name "jobs". strnlen keeps the
  // view inside the string when fewer than five characters are left.
  if (!EqualNoCase(std::string_view(kind, strnlen(kind, 5)), "pipe\\")) return false;
  const char* name = kind + 5;
  if (*name == '\0' || std::strchr(name, '\\') != nullptr) return false;
  std::string machine(server, end);
  parsed->machine = machine == "." ? "" : machine;
  parsed->name = name;
  return true;
}

DWORD LookupPipe(const PipePath& pipe, PipeEntry* entry) {
  Key root;
  LONG error = RegConnectRegistryA(MachineArgument(pipe), HKEY_LOCAL_MACHINE, root.out());
  if (error != ERROR_SUCCESS) return static_cast<DWORD>(error);
  Key key;
  error = RegOpenKeyExA(root.get(), EntryPath(pipe).c_str(), 0, KEY_READ, key.out());
  if (error != ERROR_SUCCESS) return error == ERROR_BAD_NETPATH ? ERROR_BAD_NETPATH
                                                               : ERROR_FILE_NOT_FOUND;
  DWORD result = QueryString(key.get(), kAddressValue, &entry->address);
  if (result != ERROR_SUCCESS || entry->address.empty()) return ERROR_FILE_NOT_FOUND;
  // QueryDword may have stored bytes of a value of the wrong type before it fails, so the number
  // is reset here.
  if (QueryDword(key.get(), kDefaultTimeoutValue, &entry->default_timeout) != ERROR_SUCCESS)
    entry->default_timeout = 0;
  // The two values count only as a pair: without a fingerprint a client has nothing to pin, so the
  // entry then reads as one without TCP. The Unix address stays usable.
  if (QueryString(key.get(), kTcpAddressValue, &entry->tcp_address) != ERROR_SUCCESS ||
      QueryString(key.get(), kFingerprintValue, &entry->fingerprint) != ERROR_SUCCESS) {
    entry->tcp_address.clear();
    entry->fingerprint.clear();
  }
  return ERROR_SUCCESS;
}

bool UseTcp(const PipePath& pipe) {
  const char* forced = std::getenv("ZARVEL_PIPE_TRANSPORT");
  if (forced != nullptr && EqualNoCase(forced, "tcp")) return true;
  std::string host;
  if (MachineHost(MachineArgument(pipe), &host) != ERROR_SUCCESS) return false;
  return !IsLocalHost(host);
}

std::string TcpListenAddress() {
  const char* listen = std::getenv("ZARVEL_PIPE_LISTEN");
  return listen != nullptr ? listen : "";
}

DWORD PublishPipe(const PipePath& pipe, const PipeEntry& entry) {
  Key root;
  LONG error = RegConnectRegistryA(MachineArgument(pipe), HKEY_LOCAL_MACHINE, root.out());
  if (error != ERROR_SUCCESS) return static_cast<DWORD>(error);
  Key key;
  // The key is non-volatile and an existing one is opened as it is, so the entry of a server that
  // ended without withdrawing is taken over here value by value.
  error = RegCreateKeyExA(root.get(), EntryPath(pipe).c_str(), 0, nullptr,
                          REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, key.out(), nullptr);
  if (error != ERROR_SUCCESS) return static_cast<DWORD>(error);
  DWORD process = static_cast<DWORD>(getpid());
  auto set_text = [&](const char* value, const std::string& text) {
    return RegSetValueExA(key.get(), value, 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
  };
  // The TCP address and its fingerprint before the socket's address: a client
  // that reads between the writes pins the new fingerprint or fails, never
  // trusts an old one for a new server.
  if (entry.tcp_address.empty()) {
    RegDeleteValueA(key.get(), kTcpAddressValue);
    RegDeleteValueA(key.get(), kFingerprintValue);
  } else {
    error = set_text(kFingerprintValue, entry.fingerprint);
    if (error == ERROR_SUCCESS) error = set_text(kTcpAddressValue, entry.tcp_address);
    if (error != ERROR_SUCCESS) return static_cast<DWORD>(error);
  }
  error = set_text(kAddressValue, entry.address);
  if (error == ERROR_SUCCESS)
    error = RegSetValueExA(key.get(), kProcessValue, 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&process), sizeof(process));
  if (error == ERROR_SUCCESS)
    error = RegSetValueExA(key.get(), kDefaultTimeoutValue, 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&entry.default_timeout),
                           sizeof(entry.default_timeout));
  return static_cast<DWORD>(error);
}

void WithdrawPipe(const PipePath& pipe, const std::string& address) {
  PipeEntry current;
  // Socket addresses hold the process id and a sequence number, so an address that differs belongs
  // to another endpoint and its entry is left alone.
  if (LookupPipe(pipe, &current) != ERROR_SUCCESS || current.address != address) return;
  Key root;
  if (RegConnectRegistryA(MachineArgument(pipe), HKEY_LOCAL_MACHINE, root.out()) !=
      ERROR_SUCCESS)
    return;
  RegDeleteKeyA(root.get(), EntryPath(pipe).c_str());
}

// Prefers the directory beside the store and falls back to /tmp when the store names none or it
// cannot be used. A refusal while its parent is writable is returned instead, since mkdir was then
// not what failed for lack of rights.
DWORD PrepareSocketDirectory(std::string* directory) {
  std::string uid = std::to_string(geteuid());
  DWORD error = ERROR_SUCCESS;
  std::shared_ptr<Store> store = CurrentStore(&error);
  if (!store) return error;
  std::string beside_store = store->RuntimeDirectory(static_cast<uint32_t>(geteuid()));
  if (!beside_store.empty()) {
    error = UseDirectory(beside_store);
    if (error == ERROR_SUCCESS) {
      *directory = beside_store;
      return ERROR_SUCCESS;
    }
    if (error == ERROR_ACCESS_DENIED && access(DirectoryOf(beside_store).c_str(), W_OK) == 0)
      return error;  // the directory is there but is not safe: do not go elsewhere silently
  }
  // The user id in the name gives each user a directory of their own; UseDirectory refuses it when
  // somebody else created it first.
  std::string in_tmp = "/tmp/zarvel-pipes-" + uid;
  error = UseDirectory(in_tmp);
  if (error == ERROR_SUCCESS) *directory = in_tmp;
  return error;
}

int ConnectSocket(const std::string& address, DWORD* error) {
  struct stat sock;
  struct stat dir;
  if (lstat(address.c_str(), &sock) != 0) {
    *error = ERROR_FILE_NOT_FOUND;
    return -1;
  }
  if (!S_ISSOCK(sock.st_mode) || lstat(DirectoryOf(address).c_str(), &dir) != 0 ||
      !SafeDirectory(dir, sock.st_uid)) {
    *error = ERROR_ACCESS_DENIED;
    return -1;
  }
  SocketName name(address);
  if (!name.valid()) {
    *error = ERROR_FILE_NOT_FOUND;
    return -1;
  }
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = Win32ErrorFromErrno(errno);
    return -1;
  }
  // A server whose backlog is full holds a blocking connect; give up as busy.
  timeval limit{kHandshakeMilliseconds / 1000, 0};
  // On a Unix socket the send timeout also bounds connect: 5000 / 1000 is 5 seconds. It is set
  // back to 0, no limit, once the connection stands, so that later sends are not cut short by it.
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
  int rc;
  do {
    rc = connect(fd, name.addr(), name.length());
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // Saved before close, which may change errno. A socket file whose server has ended refuses the
    // connection and falls to ERROR_FILE_NOT_FOUND, which is how Create tells a dead entry from a
    // live one.
    int e = errno;
    close(fd);
    *error = e == EAGAIN || e == EINPROGRESS ? ERROR_PIPE_BUSY
             : e == EACCES || e == EPERM     ? ERROR_ACCESS_DENIED
                                             : ERROR_FILE_NOT_FOUND;
    return -1;
  }
  timeval none{0, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof(none));
  return fd;
}

int ListenSocket(const std::string& address, DWORD* error) {
  SocketName name(address);
  if (!name.valid()) {
    *error = ERROR_FILENAME_EXCED_RANGE;
    return -1;
  }
  // Non-blocking so that AcceptLocal returns when no client waits. On Linux accepted sockets do
  // not inherit this, which is why an instance's reads block.
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *error = Win32ErrorFromErrno(errno);
    return -1;
  }
  int rc = bind(fd, name.addr(), name.length());
  if (rc != 0 && errno == EADDRINUSE) {
    // A socket file left by a process of ours that ended (its name is unique per
    // process id, which the system has reused).
    unlink(address.c_str());
    rc = bind(fd, name.addr(), name.length());
  }
  // bind creates the file under the umask, and connecting needs write permission on it, hence the
  // chmod. It comes before listen, so no client is refused for the mode once connections are
  // taken. The file is removed on failure only when our bind made it.
  if (rc != 0 || chmod(address.c_str(), 0777) != 0 || listen(fd, 64) != 0) {
    *error = Win32ErrorFromErrno(errno);
    if (rc == 0) unlink(address.c_str());
    close(fd);
    return -1;
  }
  return fd;
}

DWORD SendPacket(int fd, char kind, const void* data, DWORD size, bool blocking) {
  // The kind byte and the payload go out in one sendmsg, which a SOCK_SEQPACKET socket keeps as
  // one packet; two sends would make two packets. MSG_NOSIGNAL turns a closed peer into EPIPE,
  // where SIGPIPE would by default end the process.
  iovec parts[2] = {{&kind, 1}, {const_cast<void*>(data), size}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = size > 0 ? 2 : 1;
  int flags = MSG_NOSIGNAL | (blocking ? 0 : MSG_DONTWAIT);
  ssize_t sent;
  do {
    sent = sendmsg(fd, &message, flags);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return ERROR_NO_DATA;
    if (errno == EMSGSIZE) return ERROR_INVALID_PARAMETER;
    return errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN ? ERROR_BROKEN_PIPE
                                                                      : Win32ErrorFromErrno(errno);
  }
  return static_cast<size_t>(sent) == size + 1 ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

DWORD ReceivePacket(int fd, char* kind, void* buffer, DWORD size, DWORD* read) {
  *read = 0;
  iovec parts[2] = {{kind, 1}, {buffer, size}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = buffer != nullptr && size > 0 ? 2 : 1;
  ssize_t got;
  do {
    got = recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    return errno == ECONNRESET || errno == EPIPE || errno == ENOTCONN ? ERROR_BROKEN_PIPE
                                                                      : Win32ErrorFromErrno(errno);
  }
  if (got == 0) return ERROR_BROKEN_PIPE;  // every packet holds its kind byte
  *read = static_cast<DWORD>(got - 1);
  // With SIZE 4 and a payload of 10, got is 5, *READ is 4 and MSG_TRUNC is set. A packet of the
  // kind byte alone gives *READ 0 and ERROR_SUCCESS, so an empty message differs from a closed
  // connection.
  return (message.msg_flags & MSG_TRUNC) != 0 ? ERROR_MORE_DATA : ERROR_SUCCESS;
}

// Also true on a hang-up or socket error, which poll reports unasked; the receive that follows
// tells which it was. A failed poll gives false, like a time-out.
bool WaitReadable(int fd, int timeout_ms) {
  pollfd entry{fd, POLLIN, 0};
  int rc;
  do {
    rc = poll(&entry, 1, timeout_ms);
  } while (rc < 0 && errno == EINTR);
  return rc > 0;
}


}  // namespace zarvel::host::pipes
