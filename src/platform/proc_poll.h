// Waiting on several descriptors at once, and keeping SIGPIPE off a thread
// that writes to a child's pipe.
#pragma once

#include <poll.h>

#include <cstddef>

#include "base/error.h"
#include "platform/deadline.h"

namespace orvel {

// poll(2) over `fds` until one is ready or `until` passes; EINTR is retried
// with the time left. Gives the number of ready entries (0 once `until` has
// passed); their revents are filled in.
result<int> pollFds(pollfd* fds, size_t count, const deadline& until);

// Blocks SIGPIPE on the calling thread for the rest of its life. A write to a
// pipe whose reader has gone then fails with EPIPE instead of ending the
// process; the pending signal is dropped when the thread ends. For threads
// that write to a child's standard input whatever the process-wide setting.
void blockSigpipeOnThisThread();

}  // namespace orvel
