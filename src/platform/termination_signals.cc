/*
 * Blocks SIGTERM and SIGINT in the calling thread's mask and lets one thread take them
 * synchronously with sigwait.
 */
#include "platform/termination_signals.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>

namespace orvel {

namespace {
sigset_t terminationSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}
}  // namespace

void blockTerminationSignals() {
  const sigset_t set = terminationSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int waitTerminationSignal() {
  const sigset_t set = terminationSet();
  for (;;) {
    int sig = 0;
    // A failed sigwait is retried, so this returns only with a signal from the set.
    if (sigwait(&set, &sig) == 0) return sig;
  }
}

}  // namespace orvel
