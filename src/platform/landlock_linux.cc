/*
 * Builds and applies a Landlock ruleset through raw system calls, with the constants from
 * linux_security_abi.h. landlockAbi first asks the kernel for its ABI version.
 * buildLandlockRuleset then declares every file right that version knows as handled, so a handled
 * right is denied wherever no rule grants it, and it adds one rule per configured path and port.
 * restrictToRuleset applies the finished ruleset to the calling thread.
 */
#include "platform/landlock_linux.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/linux_security_abi.h"

namespace orvel {

namespace {

namespace ll = linuxabi;

// The kernel rejects handled rights it does not know, so only the rights `abi` has are set: abi 3
// gives bits 0 to 14 and leaves out ioctlDev.
uint64_t fsRightsKnownBy(int abi) {
  uint64_t rights = ll::fs::execute | ll::fs::writeFile | ll::fs::readFile | ll::fs::readDir | ll::fs::removeDir |
                    ll::fs::removeFile | ll::fs::makeChar | ll::fs::makeDir | ll::fs::makeReg | ll::fs::makeSock |
                    ll::fs::makeFifo | ll::fs::makeBlock | ll::fs::makeSym;
  if (abi >= 2) rights |= ll::fs::refer;
  if (abi >= 3) rights |= ll::fs::truncate;
  if (abi >= 5) rights |= ll::fs::ioctlDev;
  return rights;
}

// These sets may name rights the running ABI lacks, such as refer or truncate; addPathRule masks
// them with the handled set before use.
constexpr uint64_t readExecRights = ll::fs::execute | ll::fs::readFile | ll::fs::readDir;
constexpr uint64_t readRights = ll::fs::readFile | ll::fs::readDir;
// Everything inside the data folder but running programs and making devices.
constexpr uint64_t readWriteRights = ll::fs::writeFile | ll::fs::readFile | ll::fs::readDir | ll::fs::removeDir |
                                     ll::fs::removeFile | ll::fs::makeDir | ll::fs::makeReg | ll::fs::makeSock |
                                     ll::fs::makeFifo | ll::fs::makeSym | ll::fs::refer | ll::fs::truncate;

error addPathRule(int ruleset, const std::string& path, uint64_t rights, uint64_t handled) {
  // O_PATH is enough to name the target of a rule without reading it; a path that does not exist
  // is skipped rather than treated as an error.
  const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    return error::fromErrno(errno, "landlock: " + path);
  }
  // Owning the descriptor closes it on every return, including after the rule has been added.
  const uniqueFd owned(fd);
  struct stat st {};
  if (::fstat(fd, &st) < 0) return error::fromErrno(errno, "landlock: " + path);
  // A rule on anything but a folder may carry only the rights of a file.
  if (!S_ISDIR(st.st_mode)) rights &= ll::fs::onFile;
  // Example: a readWrite device gets readWriteRights plus ioctlDev, cut by onFile to writeFile,
  // readFile, truncate and ioctlDev.
  ll::landlockPathBeneathAttr attr{rights & handled, fd};
  // The kernel refuses a rule with no rights, so an empty set is skipped.
  if (attr.allowedAccess == 0) return {};
  if (::syscall(ll::sysLandlockAddRule, ruleset, ll::landlockRulePathBeneath, &attr, 0) < 0) {
    return error::fromErrno(errno, "landlock: " + path);
  }
  return {};
}

error addPortRule(int ruleset, int port) {
  // Only TCP bind is handled per port; connect is never declared as handled, so it stays
  // unrestricted.
  ll::landlockNetPortAttr attr{ll::net::bindTcp, static_cast<uint64_t>(port)};
  if (::syscall(ll::sysLandlockAddRule, ruleset, ll::landlockRuleNetPort, &attr, 0) < 0) {
    return error::fromErrno(errno, "landlock: port " + std::to_string(port));
  }
  return {};
}

}  // namespace

result<int> landlockAbi() {
  // With a null attribute, size 0 and the version flag, create_ruleset returns the ABI version
  // instead of a descriptor.
  const long abi = ::syscall(ll::sysLandlockCreateRuleset, nullptr, 0, ll::landlockCreateRulesetVersion);
  if (abi < 0) return error::fromErrno(errno, "landlock");
  if (abi < 1) return error::make("landlock: ABI " + std::to_string(abi));
  return static_cast<int>(abi);
}

std::string landlockCoverage(int abi) {
  std::string text = "files";
  // Uses the same ABI thresholds as buildLandlockRuleset: 4 adds TCP bind, 6 adds the scopes.
  if (abi >= 4) text += ", tcp bind";
  if (abi >= 6) text += ", abstract sockets and signals";
  return text;
}

result<uniqueFd> buildLandlockRuleset(const confinementRules& rules, int abi) {
  const uint64_t handledFs = fsRightsKnownBy(abi);
  // The net and scope fields stay zero unless the ABI knows them.
  ll::landlockRulesetAttr attr{handledFs, 0, 0};
  if (abi >= 4) attr.handledAccessNet = ll::net::bindTcp;
  if (abi >= 6) attr.scoped = ll::scope::abstractUnixSocket | ll::scope::signal;
  const long fd = ::syscall(ll::sysLandlockCreateRuleset, &attr, sizeof attr, 0);
  if (fd < 0) return error::fromErrno(errno, "landlock");
  uniqueFd ruleset(static_cast<int>(fd));

  const int rs = ruleset.get();
  // Rules are added in this order, and the first failing path ends the build; the partly built
  // ruleset is closed by its owner.
  if (error e = addPathRule(rs, rules.program, readExecRights, handledFs)) return e;
  for (const auto& p : rules.readExec) {
    if (error e = addPathRule(rs, p, readExecRights, handledFs)) return e;
  }
  for (const auto& p : rules.readOnly) {
    if (error e = addPathRule(rs, p, readRights, handledFs)) return e;
  }
  // The data folder's rule grants writing but not execute.
  if (error e = addPathRule(rs, rules.dataDir, readWriteRights, handledFs)) return e;
  // Devices (the tun device is configured by ioctl).
  for (const auto& p : rules.readWrite) {
    if (error e = addPathRule(rs, p, readWriteRights | ll::fs::ioctlDev, handledFs)) return e;
  }
  if (abi >= 4) {
    // An ephemeral port (a dial from a chosen address binds port 0) is a bind too.
    if (error e = addPortRule(rs, 0)) return e;
    for (int port : rules.bindPorts) {
      if (error e = addPortRule(rs, port)) return e;
    }
  }
  return ruleset;
}

error restrictToRuleset(const uniqueFd& ruleset) {
  // The kernel refuses this with EPERM unless no_new_privs is set or the caller has CAP_SYS_ADMIN.
  if (::syscall(ll::sysLandlockRestrictSelf, ruleset.get(), 0) < 0) {
    return error::fromErrno(errno, "landlock");
  }
  return {};
}

}  // namespace orvel
