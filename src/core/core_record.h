// The running core's record in the data folder, "core.json": its pid and what
// tells that process apart from a later one given the same id (its start time
// and its executable).
//
// A service that is killed leaves its core running in a process group of its
// own, still holding the API port (and in tun mode the tun device), so no new
// core could start. The record lets the next start of the service find that
// core and stop it (stopRecordedCore) before anything else.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/mutex.h"
#include "core/timings.h"
#include "platform/proc_identity.h"

namespace orvel {

inline constexpr std::string_view coreRecordName = "core.json";

struct recordedProcess {
  pid_t pid = 0;
  processIdentity identity;
};

// {"exe":"<path>","pid":<pid>,"startTime":<start time>}
std::string encodeCoreRecord(const recordedProcess& r);
// Strict: a JSON object with a positive pid, a decimal start time and a
// non-empty exe; anything else is an error.
result<recordedProcess> decodeCoreRecord(std::string_view bytes);

// Keeps the record in step with the core's launches. It is written through a
// temporary sibling, flushed and renamed, so a crash leaves the old record or
// the new one. Failures to write or remove it are ignored: the core runs
// regardless, and a record that is wrong or stale only means the next start
// of the service leaves a process alone.
//
// mu is a leaf, held across the file work, so that the removal after one
// launch's reap and a late rewrite for the same launch cannot cross.
class coreRecord {
 public:
  explicit coreRecord(std::string dir);
  coreRecord(const coreRecord&) = delete;
  coreRecord& operator=(const coreRecord&) = delete;

  // The launch `pid` has just started: records it as it is now and returns
  // the ticket that names this launch.
  uint64_t launched(pid_t pid) ORVEL_EXCLUDES(mu);
  // The launch has exec'd its core, or is ready: records its executable anew
  // when an exec changed it (the confining launcher, a script that execs the
  // real core), if the record still names it. Safe to call more than once.
  void ready(uint64_t ticket) ORVEL_EXCLUDES(mu);
  // The launch's process has been reaped: removes the record if it still
  // names that launch.
  void reaped(uint64_t ticket) ORVEL_EXCLUDES(mu);

 private:
  void write(const recordedProcess& r) ORVEL_REQUIRES(mu);

  const std::string dir;
  const std::string path;
  mutex mu;
  uint64_t lastTicket ORVEL_GUARDED_BY(mu) = 0;
  // The launch the record names (0: none); `known` is false when its
  // identity could not be read, so nothing was written for it.
  uint64_t current ORVEL_GUARDED_BY(mu) = 0;
  bool known ORVEL_GUARDED_BY(mu) = false;
  recordedProcess process ORVEL_GUARDED_BY(mu);
};

enum class recordedCoreOutcome {
  noRecord,  // there was no record
  notOurs,   // garbled, or its process is gone or is another one now: nothing was signalled
  ended,     // the recorded core ended after SIGTERM
  killed,    // it outlived the grace and was sent SIGKILL with its process group
};

// For the service's start-up, before anything else uses the network or the
// API port: stops the core that the record in `dir` names if that process is
// still the same one (same pid, start time and executable; any doubt counts
// as not the same). SIGTERM to the process, up to `grace` for it to end, then
// SIGKILL to its process group. Nothing else is ever signalled. The record is
// removed in every case.
recordedCoreOutcome stopRecordedCore(const std::string& dir, std::chrono::milliseconds grace = stopGrace);

}  // namespace orvel
