/*
 * Adjusts the descriptor limit and the allocator's large-block and trimming behaviour; the
 * allocator calls exist only for glibc or macOS and do nothing elsewhere.
 */
#include "platform/resource_limits.h"

#include <sys/resource.h>

#if defined(__GLIBC__)
#include <malloc.h>
#elif defined(__APPLE__)
#include <malloc/malloc.h>
#endif

namespace orvel {

size_t raiseDescriptorLimit(size_t ceiling) {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return ceiling;
  rlim_t want = lim.rlim_max;
  // Targets the hard limit capped at ceiling: a hard limit of 1048576 with a ceiling of 65536
  // gives 65536, and an infinite hard limit gives ceiling.
  if (want == RLIM_INFINITY || want > static_cast<rlim_t>(ceiling)) want = static_cast<rlim_t>(ceiling);
  if (lim.rlim_cur != RLIM_INFINITY && want > lim.rlim_cur) {
    rlimit raised = lim;
    raised.rlim_cur = want;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) lim.rlim_cur = want;
  }
  // If setrlimit failed, the old soft limit stands and is reported, clamped to ceiling.
  if (lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur > static_cast<rlim_t>(ceiling)) return ceiling;
  return static_cast<size_t>(lim.rlim_cur);
}

void mapLargeBlocksAlone([[maybe_unused]] size_t bytes) {
#if defined(__GLIBC__)
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes));
#endif
}

void releaseFreeMemory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#elif defined(__APPLE__)
  (void)::malloc_zone_pressure_relief(nullptr, 0);  // every zone, as much as it can
#endif
}

}  // namespace orvel
