// An absolute point on the monotonic clock, for I/O that must finish by then.
#pragma once

#include <chrono>

namespace orvel {

using monoClock = std::chrono::steady_clock;

class deadline {
 public:
  deadline() : at_(monoClock::time_point::max()) {}
  explicit deadline(monoClock::time_point at) : at_(at) {}
  static deadline after(monoClock::duration d) { return deadline(monoClock::now() + d); }
  static deadline never() { return deadline(); }

  monoClock::time_point at() const { return at_; }
  bool passed() const { return monoClock::now() >= at_; }
  // Milliseconds left for poll(): -1 for never, 0 once passed, rounded up.
  int pollTimeoutMs() const;

 private:
  monoClock::time_point at_;
};

}  // namespace orvel
