/*
 * Starts a program (the orvelctl build by default) as a forked child whose standard input is read
 * from a file holding the given text, and whose standard output and error go to files in the
 * object's temporary folder. A ctlChild starts in its constructor and may then be signalled. It is
 * either reaped by finish, which also reads the captured files, or killed and reaped by the
 * destructor. runCtl does the start and the finish in one call.
 */
#include "tools/ctl_runner.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvel::testing {

std::string orvelctlBinary() {
  const char* moved = ::getenv("ORVELCTL_BIN");
  // An unset or empty ORVELCTL_BIN falls back to the path fixed at build time.
  return moved && *moved ? moved : ORVELCTL_BIN;
}

ctlChild::ctlChild(const std::vector<std::string>& args, const std::string& stdinText, std::optional<uid_t> asUid,
                   gid_t asGid, const std::string& program) {
  writeFile(files_.file("in"), stdinText, 0644);
  const std::string binary = program.empty() ? orvelctlBinary() : program;
  std::vector<std::string> argv = {binary};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  // O_CLOEXEC closes these originals at exec; the copies that dup2 puts on 0, 1 and 2 don't carry
  // the flag, so only they survive into the program.
  const int in = ::open(files_.file("in").c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open(files_.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = ::open(files_.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  pid_ = ::fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls from here on: the test has threads.
    if (asUid) {
      // The order matters: supplementary groups and the group must be dropped while still root,
      // because after setuid the child can no longer change them. Any failure exits with 126
      // before exec.
      if (::setgroups(0, nullptr) != 0 || ::setgid(asGid) != 0 || ::setuid(*asUid) != 0) ::_exit(126);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
    ::execv(binary.c_str(), cargv.data());
    ::_exit(127);
  }
  ::close(in);
  ::close(out);
  ::close(err);
}

ctlChild::~ctlChild() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    // Retries only on EINTR, so the killed child is reaped and left no zombie.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

void ctlChild::signal(int sig) const {
  if (pid_ > 0 && !reaped_) ::kill(pid_, sig);
}

ctlResult ctlChild::finish() {
  ctlResult r;
  if (pid_ <= 0) return r;
  int status = 0;
  // A failure other than EINTR returns status -1 with empty output and leaves reaped_ false.
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) return r;
  }
  reaped_ = true;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = readFile(files_.file("out"));
  r.err = readFile(files_.file("err"));
  return r;
}

ctlResult runCtl(const std::vector<std::string>& args, const std::string& stdinText) {
  ctlChild child(args, stdinText);
  return child.finish();
}

}  // namespace orvel::testing
