/*
 * Gathers the process's starting state into a processProbe and turns it into the report's JSON
 * object; it also provides a monotonic clock and an atomic file write. captureProbe reads the
 * clock first, then probes descriptors, the signal mask and dispositions, arguments, working
 * directory, environment, the kinds of descriptors 0 to 2 and the process ids. probeJson maps each
 * field to one member, with numbers as decimal text.
 */
#include "sim_probe.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <climits>

extern char** environ;

namespace coresim {

namespace {

orvel::jsonValue stringArray(const std::vector<std::string>& v) {
  auto out = orvel::jsonValue::makeArray();
  for (const auto& s : v) out.array().push_back(orvel::jsonValue::makeString(s));
  return out;
}

orvel::jsonValue intArray(const std::vector<int>& v) {
  auto out = orvel::jsonValue::makeArray();
  for (int i : v) out.array().push_back(orvel::jsonValue::makeNumber(std::to_string(i)));
  return out;
}

bool sameFile(int a, int b) {
  struct stat sa {}, sb {};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool isPipe(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

}  // namespace

long long monotonicNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // For example, 2 s and 5 ns give 2000000005.
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

processProbe captureProbe(int argc, char** argv) {
  processProbe p;
  p.startedAtNs = monotonicNs();
  // A descriptor counts as open when F_GETFD succeeds; descriptors 1024 and above are never
  // checked.
  for (int fd = 0; fd < 1024; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) p.openFds.push_back(fd);
  }
  sigset_t mask;
  sigemptyset(&mask);
  ::sigprocmask(SIG_BLOCK, nullptr, &mask);
  // Stops at 64 even where NSIG is larger, so higher signal numbers go unreported.
  for (int sig = 1; sig < NSIG && sig < 65; ++sig) {
    if (sigismember(&mask, sig) == 1) p.blocked.push_back(sig);
    struct sigaction current {};
    // Only SIG_IGN is recorded; signals with a handler or the default disposition are left out.
    if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) p.ignored.push_back(sig);
  }
  for (int i = 0; i < argc; ++i) p.argv.emplace_back(argv[i]);
  char buf[PATH_MAX];
  // cwd stays empty when getcwd fails, such as for a path longer than PATH_MAX.
  if (::getcwd(buf, sizeof buf)) p.cwd = buf;
  for (char** e = environ; e && *e; ++e) p.env.emplace_back(*e);
  p.stdinIsPipe = isPipe(0);
  p.stdoutIsPipe = isPipe(1);
  p.stdoutSameAsStderr = sameFile(1, 2);
  p.pid = ::getpid();
  p.pgid = ::getpgrp();
  p.ppid = ::getppid();
  return p;
}

orvel::jsonValue probeJson(const processProbe& p) {
  auto out = orvel::jsonValue::makeObject();
  auto& o = out.object();
  auto num = [](long long v) { return orvel::jsonValue::makeNumber(std::to_string(v)); };
  o.set("argv", stringArray(p.argv));
  o.set("cwd", orvel::jsonValue::makeString(p.cwd));
  o.set("env", stringArray(p.env));
  o.set("openFds", intArray(p.openFds));
  o.set("blocked", intArray(p.blocked));
  o.set("ignored", intArray(p.ignored));
  o.set("stdinIsPipe", orvel::jsonValue::makeBool(p.stdinIsPipe));
  o.set("stdoutIsPipe", orvel::jsonValue::makeBool(p.stdoutIsPipe));
  o.set("stdoutSameAsStderr", orvel::jsonValue::makeBool(p.stdoutSameAsStderr));
  o.set("pid", num(p.pid));
  o.set("pgid", num(p.pgid));
  o.set("ppid", num(p.ppid));
  o.set("startedAtNs", num(p.startedAtNs));
  return out;
}

bool writeAtomically(const std::string& path, const std::string& text) {
  // The pid suffix keeps two simulators writing the same report from sharing one temporary file.
  const std::string tmp = path + ".tmp-" + std::to_string(::getpid());
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t put = ::write(fd, p, left);
    if (put < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    p += put;
    left -= static_cast<size_t>(put);
  }
  // A failed close leaves the temporary file behind and the target untouched.
  if (::close(fd) != 0) return false;
  return ::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace coresim
