// The process: start-up in its fixed order, the accept loop, and the signal
// watcher that ends it.
#pragma once

#include <string>
#include <vector>

namespace orvel {

// Runs the service with the given command line (without the program name).
// Returns only for a bad command line or -h (the exit status); otherwise the
// process ends inside, through exitProcess.
int runDaemon(const std::vector<std::string>& args, const std::string& program);

}  // namespace orvel
