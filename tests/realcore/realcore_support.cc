/*
 * Finds executables on PATH and runs a child program to completion for the real-core tests.
 * runProgram feeds the whole of stdinText through a pipe before spawning, points the child's
 * stdout and stderr at one shared pipe, reads that pipe to end-of-file and then reaps the child
 * for its exit code.
 */
#include "realcore/realcore_support.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/io.h"
#include "platform/spawn.h"
#include "platform/unique_fd.h"

namespace orvel::testing {

std::string v2rayAdapter() { return ORVEL_V2RAY_ADAPTER; }

std::string findProgram(const std::string& name, const std::string& fallback) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty PATH entry such as in "a::b" is skipped, not treated as the current folder.
    if (dir.empty()) continue;
    const std::string candidate = dir + "/" + name;
    // access(X_OK) also succeeds on a searchable directory, so directories are excluded
    // explicitly.
    if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate)) return candidate;
  }
  if (!fallback.empty() && ::access(fallback.c_str(), X_OK) == 0) return fallback;
  return "";
}

programRun runProgram(const std::vector<std::string>& argv, const std::string& stdinText,
                      const std::optional<std::vector<std::string>>& env) {
  programRun run;
  auto in = makePipe();
  auto out = makePipe();
  if (!in || !out) return run;
  // Small inputs only: the whole text must fit the pipe before the child runs.
  if (writeAll(in->writeEnd.get(), stdinText)) return run;
  // Closing the write end here lets the child see end-of-file on its stdin once it has read
  // stdinText.
  in->writeEnd.reset();

  spawnRequest request;
  request.path = argv.at(0);
  request.argv = argv;
  request.env = env;
  request.stdinFd = in->readEnd.get();
  request.stdoutFd = out->writeEnd.get();
  request.stderrFd = out->writeEnd.get();
  auto pid = spawnProcess(request);
  // The parent drops its copies of the child's ends; if out->writeEnd stayed open, the read loop
  // below would never see end-of-file.
  in->readEnd.reset();
  out->writeEnd.reset();
  if (!pid) {
    // On a failed launch, pid and code stay -1 and output carries the spawn error.
    run.output = pid.err().message();
    return run;
  }
  run.pid = *pid;
  // Drained before the wait, so a chatty child cannot fill the pipe and stall.
  char buf[4096];
  for (;;) {
    auto n = readSome(out->readEnd.get(), buf, sizeof buf);
    if (!n || *n == 0) break;
    run.output.append(buf, *n);
  }
  auto status = waitProcess(*pid);
  if (status) run.code = exitCodeOf(*status);
  return run;
}

}  // namespace orvel::testing
