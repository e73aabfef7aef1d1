/*
 * Tries a TCP connect to the core's loopback port until one is accepted, the core ends, the
 * give-up flag is raised or the deadline passes.
 */
#include "core/readiness.h"

#include "platform/socket.h"

namespace orvel {

bool waitPort(int port, const endMarker& done, std::chrono::steady_clock::duration timeout,
              const readyProbe& probe) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  auto givenUp = [&probe] { return probe.giveUp && probe.giveUp->load(std::memory_order_acquire); };
  while (std::chrono::steady_clock::now() < until) {
    if (done.isSet() || givenUp()) return false;
    if (port > 0 && tcpProbe(port, probe.dialTimeout)) return true;
    done.waitFor(probe.pollInterval);
  }
  // At the deadline, only port 0 counts a still-running core as ready; a negative port or a raised
  // give-up flag means not ready.
  if (port != 0 || givenUp()) return false;
  return !done.isSet();
}

}  // namespace orvel
