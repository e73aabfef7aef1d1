/*
 * Finds the simulator processes a test started: it reads pids from a file in the data folder and
 * keeps only those whose executable and working directory still resolve to that folder's simulator
 * and that folder. Killing them and the end-of-test census both build on that check.
 */
#include "support/core_sims.h"

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/process_table.h"

namespace orvel::testing {

namespace {

std::string canonicalOrEmpty(const std::string& path) {
  std::error_code ec;
  auto p = std::filesystem::canonical(path, ec);
  return ec ? "" : p.string();
}

std::string pidFile(const std::string& dataFolder) { return dataFolder + "/core-sim-pids.txt"; }

}  // namespace

std::vector<pid_t> liveCoreSimsIn(const std::string& dataFolder) {
  const std::string sim = canonicalOrEmpty(dataFolder + "/xray");
  const std::string folder = canonicalOrEmpty(dataFolder);
  std::vector<pid_t> live;
  std::ifstream pids(pidFile(dataFolder));
  for (long pid; pids >> pid;) {
    // Skips 0, 1 and negatives, which kill would treat as the caller's group, init or a broadcast.
    if (pid <= 1) continue;
    const auto p = static_cast<pid_t>(pid);
    if (executablePath(p) == sim && workingDirectory(p) == folder) live.push_back(p);
  }
  return live;
}

std::vector<pid_t> killCoreSimsIn(const std::string& dataFolder) {
  const auto live = liveCoreSimsIn(dataFolder);
  for (pid_t p : live) ::kill(p, SIGKILL);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!liveCoreSimsIn(dataFolder).empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The pid file is truncated even if some survive the five-second wait; the returned list is
  // those found running before the kill.
  std::ofstream(pidFile(dataFolder), std::ios::trunc);
  return live;
}

std::string coreSimsLeftIn(const std::string& dataFolder) {
  const auto live = liveCoreSimsIn(dataFolder);
  if (live.empty()) return "";
  std::string text = "core simulators still running from " + dataFolder + ":";
  for (pid_t p : live) text += " " + std::to_string(p);
  return text;
}

}  // namespace orvel::testing
