// macOS: the user change, then the core's Seatbelt profile (seatbelt.h).
// There is no capability set to shrink: a tun core keeps root.
#include <errno.h>
#include <unistd.h>

#include "platform/confinement.h"
#include "platform/seatbelt.h"

namespace orvel {

namespace {

error unavailable(const error& cause) { return error::wrap("core confinement unavailable: %w", cause); }

// Supplementary groups first, while still root; setuid as root sets the
// real, effective and saved ids, so there is no way back.
error switchUser(uid_t uid, gid_t gid) {
  if (::setgroups(1, &gid) < 0) return error::fromErrno(errno, "setgroups");
  if (::setgid(gid) < 0) return error::fromErrno(errno, "setgid");
  if (::setuid(uid) < 0) return error::fromErrno(errno, "setuid");
  if (uid != 0 && ::setuid(0) == 0) return error::make("setuid: root could be taken back");
  return {};
}

}  // namespace

error applyConfinement(const confinementRules& rules) {
  if (rules.changeUser) {
    if (error e = switchUser(rules.uid, rules.gid)) return unavailable(e);
  }
  if (error e = checkCoreUserAccess(rules)) return e;
  // Last, so the user change could still read directory services.
  return applySeatbelt(coreSandboxPaths{rules.dataDir, rules.program});
}

std::string describeConfinement() {
  return "core confinement: Seatbelt profile (files, Unix sockets and exec kept to the data folder and the core)";
}

}  // namespace orvel
