// Readiness without an API port: v2ray opens nothing the service could probe
// when the configuration has no api section, so "start" answers only once the
// core has stayed up for the whole readiness wait (15 seconds).
#include <future>
#include <thread>

#include "platform/socket.h"
#include "realcore/realcore_fixture.h"

namespace orvel::testing {
namespace {

TEST_F(realCoreTest, withoutAnApiSectionStartSucceedsAfterTheFullWait) {
  auto reply = std::async(std::launch::async, [this] { return start(proxyConfig(false)); });

  // The core serves long before the wait ends; meanwhile the service reports
  // it running and keeps the start request open.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!tcpProbe(socksPort, std::chrono::milliseconds(200)) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(fetchThroughSocks().output, web->body());
  EXPECT_TRUE(reportsRunning());
  EXPECT_EQ(reply.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  EXPECT_EQ(reply.get(), R"({"ok":true})") << logText();
  EXPECT_TRUE(reportsRunning());
  EXPECT_EQ(fetchThroughHttp().output, web->body());
}

}  // namespace
}  // namespace orvel::testing
