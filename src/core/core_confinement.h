// How the service confines the cores it launches, and the rules for one
// launch, decided here (paths made canonical, the user looked up, the ports
// and geo files taken from the policy's facts) so that the launcher only
// applies them.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "guard/vetted_config.h"
#include "platform/confinement.h"

namespace orvel {

struct coreConfinement {
  // The program that confines and then execs the core: the service's own
  // binary, canonical.
  std::string launcher;
  // The user of a core without a tun inbound, when the service runs as root.
  std::string user = "nobody";
  // Cores start directly, with the service's own privileges (-unconfined-core).
  bool unconfined = false;
};

// The rules for launching `program` from the data folder `dir` for a
// document with `facts`. Errors: "core user <name> not found" (or the
// lookup's failure), a path that cannot be made canonical.
result<confinementRules> confinementFor(const coreConfinement& how, const std::string& dir,
                                        const std::string& program, const coreFacts& facts);

}  // namespace orvel
