/*
 * Implements the settings tool in memory. Each run takes the hook outside the lock, then under the
 * lock records the arguments, applies the test's failure rule or lets the simulator verbs act on
 * the shared state, and records any error. Query methods copy state under the same mutex.
 */
#include "support/fake_tool.h"

#include <utility>

#include "sim_verbs.h"

namespace orvel::testing {

fakeTool::fakeTool() {
  netsim::service wifi;
  wifi.name = "Wi-Fi";
  wifi.dns = {"192.168.1.1"};
  state_.services = {wifi};
}

toolOutput fakeTool::run(const toolArgs& args) {
  // The hook is copied under the lock and called without it, so a hook may block or call the query
  // methods without deadlocking.
  std::function<void(const toolArgs&)> hook;
  {
    lockGuard g(mu_);
    hook = hook_;
  }
  if (hook) hook(args);
  lockGuard g(mu_);
  calls_.push_back(args);
  const std::string verb = args.empty() ? std::string() : args.front();
  toolOutput out;
  if (auto message = failure_ ? failure_(args) : std::nullopt) {
    out = toolFailure(verb, std::move(*message));
  } else {
    const netsim::outcome acted = netsim::act(state_, args, netsim::control{});
    // A non-zero simulator status becomes an error text such as "exit status 2", judged together
    // with the output.
    out = judgeOutput(verb, acted.out, acted.status == 0 ? std::string() : "exit status " + std::to_string(acted.status));
  }
  if (out.err) failures_.push_back(out.err.message());
  return out;
}

void fakeTool::failWhen(failureRule rule) {
  lockGuard g(mu_);
  failure_ = std::move(rule);
}

void fakeTool::beforeEach(std::function<void(const toolArgs&)> hook) {
  lockGuard g(mu_);
  hook_ = std::move(hook);
}

std::vector<toolArgs> fakeTool::invocations() {
  lockGuard g(mu_);
  return calls_;
}

std::vector<std::string> fakeTool::failures() {
  lockGuard g(mu_);
  return failures_;
}

void fakeTool::clearRecords() {
  lockGuard g(mu_);
  calls_.clear();
  failures_.clear();
}

size_t fakeTool::count(const std::function<bool(const toolArgs&)>& pred) {
  lockGuard g(mu_);
  size_t n = 0;
  for (const toolArgs& c : calls_) n += pred(c) ? 1u : 0u;
  return n;
}

std::vector<netsim::service> fakeTool::services() {
  lockGuard g(mu_);
  return state_.services;
}

std::vector<std::string> fakeTool::dnsServers(const std::string& service) {
  lockGuard g(mu_);
  for (const netsim::service& s : state_.services) {
    if (s.name == service) return s.dns;
  }
  return {};
}

bool isDNSRedirect(const toolArgs& args) {
  // A redirect has exactly three arguments with tunnelDNSServer last; any other -setdnsservers
  // call counts as a restore.
  return args.size() == 3 && args[0] == "-setdnsservers" && args[2] == tunnelDNSServer;
}

bool isDNSRestore(const toolArgs& args) { return !args.empty() && args[0] == "-setdnsservers" && !isDNSRedirect(args); }

}  // namespace orvel::testing
