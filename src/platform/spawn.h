// Starting and reaping child processes.
//
// A child always starts clean: an empty signal mask and default dispositions
// for every signal (the service blocks SIGTERM/SIGINT for its watcher and
// ignores SIGPIPE; both would survive exec otherwise), and no descriptor but
// 0, 1 and 2 (and 3 when the request passes one). It is started from an argument vector, never through a shell.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace orvel {

struct spawnRequest {
  // The program. Without a slash it is looked up on PATH.
  std::string path;
  // Full argument vector, argument zero included.
  std::vector<std::string> argv;
  // "NAME=value" entries; nullopt inherits the service's environment.
  std::optional<std::vector<std::string>> env;
  // Working directory; empty keeps the service's.
  std::string cwd;
  // Descriptors for the child's 0, 1 and 2; -1 means the null device.
  int stdinFd = -1;
  int stdoutFd = -1;
  int stderrFd = -1;
  // A descriptor the child gets as its descriptor 3 (the core launcher's
  // status pipe); -1 for none.
  int passFd = -1;
  // Make the child the leader of a new process group (pgid == pid).
  bool newProcessGroup = false;
};

// Starts the child. Errors (program missing, not executable, bad working
// directory) come back here, not as an exit status: "fork/exec PATH: TEXT".
result<pid_t> spawnProcess(const spawnRequest& request);

// Reaps exactly `pid`, retrying on EINTR. Gives the raw wait status.
result<int> waitProcess(pid_t pid);

// The exit status of a process that exited, or -1 for one a signal ended.
int exitCodeOf(int waitStatus);

// The service's environment as "NAME=value" entries.
std::vector<std::string> currentEnvironment();

// kill(2) to one process, or to a whole group (by its id).
error signalProcess(pid_t pid, int sig);
error signalGroup(pid_t pgid, int sig);

}  // namespace orvel
