#include "platform/confinement.h"
#include "platform/fs.h"
#include "platform/landlock_linux.h"
#include "platform/privileges_linux.h"
#include "platform/seccomp_linux.h"

namespace orvel {

namespace {

error unavailable(const error& cause) { return error::wrap("core confinement unavailable: %w", cause); }

}  // namespace

error applyConfinement(const confinementRules& given) {
  auto abi = landlockAbi();
  if (!abi) return unavailable(abi.err());
  // The core's own process folder, read only: the launcher's pid is the
  // core's. Runtimes read their memory map, cgroup and mount table there.
  confinementRules rules = given;
  if (auto self = canonicalPath("/proc/self")) rules.readOnly.push_back(*self);
  // Opened while the launcher still has the service's access to every path.
  auto ruleset = buildLandlockRuleset(rules, *abi);
  if (!ruleset) return unavailable(ruleset.err());
  if (rules.changeUser) {
    if (error e = dropPrivileges(rules.uid, rules.gid, rules.tun)) return unavailable(e);
  }
  if (error e = checkCoreUserAccess(rules)) return e;
  if (error e = forbidNewPrivileges()) return unavailable(e);
  if (error e = restrictToRuleset(*ruleset)) return unavailable(e);
  if (error e = installCoreSyscallFilter()) return unavailable(e);
  return {};
}

std::string describeConfinement() {
  auto abi = landlockAbi();
  if (!abi) return unavailable(abi.err()).message();
  return "core confinement: landlock ABI " + std::to_string(*abi) + " (" + landlockCoverage(*abi) +
         "), seccomp socket and system-call filter, no_new_privs";
}

}  // namespace orvel
