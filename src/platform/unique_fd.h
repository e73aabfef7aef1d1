// A move-only owner of one file descriptor. Closes exactly once; close is
// never retried on EINTR (the descriptor is gone either way on the systems we
// ship, and a retry could close a descriptor another thread just opened).
#pragma once

#include <utility>

namespace orvel {

class uniqueFd {
 public:
  uniqueFd() = default;
  explicit uniqueFd(int fd) : fd_(fd) {}
  ~uniqueFd() { reset(); }
  uniqueFd(uniqueFd&& o) noexcept : fd_(o.release()) {}
  uniqueFd& operator=(uniqueFd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  uniqueFd(const uniqueFd&) = delete;
  uniqueFd& operator=(const uniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Both ends of a pipe, each close-on-exec.
struct pipeEnds {
  uniqueFd readEnd;
  uniqueFd writeEnd;
};

}  // namespace orvel
