// Landlock for the core launcher: a ruleset built from the confinement's
// paths and ports at the best ABI the kernel offers, then applied to the
// calling thread.
#pragma once

#include "base/error.h"
#include "platform/confinement.h"
#include "platform/unique_fd.h"

namespace orvel {

// The kernel's Landlock ABI version. Errors: the kernel lacks Landlock or it
// is disabled (ENOSYS, EOPNOTSUPP).
result<int> landlockAbi();

// What ABI `abi` confines, for the service's log: "files", "tcp bind",
// "abstract sockets and signals".
std::string landlockCoverage(int abi);

// A ruleset that handles every right `abi` knows (TCP connect excepted) and
// allows: read and execute for rules.program and rules.readExec; read for
// rules.readOnly; read and write (without execute) for rules.dataDir and
// rules.readWrite; TCP bind to rules.bindPorts and port 0. A listed path that
// does not exist is skipped; any other failure is an error naming the path.
result<uniqueFd> buildLandlockRuleset(const confinementRules& rules, int abi);

// landlock_restrict_self with the ruleset; no_new_privs must be set first.
error restrictToRuleset(const uniqueFd& ruleset);

}  // namespace orvel
