// Which restore may undo which change: the latest change owns a setting, and
// a restore that names an earlier one does nothing. Both settings share the
// rule; each is checked, on the in-memory tool.
#include <gtest/gtest.h>

#include "support/fake_tool.h"

namespace orvel {
namespace {

using testing::fakeNetwork;

// The first token, used again after a second change, must be a no-op that runs no tool at all.
// Only the second token brings Wi-Fi back to its 192.168.1.1.
TEST(ownership, aRestoreOfAnEarlierChangeLeavesTheLaterOneInForce) {
  fakeNetwork n;
  const changeToken first = n.net.pointDNSIntoTunnel().token;
  ASSERT_TRUE(n.net.restoreDNS(first).ok());
  const changeToken second = n.net.pointDNSIntoTunnel().token;
  ASSERT_TRUE(n.tool.dnsServers("Wi-Fi") == std::vector<std::string>{std::string(tunnelDNSServer)});

  // Empties the record, so the check below sees only what the stale restore ran.
  n.tool.clearRecords();
  EXPECT_TRUE(n.net.restoreDNS(first).ok());
  EXPECT_TRUE(n.tool.invocations().empty()) << "the late restore runs nothing";
  EXPECT_EQ(n.tool.dnsServers("Wi-Fi"), std::vector<std::string>{std::string(tunnelDNSServer)});

  EXPECT_TRUE(n.net.restoreDNS(second).ok());
  EXPECT_EQ(n.tool.dnsServers("Wi-Fi"), std::vector<std::string>{"192.168.1.1"});
}

// Serials rise with each change. Restoring the 8080 takeover leaves the 9090 one on, while
// anyChange turns it off and deletes the backup.
TEST(ownership, theProxyFollowsTheSameRuleAndAnyChangeUndoesWhateverIsInForce) {
  fakeNetwork n;
  const changeToken first = n.net.setProxy(8080).token;
  const changeToken second = n.net.setProxy(9090).token;
  EXPECT_LT(first.serial, second.serial);
  EXPECT_TRUE(n.net.clearProxy(first).ok());
  EXPECT_TRUE(n.tool.services().front().web.enabled) << "a later takeover owns the proxy";
  EXPECT_EQ(n.tool.services().front().web.port, 9090);
  EXPECT_TRUE(n.net.clearProxy(anyChange).ok());
  EXPECT_FALSE(n.tool.services().front().web.enabled);
  EXPECT_FALSE(testing::fileExists(n.folder.file(std::string(proxyBackupFile))));
}

// A change whose listing failed still receives a token and becomes the owner, so the earlier token
// no longer restores DNS.
TEST(ownership, aFailedChangeStillOwnsTheSetting) {
  fakeNetwork n;
  const changeToken first = n.net.pointDNSIntoTunnel().token;
  // Only the listing fails, with "exit status 1"; failWhen(nullptr) later removes the rule.
  n.tool.failWhen([](const testing::toolArgs& args) -> std::optional<std::string> {
    if (args[0] == "-listallnetworkservices") return "exit status 1";
    return std::nullopt;
  });
  const changeOutcome failed = n.net.pointDNSIntoTunnel();
  EXPECT_FALSE(failed.err.ok());
  n.tool.failWhen(nullptr);
  EXPECT_TRUE(n.net.restoreDNS(first).ok());
  EXPECT_EQ(n.tool.dnsServers("Wi-Fi"), std::vector<std::string>{std::string(tunnelDNSServer)})
      << "the failed change's restore is the one that counts";
  EXPECT_TRUE(n.net.restoreDNS(failed.token).ok());
  EXPECT_EQ(n.tool.dnsServers("Wi-Fi"), std::vector<std::string>{"192.168.1.1"});
}

}  // namespace
}  // namespace orvel
