// Inside the host layer: the TCP + TLS 1.3 carriage of the message pipes
// between hosts (platform/pipes/pipes.h describes the pipes).
//
// Every serving process makes one key pair and a self-signed certificate in
// memory when it first listens; nothing secret is ever written anywhere. It
// publishes the certificate's SHA-256 fingerprint in the store beside the pipe's
// TCP address, and a client accepts the connection only when the server's
// certificate has exactly that fingerprint (no certificate authority is used;
// the store is the authority). Only TLS 1.3 is spoken.
//
// A TCP stream keeps message boundaries by framing:
//
//   +------+----------------+-------------------+
//   | kind | length (4, BE) | payload (length)  |
//   +------+----------------+-------------------+
//
// with the kinds of platform/pipes/pipe_socket.h, plus the identity step
// (kKindIdentity). A frame longer than kMaxFrame is refused as a broken peer.
//
// Thread safety: a TlsChannel is used by one thread at a time; the process's
// identity is made once, under a lock.
#pragma once

#include <memory>
#include <string>

#include "platform/kernel/win32_types.h"

namespace zarvel::host::pipes {

constexpr size_t kFrameHeader = 1 + 4;      // kind, payload length (big-endian)
constexpr DWORD kMaxFrame = 16u << 20;      // larger than any pipe message of the suite
constexpr size_t kChannelBindingSize = 32;  // tls-exporter (RFC 9266)

// The SHA-256 fingerprint of this process's certificate, 64 lower-case hex
// digits; makes the identity on first use. "" when it cannot be made.
std::string LocalFingerprint();

// One TLS connection over a connected TCP socket, which it owns.
class TlsChannel {
 public:
  // Server side: runs the handshake on FD (blocking, at most TIMEOUT_MS).
  static DWORD Accept(int fd, int timeout_ms, std::unique_ptr<TlsChannel>* channel);
  // Client side: runs the handshake on FD and checks that the server's
  // certificate has FINGERPRINT (ERROR_ACCESS_DENIED when not).
  static DWORD Connect(int fd, const std::string& fingerprint, int timeout_ms,
                       std::unique_ptr<TlsChannel>* channel);
  ~TlsChannel();
  TlsChannel(const TlsChannel&) = delete;
  TlsChannel& operator=(const TlsChannel&) = delete;

  // One frame. ERROR_BROKEN_PIPE when the peer has gone, ERROR_NO_DATA when the
  // send timed out (a peer that does not read).
  DWORD Send(char kind, const void* data, DWORD size);
  // The next frame: *KIND and up to SIZE payload bytes into BUFFER, *READ the
  // bytes stored. ERROR_MORE_DATA when it was longer (the rest is read and
  // dropped); ERROR_BROKEN_PIPE at the end, on a time-out or on a bad frame.
  DWORD Receive(char* kind, void* buffer, DWORD size, DWORD* read);
  // Bytes already decrypted and waiting (poll does not see them).
  bool pending() const;
  // The channel binding both ends compute alike (tls-exporter), as hex.
  std::string Binding() const;
  // Limits every later blocking read and write to TIMEOUT_MS (-1: none).
  void SetTimeout(int timeout_ms);
  int descriptor() const { return fd_; }

 private:
  struct Ssl;
  TlsChannel(int fd, std::unique_ptr<Ssl> ssl);
  DWORD ReadFully(void* buffer, size_t size);

  int fd_;
  std::unique_ptr<Ssl> ssl_;
};

constexpr size_t kNonceBytes = 16;

// SIZE random bytes from the system's generator, as hex; "" when it fails.
std::string RandomHex(size_t size);

// "HOST:PORT" or "[V6]:PORT". False for any other form.
bool SplitTcpAddress(const std::string& address, std::string* host, std::string* port);

// Listens on TCP at LISTEN ("HOST[:PORT]", "" or "*" for every address, port 0
// or none for one the system picks). The descriptor (non-blocking), or -1 with
// *ERROR; *PUBLISHED the address clients are told: the listening host unless it
// is a wildcard (then this host's name, LocalHostName), and the port.
int ListenTcp(const std::string& listen, std::string* published, DWORD* error);
// Connects to ADDRESS (as published), waiting at most TIMEOUT_MS. -1 with *ERROR
// (2 when nobody listens, 53 for a host that cannot be resolved or reached).
int ConnectTcp(const std::string& address, int timeout_ms, DWORD* error);

}  // namespace zarvel::host::pipes
