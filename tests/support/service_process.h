// Runs the built service binary as a child for end-to-end tests: its own
// socket and data folder, standard error captured in a file.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace orvel::testing {

// Path of the service binary under test: set by the build, or by
// ORVEL_SERVICE_BIN in the environment for a copied tree.
std::string serviceBinary();

class serviceProcess {
 public:
  // Starts the binary with `args`; standard error goes to `stderrPath`.
  // Extra environment entries ("NAME=value") are added to the test's own.
  serviceProcess(const std::vector<std::string>& args, const std::string& stderrPath,
                 const std::vector<std::string>& extraEnv = {});
  ~serviceProcess();  // SIGKILL and reap if still running

  pid_t pid() const { return pid_; }
  // Waits until a connection to the socket at `path` succeeds, up to `limit`.
  bool waitForSocket(const std::string& path, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  // Waits until `path` exists, up to `limit`.
  bool waitForFile(const std::string& path, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  void signal(int sig) const;
  // SIGKILL to the service's process group, as launchd ends a job whose main
  // process died: the service and the tools it is running, not its core
  // (which has a group of its own).
  void killJob() const;
  // Waits for the exit; the exit status, -1 for death by a signal, nullopt on
  // time-out.
  std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(60));
  // Raw wait status of the reaped process.
  int rawStatus() const { return rawStatus_; }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int rawStatus_ = 0;
};

// Gone, or ended and waiting as a zombie for a parent that is not us.
bool processGone(pid_t pid);

}  // namespace orvel::testing
