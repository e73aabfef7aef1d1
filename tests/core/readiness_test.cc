// The readiness wait.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "core_fixture.h"

namespace orvel::coretest {
namespace {

// Opens a TCP listener on the loopback address; the zeroed address leaves the port at 0, so the
// kernel picks a free one, which getsockname then reads back.
class listeningPort {
 public:
  listeningPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getsockname writes the bound address back into addr and needs the buffer's size in len.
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

// A 10 ms poll interval keeps each wait's checks close together, so short deadlines still get
// probed several times.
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
  // The 10 s deadline lies far beyond the 50 ms until the end marker is set, so the false result
  // comes from the core ending, not from the deadline.
  EXPECT_FALSE(waitPort(0, endsSoon, 10s, quickProbe()));
  ender.join();
}

TEST(waitPortTest, GivesUpWhenAsked) {
  endMarker running;
  // With no port and a running core a wait would report ready, so this false result rests on
  // giveUp alone.
  std::atomic<bool> giveUp{true};
  readyProbe probe = quickProbe();
  probe.giveUp = &giveUp;
  EXPECT_FALSE(waitPort(0, running, 10s, probe));
}

}  // namespace
}  // namespace orvel::coretest
