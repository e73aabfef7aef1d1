#include "core/core_confinement.h"

#include <algorithm>
#include <string_view>

#include "platform/fs.h"
#include "platform/process_ids.h"

namespace orvel {

namespace {

// Programs and the libraries they load. Not all of /usr: the fallback geo
// folders under /usr/share and /usr/local/share stay out of reach.
constexpr std::string_view systemProgramFolders[] = {
    "/bin", "/sbin", "/lib", "/lib64", "/usr/bin", "/usr/sbin", "/usr/lib", "/usr/lib64", "/usr/libexec",
    "/usr/local/bin", "/usr/local/lib",
};

// What a core was seen to read (strace of a core under the launch adapter):
// name resolution, time zones, the certificate store (its links point into
// /usr/share/ca-certificates), the loader's cache and two kernel tunables the
// Go runtime reads. /etc/localtime and /etc/resolv.conf are often links,
// resolved before they become rules.
constexpr std::string_view systemReadOnly[] = {
    "/etc/resolv.conf", "/etc/hosts", "/etc/nsswitch.conf", "/etc/host.conf", "/etc/gai.conf",
    "/etc/services", "/etc/protocols", "/etc/localtime", "/etc/ld.so.cache", "/etc/ssl/certs",
    "/etc/pki/tls/certs", "/etc/ca-certificates", "/usr/share/ca-certificates", "/usr/share/zoneinfo",
    "/dev/urandom", "/proc/sys/net/core/somaxconn", "/sys/kernel/mm/transparent_hugepage/hpage_pmd_size",
};

constexpr std::string_view tunDevice = "/dev/net/tun";
constexpr std::string_view nullDevice = "/dev/null";
// The canonical forms of those of `paths` that exist, without repeats.
template <typename List>
std::vector<std::string> existingCanonical(const List& paths) {
  std::vector<std::string> out;
  for (std::string_view p : paths) {
    auto c = canonicalPath(std::string(p));
    if (c && std::find(out.begin(), out.end(), *c) == out.end()) out.push_back(std::move(*c));
  }
  return out;
}

}  // namespace

result<confinementRules> confinementFor(const coreConfinement& how, const std::string& dir,
                                        const std::string& program, const coreFacts& facts) {
  confinementRules rules;
  auto canonicalDir = canonicalPath(dir);
  if (!canonicalDir) return canonicalDir.err();
  auto canonicalProgram = canonicalPath(program);
  if (!canonicalProgram) return canonicalProgram.err();
  rules.dataDir = std::move(*canonicalDir);
  rules.program = std::move(*canonicalProgram);
  rules.readExec = existingCanonical(systemProgramFolders);
  rules.readOnly = existingCanonical(systemReadOnly);
  rules.tun = facts.tun;
  std::vector<std::string_view> devices{nullDevice};
  if (rules.tun) devices.push_back(tunDevice);
  rules.readWrite = existingCanonical(devices);
  rules.bindPorts = facts.bindPorts;
  for (const std::string& name : facts.geoFiles) rules.mustRead.push_back(joinPath(rules.dataDir, name));

  if (effectiveUserId() == 0) {
    rules.changeUser = true;
    // A tun core keeps root (it creates and configures the interface) with
    // only the capabilities that needs.
    if (!rules.tun) {
      auto ids = lookUpUser(how.user);
      if (!ids && ids.err().code() != 0) return error::wrap("core user " + how.user + ": %w", ids.err());
      if (!ids) return error::make("core user " + how.user + " not found");
      rules.uid = ids->uid;
      rules.gid = ids->gid;
      rules.user = how.user;
    } else {
      rules.user = "root";
    }
  }
  return rules;
}

}  // namespace orvel
