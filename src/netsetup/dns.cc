// DNS redirection into the tunnel and its restore, and the start-up clean-up.
#include <string>
#include <vector>

#include "netsetup/guarded_change.h"
#include "netsetup/net_setup.h"
#include "netsetup/parsers.h"
#include "netsetup/value_list.h"

namespace orvel {

result<dnsBackup> netSetup::readDnsSettings(const std::vector<std::string>& names) {
  dnsBackup fresh;
  for (const std::string& name : names) {
    // As with the proxy backup: a failed reading is not settings. Saving its
    // message as DNS servers would make every later restore fail on them.
    toolOutput servers = run({"-getdnsservers", name});
    if (servers.err) return servers.err;
    fresh[name] = parseList(servers.text);
  }
  return fresh;
}

changeOutcome netSetup::pointDNSIntoTunnel() {
  lockGuard hold(mu);
  auto read = [this](const std::vector<std::string>& names) ORVEL_REQUIRES(mu) { return readDnsSettings(names); };
  // One error per service at most: this fails only when every service did.
  auto change = [this](const std::vector<std::string>& names) ORVEL_REQUIRES(mu) {
    const std::string server(tunnelDNSServer);
    std::vector<error> failures;
    for (const std::string& name : names) {
      if (auto e = run({"-setdnsservers", name, server}).err) failures.push_back(std::move(e));
    }
    return failures;
  };
  return guardedChange<dnsBackup>(dns_, read, change);
}

error netSetup::restoreDNS(changeToken undone) {
  lockGuard hold(mu);
  auto putBack = [this](const std::vector<std::string>& names, const dnsBackup& saved) ORVEL_REQUIRES(mu) {
    std::vector<error> failures;
    for (const std::string& name : names) {
      std::vector<std::string> args{"-setdnsservers", name};
      const auto found = saved.find(name);
      appendValuesOrEmpty(args, found != saved.end() ? found->second : std::vector<std::string>{});
      if (auto e = run(args).err) failures.push_back(std::move(e));
    }
    return failures;
  };
  return guardedRestore<dnsBackup>(dns_, undone, putBack);
}

error netSetup::restoreLeftovers() {
  error dns = restoreDNS(anyChange);
  error proxy = clearProxy(anyChange);
  if (dns) dns = error::wrap("dns restore: %w", std::move(dns));
  if (proxy) proxy = error::wrap("proxy restore: %w", std::move(proxy));
  return error::join({std::move(dns), std::move(proxy)});
}

}  // namespace orvel
