#include "core/core_confinement.h"

#include <algorithm>
#include <string_view>

#include "base/integer_text.h"
#include "core/readiness.h"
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
// A range wider than this is not made into one rule per port.
constexpr int64_t widestPortRange = 1024;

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

void addPortText(std::string_view text, std::vector<int>& out) {
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const size_t dash = item.find('-', 1);
    const auto from = readInteger(item.substr(0, dash), integerRule{});
    const auto to = dash == std::string_view::npos ? from : readInteger(item.substr(dash + 1), integerRule{});
    if (from && to && *from >= 1 && *to <= 65535 && *from <= *to && *to - *from < widestPortRange) {
      for (int64_t p = *from; p <= *to; ++p) out.push_back(static_cast<int>(p));
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace

std::vector<int> bindPortsOf(const jsonValue& config) {
  std::vector<int> ports;
  if (const int api = apiPort(config); api > 0 && api <= 65535) ports.push_back(api);
  const jsonValue* inbounds = config.get("inbounds");
  if (inbounds && inbounds->isArray()) {
    for (const jsonValue& in : inbounds->array()) {
      const jsonValue* port = in.get("port");
      if (port && (port->isString() || port->isNumber())) addPortText(port->text(), ports);
    }
  }
  std::sort(ports.begin(), ports.end());
  ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
  return ports;
}

result<confinementRules> confinementFor(const coreConfinement& how, const std::string& dir,
                                        const std::string& program, const jsonValue& config) {
  confinementRules rules;
  auto canonicalDir = canonicalPath(dir);
  if (!canonicalDir) return canonicalDir.err();
  auto canonicalProgram = canonicalPath(program);
  if (!canonicalProgram) return canonicalProgram.err();
  rules.dataDir = std::move(*canonicalDir);
  rules.program = std::move(*canonicalProgram);
  rules.readExec = existingCanonical(systemProgramFolders);
  rules.readOnly = existingCanonical(systemReadOnly);
  rules.tun = hasTunInbound(config);
  std::vector<std::string_view> devices{nullDevice};
  if (rules.tun) devices.push_back(tunDevice);
  rules.readWrite = existingCanonical(devices);
  rules.bindPorts = bindPortsOf(config);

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
