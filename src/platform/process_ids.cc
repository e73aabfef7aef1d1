#include "platform/process_ids.h"

#include <unistd.h>

namespace orvel {

pid_t currentProcessId() { return ::getpid(); }
pid_t parentProcessId() { return ::getppid(); }
uid_t effectiveUserId() { return ::geteuid(); }

}  // namespace orvel
