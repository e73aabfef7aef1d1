// The service killed in the middle of its network work, then started again:
// once the start-up restore has run without errors, every service is as the
// user had it.
//
// Two sweeps over one scenario (a first takeover, a second takeover, a
// restore, a tun core start with DNS redirection, and its stop): one kill at
// every tool invocation, before and after the invocation acts; and kills at
// random moments drawn from a seed printed at the start (ORVEL_CRASH_SEED
// replays one).
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <thread>

#include "e2e_fixture.h"

namespace orvel::nettest {
namespace {

class crashRecovery : public serviceE2e {
 protected:
  std::vector<std::string> scenario() {
    return {R"({"cmd":"sysproxy","action":"set","port":8080})", R"({"cmd":"sysproxy","action":"set","port":9090})",
            R"({"cmd":"sysproxy","action":"clear"})", "{\"cmd\":\"start\",\"config\":" + tunConfig() + "}",
            R"({"cmd":"stop"})"};
  }

  void freshStart(const netsim::control& c) {
    std::filesystem::remove(dataFile(proxyBackupFile));
    std::filesystem::remove(dataFile(dnsBackupFile));
    setServices(homeServices());
    setControl(c);
    clearLog();
  }

  // Sends the scenario until the service dies; true when it died.
  bool runScenario() {
    for (const std::string& request : scenario()) {
      // A killed service's socket closes a moment before its exit can be
      // reaped: an empty reply waits for the exit.
      if (ask(request).empty() && service->wait(std::chrono::seconds(30)).has_value()) return true;
    }
    return false;
  }

  // Restarts without faults; true when the settings came back.
  ::testing::AssertionResult restartAndCheck() {
    (void)service->wait(std::chrono::seconds(30));
    killOrphanCores();
    setControl({});
    startService();
    if (::testing::Test::HasFatalFailure()) return ::testing::AssertionFailure() << "no restart";
    auto same = settingsAreOriginal(simServices(), homeServices());
    if (same && fileExists(dataFile(proxyBackupFile))) same = ::testing::AssertionFailure() << "proxy.json left";
    if (same && fileExists(dataFile(dnsBackupFile))) same = ::testing::AssertionFailure() << "dns.json left";
    (void)stopService();
    return same;
  }
};

TEST_F(crashRecovery, killedAtEveryInvocationBeforeOrAfterItActs) {
  freshStart({});
  startService();
  ASSERT_FALSE(runScenario());
  const int64_t total = simState().ctl->invocations;
  ASSERT_EQ(stopService(), 0);
  ASSERT_TRUE(settingsAreOriginal(simServices(), homeServices()));
  ASSERT_GT(total, 20);

  int kills = 0;
  int failures = 0;
  for (int64_t k = 1; k <= total; ++k) {
    for (const char* when : {"before", "after"}) {
      netsim::control c;
      c.killAt = k;
      c.killWhen = when;
      freshStart(c);
      startService();
      if (HasFatalFailure()) return;
      const bool died = runScenario();
      EXPECT_TRUE(died) << "kill " << when << " invocation " << k << " did not happen";
      kills += died;
      const auto ok = restartAndCheck();
      if (!ok) ++failures;
      EXPECT_TRUE(ok) << "killed " << when << " invocation " << k;
      if (HasFatalFailure()) return;
    }
  }
  std::cout << "crash recovery: " << total << " invocations in the scenario, " << kills
            << " kills at an invocation, " << failures << " failed recoveries\n";
}

TEST_F(crashRecovery, killedAtRandomMoments) {
  const char* given = std::getenv("ORVEL_CRASH_SEED");
  const uint64_t seed = given ? std::strtoull(given, nullptr, 10) : 424242;
  std::cout << "crash recovery seed " << seed << " (ORVEL_CRASH_SEED replays it)\n";
  std::mt19937_64 rng(seed);

  // How long the scenario takes when nothing goes wrong, to aim the kills.
  freshStart({});
  startService();
  const auto began = std::chrono::steady_clock::now();
  ASSERT_FALSE(runScenario());
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);
  ASSERT_EQ(stopService(), 0);

  constexpr int rounds = 32;
  int failures = 0;
  int diedInScenario = 0;
  for (int round = 0; round < rounds; ++round) {
    netsim::control c;
    c.slowMs = static_cast<int64_t>(rng() % 4);  // shifts the moments the tool runs
    freshStart(c);
    startService();
    if (HasFatalFailure()) return;
    const auto at = std::chrono::microseconds(static_cast<int64_t>(rng() % static_cast<uint64_t>(span.count() + 1)));
    std::thread client([this] { (void)runScenario(); });
    std::this_thread::sleep_for(at);
    diedInScenario += serviceAlive();
    service->killJob();
    client.join();
    const auto ok = restartAndCheck();
    if (!ok) ++failures;
    EXPECT_TRUE(ok) << "seed " << seed << " round " << round << " killed after " << at.count() << " us";
    if (HasFatalFailure()) return;
  }
  std::cout << "crash recovery: " << rounds << " random kills (" << diedInScenario
            << " while the service ran), " << failures << " failed recoveries\n";
}

}  // namespace
}  // namespace orvel::nettest
