// The service under more clients than it may hold: with a low descriptor
// limit, clients that connect and stall fill its connection slots, and a tun
// core that dies meanwhile still has its DNS redirection undone (which runs
// the tool, through pipes). Once the clients go, the service answers again.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <thread>
#include <vector>

#include "e2e_fixture.h"
#include "platform/io.h"
#include "platform/socket.h"
#include "support/client.h"

namespace orvel::nettest {
namespace {

// Lowers this process's descriptor limit, soft and hard, for good (raising a
// hard limit again needs a privilege a container may not grant): the service
// started afterwards inherits it and cannot raise its soft limit past it.
// The test is alone in its binary, so no other test runs under it.
void lowerDescriptorLimit(rlim_t n) {
  const rlimit low{n, n};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
}

template <class Pred>
bool within(std::chrono::seconds limit, Pred pred) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

TEST_F(serviceE2e, stalledClientsLeaveDescriptorsForTheDnsRestore) {
  // 48 descriptors: 16 for clients once the service's reserve is kept.
  lowerDescriptorLimit(48);
  startService();
  const std::string config =
      "{\"api\":{\"listen\":\"127.0.0.1:" + std::to_string(orvel::testing::freeLoopbackPort()) +
      "\"},\"inbounds\":[{\"protocol\":\"tun\",\"settings\":{\"name\":\"utun7\"}}],"
      "\"remarks\":{\"sim\":{\"exitCode\":3,\"exitAfterMs\":4000}}}";
  ASSERT_EQ(ask("{\"cmd\":\"start\",\"config\":" + config + "}"), "{\"ok\":true}");
  ASSERT_EQ(simServices()[1].dns, (std::vector<std::string>{"1.1.1.1"}));

  // More half-sent requests than the service has descriptors left (as many
  // as this process can open under the same limit).
  std::vector<uniqueFd> stalled;
  for (int i = 0; i < 40; ++i) {
    auto conn = unixConnect(socketPath());
    ASSERT_TRUE(conn.ok()) << i << ": " << conn.err().message();
    ASSERT_FALSE(writeAll(conn->get(), "{\"cmd\":")) << i;
    stalled.push_back(std::move(conn.value()));
  }

  // The core dies; its DNS redirection is undone all the same.
  EXPECT_TRUE(within(std::chrono::seconds(30), [&] { return !fileExists(dataFile(dnsBackupFile)); }))
      << readFile(folder_.file("service.log"));
  EXPECT_TRUE(settingsAreOriginal(simServices(), homeServices()));

  // The stalled clients leave; the next one is answered at once.
  stalled.clear();
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(ask("{\"cmd\":\"status\"}"), "{\"ok\":true,\"running\":false}");
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10));
  // The slots were full, never the descriptors: accept never failed.
  EXPECT_EQ(readFile(folder_.file("service.log")).find("accept:"), std::string::npos);
}

}  // namespace
}  // namespace orvel::nettest
