// Tells a thread that polls descriptors to stop: a self-pipe whose read end
// turns readable once fire() has run. Nothing is ever closed under the
// waiting thread; fire() is idempotent and never blocks.
#pragma once

#include <atomic>
#include <memory>

#include "base/error.h"
#include "platform/unique_fd.h"

namespace orvel {

class cancelEvent {
 public:
  // Fails only when the pipe cannot be made.
  static result<std::shared_ptr<cancelEvent>> make();

  void fire();
  bool fired() const { return fired_.load(std::memory_order_acquire); }
  // Poll this for POLLIN.
  int fd() const { return readEnd_.get(); }

 private:
  cancelEvent(uniqueFd r, uniqueFd w) : readEnd_(std::move(r)), writeEnd_(std::move(w)) {}

  uniqueFd readEnd_;
  uniqueFd writeEnd_;
  std::atomic<bool> fired_{false};
};

}  // namespace orvel
