// The wait for the core to accept connections on its API port.
#pragma once

#include <atomic>
#include <chrono>

#include "core/end_marker.h"
#include "core/timings.h"

namespace orvel {

struct readyProbe {
  std::chrono::milliseconds dialTimeout = readyDialTimeout;
  std::chrono::milliseconds pollInterval = readyPollInterval;
  // When given, the wait gives up (false) at its next look once this is true.
  const std::atomic<bool>* giveUp = nullptr;
};

// Waits up to `timeout` for the core behind `done` to be ready: true as soon
// as a TCP connection to 127.0.0.1:port is accepted (it is closed at once);
// false once `done` is set (the process has ended). A port of 0 or less is
// never probed; with port 0 the core is ready when it is still running at the
// deadline, with any other port the deadline means not ready. Between probes
// it pauses probe.pollInterval, cut short when `done` is set.
bool waitPort(int port, const endMarker& done, std::chrono::steady_clock::duration timeout,
              const readyProbe& probe = {});

}  // namespace orvel
