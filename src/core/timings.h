// The fixed numbers of core supervision. Durations are typed so that the
// lifecycle can take shortened ones in tests (coreTimings) while the service
// runs with these.
#pragma once

#include <chrono>
#include <cstddef>

namespace orvel {

// Deadline of the readiness wait in start.
constexpr std::chrono::milliseconds readyTimeout{15000};
// Connect time-out of each readiness probe.
constexpr std::chrono::milliseconds readyDialTimeout{200};
// Pause between two readiness attempts.
constexpr std::chrono::milliseconds readyPollInterval{150};
// Time between SIGTERM to the core and SIGKILL to its process group.
constexpr std::chrono::milliseconds stopGrace{8000};
// How long the waiter lets the reader empty the output pipe after the reap.
// Only a process the core left behind that still holds the pipe makes the
// reader wait this long; the reader is then told to stop.
constexpr std::chrono::milliseconds outputDrainTimeout{1000};

// Newest log lines quoted in the error of a failed start.
constexpr size_t failureTailLines = 8;
// Most log entries retained, and most bytes of them (time prefixes
// included): 2000 lines of a megabyte would otherwise be 2 GB held, and as
// much again for every "log" reply being made.
constexpr size_t maxLogLines = 2000;
constexpr size_t maxLogBytes = 4 * 1024 * 1024;
// First buffer of the output reader, and the most it grows to: the longest
// line it takes whole, newline included.
constexpr size_t outputBufferBytes = 64 * 1024;
constexpr size_t maxOutputLineBytes = 1024 * 1024;

struct coreTimings {
  std::chrono::milliseconds readyTimeout = ::orvel::readyTimeout;
  std::chrono::milliseconds readyDialTimeout = ::orvel::readyDialTimeout;
  std::chrono::milliseconds readyPollInterval = ::orvel::readyPollInterval;
  std::chrono::milliseconds stopGrace = ::orvel::stopGrace;
  std::chrono::milliseconds outputDrainTimeout = ::orvel::outputDrainTimeout;
  // A pause of the waiter between deciding to restore DNS after a core's
  // own exit and the restore; none in the service. Tests use it to let a
  // new start run in between.
  std::chrono::milliseconds exitRestorePause{0};
};

}  // namespace orvel
