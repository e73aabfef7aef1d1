// The process's own resource limits and its allocator's spare memory.
#pragma once

#include <cstddef>

namespace orvel {

// Raises the soft limit on open descriptors to the hard limit, but never
// above `ceiling` (an unlimited hard limit must not turn into a table of
// millions). Never lowers it. Gives the soft limit in force afterwards; when
// the limit cannot be read, `ceiling`.
size_t raiseDescriptorLimit(size_t ceiling);

// Makes the allocator give every block of `bytes` or more a mapping of its
// own, returned to the system as soon as it is freed. glibc otherwise raises
// that threshold after the first large block is freed (up to 32 MiB), and a
// 16 MiB request line, its 8 MiB predecessor and the decoder's stacks then
// stay behind in the heap of the thread that read them. Does nothing where
// the allocator has no such setting (macOS maps large blocks by itself).
void mapLargeBlocksAlone(size_t bytes);

// Hands memory the allocator keeps free back to the system: the freed blocks
// of a large request's many small allocations stay in the allocator's heaps
// (glibc: of every thread's arena) and so in the resident size. glibc:
// malloc_trim. macOS: malloc_zone_pressure_relief on every zone (its
// allocator unmaps large blocks on free and otherwise releases free pages of
// its regions only lazily).
void releaseFreeMemory();

}  // namespace orvel
