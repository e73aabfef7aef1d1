// What start reads from the configuration, and the readiness wait.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <thread>

#include <gtest/gtest.h>

#include "core_fixture.h"
#include "support/case_name.h"

namespace orvel::coretest {
namespace {

struct portCase {
  const char* config;
  int port;
};

void PrintTo(const portCase& c, std::ostream* os) { *os << c.config; }

class apiPortTest : public ::testing::TestWithParam<portCase> {};

TEST_P(apiPortTest, PortAfterTheLastColon) {
  EXPECT_EQ(apiPort(parseJson(GetParam().config)), GetParam().port) << GetParam().config;
}

INSTANTIATE_TEST_SUITE_P(
    CoreConfig, apiPortTest,
    ::testing::Values(portCase{R"({})", 0}, portCase{R"({"api":null})", 0}, portCase{R"({"api":"127.0.0.1:1"})", 0},
                      portCase{R"({"api":{}})", 0}, portCase{R"({"api":{"listen":10085}})", 0},
                      portCase{R"({"api":{"listen":"127.0.0.1:10085"}})", 10085},
                      portCase{R"({"api":{"listen":"[::1]:443"}})", 443},
                      portCase{R"({"api":{"listen":"a:b:9000"}})", 9000},
                      portCase{R"({"api":{"listen":"10085"}})", 0}, portCase{R"({"api":{"listen":"host:"}})", 0},
                      portCase{R"({"api":{"listen":"host:+80"}})", 80},
                      portCase{R"({"api":{"listen":"host:-5"}})", -5},
                      portCase{R"({"api":{"listen":"host:8o"}})", 0},
                      portCase{R"({"api":{"listen":"host: 80"}})", 0},
                      portCase{R"({"api":{"listen":"host:-"}})", 0},
                      portCase{R"({"api":{"listen":"host:99999999999999999999"}})", INT_MAX},
                      portCase{R"({"api":{"listen":"host:-99999999999999999999"}})", INT_MIN}),
    [](const auto& c) { return orvel::testing::textCaseName(c.index, c.param.config); });

struct tunCase {
  const char* config;
  bool tun;
};

void PrintTo(const tunCase& c, std::ostream* os) { *os << c.config; }

class tunModeTest : public ::testing::TestWithParam<tunCase> {};

TEST_P(tunModeTest, OnlyAnInboundObjectWithProtocolTun) {
  EXPECT_EQ(hasTunInbound(parseJson(GetParam().config)), GetParam().tun) << GetParam().config;
}

INSTANTIATE_TEST_SUITE_P(CoreConfig, tunModeTest,
                         ::testing::Values(tunCase{R"({})", false}, tunCase{R"({"inbounds":{"protocol":"tun"}})", false},
                                           tunCase{R"({"inbounds":[]})", false},
                                           tunCase{R"({"inbounds":["tun",{"protocol":"socks"}]})", false},
                                           tunCase{R"({"inbounds":[{"protocol":"TUN"}]})", false},
                                           tunCase{R"({"inbounds":[{"protocol":["tun"]}]})", false},
                                           tunCase{R"({"inbounds":[{"protocol":"socks"},{"protocol":"tun"}]})", true},
                                           tunCase{R"({"inbounds":[null,{"tag":"t","protocol":"tun"}]})", true}),
                         [](const auto& c) { return orvel::testing::textCaseName(c.index, c.param.config); });

class listeningPort {
 public:
  listeningPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 8);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~listeningPort() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

readyProbe quickProbe() {
  readyProbe p;
  p.pollInterval = std::chrono::milliseconds(10);
  return p;
}

TEST(waitPortTest, ReadyOnceThePortAcceptsAndNotAfterTheProcessEnded) {
  listeningPort open;
  endMarker running;
  EXPECT_TRUE(waitPort(open.port(), running, 5s, quickProbe()));

  endMarker ended;
  ended.set();
  EXPECT_FALSE(waitPort(open.port(), ended, 5s, quickProbe())) << "an ended core is never ready";
  EXPECT_FALSE(waitPort(0, ended, 5s, quickProbe()));
}

TEST(waitPortTest, PortThatNeverOpensIsNotReadyAtTheDeadline) {
  const int closed = freePort();
  endMarker running;
  EXPECT_FALSE(waitPort(closed, running, 200ms, quickProbe()));
  EXPECT_FALSE(waitPort(-5, running, 100ms, quickProbe())) << "a negative port is never probed nor ready";
}

TEST(waitPortTest, WithoutPortReadyWhenStillRunningAtTheDeadline) {
  endMarker running;
  EXPECT_TRUE(waitPort(0, running, 100ms, quickProbe()));

  endMarker endsSoon;
  std::thread ender([&endsSoon] {
    std::this_thread::sleep_for(50ms);
    endsSoon.set();
  });
  EXPECT_FALSE(waitPort(0, endsSoon, 10s, quickProbe()));
  ender.join();
}

TEST(waitPortTest, GivesUpWhenAsked) {
  endMarker running;
  std::atomic<bool> giveUp{true};
  readyProbe probe = quickProbe();
  probe.giveUp = &giveUp;
  EXPECT_FALSE(waitPort(0, running, 10s, probe));
}

}  // namespace
}  // namespace orvel::coretest
