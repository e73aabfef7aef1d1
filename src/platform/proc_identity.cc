#include "platform/proc_identity.h"

#include <errno.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <libproc.h>
#include <sys/proc.h>
#include <sys/sysctl.h>
#elif defined(__linux__)
#include <fcntl.h>

#include <charconv>
#include <string_view>

#include "platform/io.h"
#endif

namespace orvel {

namespace {

[[maybe_unused]] error zombieError(pid_t pid) {
  return error::make("process " + std::to_string(pid) + " has ended");
}

}  // namespace

#if defined(__APPLE__)

result<processIdentity> identifyProcess(pid_t pid) {
  int mib[4] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, pid};
  struct kinfo_proc info {};
  size_t size = sizeof info;
  if (::sysctl(mib, 4, &info, &size, nullptr, 0) < 0) return error::fromErrno(errno, "sysctl");
  // An unknown id is not an error for sysctl: it fills in nothing.
  if (size == 0 || info.kp_proc.p_pid != pid) return error::fromErrno(ESRCH, "sysctl");
  if (info.kp_proc.p_stat == SZOMB) return zombieError(pid);
  processIdentity id;
  const struct timeval& t = info.kp_proc.p_starttime;
  id.startTime = static_cast<uint64_t>(t.tv_sec) * 1000000u + static_cast<uint64_t>(t.tv_usec);
  char path[PROC_PIDPATHINFO_MAXSIZE];
  const int n = ::proc_pidpath(pid, path, sizeof path);
  if (n <= 0) return error::fromErrno(errno, "proc_pidpath");
  id.executable.assign(path, static_cast<size_t>(n));
  return id;
}

#elif defined(__linux__)

namespace {

// Reads a small /proc file through the process's folder descriptor.
result<std::string> readAt(int folder, const char* name) {
  int raw = -1;
  while ((raw = ::openat(folder, name, O_RDONLY | O_CLOEXEC)) < 0) {
    if (errno != EINTR) return error::fromErrno(errno, std::string("open ") + name);
  }
  uniqueFd fd(raw);
  std::string data;
  char buf[1024];
  for (;;) {
    auto n = readSome(fd.get(), buf, sizeof buf);
    if (!n) return n.err();
    if (*n == 0) return data;
    data.append(buf, *n);
  }
}

result<std::string> readLinkAt(int folder, const char* name) {
  std::string buf(256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(folder, name, buf.data(), buf.size());
    if (n < 0) return error::fromErrno(errno, std::string("readlink ") + name);
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);  // possibly cut off: try a larger buffer
  }
}

}  // namespace

result<processIdentity> identifyProcess(pid_t pid) {
  if (pid <= 0) return error::fromErrno(ESRCH, "identify process");
  // Everything is read through one descriptor of /proc/<pid>: once that
  // process is gone, reads through it fail instead of reaching a newer
  // process that was given the same id.
  const std::string folderPath = "/proc/" + std::to_string(pid);
  auto folder = openFile(folderPath.c_str(), O_RDONLY | O_DIRECTORY);
  if (!folder) return folder.err();

  auto stat = readAt(folder->get(), "stat");
  if (!stat) return stat.err();
  // "pid (comm) state ppid ...": comm may hold spaces and parentheses, so the
  // fields are counted from the last ')'. The state is field 3, the start
  // time field 22.
  const std::string_view text = *stat;
  const size_t close = text.rfind(')');
  if (close == std::string_view::npos) return error::make("unreadable " + folderPath + "/stat");
  std::string_view rest = text.substr(close + 1);
  std::string_view fields[20];
  size_t count = 0;
  while (count < 20) {
    const size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const size_t end = rest.find(' ');
    fields[count++] = rest.substr(0, end);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end);
  }
  if (count < 20) return error::make("unreadable " + folderPath + "/stat");
  if (fields[0] == "Z" || fields[0] == "X" || fields[0] == "x") return zombieError(pid);
  processIdentity id;
  const std::string_view start = fields[19];
  const auto parsed = std::from_chars(start.data(), start.data() + start.size(), id.startTime);
  if (parsed.ec != std::errc() || parsed.ptr != start.data() + start.size()) {
    return error::make("unreadable " + folderPath + "/stat");
  }

  auto exe = readLinkAt(folder->get(), "exe");
  if (!exe) return exe.err();
  id.executable = std::move(*exe);
  return id;
}

#else

result<processIdentity> identifyProcess(pid_t) { return error::make("process identity not supported"); }

#endif

result<pid_t> processGroupOf(pid_t pid) {
  const pid_t group = ::getpgid(pid);
  if (group < 0) return error::fromErrno(errno, "getpgid");
  return group;
}

}  // namespace orvel
