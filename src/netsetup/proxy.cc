// System proxy takeover and restore.
#include <string>
#include <vector>

#include "netsetup/net_setup.h"
#include "netsetup/parsers.h"
#include "platform/fs.h"

namespace orvel {

result<proxyBackup> netSetup::readProxySettings(const std::vector<std::string>& names) {
  proxyBackup fresh;
  for (const std::string& name : names) {
    // A failed reading stops the backup: its message parsed as settings
    // would record the proxy as off (or a bypass list of error text), and
    // the restore would then put that in place of what the user had.
    runResult web = run({"-getwebproxy", name});
    if (web.err) return web.err;
    runResult secure = run({"-getsecurewebproxy", name});
    if (secure.err) return secure.err;
    runResult bypass = run({"-getproxybypassdomains", name});
    if (bypass.err) return bypass.err;
    fresh[name] = serviceProxy{parseProxy(web.text), parseProxy(secure.text), parseList(bypass.text)};
  }
  return fresh;
}

error netSetup::setProxy(int64_t port) {
  lockGuard hold(mu);
  auto names = services();
  if (!names) return names.err();

  // The backup of the first takeover stays as it is, whatever the services
  // are now.
  proxyBackup existing;
  if (!load(proxyBackupFile, existing)) {
    auto fresh = readProxySettings(*names);
    if (!fresh) return fresh.err();
    if (auto e = save(proxyBackupFile, *fresh)) return e;
  }

  const std::string host(takeoverHost);
  const std::string portText = std::to_string(port);
  std::vector<error> failures;
  for (const std::string& name : *names) {
    if (auto e = run({"-setwebproxy", name, host, portText}).err) {
      failures.push_back(std::move(e));
      continue;  // this service is left alone
    }
    if (auto e = run({"-setsecurewebproxy", name, host, portText}).err) failures.push_back(std::move(e));
    std::vector<std::string> bypass{"-setproxybypassdomains", name};
    bypass.insert(bypass.end(), proxyBypass.begin(), proxyBypass.end());
    if (auto e = run(bypass).err) failures.push_back(std::move(e));
  }
  // Errors are counted, not services: a takeover fails only when there are
  // as many errors as services, which is certain when every service failed
  // its first change.
  if (!failures.empty() && failures.size() == names->size()) return failures.front();
  return {};
}

error netSetup::restoreProxyKind(const std::string& name, std::string_view kind, const proxyState* saved) {
  const std::string verb = "-set" + std::string(kind);
  if (saved && saved->Enabled && !saved->Server.empty() && saved->Port > 0) {
    return run({verb, name, saved->Server, std::to_string(saved->Port)}).err;
  }
  return run({verb + "state", name, "off"}).err;
}

error netSetup::clearProxy() {
  lockGuard hold(mu);
  proxyBackup saved;
  if (!load(proxyBackupFile, saved)) return {};  // nothing to restore; a bad file stays
  auto names = services();
  if (!names) return names.err();

  std::vector<error> failures;
  for (const std::string& name : *names) {
    const auto found = saved.find(name);
    const serviceProxy* entry = found == saved.end() ? nullptr : &found->second;
    if (auto e = restoreProxyKind(name, "webproxy", entry ? &entry->Web : nullptr)) failures.push_back(std::move(e));
    if (auto e = restoreProxyKind(name, "securewebproxy", entry ? &entry->Secure : nullptr)) failures.push_back(std::move(e));
    std::vector<std::string> bypass{"-setproxybypassdomains", name};
    if (entry && !entry->Bypass.empty()) {
      bypass.insert(bypass.end(), entry->Bypass.begin(), entry->Bypass.end());
    } else {
      bypass.emplace_back("Empty");
    }
    if (auto e = run(bypass).err) failures.push_back(std::move(e));
  }
  // The file goes only after a pass without errors; otherwise the next
  // restore repeats the whole pass.
  if (failures.empty()) return removePath(joinPath(dir_, std::string(proxyBackupFile)));
  return error::join(std::move(failures));
}

}  // namespace orvel
