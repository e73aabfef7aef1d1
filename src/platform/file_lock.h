// Advisory whole-file locks (flock) between processes. The lock belongs to
// the open file description: closing the descriptor releases it.
#pragma once

#include "base/error.h"

namespace orvel {

// Takes an exclusive lock without waiting: false when another open file
// description holds one.
result<bool> tryLockExclusive(int fd);
// Takes an exclusive lock, waiting as long as it takes.
error lockExclusive(int fd);

}  // namespace orvel
