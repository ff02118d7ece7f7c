// Inside the host layer: what the client and the server ends of the message
// pipes share (platform/pipes/pipes.h describes the pipes, their registry entries and
// their sockets).
#pragma once

#include <string>

#include "platform/kernel/win32_types.h"

namespace zarvel::host::pipes {

// The kind byte that starts every packet on a pipe socket.
constexpr char kKindAccepted = 'A';  // server to client, right after the accept
constexpr char kKindBusy = 'B';      // server to client: every instance is in use
constexpr char kKindMessage = 'M';   // a data message, either way
// Over TCP the accept frame carries the server's nonce (hex), and the client
// answers it with one identity frame once it has recorded the nonce through its
// own connection to the store (empty payload; the record is what counts).
constexpr char kKindIdentity = 'I';

constexpr const char* kPipesKey = "SYSTEM\\ZarvelHost\\Pipes";
constexpr const char* kAddressValue = "Address";
constexpr const char* kProcessValue = "Process";
constexpr const char* kDefaultTimeoutValue = "DefaultTimeout";
constexpr const char* kTcpAddressValue = "TcpAddress";
constexpr const char* kFingerprintValue = "Fingerprint";

// How long a client waits for the server's accept or busy packet before it takes
// the pipe as busy (a server whose worker is stuck).
constexpr int kHandshakeMilliseconds = 5000;

struct PipePath {
  std::string machine;  // "" is the local computer
  std::string name;
};

// "\\SERVER\pipe\NAME": SERVER "." becomes "". False for any other form, an empty
// server or name, or a name holding a backslash.
bool ParsePipePath(const char* path, PipePath* parsed);

struct PipeEntry {
  std::string address;
  DWORD default_timeout = 0;
  std::string tcp_address;  // "" when the server does not listen on TCP
  std::string fingerprint;  // its certificate's SHA-256, hex
};

// Whether a client reaches PIPE over TCP: when ZARVEL_PIPE_TRANSPORT is "tcp",
// or the pipe's machine is served by another host (platform/store/machines.h).
bool UseTcp(const PipePath& pipe);
// Where a server listens on TCP: ZARVEL_PIPE_LISTEN ("HOST[:PORT]"), else every
// address with a port the system picks; "off" listens on the Unix socket only.
std::string TcpListenAddress();

// The published entry of a pipe. 53 unknown or offline machine, 2 no entry.
DWORD LookupPipe(const PipePath& pipe, PipeEntry* entry);
DWORD PublishPipe(const PipePath& pipe, const PipeEntry& entry);
// Deletes the entry if its address is still ADDRESS.
void WithdrawPipe(const PipePath& pipe, const std::string& address);

// Makes sure the calling user's socket directory exists and is safe; its path
// into *DIRECTORY.
DWORD PrepareSocketDirectory(std::string* directory);

// Connects a SOCK_SEQPACKET socket to ADDRESS after checking that the socket and
// its directory are safe (owned by one user, writable by nobody else). Returns
// the descriptor, or -1 with *ERROR: 2 when nobody listens there.
int ConnectSocket(const std::string& address, DWORD* error);
// Binds and listens on a new socket at ADDRESS (replacing a stale socket file of
// ours), mode 0777. Returns the descriptor or -1 with *ERROR.
int ListenSocket(const std::string& address, DWORD* error);

// One packet: KIND then SIZE bytes of DATA. BLOCKING false never waits for room.
DWORD SendPacket(int fd, char kind, const void* data, DWORD size, bool blocking);
// The next packet: *KIND and up to SIZE payload bytes into BUFFER, *READ the bytes
// stored. ERROR_MORE_DATA when the payload was longer (the rest is lost);
// ERROR_BROKEN_PIPE at the end of the connection.
DWORD ReceivePacket(int fd, char* kind, void* buffer, DWORD size, DWORD* read);
// Waits up to TIMEOUT_MS (-1: no limit) for FD to become readable; false on time-out.
bool WaitReadable(int fd, int timeout_ms);

}  // namespace zarvel::host::pipes
