// The core's system-call filter: sockets only of the Internet and netlink
// families (a Unix socket could reach any socket file, which Landlock alone
// does not stop), and none of the calls that reach other processes, the
// kernel's keyrings, modules, mounts or io_uring (which makes sockets without
// socket()).
#pragma once

#include "base/error.h"

namespace orvel {

// Installs the filter on the calling thread; no_new_privs must be set first.
// Errors: an architecture the filter does not know, or the kernel's refusal.
error installCoreSyscallFilter();

}  // namespace orvel
