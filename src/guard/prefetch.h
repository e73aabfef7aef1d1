// A memory hint for walks over large decoded documents.
#pragma once

#include <cstdint>

#include "base/json.h"

namespace orvel::guard {

// Where a container's own block (its member or element list) lies.
inline uintptr_t blockOf(const jsonValue& container) {
  return container.isObject() ? reinterpret_cast<uintptr_t>(&container.object())
                              : reinterpret_cast<uintptr_t>(&container.array());
}

// Large documents are arrays of like containers (outbounds, routing rules),
// and the walk over a decoded one waits on memory more than it tests. The
// decoder finishes each container after everything in it, so the blocks of an
// array's next element lie, as a rule, between the current element's block
// and the next one's. Asking for that stretch while the current element is
// walked lets it arrive in the meantime. Only a hint, on addresses as numbers:
// a stretch that runs backwards or is implausibly long (another layout) is
// left alone, and a wrong guess costs a few loads, never a result.
inline void prefetchNextElement(const jsonValue& current, const jsonValue& next) {
  constexpr uintptr_t longestStretch = 16 * 1024;
  constexpr uintptr_t line = 64;
  const uintptr_t from = blockOf(current);
  const uintptr_t to = blockOf(next);
  if (to <= from || to - from > longestStretch) return;
  for (uintptr_t at = from; at < to; at += line) {
    const void* p = reinterpret_cast<const void*>(at);
    __builtin_prefetch(p);
    // GCC takes a function that only prefetches for one without effects and
    // drops its calls; this empty statement that "uses" the address keeps it.
    asm volatile("" : : "r"(p));
  }
}

}  // namespace orvel::guard
