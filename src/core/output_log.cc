#include "core/output_log.h"

#include "core/timings.h"
#include "platform/wall_clock.h"

namespace orvel {

namespace {
constexpr size_t prefixBytes = 9;
// A reused slot keeps its buffer unless that is far larger than needed, so
// one long line does not pin a megabyte in every slot it passes through.
constexpr size_t keepSlackBytes = 64 * 1024;
}  // namespace

void outputLog::stampLocked() {
  const int64_t now = wallClockSeconds();
  if (now != prefixSecond) {
    formatClockPrefix(now, prefix);
    prefixSecond = now;
  }
}

void outputLog::appendLocked(std::string_view text) {
  const size_t need = prefixBytes + text.size();
  std::string* slot;
  if (count < maxLogLines) {
    lines.emplace_back();
    slot = &lines.back();
    ++count;
  } else {
    slot = &lines[oldest];
    oldest = (oldest + 1) % maxLogLines;
    if (slot->capacity() > need + keepSlackBytes) std::string().swap(*slot);
  }
  slot->reserve(need);
  slot->assign(prefix, prefixBytes);
  slot->append(text);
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
}

}  // namespace orvel
