// Runs the orvelctl binary as a child: arguments, standard input from a
// text, standard output and error captured in files, optionally as another
// user.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace orvel::testing {

// Set by the build, or by ORVELCTL_BIN in the environment for a copied tree.
std::string orvelctlBinary();

struct ctlResult {
  int status = -1;  // exit status; -1 when a signal ended it
  std::string out;
  std::string err;
};

class ctlChild {
 public:
  // Starts orvelctl (or `program`) with `args`. `asUid`/`asGid` switch user
  // in the child before exec (the test must be root for that).
  explicit ctlChild(const std::vector<std::string>& args, const std::string& stdinText = "",
                    std::optional<uid_t> asUid = std::nullopt, gid_t asGid = 0, const std::string& program = "");
  ~ctlChild();  // SIGKILL and reap if still running
  ctlChild(const ctlChild&) = delete;
  ctlChild& operator=(const ctlChild&) = delete;

  pid_t pid() const { return pid_; }
  void signal(int sig) const;
  // Waits for the exit and collects the output.
  ctlResult finish();
  // What it has written to standard output so far.
  std::string outSoFar() const { return readFile(files_.file("out")); }

 private:
  tempDir files_;
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// Runs orvelctl to the end.
ctlResult runCtl(const std::vector<std::string>& args, const std::string& stdinText = "");

}  // namespace orvel::testing
