// Overlapping start, stop and shutdown calls: at most one core at any time,
// none once shutdown has returned.
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "core_fixture.h"

namespace orvel::coretest {
namespace {

class concurrencyTest : public ::testing::Test {
 protected:
  simFolder folder;
  fakeNet net;
};

TEST_F(concurrencyTest, ConcurrentStartsLeaveOneCore) {
  core c(folder.path(), net, testConfinement(), quickTimings());
  std::vector<std::thread> callers;
  for (int i = 0; i < 4; ++i) {
    callers.emplace_back([&c] {
      for (int round = 0; round < 3; ++round) EXPECT_FALSE(c.start(simConfig("{}", freePort())));
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(folder.launchedPids().size(), 12u);
  EXPECT_TRUE(c.running());
  EXPECT_EQ(folder.runningCores(), 1u);
  c.shutdown();
  EXPECT_FALSE(c.running());
  EXPECT_EQ(folder.runningCores(), 0u);
}

TEST_F(concurrencyTest, StopDuringAStartLeavesNoCore) {
  core c(folder.path(), net, testConfinement(), quickTimings());
  auto started = std::async(std::launch::async, [&] { return c.start(simConfig("{\"portDelayMs\":400}", freePort())); });
  ASSERT_TRUE(eventually([&] { return c.running(); }));
  c.stop();
  EXPECT_FALSE(started.get()) << "the stop waited for the start, then stopped its core";
  EXPECT_FALSE(c.running());
  EXPECT_EQ(folder.runningCores(), 0u);
}

TEST_F(concurrencyTest, StartsRacingShutdownLeaveNoCore) {
  // The shutdown comes after a growing number of launches, so it meets the
  // starts at different points of their work: queued for the lifecycle lock,
  // stopping the previous core, waiting for readiness, or just done.
  for (size_t round = 1; round <= 6; ++round) {
    auto c = std::make_unique<core>(folder.path(), net, testConfinement(), quickTimings());
    std::atomic<bool> refused{false};
    std::vector<std::thread> starters;
    const size_t before = folder.launchedPids().size();
    for (int i = 0; i < 2; ++i) {
      // Cores that take a while to become ready put some starts inside their
      // readiness wait when the shutdown comes.
      starters.emplace_back([&c, &refused, i] {
        while (!refused) {
          const error e = c->start(simConfig(i == 0 ? "{}" : "{\"portDelayMs\":300}", freePort()));
          if (e.message() == "service is shutting down") refused = true;
        }
      });
    }
    EXPECT_TRUE(eventually([&] { return folder.launchedPids().size() >= before + round; })) << "round " << round;
    c->shutdown();
    EXPECT_EQ(folder.runningCores(), 0u) << "round " << round;
    for (auto& t : starters) t.join();
    EXPECT_FALSE(c->running());
    EXPECT_EQ(folder.runningCores(), 0u) << "round " << round;

    const size_t launched = folder.launchedPids().size();
    EXPECT_EQ(c->start(simConfig("{}", freePort())).message(), "service is shutting down");
    EXPECT_EQ(folder.launchedPids().size(), launched) << "a start after shutdown launches nothing";
  }
}

}  // namespace
}  // namespace orvel::coretest
