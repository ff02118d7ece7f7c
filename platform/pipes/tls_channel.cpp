// TLS 1.3 over TCP for the pipes between hosts (platform/pipes/tls_channel.h).
//
// OpenSSL writes to the socket with write(2), which raises SIGPIPE when the peer
// has gone; every call that may write runs with SIGPIPE blocked on this thread
// and a pending one is taken away again, so that the process's own handling of
// SIGPIPE (a program writing to a closed terminal) stays as it is. Session
// tickets are off: no connection is ever resumed, and no ticket arrives later
// as an unexpected record.
#include "platform/pipes/tls_channel.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/kernel/errno_map.h"
#include "platform/kernel/identity.h"
#include "platform/text/hex.h"

namespace zarvel::host::pipes {
namespace {

constexpr long kCertificateDays = 3650;
constexpr const char* kBindingLabel = "EXPORTER-Channel-Binding";

// Only adapts OpenSSL's unsigned bytes to the text helper; every fingerprint and channel binding
// here passes through it, so both sides of a comparison have the same form.
std::string Hex(const unsigned char* bytes, size_t size) {
  return HexText(std::string_view(reinterpret_cast<const char*>(bytes), size));
}

// Hashes the whole DER encoding of the certificate, not only its public key: 32 bytes of SHA-256
// become 64 hex digits. An empty string means the digest failed, and callers must treat that as no
// fingerprint.
std::string Fingerprint(X509* certificate) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (X509_digest(certificate, EVP_sha256(), digest, &size) != 1) return "";
  return Hex(digest, size);
}

// Blocks SIGPIPE on this thread for its life; takes a SIGPIPE raised meanwhile.
class NoSigpipe {
 public:
  NoSigpipe() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE that was pending before this object existed belongs to someone else, so the
    // destructor leaves it pending.
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~NoSigpipe() {
    if (!was_pending_) {
      timespec zero{0, 0};
      // With a zero time limit this only polls. It must run while SIGPIPE is still blocked: were
      // the old mask restored first, the pending signal would be delivered.
      while (sigtimedwait(&pipe_, nullptr, &zero) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t pipe_;
  sigset_t old_;
  bool was_pending_ = false;
};

struct CtxFree {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
using Ctx = std::unique_ptr<SSL_CTX, CtxFree>;

// The process's key pair and certificate, in a server context; and one client
// context. Made once.
struct Identity {
  Ctx server;
  Ctx client;
  // Read and written under IdentityMutex. Once ServerContext has returned a context this is not
  // empty, because a failed fingerprint discards the context too.
  std::string fingerprint;
};

// Null when OpenSSL cannot allocate the context; both users test for that.
Ctx NewContext(const SSL_METHOD* method) {
  Ctx ctx(SSL_CTX_new(method));
  if (!ctx) return ctx;
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_3_VERSION);
  SSL_CTX_set_num_tickets(ctx.get(), 0);
  SSL_CTX_set_session_cache_mode(ctx.get(), SSL_SESS_CACHE_OFF);
  return ctx;
}

// Builds the key, a self-signed certificate and the context that serves them, each step running
// only if the earlier ones succeeded. On failure id->server may already be set, which is why
// ServerContext resets it. The caller holds IdentityMutex.
bool MakeServerIdentity(Identity* id) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* certificate = X509_new();
  bool ok = key != nullptr && certificate != nullptr;
  if (ok) {
    unsigned char serial[16];
    ok = RAND_bytes(serial, sizeof serial) == 1;
    // ASN.1 integers are signed, so a set top bit would call for an extra leading byte. A first
    // byte of 0xf3 becomes 0x73, and the serial stays within 16 bytes.
    serial[0] &= 0x7f;  // positive
    BIGNUM* number = ok ? BN_bin2bn(serial, sizeof serial, nullptr) : nullptr;
    ok = number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate));
    BN_free(number);
  }
  if (ok) {
    // The field counts from zero, so 2 means an X.509 v3 certificate.
    X509_set_version(certificate, 2);
    // Validity begins one hour before now and ends kCertificateDays after now; the null time in
    // the next call stands for the current time.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_time_adj_ex(X509_getm_notAfter(certificate), kCertificateDays, 0, nullptr);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("zarvel pipe server"), -1,
                               -1, 0);
    // Issuer equal to subject makes the certificate self-signed. The signature covers the fields
    // set above, so it has to come last.
    ok = X509_set_issuer_name(certificate, name) == 1 && X509_set_pubkey(certificate, key) == 1 &&
         X509_sign(certificate, key, EVP_sha256()) > 0;
  }
  if (ok) {
    id->server = NewContext(TLS_server_method());
    ok = id->server && SSL_CTX_use_certificate(id->server.get(), certificate) == 1 &&
         SSL_CTX_use_PrivateKey(id->server.get(), key) == 1;
  }
  if (ok) id->fingerprint = Fingerprint(certificate);
  // The context took its own references to the certificate and the key, so these are released on
  // success and failure alike. Both calls accept null.
  X509_free(certificate);
  EVP_PKEY_free(key);
  return ok && !id->fingerprint.empty();
}

Identity& Process() {
  static Identity* identity = new Identity;  // outlives static destructors
  return *identity;
}

std::mutex& IdentityMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

// Makes the identity on the first call and returns the same context afterwards. A failure leaves
// id.server null, so the next call tries again. The context stays owned by the Identity; callers
// must not free it.
SSL_CTX* ServerContext() {
  std::lock_guard<std::mutex> lock(IdentityMutex());
  Identity& id = Process();
  if (!id.server && !MakeServerIdentity(&id)) id.server.reset();
  return id.server.get();
}

// Connections made with this context accept whatever certificate the server shows, so the caller
// has to compare the fingerprint before using them, as TlsChannel::Connect does.
SSL_CTX* ClientContext() {
  std::lock_guard<std::mutex> lock(IdentityMutex());
  Identity& id = Process();
  // The server's certificate is judged by its pinned fingerprint, after the
  // handshake has proved that the server holds its key.
  if (!id.client) id.client = NewContext(TLS_client_method());
  if (id.client) SSL_CTX_set_verify(id.client.get(), SSL_VERIFY_NONE, nullptr);
  return id.client.get();
}

// A zero timeval means no limit to the kernel, so 0 and negative values both switch the time-out
// off. 2500 ms becomes 2 s and 500000 us.
void SetSocketTimeout(int fd, int timeout_ms) {
  timeval limit{};
  if (timeout_ms > 0) {
    limit.tv_sec = timeout_ms / 1000;
    limit.tv_usec = (timeout_ms % 1000) * 1000;
  }
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
}

void SetBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// Collects the differences of all bytes instead of stopping at the first, so the time taken does
// not tell how many leading digits match. Two empty strings count as equal, so Connect must reject
// an empty fingerprint beforehand. Letter case matters.
bool EqualInConstantTime(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

// Owns the OpenSSL connection but not the socket. The pointer stays null until Handshake succeeds,
// and SSL_free accepts null.
struct TlsChannel::Ssl {
  SSL* ssl = nullptr;
  ~Ssl() { SSL_free(ssl); }
};

std::string LocalFingerprint() {
  if (ServerContext() == nullptr) return "";
  // Taken only after ServerContext has returned, since that function locks the same non-recursive
  // mutex.
  std::lock_guard<std::mutex> lock(IdentityMutex());
  return Process().fingerprint;
}

TlsChannel::TlsChannel(int fd, std::unique_ptr<Ssl> ssl) : fd_(fd), ssl_(std::move(ssl)) {}

TlsChannel::~TlsChannel() {
  {
    NoSigpipe quiet;
    SSL_shutdown(ssl_->ssl);  // close_notify, without waiting for the peer's
  }
  // SSL_set_fd leaves the descriptor with its owner, so freeing the connection does not close it
  // and the close below is needed. The order matters: close_notify needs both the connection and
  // the open socket.
  ssl_.reset();
  close(fd_);
}

namespace {

// A handshake on FD with CTX. ERROR_SUCCESS and *SSL, or the error (FD stays open).
DWORD Handshake(int fd, SSL_CTX* ctx, bool server, int timeout_ms, SSL** out) {
  if (ctx == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  SSL* ssl = SSL_new(ctx);
  if (ssl == nullptr || SSL_set_fd(ssl, fd) != 1) {
    SSL_free(ssl);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  // ConnectTcp hands over a non-blocking socket. The calls below take any result but 1 as failure,
  // so a mere "would block" would end the handshake.
  SetBlocking(fd);
  // The limit stays on the socket after the handshake and governs later reads and writes until
  // SetTimeout changes it.
  SetSocketTimeout(fd, timeout_ms);
  int one = 1;
  // Sends small frames at once instead of holding them back until earlier data is acknowledged.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  int rc;
  {
    NoSigpipe quiet;
    rc = server ? SSL_accept(ssl) : SSL_connect(ssl);
  }
  // OpenSSL keeps one error queue per thread, and SSL_get_error consults it. An entry left here
  // could make a later call on another connection look failed.
  ERR_clear_error();
  if (rc != 1) {
    SSL_free(ssl);
    return ERROR_BROKEN_PIPE;
  }
  *out = ssl;
  return ERROR_SUCCESS;
}

}  // namespace

// Takes over FD whatever the outcome: it is closed here on failure and by the channel's destructor
// after success. *CHANNEL is set only on success.
DWORD TlsChannel::Accept(int fd, int timeout_ms, std::unique_ptr<TlsChannel>* channel) {
  auto ssl = std::make_unique<Ssl>();
  DWORD error = Handshake(fd, ServerContext(), true, timeout_ms, &ssl->ssl);
  if (error != ERROR_SUCCESS) {
    close(fd);
    return error;
  }
  channel->reset(new TlsChannel(fd, std::move(ssl)));
  return ERROR_SUCCESS;
}

DWORD TlsChannel::Connect(int fd, const std::string& fingerprint, int timeout_ms,
                          std::unique_ptr<TlsChannel>* channel) {
  auto ssl = std::make_unique<Ssl>();
  DWORD error = Handshake(fd, ClientContext(), false, timeout_ms, &ssl->ssl);
  if (error != ERROR_SUCCESS) {
    close(fd);
    return error;
  }
  // From here the channel owns FD, so the refusal below needs no close of its own. It also sends
  // close_notify, because the handshake is complete by then.
  std::unique_ptr<TlsChannel> made(new TlsChannel(fd, std::move(ssl)));
  // Returns a reference of our own, to be freed here, or null when there is no certificate.
  X509* certificate = SSL_get1_peer_certificate(made->ssl_->ssl);
  std::string presented = certificate ? Fingerprint(certificate) : "";
  X509_free(certificate);
  if (presented.empty() || !EqualInConstantTime(presented, fingerprint))
    return ERROR_ACCESS_DENIED;  // MADE closes the connection
  *channel = std::move(made);
  return ERROR_SUCCESS;
}

DWORD TlsChannel::Send(char kind, const void* data, DWORD size) {
  if (size > kMaxFrame) return ERROR_INVALID_PARAMETER;
  // Header and payload go into one buffer, so they are handed to TLS together and not as a
  // separate small write.
  std::string frame(kFrameHeader + size, '\0');
  frame[0] = kind;
  // Most significant byte first. A size of 300 is 0x0000012c and gives the bytes 00 00 01 2c at
  // positions 1 to 4.
  for (int i = 0; i < 4; ++i) frame[1 + i] = static_cast<char>((size >> (24 - 8 * i)) & 0xff);
  if (size > 0) std::memcpy(frame.data() + kFrameHeader, data, size);
  NoSigpipe quiet;
  size_t done = 0;
  while (done < frame.size()) {
    size_t wrote = 0;
    int rc = SSL_write_ex(ssl_->ssl, frame.data() + done, frame.size() - done, &wrote);
    if (rc != 1) {
      // Saved at once, because the calls that follow may change errno.
      int e = errno;
      int reason = SSL_get_error(ssl_->ssl, rc);
      ERR_clear_error();
      // When SO_SNDTIMEO runs out, write(2) fails with EAGAIN. OpenSSL reports that as a wish to
      // retry, or as a system error with that errno; both mean the peer is not reading.
      if (reason == SSL_ERROR_WANT_WRITE || (reason == SSL_ERROR_SYSCALL && e == EAGAIN))
        return ERROR_NO_DATA;
      return ERROR_BROKEN_PIPE;
    }
    done += wrote;
  }
  return ERROR_SUCCESS;
}

// Fills the buffer completely or fails. One call may return less than asked, since a TLS record
// carries at most 16 KiB, hence the loop. After a failure the buffer may hold part of the data.
DWORD TlsChannel::ReadFully(void* buffer, size_t size) {
  char* at = static_cast<char*>(buffer);
  NoSigpipe quiet;  // a read may answer a key update
  while (size > 0) {
    size_t got = 0;
    int rc = SSL_read_ex(ssl_->ssl, at, size, &got);
    if (rc != 1) {
      ERR_clear_error();
      return ERROR_BROKEN_PIPE;  // end, reset, time-out or a bad record alike
    }
    at += got;
    size -= got;
  }
  return ERROR_SUCCESS;
}

DWORD TlsChannel::Receive(char* kind, void* buffer, DWORD size, DWORD* read) {
  *read = 0;
  unsigned char header[kFrameHeader];
  if (DWORD e = ReadFully(header, sizeof header)) return e;
  DWORD length = 0;
  // Undoes the shifts in Send: 00 00 01 2c gives 0, 0, 1 and then 1 * 256 + 44 = 300.
  for (int i = 1; i <= 4; ++i) length = (length << 8) | header[i];
  // Tested before any payload is read, so a false length cannot keep the loops below busy. A
  // payload of exactly kMaxFrame is still accepted.
  if (length > kMaxFrame) return ERROR_BROKEN_PIPE;
  *kind = static_cast<char>(header[0]);
  DWORD kept = length < size ? length : size;
  if (kept > 0)
    if (DWORD e = ReadFully(buffer, kept)) return e;
  *read = kept;
  // The surplus has to be read, or the next call would take payload bytes for a header. With a
  // 10000-byte frame and a 4000-byte buffer, 6000 bytes remain and are dropped as 4096 and 1904.
  for (DWORD rest = length - kept; rest > 0;) {
    char drop[4096];
    DWORD n = rest < sizeof drop ? rest : static_cast<DWORD>(sizeof drop);
    if (DWORD e = ReadFully(drop, n)) return e;
    rest -= n;
  }
  return kept < length ? ERROR_MORE_DATA : ERROR_SUCCESS;
}

// Ask this before polling descriptor(): one read from the socket can bring in more than one call
// consumes, and poll would then wait for bytes that are already here.
bool TlsChannel::pending() const { return SSL_pending(ssl_->ssl) > 0; }

std::string TlsChannel::Binding() const {
  unsigned char binding[kChannelBindingSize];
  // Both ends must use the same label and no context (the null, 0, 0), or their results differ. An
  // empty return means the export failed.
  if (SSL_export_keying_material(ssl_->ssl, binding, sizeof binding, kBindingLabel,
                                 std::strlen(kBindingLabel), nullptr, 0, 0) != 1) {
    ERR_clear_error();
    return "";
  }
  return Hex(binding, sizeof binding);
}

void TlsChannel::SetTimeout(int timeout_ms) { SetSocketTimeout(fd_, timeout_ms); }

// The text has two digits per byte, so kNonceBytes gives 32 digits.
std::string RandomHex(size_t size) {
  std::string bytes(size, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(size)) != 1)
    return "";
  return HexText(bytes);
}

// HOST and PORT may have been overwritten even when the result is false. For "[::1]:80" the
// bracket closes at 4, the host is the three characters from 1, and the port starts at 6.
bool SplitTcpAddress(const std::string& address, std::string* host, std::string* port) {
  size_t colon;
  if (!address.empty() && address[0] == '[') {
    size_t close = address.find(']');
    if (close == std::string::npos || close + 1 >= address.size() || address[close + 1] != ':')
      return false;
    *host = address.substr(1, close - 1);
    colon = close + 1;
  } else {
    colon = address.rfind(':');
    if (colon == std::string::npos) return false;
    *host = address.substr(0, colon);
    // An unbracketed IPv6 address is refused, since in "::1:80" nothing tells whether 80 is the
    // port or part of the address.
    if (host->find(':') != std::string::npos) return false;
  }
  *port = address.substr(colon + 1);
  if (host->empty() || port->empty() || port->size() > 5) return false;
  for (char c : *port)
    if (c < '0' || c > '9') return false;
  return true;
}

int ListenTcp(const std::string& listen, std::string* published, DWORD* error) {
  std::string host = listen, port = "0";
  // A plain name keeps port 0. Anything with a colon or bracket must split fully, so "*:80" is
  // accepted while ":80" is an error because its host is empty.
  if (listen.find(':') != std::string::npos || (!listen.empty() && listen[0] == '[')) {
    if (!SplitTcpAddress(listen, &host, &port)) {
      *error = ERROR_INVALID_PARAMETER;
      return -1;
    }
  }
  bool wildcard = host.empty() || host == "*";
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(wildcard ? nullptr : host.c_str(), port.c_str(), &hints, &found) != 0) {
    *error = ERROR_BAD_NETPATH;
    return -1;
  }
  int fd = -1;
  *error = ERROR_BAD_NETPATH;
  // Stops at the first address that can be bound and listened on; otherwise *ERROR keeps the last
  // failure recorded.
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    int one = 1;
    // Allows the port to be bound again while old connections from an earlier run linger in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    // The parameter hides the system call of the same name, hence "::listen". errno is translated
    // before close can change it.
    if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 64) != 0) {
      *error = Win32ErrorFromErrno(errno);
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) return -1;
  // Asks the socket for its address, because with port 0 only the system knows which port it
  // picked.
  sockaddr_storage bound{};
  socklen_t length = sizeof(bound);
  char number[NI_MAXSERV] = {};
  char numeric[NI_MAXHOST] = {};
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0 ||
      getnameinfo(reinterpret_cast<sockaddr*>(&bound), length, numeric, sizeof numeric, number,
                  sizeof number, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    *error = Win32ErrorFromErrno(errno);
    close(fd);
    return -1;
  }
  // Listening on every address, it is reached by the name of this host.
  std::string shown = wildcard ? LocalHostName() : host;
  *published = (shown.find(':') != std::string::npos ? "[" + shown + "]" : shown) + ":" + number;
  *error = ERROR_SUCCESS;
  return fd;
}

// The descriptor comes back non-blocking; Handshake switches it to blocking.
int ConnectTcp(const std::string& address, int timeout_ms, DWORD* error) {
  std::string host, port;
  if (!SplitTcpAddress(address, &host, &port)) {
    *error = ERROR_FILE_NOT_FOUND;
    return -1;
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) {
    *error = ERROR_BAD_NETPATH;
    return -1;
  }
  int fd = -1;
  *error = ERROR_FILE_NOT_FOUND;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    int rc = connect(fd, a->ai_addr, a->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      pollfd entry{fd, POLLOUT, 0};
      int ready;
      do {
        ready = poll(&entry, 1, timeout_ms);
      } while (ready < 0 && errno == EINTR);
      int failure = 0;
      socklen_t size = sizeof(failure);
      // A failed poll is treated like one that ran out of time.
      if (ready <= 0) {
        failure = ETIMEDOUT;
      } else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size) != 0) {
        failure = errno;
      }
      rc = failure == 0 ? 0 : -1;
      // Puts the delayed result where connect leaves an immediate one, so the mapping below serves
      // both cases.
      errno = failure;
    }
    if (rc != 0) {
      *error = errno == ECONNREFUSED ? ERROR_FILE_NOT_FOUND
               : errno == ETIMEDOUT  ? ERROR_PIPE_BUSY
                                     : ERROR_BAD_NETPATH;
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  // After success *ERROR still holds a preset or an earlier address's failure, so callers must
  // judge by the descriptor.
  return fd;
}

}  // namespace zarvel::host::pipes
