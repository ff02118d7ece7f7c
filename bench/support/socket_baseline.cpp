/*
 * Times request and reply packets between this process and a forked child over a socket pair. The
 * parent sends one packet and waits for its answer before the next, so there is one request under
 * way at a time. Closing the parent's end is what tells the child to finish.
 */
#include "bench/support/socket_baseline.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <vector>

namespace zarvel::host {
namespace {

// The child: answers every packet with REPLY_BYTES bytes until the parent hangs up.
[[noreturn]] void Answer(int fd, size_t reply_bytes) {
  std::vector<char> request(65536);
  std::vector<char> reply(reply_bytes, 'r');
  for (;;) {
    ssize_t got = recv(fd, request.data(), request.size(), 0);
    // _exit skips the exit handlers and stdio buffers that the child inherited from the parent.
    if (got <= 0) _exit(0);
    if (send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) _exit(1);
  }
}

}  // namespace

double MeasureSocketPairRoundTrips(int count, size_t request_bytes, size_t reply_bytes) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) return -1;
  pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return -1;
  }
  if (child == 0) {
    // If the child kept its copy of the parent's end, recv would never report the hang-up.
    close(fds[0]);
    Answer(fds[1], reply_bytes);
  }
  close(fds[1]);
  std::vector<char> request(request_bytes, 'q');
  // The spare byte exposes a reply that is too long, which recv would otherwise cut to the
  // expected length.
  std::vector<char> reply(reply_bytes + 1);
  bool ok = true;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count && ok; ++i) {
    ok = send(fds[0], request.data(), request.size(), MSG_NOSIGNAL) ==
             static_cast<ssize_t>(request.size()) &&
         recv(fds[0], reply.data(), reply.size(), 0) == static_cast<ssize_t>(reply_bytes);
  }
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // This must come before waitpid: the child waits in recv until this end closes.
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return ok ? seconds : -1;
}

}  // namespace zarvel::host
