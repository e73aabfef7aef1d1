// The core's output log: the newest entries, at most maxLogLines of them and
// at most maxLogBytes in all (the oldest go first; an entry is kept whole or
// not at all), each the local time "HH:MM:SS " followed by the text handed
// in, byte for byte. An entry may hold newlines of its own and still counts
// as one.
//
// logMu is a leaf lock: nothing else is taken and nothing outside this class
// is called while it is held. Every operation holds it for its whole run, the
// time stamp included, so entries stand in the order they were added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/mutex.h"

namespace orvel {

class outputLog {
 public:
  void addLine(std::string_view text) ORVEL_EXCLUDES(logMu);
  // Adds `count` entries in order under one hold of the lock (the reader
  // hands over a whole buffer's lines at once).
  void addLines(const std::string_view* texts, size_t count) ORVEL_EXCLUDES(logMu);
  // All entries joined by "\n"; "" when empty.
  std::string logText() const ORVEL_EXCLUDES(logMu);
  // The newest n entries (all when there are fewer) joined by "\n".
  std::string tail(size_t n) const ORVEL_EXCLUDES(logMu);
  void clear() ORVEL_EXCLUDES(logMu);

 private:
  void appendLocked(std::string_view text) ORVEL_REQUIRES(logMu);
  void dropOldestLocked() ORVEL_REQUIRES(logMu);
  void stampLocked() ORVEL_REQUIRES(logMu);
  std::string joinLocked(size_t first) const ORVEL_REQUIRES(logMu);

  mutable mutex logMu;
  // A ring of maxLogLines slots (made at the first entry): entries are
  // slots oldest .. oldest+count-1, modulo the size, so an append never moves
  // the retained entries, and a short slot keeps its buffer for reuse.
  std::vector<std::string> lines ORVEL_GUARDED_BY(logMu);
  size_t oldest ORVEL_GUARDED_BY(logMu) = 0;
  size_t count ORVEL_GUARDED_BY(logMu) = 0;
  size_t bytes ORVEL_GUARDED_BY(logMu) = 0;  // of the retained entries
  // The prefix of the current second, formed once per second.
  int64_t prefixSecond ORVEL_GUARDED_BY(logMu) = INT64_MIN;
  char prefix[9] ORVEL_GUARDED_BY(logMu) = {};
};

}  // namespace orvel
