// Process identities that helper programs need (a simulator that acts on the
// process that started it).
#pragma once

#include <sys/types.h>

#include <string>

#include "base/error.h"

namespace orvel {

pid_t currentProcessId();
pid_t parentProcessId();
// The user the service runs as (root when installed).
uid_t effectiveUserId();

// The canonical path of the running program (the core launcher is the
// service's own binary).
result<std::string> ownExecutable();

struct userIds {
  uid_t uid = 0;
  gid_t gid = 0;
};
// The ids of the user named `name`. Errors: "user <name> not found", or the
// lookup's own failure.
result<userIds> lookUpUser(const std::string& name);

}  // namespace orvel
