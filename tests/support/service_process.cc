/*
 * Starts the service binary as a child in its own process group, with standard error in a file,
 * and lets a test poll for files or a socket, signal the child or its group, and reap it. reaped_
 * guards each signal, so a pid already waited for is not signalled again; the destructor kills and
 * reaps only an unreaped child.
 */
#include "support/service_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "platform/io.h"
#include "platform/socket.h"
#include "platform/spawn.h"
#include "support/process_table.h"
#include "support/temp_dir.h"

namespace orvel::testing {

bool processGone(pid_t pid) {
  const auto info = inspectProcess(pid);
  return !info || info->zombie;
}

std::string serviceBinary() {
  // A test binary copied elsewhere with the programs it runs is told where
  // they are.
  const char* moved = ::getenv("ORVEL_SERVICE_BIN");
  // An empty ORVEL_SERVICE_BIN is ignored, falling back to the path compiled in.
  return moved && *moved ? moved : ORVEL_SERVICE_BIN;
}

serviceProcess::serviceProcess(const std::vector<std::string>& args, const std::string& stderrPath,
                               const std::vector<std::string>& extraEnv) {
  auto err = openFile(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  spawnRequest request;
  request.path = serviceBinary();
  request.argv.push_back(request.path);
  // The core simulator writes its report into the data folder, which only
  // root may write: unless a test names a core user, cores run as root,
  // still confined and without capabilities.
  if (std::find(args.begin(), args.end(), "-core-user") == args.end()) {
    request.argv.insert(request.argv.end(), {"-core-user", "root"});
  }
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  auto env = currentEnvironment();
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  request.env = env;
  // If the stderr file could not be opened, the child is still started, with stderrFd at -1.
  request.stderrFd = err ? err->get() : -1;
  // A process group of its own, as launchd gives each job.
  request.newProcessGroup = true;
  auto pid = spawnProcess(request);
  // A failed spawn leaves pid_ at -1, which makes signal, killJob and the destructor do nothing
  // and wait return nullopt.
  pid_ = pid ? *pid : -1;
}

serviceProcess::~serviceProcess() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    (void)wait(std::chrono::seconds(10));
  }
}

bool serviceProcess::waitForFile(const std::string& path, std::chrono::milliseconds limit) const {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (fileExists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last check after the deadline, so a file that appears during the final sleep still counts.
  return fileExists(path);
}

bool serviceProcess::waitForSocket(const std::string& path, std::chrono::milliseconds limit) const {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (unixConnect(path).ok()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void serviceProcess::signal(int sig) const {
  if (pid_ > 0 && !reaped_) ::kill(pid_, sig);
}

void serviceProcess::killJob() const {
  // A negative pid addresses the whole group, whose id equals the child's pid because it was
  // started as a group leader.
  if (pid_ > 0 && !reaped_) ::kill(-pid_, SIGKILL);
}

std::optional<int> serviceProcess::wait(std::chrono::milliseconds limit) {
  if (reaped_) return exitCodeOf(rawStatus_);
  if (pid_ <= 0) return std::nullopt;
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got == pid_) {
      reaped_ = true;
      rawStatus_ = status;
      return exitCodeOf(status);
    }
    // WNOHANG returns 0 while the child runs; a negative result, such as ECHILD, ends the wait
    // with nullopt.
    if (got < 0) return std::nullopt;
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace orvel::testing
