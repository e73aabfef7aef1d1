// Test support: a fixture that points it at orvel-networksetup-sim with a state file,
// an invocation log and a data folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "netsetup/net_setup.h"
#include "sim_state.h"
#include "support/temp_dir.h"

namespace orvel::nettest {

using call = std::vector<std::string>;
using calls = std::vector<call>;

// The simulator built with the project.
std::string simPath();

// A fresh folder, removed with its content at the end.
using tempFolder = orvel::testing::tempDir;

// A netSetup over the real tool runner at `tool`, the runner held ahead of
// the netSetup that refers to it.
struct simNetwork {
  simNetwork(std::string tool, std::string dir) : runner(std::move(tool)), net(runner, std::move(dir)) {}
  processToolRunner runner;
  netSetup net;
};

// Writes a shell script that stands in for the tool and returns its path.
std::string writeScript(const tempFolder& where, const std::string& name, const std::string& body);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);

netsim::service simService(const std::string& name, bool enabled = true);

// Service settings as the user sees them: a proxy that is off has no
// meaningful host or port (switching off keeps the old ones).
bool sameEffectiveSettings(const netsim::service& a, const netsim::service& b);
std::string describe(const netsim::service& s);

class simFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Replaces the simulator's settings; the control object always logs.
  void setServices(const std::vector<netsim::service>& services);
  // Replaces the fault switches (the log path is filled in).
  void setControl(netsim::control c);
  netsim::state simState();
  std::vector<netsim::service> simServices() { return simState().services; }
  // Invocations logged since the last clearLog().
  calls invocations();
  void clearLog();

  std::string dataFile(std::string_view name) const { return folder_.file("data/" + std::string(name)); }
  std::string statePath() const { return folder_.file("sim-state.json"); }

  tempFolder folder_;
  // The simulator as the service runs it, and a netSetup over it.
  std::unique_ptr<simNetwork> sim_;
  processToolRunner* simTool = nullptr;
  netSetup* net = nullptr;

 private:
  void store(const netsim::state& s);
};

// Common state: Ethernet (nothing set), Wi-Fi (web proxy 10.0.0.5:3128 on,
// bypass "*.local" "169.254/16", DNS 192.168.1.1 8.8.8.8), and a disabled
// Thunderbolt Bridge with a secure proxy and DNS of its own.
std::vector<netsim::service> homeServices();

// Services named as real listings show them: "USB 10/100/1000 LAN" (nothing
// set), Wi-Fi (web proxy 127.0.0.1:7890 on and asking for a password, bypass
// "*.local" "169.254/16", DNS 8.8.8.8 8.8.4.4), a disabled "Bluetooth PAN",
// "VPN (PPTP)" and a bridge with a Chinese name (nothing set).
std::vector<netsim::service> realServices();
inline constexpr const char* localisedBridge = "\xE9\x9B\xB7\xE9\x9B\xB3\xE7\xBD\x91\xE6\xA1\xA5";

// The seven takeover bypass arguments after verb and service.
call takeoverBypass(const std::string& service);

}  // namespace orvel::nettest
