#include "stress/process_census.h"

#include <dirent.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/client.h"

namespace orvel::stress {

namespace {

// Reads "pid (name) state ppid ..." from /proc/<pid>/stat. The name may hold
// spaces and parentheses, so the fields after it are found from the last ')'.
bool readStat(const std::string& pidText, childProcess& out, pid_t& parent) {
  std::ifstream in("/proc/" + pidText + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  const size_t open = line.find('(');
  const size_t close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  std::istringstream rest(line.substr(close + 1));
  long ppid = 0;
  if (!(rest >> out.state >> ppid)) return false;
  out.pid = static_cast<pid_t>(std::atol(pidText.c_str()));
  out.name = line.substr(open + 1, close - open - 1);
  parent = static_cast<pid_t>(ppid);
  return true;
}

std::vector<childProcess> childrenOf(pid_t pid) {
  std::vector<childProcess> found;
  DIR* d = ::opendir("/proc");
  if (!d) return found;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    childProcess c;
    pid_t parent = 0;
    if (readStat(name, c, parent) && parent == pid) found.push_back(std::move(c));
  }
  ::closedir(d);
  return found;
}

}  // namespace

int census::zombies() const {
  int n = 0;
  for (const childProcess& c : children) n += c.state == 'Z' ? 1 : 0;
  return n;
}

bool census::sameCounts(const census& other) const {
  return descriptors == other.descriptors && threads == other.threads && children.size() == other.children.size();
}

std::string census::describe() const {
  std::string out = std::to_string(descriptors) + " descriptors, " + std::to_string(threads) + " threads, " +
                    std::to_string(children.size()) + " children";
  for (const childProcess& c : children) {
    out += std::string(" [") + std::to_string(c.pid) + " " + c.name + " " + c.state + "]";
  }
  return out;
}

census takeCensus(pid_t pid) {
  census c;
  c.descriptors = orvel::testing::openDescriptorCount(pid);
  c.threads = orvel::testing::procEntryCount(pid, "task");
  c.children = childrenOf(pid);
  return c;
}

census settledCensus(pid_t pid, int attempts) {
  constexpr int agreeing = 4;
  census last = takeCensus(pid);
  int same = 1;
  for (int i = 0; i < attempts && same < agreeing; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    census next = takeCensus(pid);
    same = next.sameCounts(last) ? same + 1 : 1;
    last = std::move(next);
  }
  return last;
}

}  // namespace orvel::stress
