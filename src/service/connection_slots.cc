#include "service/connection_slots.h"

#include <algorithm>
#include <utility>

#include "platform/socket.h"

namespace orvel {

workLease::workLease(workLease&& other) noexcept
    : slots_(std::exchange(other.slots_, nullptr)), pool_(std::exchange(other.pool_, nullptr)) {}

workLease& workLease::operator=(workLease&& other) noexcept {
  if (this != &other) {
    end();
    slots_ = std::exchange(other.slots_, nullptr);
    pool_ = std::exchange(other.pool_, nullptr);
  }
  return *this;
}

void workLease::end() {
  if (slots_) slots_->giveBack(*pool_);
  slots_ = nullptr;
  pool_ = nullptr;
}

connectionLease::connectionLease(connectionLease&& other) noexcept
    : slots_(std::exchange(other.slots_, nullptr)), fd_(std::move(other.fd_)), id_(other.id_) {}

connectionLease::~connectionLease() {
  if (!slots_) return;
  // In this order: a reader is never shut down after its descriptor number
  // could have been reused, and the slot is free only once the descriptor is.
  slots_->leaveReaders(id_);
  fd_.reset();
  slots_->freeSlot();
}

void connectionLease::readingDone() { slots_->leaveReaders(id_); }

workLease connectionLease::awaitLargeRequest(const deadline& until) { return slots_->awaitLargeRequest(id_, until); }

workLease connectionLease::awaitLogReply(const deadline& until) { return slots_->awaitLogReply(id_, fd_.get(), until); }

void connectionSlots::pause(lockGuard& g, const deadline& until) {
  const auto next = std::min(std::chrono::steady_clock::now() + timings_.endCheckPause, until.at());
  changed_.wait_until(g, next);
}

connectionLease connectionSlots::admit(uniqueFd conn) {
  lockGuard g(mu_);
  while (!slots_.available()) {
    endLongestReader(false);
    pause(g, deadline::never());
  }
  slots_.take();
  readers_.push_back({++lastId_, conn.get(), std::chrono::steady_clock::now(), false, false});
  return connectionLease(*this, std::move(conn), lastId_);
}

void connectionSlots::endLongestReader(bool largeOnly) {
  for (reader& r : readers_) {
    if (largeOnly && !r.largeRequest) continue;
    if (r.ended || std::chrono::steady_clock::now() - r.since < timings_.readingGrace) return;
    shutDownConnection(r.fd);
    r.ended = true;
    // It may be waiting for a lease rather than in a read.
    changed_.notify_all();
    return;
  }
}

std::vector<connectionSlots::reader>::iterator connectionSlots::findReader(uint64_t id) {
  return std::find_if(readers_.begin(), readers_.end(), [id](const reader& r) { return r.id == id; });
}

void connectionSlots::leaveReaders(uint64_t id) {
  lockGuard g(mu_);
  const auto it = findReader(id);
  if (it != readers_.end()) readers_.erase(it);
}

void connectionSlots::freeSlot() {
  {
    lockGuard g(mu_);
    slots_.giveBack();
  }
  changed_.notify_all();
}

void connectionSlots::giveBack(permitCount& pool) {
  {
    lockGuard g(mu_);
    pool.giveBack();
  }
  changed_.notify_all();
}

workLease connectionSlots::awaitLargeRequest(uint64_t id, const deadline& until) {
  lockGuard g(mu_);
  for (;;) {
    const auto self = findReader(id);
    if (self == readers_.end() || self->ended) return {};
    if (largeRequests_.available()) {
      largeRequests_.take();
      // Its grace counts from now: while it waited it could not read. Moved
      // to the end, so the readers stay oldest first.
      reader r = *self;
      readers_.erase(self);
      r.since = std::chrono::steady_clock::now();
      r.largeRequest = true;
      readers_.push_back(r);
      return workLease(*this, largeRequests_);
    }
    if (until.passed()) return {};
    endLongestReader(true);
    pause(g, until);
  }
}

workLease connectionSlots::awaitLogReply(uint64_t id, int fd, const deadline& until) {
  lockGuard g(mu_);
  // Registered anew, so its own grace counts from now; `since` stays in
  // order with the others'.
  readers_.push_back({id, fd, std::chrono::steady_clock::now(), false, false});
  workLease got;
  for (;;) {
    if (findReader(id)->ended) break;
    if (logReplies_.available()) {
      logReplies_.take();
      got = workLease(*this, logReplies_);
      break;
    }
    if (until.passed()) break;
    pause(g, until);
  }
  readers_.erase(findReader(id));
  return got;
}

}  // namespace orvel
