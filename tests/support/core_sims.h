// The core simulators a test started: the simulator installed as "xray" in
// the test's data folder (a copy, or a link to the built one). Each appends
// its pid to "core-sim-pids.txt" in its working directory, that folder.
// Pids are reused and other people run the same simulator on the same
// machine, so a listed pid counts only while it still runs the simulator
// with that folder as its working directory: nothing else is ever touched.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace orvel::testing {

// The simulators started in `dataFolder` that still run.
std::vector<pid_t> liveCoreSimsIn(const std::string& dataFolder);

// SIGKILLs those, waits until they are gone (up to a few seconds) and
// returns the ones that were running; the pid file is emptied.
std::vector<pid_t> killCoreSimsIn(const std::string& dataFolder);

// The census at the end of a test: "" when none still runs, else a line
// naming them.
std::string coreSimsLeftIn(const std::string& dataFolder);

}  // namespace orvel::testing
