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

// Hands memory the allocator keeps free back to the system. glibc keeps the
// freed blocks of many small allocations in its heaps (of every thread's
// arena), so a large request would stay resident after it is freed; this
// trims them. macOS's allocator returns large blocks at once and its scavenger
// releases free pages of the smaller size classes by itself, so it does
// nothing there.
void releaseFreeMemory();

}  // namespace orvel
