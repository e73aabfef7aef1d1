// The service binary run against orvel-networksetup-sim, with the core
// simulator installed as "xray" in its data folder.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "net_fixture.h"
#include "platform/unique_fd.h"
#include "support/service_process.h"

namespace orvel::nettest {

class serviceE2e : public simFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string socketPath() const { return folder_.file("s.sock"); }
  // Starts the service and waits until its socket answers; the start-up
  // restore has run by then.
  void startService(const std::string& tool = simPath());
  // Starts the service while the simulator's lock is held and returns the
  // lock once the start-up restore's first invocation waits on it; releasing
  // it lets the restore go on.
  uniqueFd startServiceHeldInTheStartUpRestore();
  // SIGTERM, and the exit status.
  std::optional<int> stopService();
  // Ends every core simulator of this test that still runs (a killed
  // service leaves its core behind) and returns those it found.
  std::vector<pid_t> killOrphanCores();
  // One request line, the reply line ("" when the service closed without one).
  std::string ask(const std::string& request);
  bool serviceAlive();

  // A configuration the core simulator runs, with a tun inbound.
  std::string tunConfig();

  std::unique_ptr<orvel::testing::serviceProcess> service;
};

// Every enabled service as the user had it, and both backups gone.
::testing::AssertionResult settingsAreOriginal(const std::vector<netsim::service>& now,
                                               const std::vector<netsim::service>& originals);

}  // namespace orvel::nettest
