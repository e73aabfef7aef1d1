/*
 * An atomic flag serves the lock-free test; a mutex and condition variable serve the waiters.
 */
#include "core/end_marker.h"

namespace orvel {

void endMarker::set() {
  // Setting under mu_ keeps a waiter from missing the notify between its test and its sleep.
  lockGuard g(mu_);
  set_.store(true, std::memory_order_release);
  cv_.notify_all();
}

bool endMarker::waitFor(std::chrono::steady_clock::duration d) const {
  const auto until = std::chrono::steady_clock::now() + d;
  lockGuard g(mu_);
  while (!isSet()) {
    if (cv_.wait_until(g, until) == std::cv_status::timeout) return isSet();
  }
  return true;
}

void endMarker::wait() const {
  lockGuard g(mu_);
  while (!isSet()) cv_.wait(g);
}

}  // namespace orvel
