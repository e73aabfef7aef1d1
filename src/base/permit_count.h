// A fixed number of permits, counted by whoever owns the lock around it.
// Only leases take and give back permits; giving back one that was never
// taken is a bug in the lease, caught by an assertion in debug builds
// instead of a count that silently lets more through than it should.
#pragma once

#include <cassert>
#include <cstddef>

namespace orvel {

class permitCount {
 public:
  explicit permitCount(size_t total) : total_(total), free_(total) {}

  bool available() const { return free_ > 0; }
  void take() {
    assert(free_ > 0 && "permit taken while none is free");
    --free_;
  }
  void giveBack() {
    assert(free_ < total_ && "permit given back that was never taken");
    ++free_;
  }

 private:
  [[maybe_unused]] size_t total_;  // read by the assertions only
  size_t free_;
};

}  // namespace orvel
