// In-process stand-ins for the core and the network settings, so the
// protocol can be tested without launching anything.
#pragma once

#include <string>
#include <vector>

#include "core/core.h"
#include "netsetup/net_setup.h"
#include "support/fake_tool.h"

namespace orvel::testing {

// The network settings in memory (support/fake_tool.h).
using fakeNet = fakeNetwork;

class fakeCore : public core {
 public:
  explicit fakeCore(netSetup& n) : core("/nonexistent", n, coreConfinement{}) {}
  error start(const vettedConfig& config) override {
    started.push_back(encodeJson(config.document()));
    return failWith.empty() ? error() : error::make(failWith);
  }
  void stop() override { ++stops; }
  bool running() override { return isRunning; }
  std::string logText() override { return log; }
  void shutdown() override { ++shutdowns; }

  std::vector<std::string> started;
  int stops = 0;
  int shutdowns = 0;
  bool isRunning = false;
  std::string log;
  std::string failWith;
};

}  // namespace orvel::testing
