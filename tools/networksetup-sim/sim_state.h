// The simulated network settings and the fault switches of
// orvel-networksetup-sim, as kept in its state file. Shared with the tests,
// which write the starting state and read back what the simulator left.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::netsim {

struct proxySetting {
  bool enabled = false;
  std::string server;
  int64_t port = 0;
  bool authenticated = false;  // asks for a password (the tool never prints it)
  bool operator==(const proxySetting&) const = default;
};

struct service {
  std::string name;
  bool enabled = true;
  proxySetting web;
  proxySetting secure;
  std::vector<std::string> bypass;
  std::vector<std::string> dns;
  bool operator==(const service&) const = default;
};

// One scripted failure. It matches an invocation by verb (empty: any) and by
// service, the first argument after the verb (unset: any).
struct failureRule {
  std::string verb;
  std::optional<std::string> service;
  // "exit":   the message on standard error, exit with `status` (default 1)
  // "silent": no output, exit with `status` (default 1)
  // "error0": "** Error: " and the message on standard output, exit 0
  // "signal": the simulator kills itself with SIGKILL
  // or one of the tool's own errors, with its status unless `status` is
  // given: "invalid", "notRecognized", "notAnAddress", "missing", "admin",
  // "commit" (see shapedFailure in sim_verbs.h)
  std::string mode = "exit";
  std::string message;  // empty: "<verb> failed for <service>"
  std::optional<int> status;
  int64_t first = -1;        // fail only the first N matches; -1: every one
  double probability = 1.0;  // drawn from `seed` and the invocation count
  int64_t matched = 0;       // matches so far (kept by the simulator)
};

struct control {
  std::string log;             // append each invocation's arguments here
  int64_t slowMs = 0;          // sleep this long in every invocation
  bool listNoEnabled = false;  // the listing shows every service disabled
  // The status of "Unable to find item in network database." for a service
  // the proxy verbs do not find: 8, or 0 as some releases give it.
  int missingStatus = 8;
  int64_t killAt = 0;          // SIGKILL the caller at this invocation (1-based)
  std::string killWhen = "before";  // "before" or "after" acting
  uint64_t seed = 0;
  std::vector<failureRule> failures;
  int64_t invocations = 0;  // kept by the simulator
  int64_t overlaps = 0;     // kept by the simulator
};

struct state {
  std::vector<service> services;
  std::optional<control> ctl;
};

// Ethernet (no proxy, no DNS of its own), Wi-Fi (web proxy 10.0.0.5:3128
// on, DNS 192.168.1.1 and 8.8.8.8) and a disabled Thunderbolt Bridge.
state defaultState();

std::string encodeState(const state& s);
// nullopt for a file that is not a state document.
std::optional<state> decodeState(std::string_view bytes);

}  // namespace orvel::netsim
