// The network settings tool in memory: the simulator's settings model and
// verbs (the same ones orvel-networksetup-sim acts with), behind the
// toolRunner interface, so tests and fuzzers drive the real netSetup without
// starting a process. It records every invocation and can be told to fail
// some, or to pause before one.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "netsetup/net_setup.h"
#include "netsetup/tool_runner.h"
#include "sim_state.h"
#include "support/temp_dir.h"

namespace orvel::testing {

using toolArgs = std::vector<std::string>;

class fakeTool : public toolRunner {
 public:
  // One enabled service, "Wi-Fi", with no proxy and DNS 192.168.1.1.
  fakeTool();

  toolOutput run(const toolArgs& args) override ORVEL_EXCLUDES(mu_);

  // Called with each invocation before it is answered; a message makes it
  // fail with that message (like a non-zero exit), nullopt lets it run.
  using failureRule = std::function<std::optional<std::string>(const toolArgs& args)>;
  void failWhen(failureRule rule) ORVEL_EXCLUDES(mu_);
  // Called with each invocation before anything else, with no lock held.
  void beforeEach(std::function<void(const toolArgs&)> hook) ORVEL_EXCLUDES(mu_);

  // Every invocation so far, in order.
  std::vector<toolArgs> invocations() ORVEL_EXCLUDES(mu_);
  // The errors of the failed invocations so far, in order.
  std::vector<std::string> failures() ORVEL_EXCLUDES(mu_);
  // Forgets the invocations and failures recorded so far.
  void clearRecords() ORVEL_EXCLUDES(mu_);
  // The number of invocations `pred` holds for.
  size_t count(const std::function<bool(const toolArgs&)>& pred) ORVEL_EXCLUDES(mu_);
  // The settings as they are now.
  std::vector<netsim::service> services() ORVEL_EXCLUDES(mu_);
  std::vector<std::string> dnsServers(const std::string& service) ORVEL_EXCLUDES(mu_);

 private:
  mutex mu_;
  netsim::state state_ ORVEL_GUARDED_BY(mu_);
  failureRule failure_ ORVEL_GUARDED_BY(mu_);
  std::function<void(const toolArgs&)> hook_ ORVEL_GUARDED_BY(mu_);
  std::vector<toolArgs> calls_ ORVEL_GUARDED_BY(mu_);
  std::vector<std::string> failures_ ORVEL_GUARDED_BY(mu_);
};

// A netSetup over a fakeTool, with a backup folder of its own.
struct fakeNetwork {
  tempDir folder;
  fakeTool tool;
  netSetup net{tool, folder.path()};
  // Passed where the core and the service take their netSetup.
  operator netSetup&() { return net; }  // NOLINT: implicit on purpose
};

// Invocations that redirect DNS into the tunnel, and those that put DNS back.
bool isDNSRedirect(const toolArgs& args);
bool isDNSRestore(const toolArgs& args);

}  // namespace orvel::testing
