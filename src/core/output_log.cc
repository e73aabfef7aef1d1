#include "core/output_log.h"

#include "core/timings.h"
#include "platform/wall_clock.h"

namespace orvel {

namespace {
constexpr size_t prefixBytes = 9;
// A dropped entry's slot keeps a buffer of up to this much for the next entry
// written there: the usual line then costs no allocation, and the empty slots
// hold at most maxLogLines times this beyond maxLogBytes.
constexpr size_t keepSlotBytes = 512;
}  // namespace

void outputLog::stampLocked() {
  const int64_t now = wallClockSeconds();
  if (now != prefixSecond) {
    formatClockPrefix(now, prefix);
    prefixSecond = now;
  }
}

void outputLog::dropOldestLocked() {
  std::string& slot = lines[oldest];
  bytes -= slot.size();
  if (slot.capacity() > keepSlotBytes) {
    std::string().swap(slot);
  } else {
    slot.clear();
  }
  oldest = (oldest + 1) % lines.size();
  --count;
}

void outputLog::appendLocked(std::string_view text) {
  const size_t need = prefixBytes + text.size();
  if (lines.empty()) lines.resize(maxLogLines);
  while (count > 0 && (count == lines.size() || bytes + need > maxLogBytes)) dropOldestLocked();
  std::string& slot = lines[(oldest + count) % lines.size()];
  slot.reserve(need);
  slot.assign(prefix, prefixBytes);
  slot.append(text);
  ++count;
  bytes += need;
}

void outputLog::addLine(std::string_view text) {
  lockGuard g(logMu);
  stampLocked();
  appendLocked(text);
}

void outputLog::addLines(const std::string_view* texts, size_t n) {
  if (n == 0) return;
  lockGuard g(logMu);
  stampLocked();
  for (size_t i = 0; i < n; ++i) appendLocked(texts[i]);
}

std::string outputLog::joinLocked(size_t first) const {
  size_t total = 0;
  for (size_t i = first; i < count; ++i) total += lines[(oldest + i) % lines.size()].size() + 1;
  std::string out;
  out.reserve(total);
  for (size_t i = first; i < count; ++i) {
    if (i != first) out.push_back('\n');
    out.append(lines[(oldest + i) % lines.size()]);
  }
  return out;
}

std::string outputLog::logText() const {
  lockGuard g(logMu);
  return joinLocked(0);
}

std::string outputLog::tail(size_t n) const {
  lockGuard g(logMu);
  return joinLocked(n >= count ? 0 : count - n);
}

void outputLog::clear() {
  std::vector<std::string> dropped;  // freed after the lock is released
  lockGuard g(logMu);
  dropped.swap(lines);
  oldest = 0;
  count = 0;
  bytes = 0;
}

}  // namespace orvel
