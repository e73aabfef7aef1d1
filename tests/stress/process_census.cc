/*
 * Takes snapshots of a process's open descriptors, threads and direct children from the process
 * table, so stress runs can compare its state before and after load. settledCensus repeats a
 * snapshot every 50 ms until four in a row agree on their counts, or the attempts run out.
 */
#include "stress/process_census.h"

#include <chrono>
#include <thread>

#include "support/process_table.h"

namespace orvel::stress {

namespace {

// Only direct children are matched by parent pid; grandchildren are not counted.
std::vector<childProcess> childrenOf(pid_t pid) {
  std::vector<childProcess> found;
  for (const auto& p : orvel::testing::listProcesses()) {
    if (p.ppid == pid) found.push_back({p.pid, p.zombie, p.name});
  }
  return found;
}

}  // namespace

int census::zombies() const {
  int n = 0;
  for (const childProcess& c : children) n += c.zombie ? 1 : 0;
  return n;
}

bool census::sameCounts(const census& other) const {
  // Counts only: different children with the same total, or a change in zombie state, still count
  // as the same.
  return descriptors == other.descriptors && threads == other.threads && children.size() == other.children.size();
}

std::string census::describe() const {
  std::string out = std::to_string(descriptors) + " descriptors, " + std::to_string(threads) + " threads, " +
                    std::to_string(children.size()) + " children";
  for (const childProcess& c : children) {
    out += std::string(" [") + std::to_string(c.pid) + " " + c.name + (c.zombie ? " zombie]" : "]");
  }
  return out;
}

census takeCensus(pid_t pid) {
  census c;
  c.descriptors = orvel::testing::openDescriptorCount(pid);
  c.threads = orvel::testing::threadCount(pid);
  c.children = childrenOf(pid);
  return c;
}

census settledCensus(pid_t pid, int attempts) {
  constexpr int agreeing = 4;
  census last = takeCensus(pid);
  int same = 1;
  // With same starting at 1, three more agreeing snapshots end the loop. If counts keep changing,
  // the last snapshot is returned after the given number of attempts, unsettled.
  for (int i = 0; i < attempts && same < agreeing; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    census next = takeCensus(pid);
    // Any mismatch restarts the run of agreeing snapshots at 1.
    same = next.sameCounts(last) ? same + 1 : 1;
    last = std::move(next);
  }
  return last;
}

}  // namespace orvel::stress
