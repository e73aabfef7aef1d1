// Many proxy requests at once, with tun cores starting and stopping between
// them: the tool never runs twice at a time, every proxy reply is a success,
// and a final stop and clear bring back the user's settings.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "e2e_fixture.h"

namespace orvel::nettest {
namespace {

TEST_F(serviceE2e, concurrentRequestsNeverOverlapInTheTool) {
  netsim::control c;
  c.slowMs = 2;  // widens every invocation, so overlaps would show
  setControl(c);
  startService();

  std::atomic<int> proxyFailures{0};
  std::atomic<int> coreFailures{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < 4; ++t) {
    clients.emplace_back([&, t] {
      for (int i = 0; i < 6; ++i) {
        const std::string set =
            R"({"cmd":"sysproxy","action":"set","port":)" + std::to_string(2000 + 10 * t + i) + "}";
        if (ask(set) != "{\"ok\":true}") ++proxyFailures;
        if (ask(R"({"cmd":"sysproxy","action":"clear"})") != "{\"ok\":true}") ++proxyFailures;
      }
    });
  }
  for (int t = 0; t < 2; ++t) {
    clients.emplace_back([&] {
      for (int i = 0; i < 4; ++i) {
        if (ask("{\"cmd\":\"start\",\"config\":" + tunConfig() + "}") != "{\"ok\":true}") ++coreFailures;
        if (ask(R"({"cmd":"stop"})") != "{\"ok\":true}") ++coreFailures;
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(proxyFailures.load(), 0);
  EXPECT_EQ(coreFailures.load(), 0);

  const netsim::state s = simState();
  EXPECT_EQ(s.ctl->overlaps, 0);
  EXPECT_GT(s.ctl->invocations, 200);
  EXPECT_EQ(ask(R"({"cmd":"stop"})"), "{\"ok\":true}");
  EXPECT_EQ(ask(R"({"cmd":"sysproxy","action":"clear"})"), "{\"ok\":true}");
  EXPECT_FALSE(fileExists(dataFile(proxyBackupFile)));
  EXPECT_FALSE(fileExists(dataFile(dnsBackupFile)));
  EXPECT_TRUE(settingsAreOriginal(simServices(), homeServices()));
  std::cout << "concurrency: " << s.ctl->invocations << " tool invocations, " << s.ctl->overlaps << " overlaps\n";
}

}  // namespace
}  // namespace orvel::nettest
