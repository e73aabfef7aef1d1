// A mutex the thread-safety analysis understands, and its scoped lock.
#pragma once

#include <condition_variable>
#include <mutex>

#include "base/thread_annotations.h"

namespace orvel {

class ORVEL_CAPABILITY("mutex") mutex {
 public:
  void lock() ORVEL_ACQUIRE() { m_.lock(); }
  void unlock() ORVEL_RELEASE() { m_.unlock(); }
  bool try_lock() ORVEL_TRY_ACQUIRE(true) { return m_.try_lock(); }

 private:
  std::mutex m_;
};

// Holds `mu` for its scope. Works with std::condition_variable_any, which
// unlocks and relocks it through lock()/unlock().
class ORVEL_SCOPED_CAPABILITY lockGuard {
 public:
  explicit lockGuard(mutex& mu) ORVEL_ACQUIRE(mu) : mu_(mu) { mu_.lock(); }
  ~lockGuard() ORVEL_RELEASE() { mu_.unlock(); }
  lockGuard(const lockGuard&) = delete;
  lockGuard& operator=(const lockGuard&) = delete;

  void lock() ORVEL_ACQUIRE() { mu_.lock(); }
  void unlock() ORVEL_RELEASE() { mu_.unlock(); }

 private:
  mutex& mu_;
};

}  // namespace orvel
