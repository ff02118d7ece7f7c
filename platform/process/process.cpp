/*
 * Runs a program to its end, feeding its input and collecting its output and errors at the same
 * time. RunProcess makes three pipes, forks, and serves them all from one poll loop until both
 * output streams close or the deadline passes; then it reaps the child. ArgvPointers and
 * ExecInChild are also used to start background programs.
 */
#include "platform/process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace zarvel::host {
namespace {

// Pipes for the child's three standard streams; -1 when closed.
struct Pipes {
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  ~Pipes() {
    for (int* p : {in, out, err})
      for (int i = 0; i < 2; ++i)
        if (p[i] >= 0) close(p[i]);
  }
};

// Setting -1 keeps the destructor of Pipes from closing the number again after it may have been
// reused.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

// The pointers borrow from ARGV, which must outlive them and stay unchanged.
std::vector<char*> ArgvPointers(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}

void ExecInChild(const std::vector<char*>& args, const ProcessOptions& options) {
  // The parent may block signals in its threads; the program starts with none.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (const auto& [name, value] : options.env) {
    // This special value removes the variable instead of setting it.
    if (value == "\x01unset")
      unsetenv(name.c_str());
    else
      setenv(name.c_str(), value.c_str(), 1);
  }
  // When the directory cannot be entered, the program is not run at all, rather than in the wrong
  // place.
  if (options.cwd.empty() || chdir(options.cwd.c_str()) == 0) execv(args[0], args.data());
  const char* msg = "cannot run program\n";
  ssize_t ignored = write(2, msg, std::strlen(msg));
  (void)ignored;
  // _exit skips the exit handlers and stdio buffers copied from the parent.
  _exit(127);
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  ProcessResult result;
  if (argv.empty()) {
    result.exit_status = 127;
    result.err = "no program";
    return result;
  }
  Pipes pipes;
  // Close-on-exec keeps the pipe ends out of the program; the copies dup2 makes on 0, 1 and 2 do
  // not carry the flag.
  if (pipe2(pipes.in, O_CLOEXEC) != 0 || pipe2(pipes.out, O_CLOEXEC) != 0 ||
      pipe2(pipes.err, O_CLOEXEC) != 0) {
    result.exit_status = 127;
    result.err = std::strerror(errno);
    return result;
  }
  std::vector<char*> args = ArgvPointers(argv);
  pid_t pid = fork();
  if (pid < 0) {
    result.exit_status = 127;
    result.err = std::strerror(errno);
    return result;
  }
  if (pid == 0) {
    dup2(pipes.in[0], 0);
    dup2(pipes.out[1], 1);
    dup2(pipes.err[1], 2);
    ExecInChild(args, options);
  }
  // While the parent held these write ends, its reads would never see end of file.
  CloseFd(pipes.in[0]);
  CloseFd(pipes.out[1]);
  CloseFd(pipes.err[1]);
  signal(SIGPIPE, SIG_IGN);

  size_t written = 0;
  // With nothing to feed, the child sees end of input at once.
  if (options.input.empty()) CloseFd(pipes.in[1]);
  // Non-blocking, so that feeding a large input never stalls while the child
  // waits for its own output to be read.
  if (pipes.in[1] >= 0) fcntl(pipes.in[1], F_SETFL, O_NONBLOCK);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  bool killed = false;
  while (pipes.out[0] >= 0 || pipes.err[0] >= 0) {
    pollfd fds[3];
    int n = 0;
    if (pipes.out[0] >= 0) fds[n++] = {pipes.out[0], POLLIN, 0};
    if (pipes.err[0] >= 0) fds[n++] = {pipes.err[0], POLLIN, 0};
    if (pipes.in[1] >= 0) fds[n++] = {pipes.in[1], POLLOUT, 0};
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now())
                                    .count());
    if (left <= 0) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    if (poll(fds, n, left) < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == pipes.in[1]) {
        ssize_t w = write(pipes.in[1], options.input.data() + written, options.input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        // Closing tells the child that the input is complete. It also happens when writing fails
        // for good, for example because the child closed its input.
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == options.input.size())
          CloseFd(pipes.in[1]);
        continue;
      }
      char buffer[65536];
      ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
      std::string& sink = fds[i].fd == pipes.out[0] ? result.out : result.err;
      if (r > 0)
        sink.append(buffer, static_cast<size_t>(r));
      else if (fds[i].fd == pipes.out[0])
        CloseFd(pipes.out[0]);
      else
        CloseFd(pipes.err[0]);
    }
  }
  int status = 0;
  // Reaps the child after a kill too; the status is then 128 + 9 = 137.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status))
    result.exit_status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.exit_status = 128 + WTERMSIG(status);
  if (killed) result.err += "\n[killed after timeout]\n";
  return result;
}

}  // namespace zarvel::host
