/*
 * Signals and reaps one core launch; signalMu orders each signal against the reap.
 */
#include "core/core_launch.h"

#include <signal.h>

#include "platform/proc_wait.h"
#include "platform/spawn.h"

namespace orvel {

void coreLaunch::terminate() {
  lockGuard g(signalMu);
  if (!reaped) (void)signalProcess(pid_, SIGTERM);
}

void coreLaunch::killGroup() {
  lockGuard g(signalMu);
  (void)signalGroup(pid_, SIGKILL);
}

void coreLaunch::reap() {
  (void)waitProcessEnded(pid_);
  // The wait for the end runs unlocked, so terminate is not held up meanwhile.
  lockGuard g(signalMu);
  auto status = waitProcess(pid_);
  if (status) waitStatus = *status;
  reaped = true;
}

}  // namespace orvel
