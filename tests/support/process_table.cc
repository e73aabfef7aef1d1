// The parts of process_table.h built on the per-system listing.
#include "support/process_table.h"

namespace orvel::testing {

namespace {

// Filters the whole-machine listing; zombies are dropped because they have ended and only wait to
// be reaped, so they never count as live.
template <typename Match>
std::vector<pid_t> liveProcessesWhere(Match match) {
  std::vector<pid_t> found;
  for (const processInfo& p : listProcesses()) {
    if (!p.zombie && match(p)) found.push_back(p.pid);
  }
  return found;
}

}  // namespace

std::vector<pid_t> childrenOf(pid_t parent) {
  return liveProcessesWhere([&](const processInfo& p) { return p.ppid == parent; });
}

std::vector<pid_t> liveMembersOf(pid_t pgid) {
  return liveProcessesWhere([&](const processInfo& p) { return p.pgid == pgid; });
}

}  // namespace orvel::testing
