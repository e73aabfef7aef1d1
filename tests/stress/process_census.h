// What a running process holds: open descriptors, threads,
// and the children whose parent it is. Stress tests compare a census taken
// at rest before the load with one taken after it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace orvel::stress {

struct childProcess {
  pid_t pid = 0;
  bool zombie = false;
  std::string name;
};

struct census {
  int descriptors = -1;
  int threads = -1;
  std::vector<childProcess> children;

  int zombies() const;
  // The numbers that must come back after a load: descriptors, threads and
  // the child count.
  bool sameCounts(const census& other) const;
  std::string describe() const;
};

census takeCensus(pid_t pid);

// A census taken once the process has been idle long enough that a few
// samples in a row agree (bounded by `attempts` samples).
census settledCensus(pid_t pid, int attempts = 60);

}  // namespace orvel::stress
