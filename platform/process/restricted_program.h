// Running a program on behalf of the quota service safely: no shell, as an
// unprivileged user, with a minimal environment and a time limit, and only a
// program that nobody but root can change.
//
// A program is accepted when its path is absolute, names a regular file (not a
// symbolic link) that is executable, owned by root and writable by neither group
// nor others, and every directory from it up to "/" is owned by root and
// writable by neither group nor others (above its own directory a directory
// with the sticky bit, such as /tmp, is accepted: nobody else can rename what
// root put there). So whoever may write a quota definition cannot get the
// service to run a program of their choosing.
//
// The program runs with its standard streams on /dev/null, in "/", in a process
// group of its own, as USER (its groups reset to the user's primary group) with
// the environment PATH=/usr/bin:/bin, HOME, USER, LOGNAME and LANG=C.UTF-8. A
// service that does not run as root can only run programs as its own user.
#pragma once

#include <string>
#include <vector>

#include "platform/kernel/win32_types.h"

namespace zarvel::host {

// ERROR_SUCCESS when PATH may be run; ERROR_ACCESS_DENIED (or the error of
// looking at it) and *REASON, a sentence, when not.
DWORD CheckProgramPath(const std::string& path, std::string* reason);

struct RestrictedRun {
  std::string path;               // checked with CheckProgramPath first
  std::vector<std::string> args;  // after the program's name
  std::string user = "nobody";
  int timeout_seconds = 60;       // then the program's process group is killed
};

struct RestrictedOutcome {
  int exit_status = -1;  // the exit status, or 128 + the signal that ended it
  bool timed_out = false;
};

// Runs RUN and waits for its end. ERROR_SUCCESS and *OUTCOME; otherwise the
// program did not start: ERROR_ACCESS_DENIED (refused path, unknown user, a user
// this process may not become) or another error, with *REASON.
DWORD RunRestricted(const RestrictedRun& run, RestrictedOutcome* outcome, std::string* reason);

}  // namespace zarvel::host
