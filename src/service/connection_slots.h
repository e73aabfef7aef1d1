// A fixed number of connections served at once, and how room is made when
// every slot is taken.
//
// The accept loop accepts a pending client first and then admits it, so it
// holds at most one connection beyond the slots; further clients wait in the
// listen backlog, holding no descriptor and no thread of the service. While
// no slot is free, the admitted client waits for one, and the connection that
// has waited longest for its request line (at least readingGrace, so a burst
// of ordinary clients is not cut before it could send) is ended as its
// deadline would end it: its socket is shut down, its blocked read sees the
// end of the stream, its thread finishes as after a deadline and frees the
// slot. One is ended at a time. A connection leaves the register of readers
// once its line is read, before it is dispatched or closed: a running command
// is never cut, and a descriptor is never shut down after its close.
//
// Large buffers take turns, so that what connections hold at once does not
// grow with their number: a request line may grow past its first part only in
// one of largeLineTurns turns, held until the line is freed, and a reply that
// carries the log (a `log`, a failed `start`) is built and sent in one of
// longReplyTurns. While a connection waits for a line turn, the turn holder
// that has read the longest (at least readingGrace) is ended as above; a
// legitimate large request is read in a fraction of that.
// A connection waiting for a reply turn has had nothing done for it yet: it
// counts as a reader again while it waits, and may be ended to make room like
// one (else clients that ask for the log and leave would keep their slots
// until their deadlines).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/mutex.h"
#include "platform/deadline.h"

namespace orvel {

// A connection younger than this is not ended to make room.
inline constexpr std::chrono::seconds readingGrace{1};
// Large request lines held at once (read, waiting to be decoded, decoded):
// four of the largest requests and their trees stay within a few hundred MiB.
inline constexpr size_t largeLineTurns = 4;
// Replies with the log (up to its 4 MiB, escaped) held at once; the others
// wait.
inline constexpr size_t longReplyTurns = 2;

class connectionSlots {
 public:
  explicit connectionSlots(size_t count, size_t lineTurns = largeLineTurns, size_t replyTurns = longReplyTurns)
      : free_(count), freeLineTurns_(lineTurns), freeReplyTurns_(replyTurns) {}

  // Takes a slot for the connection on `fd`, accepted just now, waiting and
  // making room as above while none is free, and registers it as reading.
  // Returns its registration, for doneReading.
  uint64_t admit(int fd) ORVEL_EXCLUDES(mu_);
  // The connection's line is read (or never will be): it is no longer ended
  // to make room. Call before its descriptor is closed.
  void doneReading(uint64_t id) ORVEL_EXCLUDES(mu_);
  // Frees the slot; call once the connection is closed.
  void release() ORVEL_EXCLUDES(mu_);

  // The reading connection `id` needs its line to grow large: waits for a
  // line turn until one is free, `until` passes or the connection is ended.
  // True if it got one; then endLargeLine once the line is freed.
  bool awaitLargeLine(uint64_t id, const deadline& until) ORVEL_EXCLUDES(mu_);
  void endLargeLine() ORVEL_EXCLUDES(mu_);
  // The same for building and sending a reply with the log, for the
  // connection on `fd` that was admitted as `id` and has read its line.
  bool awaitLongReply(uint64_t id, int fd, const deadline& until) ORVEL_EXCLUDES(mu_);
  void endLongReply() ORVEL_EXCLUDES(mu_);

 private:
  struct reader {
    uint64_t id;
    int fd;
    std::chrono::steady_clock::time_point since;
    bool ended;
    bool largeLine;  // holds a line turn
  };

  // Ends the longest reader (only among line-turn holders if `largeOnly`)
  // once it is readingGrace old, unless one so ended has yet to see it.
  void endLongestReader(bool largeOnly) ORVEL_REQUIRES(mu_);
  std::vector<reader>::iterator findReader(uint64_t id) ORVEL_REQUIRES(mu_);

  mutex mu_;
  // Notified whenever a slot or a turn is freed or a reader is ended.
  std::condition_variable_any changed_;
  size_t free_ ORVEL_GUARDED_BY(mu_);
  size_t freeLineTurns_ ORVEL_GUARDED_BY(mu_);
  size_t freeReplyTurns_ ORVEL_GUARDED_BY(mu_);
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
