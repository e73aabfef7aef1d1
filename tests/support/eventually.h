// Waiting in tests for something another process or thread does.
#pragma once

#include <chrono>
#include <thread>

namespace orvel::testing {

// Polls `condition` until it holds or `limit` passes; the last result.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace orvel::testing
