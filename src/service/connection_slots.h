// A fixed number of connections served at once, and how room is made when
// every slot is taken.
//
// The accept loop accepts a pending client first and then admits it, so it
// holds at most one connection beyond the slots; further clients wait in the
// listen backlog, holding no descriptor and no thread of the service. While
// no slot is free, the admitted client waits for one, and the connection that
// has waited longest for its request line (at least readingGrace, so a burst
// of ordinary clients is not cut before it could send) is ended as its
// deadline would end it: its socket is shut down, its blocked read sees the
// end of the stream, its thread finishes as after a deadline and frees the
// slot. One is ended at a time. A connection leaves the register of readers
// once its line is read, before it is dispatched or closed: a running command
// is never cut, and a descriptor is never shut down after its close.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/mutex.h"

namespace orvel {

// A connection younger than this is not ended to make room.
inline constexpr std::chrono::seconds readingGrace{1};

class connectionSlots {
 public:
  explicit connectionSlots(size_t count) : free_(count) {}

  // Takes a slot for the connection on `fd`, accepted just now, waiting and
  // making room as above while none is free, and registers it as reading.
  // Returns its registration, for doneReading.
  uint64_t admit(int fd) ORVEL_EXCLUDES(mu_);
  // The connection's line is read (or never will be): it is no longer ended
  // to make room. Call before its descriptor is closed.
  void doneReading(uint64_t id) ORVEL_EXCLUDES(mu_);
  // Frees the slot; call once the connection is closed.
  void release() ORVEL_EXCLUDES(mu_);

 private:
  struct reader {
    uint64_t id;
    int fd;
    std::chrono::steady_clock::time_point since;
    bool ended;
  };

  void endLongestReader() ORVEL_REQUIRES(mu_);

  mutex mu_;
  std::condition_variable_any freed_;
  size_t free_ ORVEL_GUARDED_BY(mu_);
  uint64_t lastId_ ORVEL_GUARDED_BY(mu_) = 0;
  std::vector<reader> readers_ ORVEL_GUARDED_BY(mu_);  // oldest first
};

// Connections served at once, at most; fewer when the descriptor limit is
// low (see connectionsFor).
inline constexpr size_t maxConnections = 64;
// Descriptors never given to clients: the service's own (standard streams,
// the socket and its stop pipe), a running core's pipes and those of a
// networksetup run, so a restore of DNS or proxy settings can always run
// while clients hold every slot.
inline constexpr size_t descriptorReserve = 32;
// The soft descriptor limit is raised to the hard one, up to this.
inline constexpr size_t descriptorCeiling = 4096;

// How many connections a process allowed `descriptorLimit` descriptors
// serves at once: what is left after the reserve, at least one, at most
// maxConnections.
constexpr size_t connectionsFor(size_t descriptorLimit) {
  const size_t left = descriptorLimit > descriptorReserve ? descriptorLimit - descriptorReserve : 0;
  return left == 0 ? 1 : (left < maxConnections ? left : maxConnections);
}

}  // namespace orvel
