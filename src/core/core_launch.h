// One launch of the core: the process handle that the lifecycle compares by
// identity, with what its helper threads share.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>

#include "base/mutex.h"
#include "core/end_marker.h"
#include "platform/cancel_event.h"

namespace orvel {

class coreLaunch {
 public:
  coreLaunch(pid_t pid, std::shared_ptr<cancelEvent> feederCancel, std::shared_ptr<cancelEvent> readerCancel)
      : feederStop(std::move(feederCancel)), readerStop(std::move(readerCancel)), pid_(pid) {}

  pid_t pid() const { return pid_; }

  // SIGTERM to the process alone, unless it has been reaped. Holding
  // signalMu across the test and the kill means the id cannot belong to
  // another process by then: the waiter reaps under the same lock, and until
  // the reap the ended process keeps its id as a zombie.
  void terminate() ORVEL_EXCLUDES(signalMu);
  // SIGKILL to the whole process group, which takes what the core started
  // along with it.
  void killGroup() ORVEL_EXCLUDES(signalMu);
  // Waits until the process has ended and reaps it. Waiter thread only (or
  // start, when no waiter could be started).
  void reap() ORVEL_EXCLUDES(signalMu);

  // The launch has ended: set once by the waiter, after the reap and after
  // the reader has emptied the pipe (or given up); waitStatus may be read
  // once it is set.
  endMarker ended;
  // The raw wait status; none when the wait failed.
  std::optional<int> waitStatus;

  // Set by the reader thread when it returns (the pipe is drained or it was
  // told to stop); the waiter waits for it before setting `ended`.
  endMarker readerReturned;
  const std::shared_ptr<cancelEvent> feederStop;
  const std::shared_ptr<cancelEvent> readerStop;

 private:
  const pid_t pid_;
  mutex signalMu;
  bool reaped ORVEL_GUARDED_BY(signalMu) = false;
};

}  // namespace orvel
