#include <errno.h>
#include <unistd.h>

#include "platform/confinement.h"

namespace orvel {

// access() answers for the real ids, which the launcher has already switched
// to the core's user: a folder must be listable and searchable, a file
// readable.
error checkCoreUserAccess(const confinementRules& rules) {
  auto check = [&rules](const std::string& path, int mode) -> error {
    if (::access(path.c_str(), mode) == 0) return {};
    const std::string who = rules.user.empty() ? "the core's user" : "core user " + rules.user;
    return error::make(who + " cannot read " + path);
  };
  if (error e = check(rules.dataDir, R_OK | X_OK)) return e;
  // Whether it may run is the exec's to say.
  if (error e = check(rules.program, R_OK)) return e;
  // A file that is not there is the core's to report, as it would be
  // unconfined.
  for (const auto& p : rules.mustRead) {
    if (::access(p.c_str(), F_OK) < 0 && errno == ENOENT) continue;
    if (error e = check(p, R_OK)) return e;
  }
  return {};
}

}  // namespace orvel
