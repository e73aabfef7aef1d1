// How the service confines the cores it launches, and the rules for one
// launch, decided here (paths made canonical, the user looked up, the ports
// read from the document) so that the launcher only applies them.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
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

// The rules for launching `program` from the data folder `dir` with
// `config`. Errors: "core user <name> not found" (or the lookup's failure),
// a path that cannot be made canonical.
result<confinementRules> confinementFor(const coreConfinement& how, const std::string& dir,
                                        const std::string& program, const jsonValue& config);

// The TCP ports `config` names for the core to bind: its API port and its
// inbounds' ports (numbers, decimal strings, "a-b" ranges and comma-joined
// lists of them). Until the policy hands over its vetted facts, the one
// reading of the document for this purpose.
std::vector<int> bindPortsOf(const jsonValue& config);

}  // namespace orvel
