// process_table.h from /proc.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/process_table.h"

namespace orvel::testing {

namespace {

std::string procPath(pid_t pid, const char* entry) { return "/proc/" + std::to_string(pid) + "/" + entry; }

[[noreturn]] void unreadable(pid_t pid, const std::string& what) {
  throw std::runtime_error("cannot read " + what + " of process " + std::to_string(pid) + ": " +
                           std::strerror(errno));
}

bool exists(pid_t pid) { return ::access(procPath(pid, "").c_str(), F_OK) == 0; }

// Runs `each(number, listingFd)` for every numeric entry of `folder` (pids,
// descriptors); listingFd is the descriptor the listing itself holds. False
// when the folder cannot be opened.
template <typename F>
bool forEachNumber(const std::string& folder, F each) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return false;
  const int listingFd = ::dirfd(d);
  while (const dirent* e = ::readdir(d)) {
    char* end = nullptr;
    const long n = std::strtol(e->d_name, &end, 10);
    if (end != e->d_name && *end == '\0') each(n, listingFd);
  }
  ::closedir(d);
  return true;
}

}  // namespace

std::optional<processInfo> inspectProcess(pid_t pid) {
  std::ifstream in(procPath(pid, "stat"));
  std::string line;
  if (!in || !std::getline(in, line)) {
    if (!exists(pid)) return std::nullopt;
    unreadable(pid, "/proc stat");
  }
  // "pid (name) state ppid pgrp ...": the name may hold blanks and ')'.
  const size_t open = line.find('(');
  const size_t close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) unreadable(pid, "/proc stat");
  std::istringstream rest(line.substr(close + 1));
  char state = '?';
  long ppid = 0, pgrp = 0;
  if (!(rest >> state >> ppid >> pgrp)) unreadable(pid, "/proc stat");
  processInfo info;
  info.pid = pid;
  info.ppid = static_cast<pid_t>(ppid);
  info.pgid = static_cast<pid_t>(pgrp);
  info.zombie = state == 'Z';
  info.name = line.substr(open + 1, close - open - 1);
  return info;
}

std::vector<processInfo> listProcesses() {
  std::vector<processInfo> all;
  const bool listed = forEachNumber("/proc", [&](long pid, int) {
    // A process may end between the listing and the reading.
    if (auto info = inspectProcess(static_cast<pid_t>(pid))) all.push_back(std::move(*info));
  });
  if (!listed) unreadable(::getpid(), "the process list");
  return all;
}

std::string executablePath(pid_t pid) {
  std::error_code ec;
  auto target = std::filesystem::read_symlink(procPath(pid, "exe"), ec);
  if (!ec) return target.string();
  // Gone, ending (its memory already released) or a kernel thread: it runs
  // no program. Only a refusal is a failure.
  if (ec != std::errc::permission_denied) return "";
  errno = ec.value();
  unreadable(pid, "the executable");
}

std::string workingDirectory(pid_t pid) {
  std::error_code ec;
  auto target = std::filesystem::read_symlink(procPath(pid, "cwd"), ec);
  if (!ec) return target.string();
  if (ec != std::errc::permission_denied) return "";  // gone or ending, as above
  errno = ec.value();
  unreadable(pid, "the working directory");
}

std::vector<descriptorInfo> openDescriptors(pid_t pid) {
  const std::string folder = procPath(pid, "fdinfo");
  const bool self = pid == ::getpid();
  std::vector<descriptorInfo> found;
  const bool listed = forEachNumber(folder, [&](long fd, int listingFd) {
    if (self && fd == listingFd) return;  // the listing's own, gone after it
    std::ifstream in(folder + "/" + std::to_string(fd));
    std::string key;
    std::string value;
    while (in >> key >> value) {
      if (key == "flags:") {
        const unsigned long flags = std::stoul(value, nullptr, 8);
        found.push_back({static_cast<int>(fd), (flags & O_CLOEXEC) != 0});
        return;
      }
    }
    // Closed between the listing and the reading: not open any more.
  });
  if (!listed) unreadable(pid, "the descriptors");
  return found;
}

int threadCount(pid_t pid) {
  std::ifstream in(procPath(pid, "status"));
  std::string key;
  while (in >> key) {
    if (key == "Threads:") {
      int n = 0;
      if (in >> n) return n;
      break;
    }
    in.ignore(1 << 20, '\n');
  }
  unreadable(pid, "the thread count");
}

}  // namespace orvel::testing
