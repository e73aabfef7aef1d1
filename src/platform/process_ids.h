// Process identities that helper programs need (a simulator that acts on the
// process that started it).
#pragma once

#include <sys/types.h>

namespace orvel {

pid_t currentProcessId();
pid_t parentProcessId();
// The user the service runs as (root when installed).
uid_t effectiveUserId();

}  // namespace orvel
