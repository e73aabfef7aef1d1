/*
 * Starts child processes from an argument vector, then reaps and signals them. spawnProcess
 * resolves the program on PATH in the parent and builds exec-style vectors. It then hands off to
 * one of two builds chosen at compile time: posix_spawn with file actions and attributes, or fork
 * plus a child that makes only async-signal-safe calls before execve. Both builds set up
 * descriptors 0 to 2 (the null device for -1), an optional descriptor 3, the working directory,
 * the signal state and the process group. Failures come back as errors worded "fork/exec PATH",
 * not as exit statuses.
 */
#include "platform/spawn.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/io.h"

// The process environment, read by currentEnvironment.
extern char** environ;

namespace orvel {

namespace {

// Argument and environment vectors in the char* form exec wants.
struct cStrings {
  // The pointers point into v's strings, so v must outlive this object and stay unchanged while
  // data() is in use; the trailing nullptr ends the vector as exec requires.
  explicit cStrings(const std::vector<std::string>& v) {
    ptrs.reserve(v.size() + 1);
    for (const auto& s : v) ptrs.push_back(const_cast<char*>(s.c_str()));
    ptrs.push_back(nullptr);
  }
  char** data() { return ptrs.data(); }
  std::vector<char*> ptrs;
};

// Directories and files the real user cannot execute (per access) are rejected, so the search
// moves on to the next PATH entry.
bool isExecutableFile(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// Resolves a program name without a slash on PATH, as execvp would. Done in
// the parent so the child only has to execve.
result<std::string> resolveProgram(const std::string& path) {
  // A name containing a slash, relative or absolute, is used as given, with no search.
  if (path.find('/') != std::string::npos) return path;
  const char* env = ::getenv("PATH");
  const std::string search = env ? env : "/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    const size_t end = search.find(':', start);
    const std::string_view folder =
        std::string_view(search).substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty PATH entry stands for the current directory: for PATH "/a::/b" and "ls" the
    // candidates are /a/ls, ./ls and /b/ls, and a trailing colon likewise tries ./ls last.
    std::string candidate(folder.empty() ? std::string_view(".") : folder);
    candidate.append("/").append(path);
    if (isExecutableFile(candidate)) return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return error::make("exec: \"" + path + "\": executable file not found in $PATH");
}

// Where a request's passed descriptor lands in the child.
constexpr int passedFd = 3;

// err is an error number: errno after fork or exec, or the return value of the posix_spawn calls,
// which report errors that way rather than through errno.
error spawnFailure(const std::string& path, int err) {
  return error::fromErrno(err, "fork/exec " + path);
}

#if defined(HAVE_SPAWN_ADDCHDIR) && (defined(HAVE_SPAWN_ADDCLOSEFROM) || defined(HAVE_POSIX_SPAWN_CLOEXEC_DEFAULT) || \
                                     defined(ORVEL_SPAWN_MARK_CLOEXEC))
// posix_spawn is used only where a file action can change directory and other descriptors can be
// kept from the child; otherwise the fork path is built.
#define ORVEL_USE_POSIX_SPAWN 1
#endif

#if defined(ORVEL_USE_POSIX_SPAWN)

#if defined(ORVEL_SPAWN_MARK_CLOEXEC)
// What POSIX_SPAWN_CLOEXEC_DEFAULT does on a Mac, for the portable build on
// Linux: every open descriptor above 2 is marked close-on-exec.
error markCloseOnExecAbove2() {
  // Open descriptors are listed through /dev/fd; the listing's own descriptor is skipped because
  // closedir releases it.
  DIR* d = ::opendir("/dev/fd");
  if (!d) return error::fromErrno(errno, "list /dev/fd");
  const int own = ::dirfd(d);
  error failed;
  while (const dirent* e = ::readdir(d)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    // Entries that are not a whole decimal number, such as . and .., are skipped along with 0 to
    // 2.
    if (end == e->d_name || *end != '\0' || fd <= 2 || fd == own) continue;
    // A descriptor closed between the listing and this call gives EBADF and does not count as a
    // failure; only the first other failure is kept, and marking continues for the rest.
    if (auto err = setCloseOnExec(static_cast<int>(fd)); err && err.code() != EBADF && !failed) failed = err;
  }
  ::closedir(d);
  return failed;
}
#endif

result<pid_t> spawnWithPosixSpawn(const spawnRequest& request, const std::string& program, char** argv,
                                  char** envp) {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  if (int rc = posix_spawnattr_init(&attr)) return spawnFailure(program, rc);
  if (int rc = posix_spawn_file_actions_init(&actions)) {
    posix_spawnattr_destroy(&attr);
    return spawnFailure(program, rc);
  }
  // The child starts with an empty signal mask and every signal at its default disposition,
  // whatever this process blocks or ignores.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  if (request.newProcessGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // A process group of 0 makes the child the leader of a new group whose id is its own pid.
    posix_spawnattr_setpgroup(&attr, 0);
  }
#if defined(HAVE_POSIX_SPAWN_CLOEXEC_DEFAULT)
  flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif
  posix_spawnattr_setflags(&attr, flags);

  const int sources[3] = {request.stdinFd, request.stdoutFd, request.stderrFd};
  for (int target = 0; target < 3; ++target) {
    if (sources[target] < 0) {
      // A -1 source opens the null device in the child: read-only for stdin, write-only for stdout
      // and stderr.
      posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
    } else {
      posix_spawn_file_actions_adddup2(&actions, sources[target], target);
    }
  }
  // After the three above, so a source among 0..2 has been copied first.
  if (request.passFd >= 0) posix_spawn_file_actions_adddup2(&actions, request.passFd, passedFd);
  if (!request.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, request.cwd.c_str());
#if defined(HAVE_SPAWN_ADDCLOSEFROM)
  // Closes everything from 3 up, or from 4 when descriptor 3 is passed.
  posix_spawn_file_actions_addclosefrom_np(&actions, request.passFd >= 0 ? passedFd + 1 : passedFd);
#endif
#if defined(ORVEL_SPAWN_MARK_CLOEXEC)
  // Any failure to mark aborts the spawn before a child exists, releasing both spawn objects.
  if (auto err = markCloseOnExecAbove2()) {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return err;
  }
#endif
  pid_t pid = -1;
  // A nonzero rc becomes the spawn's error; pid is returned only when rc is 0.
  const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return spawnFailure(program, rc);
  return pid;
}

#else

// The portable path: fork, then only async-signal-safe calls in the child.
// An exec failure travels back over a close-on-exec pipe as an errno.
[[noreturn]] void childAfterFork(const spawnRequest& request, const char* program, char** argv, char** envp,
                                 const int sources[3], int nullIn, int nullOut, int reportFd) {
  // Sends the errno as raw int bytes on the pipe, then exits with 127 without running exit
  // handlers.
  auto fail = [&reportFd](int err) {
    ssize_t ignored = ::write(reportFd, &err, sizeof err);
    (void)ignored;
    ::_exit(127);
  };
  if (request.newProcessGroup && ::setpgid(0, 0) < 0) fail(errno);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  // Handlers installed in this process are reset one by one; SIGKILL and SIGSTOP are skipped
  // because their dispositions cannot be changed.
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int target = 0; target < 3; ++target) {
    // The null-device descriptors were opened in the parent, so the child makes no open call.
    const int from = sources[target] >= 0 ? sources[target] : (target == 0 ? nullIn : nullOut);
    if (::dup2(from, target) < 0) fail(errno);
  }
  if (request.passFd >= 0) {
    // The report pipe must not be the one overwritten.
    if (reportFd == passedFd) {
      // The copy lands on 4 or above and stays close-on-exec; it is then not clobbered by the dup2
      // onto 3.
      const int moved = ::fcntl(reportFd, F_DUPFD_CLOEXEC, passedFd + 1);
      if (moved < 0) fail(errno);
      reportFd = moved;
    }
    if (request.passFd == passedFd) {
      // dup2 onto the same number does nothing, so the close-on-exec flag is cleared here to keep
      // descriptor 3 across exec.
      if (::fcntl(passedFd, F_SETFD, 0) < 0) fail(errno);
    } else if (::dup2(request.passFd, passedFd) < 0) {
      fail(errno);
    }
  }
  if (!request.cwd.empty() && ::chdir(request.cwd.c_str()) < 0) fail(errno);
  // Close everything above 2 (3 when passed) but the report pipe, which
  // closes on exec.
  long maxFd = ::sysconf(_SC_OPEN_MAX);
  // sysconf may give -1 when there is no fixed limit; either way the loop bound is capped at
  // 65536.
  if (maxFd < 0 || maxFd > 65536) maxFd = 65536;
  for (int fd = request.passFd >= 0 ? passedFd + 1 : passedFd; fd < maxFd; ++fd) {
    // The report pipe stays open until execve closes it; if execve fails, it is still there to
    // carry the errno.
    if (fd != reportFd) ::close(fd);
  }
  ::execve(program, argv, envp);
  fail(errno);
  ::_exit(127);
}

result<pid_t> spawnWithFork(const spawnRequest& request, const std::string& program, char** argv, char** envp) {
  // The null-device descriptors are opened before fork and closed in the parent when this function
  // returns.
  auto nullIn = openFile("/dev/null", O_RDONLY);
  if (!nullIn) return nullIn.err();
  auto nullOut = openFile("/dev/null", O_WRONLY);
  if (!nullOut) return nullOut.err();
  auto report = makePipe();
  if (!report) return report.err();
  const int sources[3] = {request.stdinFd, request.stdoutFd, request.stderrFd};
  const pid_t pid = ::fork();
  if (pid < 0) return spawnFailure(program, errno);
  if (pid == 0) {
    childAfterFork(request, program.c_str(), argv, envp, sources, nullIn->get(), nullOut->get(),
                   report->writeEnd.get());
  }
  // The parent drops its own write end so that the read below sees end of stream once the child's
  // copy closes at a successful exec; otherwise the read would never end.
  report->writeEnd.reset();
  int childErr = 0;
  size_t got = 0;
  // Reads until a whole int has arrived or the stream ends; a short or failed read counts as a
  // successful start.
  while (got < sizeof childErr) {
    auto n = readSome(report->readEnd.get(), reinterpret_cast<char*>(&childErr) + got, sizeof childErr - got);
    if (!n || *n == 0) break;
    got += *n;
  }
  // A full errno means a setup step or exec failed: the child has exited with 127 and is reaped
  // here so it leaves no zombie, and the errno becomes the error.
  if (got == sizeof childErr) {
    (void)waitProcess(pid);
    return spawnFailure(program, childErr);
  }
  return pid;
}

#endif

}  // namespace

result<pid_t> spawnProcess(const spawnRequest& request) {
  // Resolving first means a program missing from PATH fails before any child is started.
  auto program = resolveProgram(request.path);
  if (!program) return program.err();
  std::vector<std::string> argvStrings = request.argv;
  // An empty argv gets the request's unresolved path as argument zero.
  if (argvStrings.empty()) argvStrings.push_back(request.path);
  // nullopt copies this process's environment as it stands at call time.
  const std::vector<std::string> envStrings = request.env ? *request.env : currentEnvironment();
  cStrings argv(argvStrings);
  // argvStrings and envStrings outlive both pointer vectors, which the spawn helpers use only
  // during the call.
  cStrings envp(envStrings);
#if defined(ORVEL_USE_POSIX_SPAWN)
  return spawnWithPosixSpawn(request, *program, argv.data(), envp.data());
#else
  return spawnWithFork(request, *program, argv.data(), envp.data());
#endif
}

result<int> waitProcess(pid_t pid) {
  for (;;) {
    int status = 0;
    const pid_t got = ::waitpid(pid, &status, 0);
    if (got == pid) return status;
    // An interrupted wait is retried; any other failure, such as no such child, becomes an error.
    if (got < 0 && errno == EINTR) continue;
    return error::fromErrno(errno, "wait");
  }
}

int exitCodeOf(int waitStatus) {
  // Anything but a normal exit, including an end by a signal, yields -1.
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  return -1;
}

std::vector<std::string> currentEnvironment() {
  std::vector<std::string> out;
  // Each entry is copied, so later changes to the environment leave the result untouched.
  for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
  return out;
}

error signalProcess(pid_t pid, int sig) {
  // kill with 0 or a negative pid would address a process group or every process, so such pids are
  // refused as ESRCH.
  if (pid <= 0) return error::fromErrno(ESRCH, "kill");
  if (::kill(pid, sig) < 0) return error::fromErrno(errno, "kill");
  return {};
}

error signalGroup(pid_t pgid, int sig) {
  if (pgid <= 0) return error::fromErrno(ESRCH, "kill");
  // A negated id makes kill address every process in the group.
  if (::kill(-pgid, sig) < 0) return error::fromErrno(errno, "kill");
  return {};
}

}  // namespace orvel
