// DNS redirection around a core with a tun inbound, on the network settings
// in memory.
#include <gtest/gtest.h>

#include "core_fixture.h"

namespace orvel::coretest {
namespace {

using orvel::testing::fileExists;
using orvel::testing::isDNSRedirect;
using orvel::testing::isDNSRestore;

const std::vector<std::string> originalDNS{"192.168.1.1"};
const std::vector<std::string> tunnelDNS{std::string(tunnelDNSServer)};

class tunTest : public ::testing::Test {
 protected:
  vettedConfig config(const std::string& sim, bool tunInbound = true) {
    const int port = freePort();
    jsonValue cfg = simDocument(sim, port);
    cfg.object().set("inbounds", parseJson(tunInbound ? R"([{"protocol":"socks"},{"protocol":"tun"}])"
                                                     : R"([{"protocol":"socks"}])"));
    return vettedForTests(std::move(cfg), port, tunInbound);
  }
  size_t points() { return net.tool.count(isDNSRedirect); }
  size_t restores() { return net.tool.count(isDNSRestore); }
  std::vector<std::string> wifiDNS() { return net.tool.dnsServers("Wi-Fi"); }

  simFolder folder;
  fakeNet net;
  core c{folder.path(), net, testConfinement(), quickTimings()};
};

TEST_F(tunTest, PointsDNSAfterReadinessAndRestoresOnStop) {
  ASSERT_FALSE(c.start(config("{}")));
  EXPECT_EQ(points(), 1u);
  EXPECT_EQ(restores(), 0u);
  EXPECT_EQ(wifiDNS(), tunnelDNS);
  c.stop();
  EXPECT_EQ(restores(), 1u);
  EXPECT_EQ(wifiDNS(), originalDNS);
  EXPECT_EQ(c.logText().find("core exited, restoring DNS"), std::string::npos)
      << "a core ended by stop gets no exit line";
  c.stop();
  EXPECT_EQ(restores(), 1u) << "idle: nothing to restore";
}

TEST_F(tunTest, FailedRedirectionIsLoggedAndTheStartSucceeds) {
  net.tool.failWhen([](const orvel::testing::toolArgs& args) -> std::optional<std::string> {
    if (isDNSRedirect(args)) return "exit status 1\nsecond line";
    return std::nullopt;
  });
  ASSERT_FALSE(c.start(config("{}")));
  EXPECT_TRUE(c.running());
  const std::string last = c.tail(1);
  ASSERT_TRUE(wellFormedPrefix(last));
  EXPECT_EQ(last.substr(9), "dns: networksetup -setdnsservers: exit status 1\nsecond line");
}

TEST_F(tunTest, CoreEndingByItselfRestoresDNS) {
  ASSERT_FALSE(c.start(config("{\"exitCode\":0,\"exitAfterMs\":200}")));
  ASSERT_TRUE(eventually([&] { return !c.running(); }));
  ASSERT_TRUE(eventually([&] { return restores() == 1; }));
  EXPECT_EQ(entryTexts(c.tail(1)), std::vector<std::string>{"core exited, restoring DNS"});
  EXPECT_EQ(wifiDNS(), originalDNS);
  c.stop();
  EXPECT_EQ(restores(), 1u) << "the backup is gone: the stop after it has nothing to put back";
  EXPECT_EQ(wifiDNS(), originalDNS);
}

TEST_F(tunTest, FailedRestoreAfterTheCoreEndedIsLoggedOnce) {
  net.tool.failWhen([](const orvel::testing::toolArgs& args) -> std::optional<std::string> {
    if (isDNSRestore(args)) return "exit status 1";
    return std::nullopt;
  });
  ::testing::internal::CaptureStderr();
  ASSERT_FALSE(c.start(config("{\"exitCode\":0,\"exitAfterMs\":200}")));
  ASSERT_TRUE(eventually([&] { return restores() == 1 && c.helperTasks() == 0; }));
  c.stop();  // a stop request's failed restore is not logged
  const std::string logged = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(restores(), 2u) << "the backup stayed, so the stop tried again";
  const std::string line = "dns restore: networksetup -setdnsservers: exit status 1\n";
  const size_t first = logged.find(line);
  ASSERT_NE(first, std::string::npos) << logged;
  EXPECT_EQ(logged.find(line, first + 1), std::string::npos) << logged;
}

TEST_F(tunTest, WithoutTunNothingIsRedirectedOrRestored) {
  ASSERT_FALSE(c.start(config("{\"stdout\":[\"plain\"],\"exitCode\":0,\"exitAfterMs\":200}", false)));
  ASSERT_TRUE(eventually([&] { return !c.running(); }));
  c.stop();
  EXPECT_EQ(points(), 0u);
  EXPECT_EQ(restores(), 0u);
  EXPECT_NE(c.logText().find("plain"), std::string::npos);
  EXPECT_EQ(c.logText().find("core exited, restoring DNS"), std::string::npos);
}

// A tun core dies and the next start runs before the dead core's waiter gets
// to its restore: redirect (first), restore (the start's stop), redirect
// (second), then the waiter's late restore, which must leave the second
// core's redirection alone.
TEST_F(tunTest, LateRestoreOfAnEndedCoreLeavesTheNextCoresDNSRedirected) {
  coreTimings slowWaiter = quickTimings();
  slowWaiter.exitRestorePause = 1500ms;
  core late{folder.path(), net, testConfinement(), slowWaiter};
  ASSERT_FALSE(late.start(config("{\"exitCode\":0,\"exitAfterMs\":200}")));
  // The waiter has decided to restore and is paused before the restore.
  ASSERT_TRUE(eventually([&] { return late.logText().find("core exited, restoring DNS") != std::string::npos; }));

  ASSERT_FALSE(late.start(config("{}")));
  ASSERT_TRUE(late.running());
  // Only the second core's reader and waiter are left once the first waiter
  // has finished.
  ASSERT_TRUE(eventually([&] { return late.helperTasks() <= 2; }));

  EXPECT_EQ(points(), 2u);
  EXPECT_EQ(restores(), 1u) << "the start's stop restored; the waiter's late restore did nothing";
  EXPECT_EQ(wifiDNS(), tunnelDNS) << "the second core runs with DNS into the tunnel";
  EXPECT_TRUE(fileExists(net.folder.file(std::string(dnsBackupFile))));

  late.stop();
  EXPECT_EQ(wifiDNS(), originalDNS);
  EXPECT_FALSE(fileExists(net.folder.file(std::string(dnsBackupFile))));
}

// The core ends while its own redirection is still running: the waiter's
// restore was decided before that change existed, so the start undoes it.
TEST_F(tunTest, CoreEndingDuringItsRedirectionStillGetsDNSBack) {
  net.tool.beforeEach([this](const orvel::testing::toolArgs& args) {
    if (!isDNSRedirect(args)) return;
    (void)eventually([&] { return c.logText().find("core exited, restoring DNS") != std::string::npos; });
  });
  ASSERT_FALSE(c.start(config("{\"exitCode\":0,\"exitAfterMs\":300}")));
  EXPECT_EQ(points(), 1u);
  EXPECT_EQ(restores(), 1u);
  EXPECT_EQ(wifiDNS(), originalDNS);
  EXPECT_FALSE(fileExists(net.folder.file(std::string(dnsBackupFile))));
}

}  // namespace
}  // namespace orvel::coretest
