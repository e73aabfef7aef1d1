/*
 * Wraps poll(2) so that interruptions and early wakes resume against the same deadline, and blocks
 * SIGPIPE on one thread.
 */
#include "platform/proc_poll.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>

namespace orvel {

result<int> pollFds(pollfd* fds, size_t count, const deadline& until) {
  for (;;) {
    const int timeout = until.pollTimeoutMs();
    const int n = ::poll(fds, static_cast<nfds_t>(count), timeout);
    if (n >= 0) {
      // A zero result before the deadline means the millisecond timeout was rounded short, so poll
      // again with the time that remains.
      if (n == 0 && !until.passed()) continue;  // woke early from rounding
      return n;
    }
    if (errno != EINTR) return error::fromErrno(errno, "poll");
  }
}

void blockSigpipeOnThisThread() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace orvel
