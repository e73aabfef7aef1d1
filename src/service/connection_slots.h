// A fixed number of connections served at once, a few permits for large
// work, and how room is made when they are all taken. Everything a
// connection holds here is a lease that gives it back when it ends.
//
// What it guarantees:
// - At most `count` connections are served at once. The accept loop accepts a
//   pending client first and then admits it, so it holds at most one
//   connection beyond the slots; further clients wait in the listen backlog.
// - At most `largeRequests` requests hold more than largeRequestBytes of
//   line: a line grows past that only under a large-request lease, held from
//   then until the reply is sent (read, decoded, carried out, a start's wait
//   for the core included). Everyone else holds at most largeRequestBytes of
//   line while waiting, so what many large requests hold at once does not
//   grow with their number.
// - At most `logReplies` replies that carry the log (a `log`, a failed
//   `start`) are built and sent at once, each under a log-reply lease, apart
//   from the large-request leases so that clients that never read their log
//   replies cannot hold up a large `start`. A connection takes a
//   large-request lease before a log-reply lease, never after, so waits on
//   them never form a cycle.
// - A connection is ended only while it waits for its line (or for a
//   log-reply lease, when nothing has been done for it yet): its socket is
//   shut down, its blocked read or wait sees the end, and its thread finishes
//   as after a deadline. A running command is never cut, and a descriptor is
//   never shut down after its close (the lease leaves the readers first).
//
// Who is ended: while no slot is free, the connection that has waited
// longest for its line, once it is readingGrace old (a burst of ordinary
// clients is not cut before it could send); while a connection waits for a
// large-request lease, the lease holder that has been reading longest, once
// readingGrace old (a legitimate large request is read in a fraction of
// that). A reader's age counts from its admission, from the moment it got a
// large-request lease, or from when it began to wait for a log-reply lease. One is ended at a time: an ended one stays first until its thread
// has seen the end.
//
// Lock rules: mu_ is a leaf, held only inside these calls.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/mutex.h"
#include "base/permit_count.h"
#include "platform/deadline.h"
#include "platform/unique_fd.h"

namespace orvel {

// A connection younger than this is not ended to make room.
inline constexpr std::chrono::milliseconds readingGrace{1000};
// While waiting, how often the readers' ages and the deadline are looked at
// again.
inline constexpr std::chrono::milliseconds endCheckPause{100};
// Large requests held at once past their first MiB. Two keep dense requests
// (a tree within four times its line, decoded by each holder) and queued
// starts (one line or tree each, one start running) well below the memory
// the service may take, whatever the number of clients.
inline constexpr size_t largeRequestLeases = 2;
// Replies with the log (up to its 4 MiB, escaped) held at once.
inline constexpr size_t logReplyLeases = 2;

struct slotTimings {
  std::chrono::milliseconds readingGrace = orvel::readingGrace;
  std::chrono::milliseconds endCheckPause = orvel::endCheckPause;
};

class connectionSlots;

// A permit for large work, held until the lease ends; empty when none came.
class workLease {
 public:
  workLease() = default;
  workLease(workLease&& other) noexcept;
  workLease& operator=(workLease&& other) noexcept;
  workLease(const workLease&) = delete;
  workLease& operator=(const workLease&) = delete;
  ~workLease() { end(); }

  explicit operator bool() const { return slots_ != nullptr; }

 private:
  friend class connectionSlots;
  workLease(connectionSlots& slots, permitCount& pool) : slots_(&slots), pool_(&pool) {}
  void end();

  connectionSlots* slots_ = nullptr;
  permitCount* pool_ = nullptr;
};

// An admitted connection: its descriptor and its slot. When it ends it
// leaves the readers, closes the descriptor, then frees the slot.
class connectionLease {
 public:
  connectionLease(connectionLease&& other) noexcept;
  connectionLease& operator=(connectionLease&&) = delete;
  connectionLease(const connectionLease&) = delete;
  connectionLease& operator=(const connectionLease&) = delete;
  ~connectionLease();

  int fd() const { return fd_.get(); }
  // The line is read (or never will be): the connection is no longer ended
  // to make room. Calling it again changes nothing.
  void readingDone();
  // The line must grow past largeRequestBytes: waits for a large-request
  // lease until one is free, `until` passes or the connection is ended
  // (then the lease is empty). Call while still reading.
  workLease awaitLargeRequest(const deadline& until);
  // A reply with the log is to be built: waits as above for a log-reply
  // lease, counting as a reader again meanwhile. Call once reading is done.
  workLease awaitLogReply(const deadline& until);

 private:
  friend class connectionSlots;
  connectionLease(connectionSlots& slots, uniqueFd fd, uint64_t id) : slots_(&slots), fd_(std::move(fd)), id_(id) {}

  connectionSlots* slots_;
  uniqueFd fd_;
  uint64_t id_;
};

class connectionSlots {
 public:
  explicit connectionSlots(size_t count, size_t largeRequests = largeRequestLeases,
                           size_t logReplies = logReplyLeases, slotTimings timings = {})
      : timings_(timings), slots_(count), largeRequests_(largeRequests), logReplies_(logReplies) {}

  // Takes a slot for `conn`, accepted just now, waiting and making room as
  // above while none is free; the connection counts as reading.
  connectionLease admit(uniqueFd conn) ORVEL_EXCLUDES(mu_);

 private:
  friend class connectionLease;
  friend class workLease;

  struct reader {
    uint64_t id;
    int fd;
    std::chrono::steady_clock::time_point since;
    bool ended;
    bool largeRequest;  // holds a large-request lease while reading
  };

  void leaveReaders(uint64_t id) ORVEL_EXCLUDES(mu_);
  void freeSlot() ORVEL_EXCLUDES(mu_);
  workLease awaitLargeRequest(uint64_t id, const deadline& until) ORVEL_EXCLUDES(mu_);
  workLease awaitLogReply(uint64_t id, int fd, const deadline& until) ORVEL_EXCLUDES(mu_);
  void giveBack(permitCount& pool) ORVEL_EXCLUDES(mu_);

  // Shuts down the longest reader (among large-request holders only if
  // `largeOnly`) once it is readingGrace old, unless one so ended has yet to
  // see it.
  void endLongestReader(bool largeOnly) ORVEL_REQUIRES(mu_);
  std::vector<reader>::iterator findReader(uint64_t id) ORVEL_REQUIRES(mu_);
  // Waits for a change for at most endCheckPause, and no later than `until`.
  void pause(lockGuard& g, const deadline& until) ORVEL_REQUIRES(mu_);

  const slotTimings timings_;
  mutex mu_;
  // Notified whenever a slot or a lease is freed or a reader is ended.
  std::condition_variable_any changed_;
  permitCount slots_ ORVEL_GUARDED_BY(mu_);
  permitCount largeRequests_ ORVEL_GUARDED_BY(mu_);
  permitCount logReplies_ ORVEL_GUARDED_BY(mu_);
  uint64_t lastId_ ORVEL_GUARDED_BY(mu_) = 0;
  std::vector<reader> readers_ ORVEL_GUARDED_BY(mu_);  // oldest first
};

// Connections served at once, at most; fewer when the descriptor limit is
// low (see connectionsFor).
inline constexpr size_t maxConnections = 64;
// Descriptors never given to clients: the service's own (standard streams,
// the socket and its stop pipe), a running core's pipes and those of a
// networksetup run, so a restore of DNS or proxy settings can always run
// while clients hold every slot.
inline constexpr size_t descriptorReserve = 32;
// The soft descriptor limit is raised to the hard one, up to this.
inline constexpr size_t descriptorCeiling = 4096;

// How many connections a process allowed `descriptorLimit` descriptors
// serves at once: what is left after the reserve, at least one, at most
// maxConnections.
constexpr size_t connectionsFor(size_t descriptorLimit) {
  const size_t left = descriptorLimit > descriptorReserve ? descriptorLimit - descriptorReserve : 0;
  return left == 0 ? 1 : (left < maxConnections ? left : maxConnections);
}

}  // namespace orvel
