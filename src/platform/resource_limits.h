// The process's own resource limits and its allocator's spare memory.
#pragma once

#include <cstddef>

namespace orvel {

// Raises the soft limit on open descriptors to the hard limit, but never
// above `ceiling` (an unlimited hard limit must not turn into a table of
// millions). Never lowers it. Gives the soft limit in force afterwards; when
// the limit cannot be read, `ceiling`.
size_t raiseDescriptorLimit(size_t ceiling);

// Hands memory the allocator keeps free back to the system. glibc keeps the
// freed blocks of many small allocations in its heaps (of every thread's
// arena), so a large request would stay resident after it is freed; this
// trims them. macOS's allocator returns large blocks at once and its scavenger
// releases free pages of the smaller size classes by itself, so it does
// nothing there.
void releaseFreeMemory();

}  // namespace orvel
