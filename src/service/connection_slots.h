// A fixed number of connections served at once. The accept loop takes a slot
// before it accepts, so while all are in use further clients wait in the
// listen backlog, holding no descriptor and no thread of the service.
#pragma once

#include <condition_variable>
#include <cstddef>

#include "base/mutex.h"

namespace orvel {

class connectionSlots {
 public:
  explicit connectionSlots(size_t count) : free_(count) {}

  // Waits until a slot is free and takes it.
  void acquire() ORVEL_EXCLUDES(mu_) {
    lockGuard g(mu_);
    while (free_ == 0) freed_.wait(g);
    --free_;
  }
  void release() ORVEL_EXCLUDES(mu_) {
    {
      lockGuard g(mu_);
      ++free_;
    }
    freed_.notify_one();
  }

 private:
  mutex mu_;
  std::condition_variable_any freed_;
  size_t free_ ORVEL_GUARDED_BY(mu_);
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
