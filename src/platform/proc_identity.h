// Telling whether a process id still names the process it named earlier. Ids
// are handed out again once a process is gone, so an id alone never says
// "this is the process we started"; its start time and its program do.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "base/error.h"

namespace orvel {

struct processIdentity {
  // When the process started, in the system's own units (clock ticks since
  // boot on Linux, microseconds since the epoch on macOS): only compared for
  // equality, never converted.
  uint64_t startTime = 0;
  // Absolute path of the program it runs now; exec changes it, the start
  // time stays.
  std::string executable;

  bool operator==(const processIdentity&) const = default;
};

// The identity of the live process `pid`. Errors: no such process; a zombie
// (it has ended, only its exit status waits to be collected); one that
// cannot be read (another user's, say); "process identity not supported" on
// systems without a way to tell. Callers treat every error as "not the
// process they knew".
result<processIdentity> identifyProcess(pid_t pid);

// The process group id of `pid`.
result<pid_t> processGroupOf(pid_t pid);

}  // namespace orvel
