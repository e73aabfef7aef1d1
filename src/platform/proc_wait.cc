/*
 * Waits on one child with WNOWAIT, so the child stays a zombie until it is reaped elsewhere.
 */
#include "platform/proc_wait.h"

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>

namespace orvel {

error waitProcessEnded(pid_t pid) {
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0) return {};
    if (errno != EINTR) return error::fromErrno(errno, "wait");
  }
}

}  // namespace orvel
