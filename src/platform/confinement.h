// The core's confinement: what the service decides before a launch (canonical
// paths, ports, the user, tun or not) and what the launcher applies between
// its start and the exec of the core.
//
// The service is multithreaded, so nothing may be applied after its fork. It
// starts its own binary in launcher mode instead (runCoreLauncher), which is
// single-threaded: it applies the rules to itself and execs the core, keeping
// the process id, so the process group, the signals and the wait stay as they
// are. The launcher reports on descriptor 3 (close-on-exec): end of file
// without a byte means the core was exec'd; otherwise what came is its
// failure (launcherFailure), and the launcher exits with launcherFailed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orvel {

// The service's first argument that selects launcher mode.
inline constexpr std::string_view coreLauncherFlag = "-core-launcher";
// The launcher's report descriptor and its exit status on failure.
inline constexpr int launcherStatusFd = 3;
inline constexpr int launcherFailed = 127;

struct confinementRules {
  // The core program (read and execute) and the data folder (read and write,
  // no execute); canonical.
  std::string program;
  std::string dataDir;
  // Read and execute: the system's program and library folders.
  std::vector<std::string> readExec;
  // Read only: the system files and folders a core reads.
  std::vector<std::string> readOnly;
  // Read and write: devices (/dev/null, the tun device).
  std::vector<std::string> readWrite;
  // What the core's user must be able to read, checked as that user before
  // the exec: the data folder, the program, the geo files.
  std::vector<std::string> mustRead;
  // TCP ports the core may bind besides port 0.
  std::vector<int> bindPorts;
  // The core keeps root with only the capabilities a tun inbound needs.
  bool tun = false;
  // The launcher runs as root and switches to `uid`/`gid` (`user` names it
  // in errors); otherwise it keeps the service's user.
  bool changeUser = false;
  uid_t uid = 0;
  gid_t gid = 0;
  std::string user;
};

// The launcher's arguments after coreLauncherFlag: the rules, "--", then the
// core's argument vector (argument zero is the program).
std::vector<std::string> encodeConfinement(const confinementRules& rules);
struct launcherRequest {
  confinementRules rules;
  std::vector<std::string> coreArgv;
};
result<launcherRequest> decodeLauncherArguments(std::span<const std::string> args);

// Applies `rules` to the calling process, which must be single-threaded and
// about to exec. Errors carry the start's text: "core confinement
// unavailable: <cause>" when the kernel refuses or lacks a protection, "core
// user <name> cannot read <path>" when the switched user lacks access.
error applyConfinement(const confinementRules& rules);

// For applyConfinement, after the user change: the data folder, the program
// and the geo files are readable by the real user, or "core user <name>
// cannot read <path>".
error checkCoreUserAccess(const confinementRules& rules);

// What the running kernel gives a core, for the service's log at start-up:
// "core confinement: <protections>", or the "core confinement unavailable:
// <cause>" every start will fail with.
std::string describeConfinement();

// The launcher's report, read to its end, as the start's error: none for an
// empty report; the exec's failure of the core program as "fork/exec
// <program>: <system text>" with its errno; any other failure as its text.
error launcherFailure(std::string_view report);

// Launcher mode: `args` follow coreLauncherFlag. Applies the rules and execs
// the core; returns (the exit status) only after a failure it has reported.
int runCoreLauncher(const std::vector<std::string>& args);

}  // namespace orvel
