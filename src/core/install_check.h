// The core runs as root: whoever can change its program or the folder it runs
// from can run anything as root. Before a launch, both must be as safe from
// other users as the service itself.
#pragma once

#include <string>

#include "base/error.h"

namespace orvel {

// Checks that the data folder `dir` (links followed) and the core program
// `program` are owned by root or by the user the service runs as and are not
// writable by group or others, and that `program` is a regular file, not a
// symbolic link (which would run whatever it points at). Errors, each naming
// the path: "unsafe core installation: <path> is owned by uid <n>, not root or
// the service's user", "... <path> is writable by group or others",
// "... <path> is a symbolic link", "... <path> is not a regular file",
// "... <path> is not a folder", or the stat error.
error checkCoreInstall(const std::string& dir, const std::string& program);

}  // namespace orvel
