// Detached threads with an explicit stack size.
#pragma once

#include <cstddef>
#include <functional>

#include "base/error.h"

namespace orvel {

// Connection threads get the stack macOS gives secondary threads, on every
// platform, so a test on Linux sees the limit the product runs with.
constexpr size_t connectionStackBytes = 512 * 1024;
// Helper threads (readers, waiters, feeders) need little.
constexpr size_t helperStackBytes = 256 * 1024;

// Starts `body` on a detached thread with `stackBytes` of stack. An exception
// that escapes `body` ends that thread only, never the process.
error startThread(std::function<void()> body, size_t stackBytes);

}  // namespace orvel
