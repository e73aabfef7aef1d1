// main() of every test binary: GoogleTest, and after each test a census of
// the test process's children. A test leaves none behind, running or
// unreaped; one that does fails the run (and what it left is killed and
// reaped, so the next test starts clean).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "support/eventually.h"
#include "support/process_table.h"

namespace {

std::vector<orvel::testing::processInfo> ownChildren() {
  std::vector<orvel::testing::processInfo> found;
  for (const auto& p : orvel::testing::listProcesses()) {
    if (p.ppid == ::getpid()) found.push_back(p);
  }
  return found;
}

class childCensus : public ::testing::EmptyTestEventListener {
 public:
  bool leaked = false;

 private:
  void OnTestEnd(const ::testing::TestInfo& test) override {
    std::vector<orvel::testing::processInfo> left;
    // A child in the middle of ending gets a moment to be reaped.
    if (orvel::testing::eventually([&] { return (left = ownChildren()).empty(); }, std::chrono::seconds(5))) return;
    leaked = true;
    std::string names;
    for (const auto& c : left) {
      names += " " + std::to_string(c.pid) + " (" + c.name + (c.zombie ? ", unreaped)" : ")");
      ::kill(c.pid, SIGKILL);
      ::waitpid(c.pid, nullptr, 0);
    }
    std::fprintf(stderr, "%s.%s left child processes behind:%s\n", test.test_suite_name(), test.name(), names.c_str());
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  auto* census = new childCensus;  // owned by GoogleTest's listener list
  ::testing::UnitTest::GetInstance()->listeners().Append(census);
  const int status = RUN_ALL_TESTS();
  return status != 0 || census->leaked ? 1 : 0;
}
