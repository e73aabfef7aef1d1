#include "service/connection_slots.h"

#include <algorithm>

#include "platform/socket.h"

namespace orvel {

namespace {

// While waiting, how often the readers' ages and the deadline are looked at
// again.
constexpr std::chrono::milliseconds endCheckPause{100};

// Waits on `changed` for at most endCheckPause, and no later than `until`
// (deadline::never() for no limit).
void pause(std::condition_variable_any& changed, lockGuard& g, const deadline& until) {
  const auto next = std::min(std::chrono::steady_clock::now() + endCheckPause, until.at());
  changed.wait_until(g, next);
}

}  // namespace

uint64_t connectionSlots::admit(int fd) {
  lockGuard g(mu_);
  while (free_ == 0) {
    endLongestReader(false);
    pause(changed_, g, deadline::never());
  }
  --free_;
  readers_.push_back({++lastId_, fd, std::chrono::steady_clock::now(), false, false});
  return lastId_;
}

void connectionSlots::endLongestReader(bool largeOnly) {
  for (reader& r : readers_) {
    if (largeOnly && !r.largeLine) continue;
    // An ended one stays first until its thread has seen the end.
    if (r.ended || std::chrono::steady_clock::now() - r.since < readingGrace) return;
    shutDownConnection(r.fd);
    r.ended = true;
    // It may be waiting for a turn rather than in a read.
    changed_.notify_all();
    return;
  }
}

std::vector<connectionSlots::reader>::iterator connectionSlots::findReader(uint64_t id) {
  return std::find_if(readers_.begin(), readers_.end(), [id](const reader& r) { return r.id == id; });
}

void connectionSlots::doneReading(uint64_t id) {
  lockGuard g(mu_);
  const auto it = findReader(id);
  if (it != readers_.end()) readers_.erase(it);
}

void connectionSlots::release() {
  {
    lockGuard g(mu_);
    ++free_;
  }
  changed_.notify_all();
}

bool connectionSlots::awaitLargeLine(uint64_t id, const deadline& until) {
  lockGuard g(mu_);
  for (;;) {
    const auto self = findReader(id);
    if (self == readers_.end() || self->ended) return false;
    if (freeLineTurns_ > 0) {
      --freeLineTurns_;
      self->largeLine = true;
      return true;
    }
    if (until.passed()) return false;
    endLongestReader(true);
    pause(changed_, g, until);
  }
}

void connectionSlots::endLargeLine() {
  {
    lockGuard g(mu_);
    ++freeLineTurns_;
  }
  changed_.notify_all();
}

bool connectionSlots::awaitLongReply(uint64_t id, int fd, const deadline& until) {
  lockGuard g(mu_);
  // Registered anew, so its own grace counts from now; `since` stays in
  // order with the others'.
  readers_.push_back({id, fd, std::chrono::steady_clock::now(), false, false});
  bool got = false;
  for (;;) {
    const auto self = findReader(id);
    if (self->ended) break;
    if (freeReplyTurns_ > 0) {
      --freeReplyTurns_;
      got = true;
      break;
    }
    if (until.passed()) break;
    pause(changed_, g, until);
  }
  readers_.erase(findReader(id));
  return got;
}

void connectionSlots::endLongReply() {
  {
    lockGuard g(mu_);
    ++freeReplyTurns_;
  }
  changed_.notify_all();
}

}  // namespace orvel
