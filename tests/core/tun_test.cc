// DNS redirection around a core with a tun inbound.
#include <gtest/gtest.h>

#include "core_fixture.h"

namespace orvel::coretest {
namespace {

class tunTest : public ::testing::Test {
 protected:
  jsonValue config(const std::string& sim, bool tunInbound = true) {
    jsonValue cfg = simConfig(sim, freePort());
    cfg.object().set("inbounds", parseJson(tunInbound ? R"([{"protocol":"socks"},{"protocol":"tun"}])"
                                                     : R"([{"protocol":"socks"}])"));
    return cfg;
  }

  simFolder folder;
  fakeNet net;
  core c{folder.path(), net, quickTimings()};
};

TEST_F(tunTest, PointsDNSAfterReadinessAndRestoresOnStop) {
  ASSERT_FALSE(c.start(config("{}")));
  EXPECT_EQ(net.points, 1);
  EXPECT_EQ(net.restores, 0);
  c.stop();
  EXPECT_EQ(net.restores, 1);
  EXPECT_EQ(c.logText().find("core exited, restoring DNS"), std::string::npos)
      << "a core ended by stop gets no exit line";
  c.stop();
  EXPECT_EQ(net.restores, 1) << "idle: nothing to restore";
}

TEST_F(tunTest, FailedRedirectionIsLoggedAndTheStartSucceeds) {
  net.failPointWith("networksetup -setdnsservers Wi-Fi: exit status 1\nsecond line");
  ASSERT_FALSE(c.start(config("{}")));
  EXPECT_TRUE(c.running());
  const std::string last = c.tail(1);
  ASSERT_TRUE(wellFormedPrefix(last));
  EXPECT_EQ(last.substr(9), "dns: networksetup -setdnsservers Wi-Fi: exit status 1\nsecond line");
}

TEST_F(tunTest, CoreEndingByItselfRestoresDNS) {
  ASSERT_FALSE(c.start(config("{\"exitCode\":0,\"exitAfterMs\":200}")));
  ASSERT_TRUE(eventually([&] { return !c.running(); }));
  ASSERT_TRUE(eventually([&] { return net.restores == 1; }));
  EXPECT_EQ(entryTexts(c.tail(1)), std::vector<std::string>{"core exited, restoring DNS"});
  c.stop();
  EXPECT_EQ(net.restores, 2) << "the stop after an ended tun core restores once more";
  c.stop();
  EXPECT_EQ(net.restores, 2) << "and clears the state";
}

TEST_F(tunTest, WithoutTunNothingIsRedirectedOrRestored) {
  ASSERT_FALSE(c.start(config("{\"stdout\":[\"plain\"],\"exitCode\":0,\"exitAfterMs\":200}", false)));
  ASSERT_TRUE(eventually([&] { return !c.running(); }));
  c.stop();
  EXPECT_EQ(net.points, 0);
  EXPECT_EQ(net.restores, 0);
  EXPECT_NE(c.logText().find("plain"), std::string::npos);
  EXPECT_EQ(c.logText().find("core exited, restoring DNS"), std::string::npos);
}

}  // namespace
}  // namespace orvel::coretest
