// DNS redirection into the tunnel and its restore, and the start-up clean-up.
#include <string>
#include <vector>

#include "netsetup/net_setup.h"
#include "netsetup/parsers.h"
#include "platform/fs.h"

namespace orvel {

result<dnsBackup> netSetup::readDnsSettings(const std::vector<std::string>& names) {
  dnsBackup fresh;
  for (const std::string& name : names) {
    // As with the proxy backup: a failed reading is not settings. Saving its
    // message as DNS servers would make every later restore fail on them.
    runResult servers = run({"-getdnsservers", name});
    if (servers.err) return servers.err;
    fresh[name] = parseList(servers.text);
  }
  return fresh;
}

error netSetup::pointDNSIntoTunnel() {
  lockGuard hold(mu);
  auto names = services();
  if (!names) return names.err();

  dnsBackup existing;
  if (!load(dnsBackupFile, existing)) {
    auto fresh = readDnsSettings(*names);
    if (!fresh) return fresh.err();
    if (auto e = save(dnsBackupFile, *fresh)) return e;
  }

  const std::string server(tunnelDNSServer);
  std::vector<error> failures;
  for (const std::string& name : *names) {
    if (auto e = run({"-setdnsservers", name, server}).err) failures.push_back(std::move(e));
  }
  // One error per service at most: this fails only when every service did.
  if (!failures.empty() && failures.size() == names->size()) return failures.front();
  return {};
}

error netSetup::restoreDNS() {
  lockGuard hold(mu);
  dnsBackup saved;
  if (!load(dnsBackupFile, saved)) return {};  // nothing to restore; a bad file stays
  auto names = services();
  if (!names) return names.err();

  std::vector<error> failures;
  for (const std::string& name : *names) {
    std::vector<std::string> args{"-setdnsservers", name};
    const auto found = saved.find(name);
    if (found != saved.end() && !found->second.empty()) {
      args.insert(args.end(), found->second.begin(), found->second.end());
    } else {
      args.emplace_back("Empty");
    }
    if (auto e = run(args).err) failures.push_back(std::move(e));
  }
  if (failures.empty()) return removePath(joinPath(dir_, std::string(dnsBackupFile)));
  return error::join(std::move(failures));
}

void netSetup::restoreLeftovers() {
  (void)restoreDNS();
  (void)clearProxy();
}

}  // namespace orvel
