// In-process stand-ins for the core and the network settings, so the
// protocol can be tested without launching anything.
#pragma once

#include <string>
#include <vector>

#include "core/core.h"
#include "netsetup/net_setup.h"

namespace orvel::testing {

class fakeNet : public netSetup {
 public:
  fakeNet() : netSetup("/nonexistent/networksetup", "/nonexistent") {}
  error setProxy(int64_t port) override {
    calls.push_back("setProxy " + std::to_string(port));
    return failWith.empty() ? error() : error::make(failWith);
  }
  error clearProxy() override {
    calls.push_back("clearProxy");
    return failWith.empty() ? error() : error::make(failWith);
  }
  error pointDNSIntoTunnel() override { return {}; }
  error restoreDNS() override { return {}; }

  std::vector<std::string> calls;
  std::string failWith;
};

class fakeCore : public core {
 public:
  explicit fakeCore(netSetup& n) : core("/nonexistent", n) {}
  error start(const jsonValue& config) override {
    started.push_back(encodeJson(config));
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
