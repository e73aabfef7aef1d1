// The simulator's own switches, which the other tests rely on: overlap
// detection, scripted failures, and killing its caller.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "net_fixture.h"
#include "platform/file_lock.h"
#include "platform/io.h"

namespace orvel::nettest {
namespace {

class simTest : public simFixture {};

TEST_F(simTest, reportsAnInvocationThatStartsWhileAnotherRuns) {
  // Stand in for a running invocation by holding its lock.
  auto lock = openFile((statePath() + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_TRUE(lock.ok());
  ASSERT_TRUE(lockExclusive(lock->get()).ok());
  toolOutput r;
  std::thread second([&] { r = simTool->run({"-getdnsservers", "Wi-Fi"}); });
  while (invocations().empty()) std::this_thread::yield();
  EXPECT_EQ(invocations().front(), (call{"overlap"}));
  lock->reset();  // releases the lock: the waiting invocation goes on
  second.join();
  EXPECT_EQ(r.text, "192.168.1.1\n8.8.8.8");
  EXPECT_EQ(simState().ctl->overlaps, 1);
}

TEST_F(simTest, failsTheFirstMatchesOnlyAndDrawsFromTheSeed) {
  netsim::control c;
  netsim::failureRule r;
  r.verb = "-getwebproxy";
  r.service = "Wi-Fi";
  r.first = 2;
  c.failures.push_back(r);
  setControl(c);
  EXPECT_FALSE(simTool->run({"-getwebproxy", "Wi-Fi"}).err.ok());
  EXPECT_TRUE(simTool->run({"-getwebproxy", "Ethernet"}).err.ok());
  EXPECT_FALSE(simTool->run({"-getwebproxy", "Wi-Fi"}).err.ok());
  EXPECT_TRUE(simTool->run({"-getwebproxy", "Wi-Fi"}).err.ok());

  auto pattern = [&](uint64_t seed) {
    netsim::control p;
    p.seed = seed;
    netsim::failureRule any;
    any.probability = 0.5;
    p.failures.push_back(any);
    setControl(p);
    std::string out;
    for (int i = 0; i < 24; ++i) out += simTool->run({"-listallnetworkservices"}).err ? 'x' : '.';
    return out;
  };
  const std::string first = pattern(7);
  EXPECT_EQ(pattern(7), first);
  EXPECT_NE(first.find('x'), std::string::npos);
  EXPECT_NE(first.find('.'), std::string::npos);
}

TEST_F(simTest, killsItsCallerBeforeOrAfterActing) {
  // The caller is a shell between us and the simulator.
  const std::string wrapper = writeScript(folder_, "wrapper", "'" + simPath() + "' \"$@\"\necho survived");
  processToolRunner viaShell(wrapper);
  for (const char* when : {"before", "after"}) {
    SCOPED_TRACE(when);
    setServices(homeServices());
    netsim::control c;
    c.killAt = 2;
    c.killWhen = when;
    setControl(c);
    EXPECT_EQ(viaShell.run({"-setdnsservers", "Ethernet", "9.9.9.9"}).text, "survived");
    const toolOutput r = viaShell.run({"-setdnsservers", "Wi-Fi", "9.9.9.9"});
    EXPECT_EQ(r.err.message(), "networksetup -setdnsservers: signal: killed");
    const auto now = simServices();
    EXPECT_EQ(now[0].dns, (std::vector<std::string>{"9.9.9.9"}));
    EXPECT_EQ(now[1].dns, std::string(when) == "after" ? std::vector<std::string>{"9.9.9.9"} : homeServices()[1].dns);
    EXPECT_EQ(simState().ctl->invocations, 2);
  }
}

TEST_F(simTest, startsFromTheDefaultAndRejectsUnknownServices) {
  std::filesystem::remove(statePath());
  EXPECT_EQ(simTool->run({"-listallnetworkservices"}).text,
            "An asterisk (*) denotes that a network service is disabled.\nEthernet\nWi-Fi\n*Thunderbolt Bridge");
  EXPECT_FALSE(fileExists(statePath())) << "written on the first change only";
  EXPECT_EQ(simTool->run({"-getwebproxy", "Wi-Fi"}).text,
            "Enabled: Yes\nServer: 10.0.0.5\nPort: 3128\nAuthenticated Proxy Enabled: 0");
  EXPECT_EQ(simTool->run({"-getproxybypassdomains", "Ethernet"}).text,
            "There aren't any bypass domains set on Ethernet.");
  EXPECT_EQ(simTool->run({"-getwebproxy", "Nope"}).err.message(),
            "networksetup -getwebproxy: ** Error: The parameters were not valid.");
  ASSERT_TRUE(simTool->run({"-setproxybypassdomains", "Ethernet", "a", "b"}).err.ok());
  EXPECT_TRUE(fileExists(statePath()));
  EXPECT_EQ(simServices()[0].bypass, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace orvel::nettest
