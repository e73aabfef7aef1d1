// A one-shot event: set once, tested without blocking, waited for with or
// without a time limit. Everything written before set() is visible to a
// thread that has seen the marker set.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>

#include "base/mutex.h"

namespace orvel {

class endMarker {
 public:
  void set() ORVEL_EXCLUDES(mu_);
  bool isSet() const { return set_.load(std::memory_order_acquire); }
  // True when the marker is set within `d` (at once when it already is).
  bool waitFor(std::chrono::steady_clock::duration d) const ORVEL_EXCLUDES(mu_);
  void wait() const ORVEL_EXCLUDES(mu_);

 private:
  mutable mutex mu_;
  mutable std::condition_variable_any cv_;
  std::atomic<bool> set_{false};
};

}  // namespace orvel
