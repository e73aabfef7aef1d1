// Writes a child's standard input from a helper thread.
#pragma once

#include <string_view>

#include "platform/cancel_event.h"

namespace orvel {

// Writes `bytes` to `fd`, a non-blocking pipe write end, waiting for room
// with a poll that also watches `cancel`. Returns when everything is written,
// when the reader has gone (EPIPE; SIGPIPE is blocked on the calling thread
// for good, so call this on a thread of its own), on any other write error,
// or once `cancel` fires. Does not close `fd`.
void feedInput(int fd, std::string_view bytes, const cancelEvent& cancel);

}  // namespace orvel
