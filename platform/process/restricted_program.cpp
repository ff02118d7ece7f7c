/*
 * Checks the program's path, looks up the user, then forks, sets up the child and polls until it
 * ends. Both checks run in the parent before the fork, so a refusal comes back as an error with a
 * reason and no process is made. After the fork the child can report only through its exit status,
 * 126 when its setup fails and 127 when execve does, and the caller finds either in the outcome.
 */
#include "platform/process/restricted_program.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/kernel/errno_map.h"
#include "platform/process/process.h"

namespace zarvel::host {
namespace {

// Group write counts whatever the group is, so 0775 is refused just as 0757 is.
bool WritableByOthers(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

DWORD Refuse(std::string* reason, const std::string& text) {
  *reason = text;
  return ERROR_ACCESS_DENIED;
}

struct Account {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string home;
};

DWORD FindAccount(const std::string& user, Account* account, std::string* reason) {
  std::vector<char> buffer(16384);
  passwd entry;
  passwd* found = nullptr;
  if (getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr)
    return Refuse(reason, "there is no user " + user);
  account->uid = found->pw_uid;
  account->gid = found->pw_gid;
  account->home = found->pw_dir != nullptr && found->pw_dir[0] == '/' ? found->pw_dir : "/";
  if (geteuid() != 0 && account->uid != geteuid())
    return Refuse(reason, "the service does not run as root and cannot run programs as " + user);
  return ERROR_SUCCESS;
}

}  // namespace

DWORD CheckProgramPath(const std::string& path, std::string* reason) {
  if (path.empty() || path[0] != '/') return Refuse(reason, "the program's path is not absolute");
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    *reason = "the program " + path + " cannot be examined: " + std::strerror(errno);
    return Win32ErrorFromErrno(errno);
  }
  if (!S_ISREG(st.st_mode)) return Refuse(reason, path + " is not a regular file");
  if ((st.st_mode & S_IXUSR) == 0) return Refuse(reason, path + " is not executable");
  if (st.st_uid != 0 || WritableByOthers(st))
    return Refuse(reason, path + " may be changed by a user other than root");
  // Walks up one name at a time: for /usr/bin/true it checks /usr/bin, then /usr, then the empty
  // string, which stands for "/" and ends the walk.
  std::string dir = path.substr(0, path.rfind('/'));
  bool own_directory = true;
  for (;;) {
    const std::string shown = dir.empty() ? "/" : dir;
    // lstat does not follow a link, so a directory that is a symbolic link fails S_ISDIR and is
    // refused.
    if (lstat(shown.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return Refuse(reason, "the directory " + shown + " of the program cannot be examined");
    const bool sticky = (st.st_mode & S_ISVTX) != 0;
    if (st.st_uid != 0 || (WritableByOthers(st) && (own_directory || !sticky)))
      return Refuse(reason, "the directory " + shown + " of the program may be written by a user "
                            "other than root");
    if (dir.empty()) break;
    dir = dir.substr(0, dir.rfind('/'));
    own_directory = false;
  }
  return ERROR_SUCCESS;
}

DWORD RunRestricted(const RestrictedRun& run, RestrictedOutcome* outcome, std::string* reason) {
  *outcome = RestrictedOutcome();
  if (DWORD error = CheckProgramPath(run.path, reason)) return error;
  Account account;
  if (DWORD error = FindAccount(run.user, &account, reason)) return error;
  std::vector<std::string> argv = {run.path};
  argv.insert(argv.end(), run.args.begin(), run.args.end());
  std::vector<char*> args = ArgvPointers(argv);
  // execve gets only this list, so nothing of the service's own environment reaches the program.
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=" + account.home,
                                          "USER=" + run.user, "LOGNAME=" + run.user,
                                          "LANG=C.UTF-8"};
  std::vector<char*> envp = ArgvPointers(environment);
  const bool switch_user = geteuid() == 0;
  pid_t pid = fork();
  if (pid < 0) {
    *reason = std::string("cannot start a process: ") + std::strerror(errno);
    return Win32ErrorFromErrno(errno);
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    sigset_t none;
    // A signal blocked in the calling thread would stay blocked across fork and execve.
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // The child leads its own group, so the kill of -pid below also reaches processes it started
    // in that group.
    setpgid(0, 0);
    int null = open("/dev/null", O_RDWR);
    if (null < 0) _exit(126);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    // Closes the descriptors inherited from the service, and null itself, which execve could
    // otherwise pass on.
    close_range(3, ~0u, 0);
    // The groups are changed first: after setuid the process no longer has the right to change
    // them.
    if (switch_user && (setgroups(0, nullptr) != 0 || setgid(account.gid) != 0 ||
                        setuid(account.uid) != 0))
      _exit(126);
    if (chdir("/") != 0) _exit(126);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(run.timeout_seconds);
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) break;
    // timed_out makes the kill happen once; the loop then goes on until waitpid has reaped the
    // child.
    if (!outcome->timed_out && std::chrono::steady_clock::now() >= deadline) {
      outcome->timed_out = true;
      kill(-pid, SIGKILL);
      // The group does not exist until the child has called setpgid; this second kill covers that
      // moment.
      kill(pid, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A program ended by SIGKILL (9) at the time limit gives 128 + 9 = 137.
  outcome->exit_status = WIFEXITED(status) ? WEXITSTATUS(status)
                         : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                               : -1;
  return ERROR_SUCCESS;
}

}  // namespace zarvel::host
