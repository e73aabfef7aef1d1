// process_table.h from sysctl (process list, parents, groups, zombies, which
// libproc does not report) and libproc (executable, descriptors, threads).
#include <libproc.h>
#include <sys/proc_info.h>
#include <sys/sysctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "support/process_table.h"

namespace orvel::testing {

namespace {

[[noreturn]] void unreadable(pid_t pid, const std::string& what) {
  throw std::runtime_error("cannot read " + what + " of process " + std::to_string(pid) + ": " +
                           std::strerror(errno));
}

// Copies the sysctl record's pid, parent, group, zombie state and short command name into the
// portable processInfo.
processInfo fromKinfo(const kinfo_proc& k) {
  processInfo info;
  info.pid = k.kp_proc.p_pid;
  info.ppid = k.kp_eproc.e_ppid;
  info.pgid = k.kp_eproc.e_pgid;
  info.zombie = k.kp_proc.p_stat == SZOMB;
  info.name = k.kp_proc.p_comm;
  return info;
}

}  // namespace

std::optional<processInfo> inspectProcess(pid_t pid) {
  int mib[4] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, pid};
  kinfo_proc k{};
  size_t size = sizeof k;
  // A pid matching no process leaves size at zero rather than failing, so an error from sysctl
  // itself is a read failure.
  if (::sysctl(mib, 4, &k, &size, nullptr, 0) < 0) unreadable(pid, "the sysctl entry");
  if (size == 0) return std::nullopt;  // no such process
  return fromKinfo(k);
}

std::vector<processInfo> listProcesses() {
  int mib[3] = {CTL_KERN, KERN_PROC, KERN_PROC_ALL};
  // Up to eight attempts: ENOMEM means processes appeared between measuring and reading, so it
  // measures again; any other error ends the loop and throws.
  for (int attempt = 0; attempt < 8; ++attempt) {
    size_t size = 0;
    if (::sysctl(mib, 3, nullptr, &size, nullptr, 0) < 0) break;
    // For example, 100 records measured become room for 125, plus one more record, 126 in all.
    size += size / 4;  // room for processes started meanwhile
    std::vector<kinfo_proc> table(size / sizeof(kinfo_proc) + 1);
    size = table.size() * sizeof(kinfo_proc);
    if (::sysctl(mib, 3, table.data(), &size, nullptr, 0) < 0) {
      if (errno == ENOMEM) continue;
      break;
    }
    std::vector<processInfo> all;
    // The second sysctl rewrites size to the bytes actually filled, so only those records are
    // converted.
    for (size_t i = 0; i < size / sizeof(kinfo_proc); ++i) all.push_back(fromKinfo(table[i]));
    return all;
  }
  unreadable(::getpid(), "the process list");
}

std::string executablePath(pid_t pid) {
  char path[PROC_PIDPATHINFO_MAXSIZE];
  if (::proc_pidpath(pid, path, sizeof path) > 0) return path;
  // Gone or ending: it runs no program. Only a refusal is a failure.
  if (errno != EPERM && errno != EACCES) return "";
  unreadable(pid, "the executable");
}

std::string workingDirectory(pid_t pid) {
  proc_vnodepathinfo paths{};
  // Only a full-sized answer counts as success; a shorter count is judged by errno like a failure.
  if (::proc_pidinfo(pid, PROC_PIDVNODEPATHINFO, 0, &paths, sizeof paths) == static_cast<int>(sizeof paths)) {
    return paths.pvi_cdir.vip_path;
  }
  if (errno != EPERM && errno != EACCES) return "";  // gone or ending, as above
  unreadable(pid, "the working directory");
}

std::vector<descriptorInfo> openDescriptors(pid_t pid) {
  const int bytes = ::proc_pidinfo(pid, PROC_PIDLISTFDS, 0, nullptr, 0);
  if (bytes <= 0) unreadable(pid, "the descriptors");
  // The first call measured the list in bytes; eight spare entries absorb descriptors opened
  // before this second call, which returns the bytes it filled.
  std::vector<proc_fdinfo> fds(static_cast<size_t>(bytes) / sizeof(proc_fdinfo) + 8);
  const int got = ::proc_pidinfo(pid, PROC_PIDLISTFDS, 0, fds.data(), static_cast<int>(fds.size() * sizeof(proc_fdinfo)));
  if (got <= 0) unreadable(pid, "the descriptors");
  // Keeps only the entries actually returned.
  fds.resize(static_cast<size_t>(got) / sizeof(proc_fdinfo));
  std::vector<descriptorInfo> found;
  for (const proc_fdinfo& f : fds) {
    // Every flavour's answer starts with the same proc_fileinfo.
    union {
      vnode_fdinfo vnode;
      socket_fdinfo socket;
      pipe_fdinfo pipe;
      kqueue_fdinfo kqueue;
    } detail{};
    int flavor = 0;
    switch (f.proc_fdtype) {
      case PROX_FDTYPE_VNODE: flavor = PROC_PIDFDVNODEINFO; break;
      case PROX_FDTYPE_SOCKET: flavor = PROC_PIDFDSOCKETINFO; break;
      case PROX_FDTYPE_PIPE: flavor = PROC_PIDFDPIPEINFO; break;
      case PROX_FDTYPE_KQUEUE: flavor = PROC_PIDFDKQUEUEINFO; break;
      // Any kind besides vnode, socket, pipe and kqueue throws instead of being skipped, so no
      // descriptor silently drops out of the count.
      default: unreadable(pid, "descriptor " + std::to_string(f.proc_fd) + " (an unexpected kind)");
    }
    if (::proc_pidfdinfo(pid, f.proc_fd, flavor, &detail, sizeof detail) <= 0) {
      if (errno == EBADF) continue;  // closed meanwhile
      unreadable(pid, "descriptor " + std::to_string(f.proc_fd));
    }
    // Whichever member was filled, the close-on-exec bit is read through vnode.pfi, the part
    // common to all four.
    found.push_back({f.proc_fd, (detail.vnode.pfi.fi_status & PROC_FP_CLEXEC) != 0});
  }
  return found;
}

int threadCount(pid_t pid) {
  proc_taskinfo task{};
  // Anything short of a full proc_taskinfo throws; unlike the path lookups there is no answer
  // meaning the process is gone.
  if (::proc_pidinfo(pid, PROC_PIDTASKINFO, 0, &task, sizeof task) != static_cast<int>(sizeof task)) {
    unreadable(pid, "the thread count");
  }
  return task.pti_threadnum;
}

}  // namespace orvel::testing
