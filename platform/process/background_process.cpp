/*
 * Starts a program with fork and exec, then controls it by its pid until it has been reaped. The
 * state shared by the methods is status_, which stays -1 until Wait collects the end of the
 * program. Signals are sent only before that, and the destructor relies on Wait and Kill so that
 * no child is left running.
 */
#include "platform/process/background_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace zarvel::host {
namespace {

// Makes FD the file PATH (appending), or /dev/null for "".
void Redirect(int fd, const std::string& path) {
  int file = path.empty() ? open("/dev/null", O_WRONLY)
                          : open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // If the file cannot be opened, the stream stays the one inherited from the parent.
  if (file >= 0) {
    dup2(file, fd);
    close(file);
  }
}

}  // namespace

std::unique_ptr<BackgroundProcess> BackgroundProcess::Start(const std::vector<std::string>& argv,
                                                            const ProcessOptions& options,
                                                            const std::string& out_path,
                                                            const std::string& err_path) {
  if (argv.empty()) return nullptr;
  std::vector<char*> args = ArgvPointers(argv);
  pid_t pid = fork();
  if (pid < 0) return nullptr;
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    if (in >= 0) dup2(in, 0);
    Redirect(1, out_path);
    Redirect(2, err_path);
    // Does not return: it either becomes the program or exits with 127, which Wait then reports.
    ExecInChild(args, options);
  }
  return std::unique_ptr<BackgroundProcess>(new BackgroundProcess(pid));
}

BackgroundProcess::~BackgroundProcess() {
  // Wait(0) checks once without sleeping and reaps a program that has already ended.
  if (Wait(0) < 0) {
    Kill();
    Wait(30);
  }
}

void BackgroundProcess::Send(int signal) {
  // Once reaped, the pid may be given to an unrelated process.
  if (status_ < 0) kill(pid_, signal);
}

void BackgroundProcess::Terminate() { Send(SIGTERM); }
void BackgroundProcess::Interrupt() { Send(SIGINT); }
void BackgroundProcess::Hangup() { Send(SIGHUP); }
void BackgroundProcess::Kill() { Send(SIGKILL); }

int BackgroundProcess::Wait(int timeout_seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  while (status_ < 0) {
    int raw = 0;
    pid_t done = waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      // An exit with 3 gives 3; death by SIGTERM (15) gives 143.
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      break;
    }
    if (done < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

}  // namespace zarvel::host
