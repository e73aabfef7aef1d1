// System proxy takeover and restore.
#include <string>
#include <vector>

#include "netsetup/guarded_change.h"
#include "netsetup/net_setup.h"
#include "netsetup/parsers.h"
#include "netsetup/value_list.h"

namespace orvel {

// Builds a fresh map keyed by service name with both proxy kinds and the bypass list of each
// service. withPassword collects names whose web or secure reading reports authentication. On an
// error, names from services read earlier stay in withPassword; setProxy clears them.
result<proxyBackup> netSetup::readProxySettings(const std::vector<std::string>& names,
                                                std::vector<std::string>& withPassword) {
  proxyBackup fresh;
  for (const std::string& name : names) {
    // A failed reading stops the backup: its message parsed as settings
    // would record the proxy as off (or a bypass list of error text), and
    // the restore would then put that in place of what the user had.
    toolOutput web = run({"-getwebproxy", name});
    if (web.err) return web.err;
    toolOutput secure = run({"-getsecurewebproxy", name});
    if (secure.err) return secure.err;
    toolOutput bypass = run({"-getproxybypassdomains", name});
    if (bypass.err) return bypass.err;
    // A name listed twice is read twice, and the later reading replaces the earlier.
    fresh[name] = serviceProxy{parseProxy(web.text), parseProxy(secure.text), parseList(bypass.text)};
    // A service is added at most once, even when both kinds ask for a password.
    if (asksForPassword(web.text) || asksForPassword(secure.text)) withPassword.push_back(name);
  }
  return fresh;
}

proxyTakeover netSetup::setProxy(int64_t port) {
  // mu is held across reading and changing, as toolRunner requires one call at a time.
  lockGuard hold(mu);
  std::vector<std::string> withPassword;
  auto read = [this, &withPassword](const std::vector<std::string>& names) ORVEL_REQUIRES(mu) {
    auto fresh = readProxySettings(names, withPassword);
    // Otherwise names read before the failing service would be reported with a takeover that never
    // happened.
    if (!fresh) withPassword.clear();  // the takeover ends before any change
    return fresh;
  };
  auto change = [this, port](const std::vector<std::string>& names) ORVEL_REQUIRES(mu) {
    const std::string host(takeoverHost);
    const std::string portText = std::to_string(port);
    std::vector<error> failures;
    for (const std::string& name : names) {
      if (auto e = run({"-setwebproxy", name, host, portText}).err) {
        failures.push_back(std::move(e));
        continue;  // this service is left alone
      }
      // A failed secure proxy still lets the bypass list be set, and both errors are collected.
      if (auto e = run({"-setsecurewebproxy", name, host, portText}).err) failures.push_back(std::move(e));
      std::vector<std::string> bypass{"-setproxybypassdomains", name};
      bypass.insert(bypass.end(), proxyBypass.begin(), proxyBypass.end());
      if (auto e = run(bypass).err) failures.push_back(std::move(e));
    }
    return failures;
  };
  // withPassword is moved only after guardedChange returns, so the names added by read are
  // included.
  changeOutcome outcome = guardedChange<proxyBackup>(proxy_, read, change);
  return {std::move(outcome), std::move(withPassword)};
}

error netSetup::restoreProxyKind(const std::string& name, std::string_view kind, const proxyState* saved) {
  const std::string verb = "-set" + std::string(kind);
  // The saved server is put back only when it was on, named and given a positive port. Enabled
  // with an empty server, or a port that read as 0, turns the kind off, for example through
  // "-setwebproxystate" name "off".
  if (saved && saved->Enabled && !saved->Server.empty() && saved->Port > 0) {
    return run({verb, name, saved->Server, std::to_string(saved->Port)}).err;
  }
  return run({verb + "state", name, "off"}).err;
}

error netSetup::clearProxy(changeToken undone) {
  lockGuard hold(mu);
  auto putBack = [this](const std::vector<std::string>& names, const proxyBackup& saved) ORVEL_REQUIRES(mu) {
    std::vector<error> failures;
    for (const std::string& name : names) {
      const auto found = saved.find(name);
      // A service missing from the backup gets both kinds turned off and its bypass list cleared.
      const serviceProxy* entry = found == saved.end() ? nullptr : &found->second;
      if (auto e = restoreProxyKind(name, "webproxy", entry ? &entry->Web : nullptr)) failures.push_back(std::move(e));
      if (auto e = restoreProxyKind(name, "securewebproxy", entry ? &entry->Secure : nullptr)) {
        failures.push_back(std::move(e));
      }
      std::vector<std::string> bypass{"-setproxybypassdomains", name};
      // An empty saved list becomes "Empty", which tells the tool to clear the list.
      appendValuesOrEmpty(bypass, entry ? entry->Bypass : std::vector<std::string>{});
      if (auto e = run(bypass).err) failures.push_back(std::move(e));
    }
    return failures;
  };
  return guardedRestore<proxyBackup>(proxy_, undone, putBack);
}

}  // namespace orvel
