// DNS redirection and restore against the simulator, and the start-up
// clean-up of both backups.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "net_fixture.h"
#include "netsetup/backup_codec.h"

namespace orvel::nettest {
namespace {

// The listing invocation that every network operation starts with; each expected call sequence
// below begins with it.
const call listing{"-listallnetworkservices"};

// Tests start from homeServices, set by simFixture::SetUp: Ethernet with nothing set, Wi-Fi with
// two DNS servers, and the Thunderbolt Bridge disabled.
class dnsTest : public simFixture {
 protected:
  std::string dnsFile() const { return dataFile(dnsBackupFile); }
  // Replaces the simulator's whole control with one failure rule per named service for the given
  // verb, mode and optional exit status; setControl keeps only the log path, so earlier rules,
  // slowMs and kill settings are dropped.
  void failFor(const std::string& verb, const std::vector<std::string>& services, const char* mode = "exit",
               std::optional<int> status = std::nullopt) {
    netsim::control c;
    for (const auto& s : services) {
      netsim::failureRule r;
      r.verb = verb;
      r.service = s;
      r.mode = mode;
      r.status = status;
      c.failures.push_back(r);
    }
    setControl(c);
  }
};

// With no backup yet, every enabled service is read before any is set, so the backup holds the
// servers from before the redirection: Ethernet has none and is saved as null, and the disabled
// bridge is neither read nor set.
TEST_F(dnsTest, firstRedirectionReadsSavesThenRedirects) {
  ASSERT_TRUE(net->pointDNSIntoTunnel().err.ok());
  EXPECT_EQ(invocations(), (calls{listing,
                                  {"-getdnsservers", "Ethernet"},
                                  {"-getdnsservers", "Wi-Fi"},
                                  {"-setdnsservers", "Ethernet", "1.1.1.1"},
                                  {"-setdnsservers", "Wi-Fi", "1.1.1.1"}}));
  const std::string saved = readFile(dnsFile());
  EXPECT_EQ(saved, "{\"Ethernet\":null,\"Wi-Fi\":[\"192.168.1.1\",\"8.8.8.8\"]}");

  clearLog();
  ASSERT_TRUE(net->pointDNSIntoTunnel().err.ok());
  EXPECT_EQ(invocations(), (calls{listing, {"-setdnsservers", "Ethernet", "1.1.1.1"},
                                  {"-setdnsservers", "Wi-Fi", "1.1.1.1"}}));
  EXPECT_EQ(readFile(dnsFile()), saved);
  EXPECT_EQ(simServices()[1].dns, (std::vector<std::string>{"1.1.1.1"}));
  EXPECT_EQ(simServices()[2].dns, homeServices()[2].dns) << "a disabled service is not touched";

  clearLog();
  // The restore sends the literal Empty for a null entry and the saved list otherwise, and deletes
  // the backup once every service was set.
  ASSERT_TRUE(net->restoreDNS(anyChange).ok());
  EXPECT_EQ(invocations(), (calls{listing, {"-setdnsservers", "Ethernet", "Empty"},
                                  {"-setdnsservers", "Wi-Fi", "192.168.1.1", "8.8.8.8"}}));
  EXPECT_FALSE(fileExists(dnsFile()));
  EXPECT_EQ(simServices(), homeServices());
}

// The backup's entry for the disabled bridge is skipped, Ethernet, which has no entry, is set to
// Empty, and Wi-Fi gets its saved 9.9.9.9.
TEST_F(dnsTest, restoreEmptiesNewServicesAndSkipsDisabledOnes) {
  writeFile(dnsFile(), encodeDnsBackup({{"Wi-Fi", {"9.9.9.9"}}, {"Thunderbolt Bridge", {"10.0.0.1"}}}));
  ASSERT_TRUE(net->restoreDNS(anyChange).ok());
  EXPECT_EQ(invocations(), (calls{listing, {"-setdnsservers", "Ethernet", "Empty"},
                                  {"-setdnsservers", "Wi-Fi", "9.9.9.9"}}));
  EXPECT_FALSE(fileExists(dnsFile()));
}

// A backup of null alone still counts as present: the redirection reads nothing, giving three
// calls (the listing and two sets), leaves the file as it was, and the restore then sets every
// enabled service to Empty.
TEST_F(dnsTest, backupOfOnlyNull) {
  writeFile(dnsFile(), "null");
  ASSERT_TRUE(net->pointDNSIntoTunnel().err.ok());
  EXPECT_EQ(invocations().size(), 3u) << "no readings";
  EXPECT_EQ(readFile(dnsFile()), "null");
  clearLog();
  ASSERT_TRUE(net->restoreDNS(anyChange).ok());
  EXPECT_EQ(invocations(), (calls{listing, {"-setdnsservers", "Ethernet", "Empty"},
                                  {"-setdnsservers", "Wi-Fi", "Empty"}}));
  EXPECT_FALSE(fileExists(dnsFile()));
}

// Wi-Fi mapped to a string rather than a list or null does not decode: the restore invokes
// nothing, reports success and keeps the file, and the next redirection reads afresh and
// overwrites it.
TEST_F(dnsTest, unreadableBackupIsLeftAloneThenReplaced) {
  writeFile(dnsFile(), "{\"Wi-Fi\":\"8.8.8.8\"}");
  EXPECT_TRUE(net->restoreDNS(anyChange).ok());
  EXPECT_TRUE(invocations().empty());
  EXPECT_EQ(readFile(dnsFile()), "{\"Wi-Fi\":\"8.8.8.8\"}");
  ASSERT_TRUE(net->pointDNSIntoTunnel().err.ok());
  EXPECT_EQ(readFile(dnsFile()), "{\"Ethernet\":null,\"Wi-Fi\":[\"192.168.1.1\",\"8.8.8.8\"]}");
}

// One failing service out of three leaves the redirection a success; only when A, B and C all fail
// is an error returned, and the backup written before the sets stays.
TEST_F(dnsTest, redirectionFailsOnlyWhenEveryServiceFailed) {
  setServices({simService("A"), simService("B"), simService("C")});
  failFor("-setdnsservers", {"B"});
  EXPECT_TRUE(net->pointDNSIntoTunnel().err.ok());
  EXPECT_EQ(simServices()[0].dns, (std::vector<std::string>{"1.1.1.1"}));

  failFor("-setdnsservers", {"A", "B", "C"}, "silent");
  EXPECT_EQ(net->pointDNSIntoTunnel().err.message(), "networksetup -setdnsservers: exit status 1");
  EXPECT_TRUE(fileExists(dnsFile()));
}

// Failures of A and C come back as two members joined by a newline in service order, and the kept
// backup makes the next restore set all three services again, not just the two that failed.
TEST_F(dnsTest, restoreJoinsFailuresInServiceOrderAndRepeatsWhole) {
  setServices({simService("A"), simService("B"), simService("C")});
  ASSERT_TRUE(net->pointDNSIntoTunnel().err.ok());
  failFor("-setdnsservers", {"A", "C"}, "error0");
  clearLog();
  const error e = net->restoreDNS(anyChange);
  ASSERT_EQ(e.members().size(), 2u);
  EXPECT_EQ(e.message(),
            "networksetup -setdnsservers: ** Error: -setdnsservers failed for A\n"
            "networksetup -setdnsservers: ** Error: -setdnsservers failed for C");
  EXPECT_TRUE(fileExists(dnsFile()));
  EXPECT_EQ(simServices()[0].dns, (std::vector<std::string>{"1.1.1.1"}));
  EXPECT_TRUE(simServices()[1].dns.empty());

  setControl({});
  clearLog();
  ASSERT_TRUE(net->restoreDNS(anyChange).ok());
  EXPECT_EQ(invocations(), (calls{listing, {"-setdnsservers", "A", "Empty"}, {"-setdnsservers", "B", "Empty"},
                                  {"-setdnsservers", "C", "Empty"}}));
  EXPECT_FALSE(fileExists(dnsFile()));
}

// Deliberately unlike a redirection that saves whatever a failed reading
// printed: those lines would be passed back as DNS servers on every restore.
TEST_F(dnsTest, failedReadingStopsTheRedirectionBeforeAnythingChanges) {
  const struct {
    const char* mode;
    std::optional<int> status;
    std::string error;
  } faults[] = {
      {"exit", std::nullopt, "networksetup -getdnsservers: -getdnsservers failed for Wi-Fi"},
      // the error on the second line, with status 0
      {"notRecognized", 0,
       "networksetup -getdnsservers: Wi-Fi is not a recognized network service.\n"
       "** Error: The parameters were not valid."},
  };
  // Wi-Fi is read after Ethernet, so a failed reading there shows that no backup is written and no
  // service changed until every reading has succeeded.
  for (const auto& t : faults) {
    SCOPED_TRACE(t.mode);
    failFor("-getdnsservers", {"Wi-Fi"}, t.mode, t.status);
    EXPECT_EQ(net->pointDNSIntoTunnel().err.message(), t.error);
    EXPECT_FALSE(fileExists(dnsFile()));
    EXPECT_EQ(simServices(), homeServices());
  }
}

// As for the proxy: a restore counted clean on such output would delete the
// only copy of the user's servers.
TEST_F(dnsTest, restoreWhoseErrorComesOnTheSecondLineWithStatus0KeepsTheBackup) {
  ASSERT_TRUE(net->pointDNSIntoTunnel().err.ok());
  const std::string saved = readFile(dnsFile());
  // Status 0 with the error on the second line still counts as a failure: the message carries both
  // lines, the backup stays byte for byte and Wi-Fi still points at 1.1.1.1.
  failFor("-setdnsservers", {"Wi-Fi"}, "notRecognized", 0);
  EXPECT_EQ(net->restoreDNS(anyChange).message(),
            "networksetup -setdnsservers: Wi-Fi is not a recognized network service.\n"
            "** Error: The parameters were not valid.");
  EXPECT_EQ(readFile(dnsFile()), saved);
  EXPECT_EQ(simServices()[1].dns, (std::vector<std::string>{"1.1.1.1"}));

  setControl({});
  ASSERT_TRUE(net->restoreDNS(anyChange).ok());
  EXPECT_FALSE(fileExists(dnsFile()));
  EXPECT_EQ(simServices(), homeServices());
}

// With no enabled service in the listing, both directions fail with the same message, and the
// backup from the first redirection is kept.
TEST_F(dnsTest, noEnabledServiceAndListingErrors) {
  ASSERT_TRUE(net->pointDNSIntoTunnel().err.ok());
  netsim::control c;
  c.listNoEnabled = true;
  setControl(c);
  EXPECT_EQ(net->restoreDNS(anyChange).message(), "no network services");
  EXPECT_EQ(net->pointDNSIntoTunnel().err.message(), "no network services");
  EXPECT_TRUE(fileExists(dnsFile()));
}

// With neither backup present the start-up clean-up invokes nothing, so the simulator never
// creates its log.
TEST_F(dnsTest, restoreLeftoversWithoutBackupsRunsNothing) {
  (void)net->restoreLeftovers();
  EXPECT_FALSE(fileExists(folder_.file("sim.log")));
  EXPECT_EQ(simServices(), homeServices());
}

// DNS goes first: a listing and two sets, then a listing and six proxy calls, 3 + 7 in all; the
// effective comparison ignores the server and port that a disabled proxy may keep.
TEST_F(dnsTest, restoreLeftoversPutsBackDnsThenProxy) {
  ASSERT_TRUE(net->setProxy(8080).err.ok());
  ASSERT_TRUE(net->pointDNSIntoTunnel().err.ok());
  clearLog();
  (void)net->restoreLeftovers();
  const calls got = invocations();
  ASSERT_EQ(got.size(), 3u + 7u);
  EXPECT_EQ(got[0], listing);
  EXPECT_EQ(got[1][0], "-setdnsservers");
  EXPECT_EQ(got[2][0], "-setdnsservers");
  EXPECT_EQ(got[3], listing);
  EXPECT_EQ(got[4][0], "-setwebproxystate");
  EXPECT_FALSE(fileExists(dnsFile()));
  EXPECT_FALSE(fileExists(dataFile(proxyBackupFile)));
  const auto now = simServices();
  for (size_t i = 0; i < now.size(); ++i) {
    EXPECT_TRUE(sameEffectiveSettings(now[i], homeServices()[i])) << describe(now[i]);
  }
}

// Two threads toggle the proxy and two the DNS, three rounds each, with every invocation slowed by
// 5 ms; overlaps are checked both in the simulator's counter and as overlap lines in its log.
TEST_F(dnsTest, concurrentOperationsNeverOverlap) {
  netsim::control c;
  c.slowMs = 5;
  setControl(c);
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) {
    workers.emplace_back([this, i] {
      for (int round = 0; round < 3; ++round) {
        if (i % 2) {
          (void)net->setProxy(8080 + i).err;
          (void)net->clearProxy();
        } else {
          (void)net->pointDNSIntoTunnel().err;
          (void)net->restoreDNS(anyChange);
        }
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(simState().ctl->overlaps, 0);
  for (const call& c2 : invocations()) EXPECT_NE(c2, (call{"overlap"}));
  const auto now = simServices();
  for (size_t i = 0; i < now.size(); ++i) {
    EXPECT_TRUE(sameEffectiveSettings(now[i], homeServices()[i])) << describe(now[i]);
  }
}

}  // namespace
}  // namespace orvel::nettest
