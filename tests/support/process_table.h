// What the tests look at in other processes: state, parent, group,
// executable, descriptors and threads. One implementation per system (/proc
// on Linux, sysctl and libproc on macOS) behind these functions, so a test
// means the same on both. A process that exists but cannot be read is a
// failure (std::runtime_error, which fails the test), never a guess.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace orvel::testing {

struct processInfo {
  pid_t pid = -1;
  pid_t ppid = -1;
  pid_t pgid = -1;
  bool zombie = false;  // ended, not yet reaped by its parent
  std::string name;     // the command name, as the system shortens it
};

// nullopt when there is no such process.
std::optional<processInfo> inspectProcess(pid_t pid);

// Every process of the machine.
std::vector<processInfo> listProcesses();

// Live (not zombie) children of `parent`, and live members of group `pgid`.
std::vector<pid_t> childrenOf(pid_t parent);
std::vector<pid_t> liveMembersOf(pid_t pgid);

// Full path of the program the process runs; "" when there is no such
// process or it runs none (ending, or a kernel thread).
std::string executablePath(pid_t pid);

// The working directory of a process; "" when there is no such process or it
// is ending.
std::string workingDirectory(pid_t pid);

struct descriptorInfo {
  int fd = -1;
  bool closeOnExec = false;
};

// The open descriptors of a running process (for this process, without the
// ones used to list them).
std::vector<descriptorInfo> openDescriptors(pid_t pid);

inline int openDescriptorCount(pid_t pid) { return static_cast<int>(openDescriptors(pid).size()); }

// Threads of a running process.
int threadCount(pid_t pid);

}  // namespace orvel::testing
