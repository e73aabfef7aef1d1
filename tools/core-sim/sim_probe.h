// What the simulator was given by whoever started it, captured first thing in
// main (before the simulator changes anything), for the report that tests
// read.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "base/json.h"

namespace coresim {

struct processProbe {
  std::vector<std::string> argv;
  std::string cwd;
  std::vector<std::string> env;
  std::vector<int> openFds;       // descriptors 0..1023 that are open
  std::vector<int> blocked;       // signals in the mask
  std::vector<int> ignored;       // signals whose disposition is SIG_IGN
  bool stdinIsPipe = false;
  bool stdoutIsPipe = false;
  bool stdoutSameAsStderr = false;  // the same open file (device and inode)
  pid_t pid = 0;
  pid_t pgid = 0;
  pid_t ppid = 0;
  long long startedAtNs = 0;      // monotonic clock
};

processProbe captureProbe(int argc, char** argv);

// Monotonic clock in nanoseconds (comparable between processes).
long long monotonicNs();

// The probe and the extras as one JSON object.
orvel::jsonValue probeJson(const processProbe& p);

// Writes `text` to `path` through a temporary sibling and a rename, so a
// reader sees the old file or the whole new one.
bool writeAtomically(const std::string& path, const std::string& text);

}  // namespace coresim
