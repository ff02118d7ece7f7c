// A program running beside the caller (a service under test or under a
// benchmark), stopped by a signal: the counterpart of RunProcess for programs
// that do not end by themselves.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/process/process.h"

namespace zarvel::host {

class BackgroundProcess {
 public:
  // Starts ARGV[0] with ARGV, the environment and directory of OPTIONS (its input
  // and time-out are not used); standard output and error are appended to the
  // files OUT_PATH and ERR_PATH ("" discards them). Null when it cannot start.
  static std::unique_ptr<BackgroundProcess> Start(const std::vector<std::string>& argv,
                                                  const ProcessOptions& options,
                                                  const std::string& out_path = "",
                                                  const std::string& err_path = "");
  // Kills the program if it still runs, and waits for it.
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  void Terminate();  // SIGTERM
  void Interrupt();  // SIGINT
  void Hangup();     // SIGHUP
  void Kill();       // SIGKILL
  // Waits up to TIMEOUT_SECONDS for the end: its exit status, or 128 + signal
  // number; -1 when it still runs.
  int Wait(int timeout_seconds = 30);
  int pid() const { return pid_; }

 private:
  explicit BackgroundProcess(int pid) : pid_(pid) {}
  void Send(int signal);

  int pid_;
  int status_ = -1;
};

}  // namespace zarvel::host
