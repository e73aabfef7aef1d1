// A child's raw wait status (from waitProcess) in words.
#pragma once

#include <string>

namespace orvel {

// True for a child that exited with status 0.
bool exitedWithZero(int waitStatus);

// "exit status N" for an exit, "signal: NAME" for an end by a signal (with
// " (core dumped)" when a core was written), in lower case.
std::string describeWaitStatus(int waitStatus);

}  // namespace orvel
