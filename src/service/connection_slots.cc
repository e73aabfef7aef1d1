#include "service/connection_slots.h"

#include <algorithm>

#include "platform/socket.h"

namespace orvel {

namespace {

// While no slot is free, how often the readers' ages are looked at again.
constexpr std::chrono::milliseconds endCheckPause{100};

}  // namespace

uint64_t connectionSlots::admit(int fd) {
  lockGuard g(mu_);
  while (free_ == 0) {
    endLongestReader();
    freed_.wait_for(g, endCheckPause);
  }
  --free_;
  readers_.push_back({++lastId_, fd, std::chrono::steady_clock::now(), false});
  return lastId_;
}

void connectionSlots::endLongestReader() {
  if (readers_.empty()) return;
  reader& oldest = readers_.front();
  // An ended one stays first until its thread has seen the end.
  if (oldest.ended || std::chrono::steady_clock::now() - oldest.since < readingGrace) return;
  shutDownConnection(oldest.fd);
  oldest.ended = true;
}

void connectionSlots::doneReading(uint64_t id) {
  lockGuard g(mu_);
  const auto it = std::find_if(readers_.begin(), readers_.end(), [id](const reader& r) { return r.id == id; });
  if (it != readers_.end()) readers_.erase(it);
}

void connectionSlots::release() {
  {
    lockGuard g(mu_);
    ++free_;
  }
  freed_.notify_one();
}

}  // namespace orvel
