// Helpers for the core supervision tests: a data folder with the core
// simulator installed as "xray", network settings in memory, and ways to look
// at what the simulator reported and whether a process is gone.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/mutex.h"
#include "core/core.h"
#include "support/eventually.h"
#include "netsetup/net_setup.h"
#include "support/fake_tool.h"
#include "support/temp_dir.h"
#include "support/vetted_for_tests.h"

namespace orvel::coretest {

using namespace std::chrono_literals;

// A fresh folder, removed with its content.
using scratchDir = orvel::testing::tempDir;

// A data folder whose "xray" is the simulator.
class simFolder : public scratchDir {
 public:
  simFolder();
  void removeXray() const;
  void replaceXrayWithPlainFile() const;  // present but not executable
  // The simulator's report of its latest launch here (null when none).
  jsonValue report() const;
  // Every simulator pid launched here, in launch order.
  std::vector<pid_t> launchedPids() const;
  // How many of them still run here. A pid alone is not enough: the system
  // reuses pids, and a test that launches dozens of cores while other tests
  // run would sooner or later count a stranger that got one.
  size_t runningCores() const;
};

// The network settings in memory (support/fake_tool.h).
using fakeNet = orvel::testing::fakeNetwork;

// Cores launched as the service launches them: confined, by the built service
// binary. The simulator writes its report into the data folder, which only
// root may write, so its user is root by default (without capabilities,
// under the kernel's rules all the same).
coreConfinement testConfinement(const std::string& user = "root");

// Short waits for tests that do not look at the durations themselves.
coreTimings quickTimings();

// A TCP port on 127.0.0.1 that was free a moment ago.
int freePort();

jsonValue parseJson(const std::string& text);
// {"api":{"listen":"127.0.0.1:<port>"},"remarks":{"sim":<simJson>}}; without
// the api object when port is 0.
jsonValue simDocument(const std::string& simJson, int port);
// That document as a vetted configuration whose API port is `port`.
vettedConfig simConfig(const std::string& simJson, int port);

using orvel::testing::vettedForTests;

using orvel::testing::eventually;

// The process has ended (gone, or a zombie nobody has reaped yet).
bool processGone(pid_t pid);
pid_t reportedPid(const jsonValue& report, const char* key = "pid");

// The texts of log entries (time prefix removed) of a joined log that holds
// no multi-line entries; checks that each has a well-formed prefix.
std::vector<std::string> entryTexts(const std::string& joined);
bool wellFormedPrefix(std::string_view entry);

}  // namespace orvel::coretest
