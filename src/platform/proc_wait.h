// Waiting for a child to end without reaping it.
#pragma once

#include <sys/types.h>

#include "base/error.h"

namespace orvel {

// Blocks until `pid` has ended but leaves it unreaped (a zombie), so its id
// cannot be handed to another process yet: a signal sent before the reap that
// follows still reaches this child or nothing. Retries on EINTR.
error waitProcessEnded(pid_t pid);

}  // namespace orvel
