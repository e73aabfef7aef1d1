// Proxy takeover and restore against the simulator: the exact invocations,
// the backup file, and the settings left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "net_fixture.h"
#include "netsetup/backup_codec.h"

namespace orvel::nettest {
namespace {

// The listing invocation that starts every takeover and restore.
const call listing{"-listallnetworkservices"};

class proxyTest : public simFixture {
 protected:
  std::string proxyFile() const { return dataFile(proxyBackupFile); }
  // Encodes through encodeProxyBackup, so restore tests can start from a chosen backup without a
  // takeover.
  void writeBackup(const proxyBackup& b) { writeFile(proxyFile(), encodeProxyBackup(b)); }
  // Every enabled service of the simulator fails `verb` (for `service`
  // alone when given), each with the message "<verb> failed for <service>".
  void failVerbs(const std::vector<std::string>& verbs, std::optional<std::string> service = std::nullopt) {
    // A fresh control replaces any earlier fault switches. The rules set only verb and service,
    // leaving every other failure field at its default.
    netsim::control c;
    for (const auto& v : verbs) {
      netsim::failureRule r;
      r.verb = v;
      r.service = service;
      c.failures.push_back(r);
    }
    setControl(c);
  }
};

calls takeover(const std::string& service, const std::string& port) {
  return {{"-setwebproxy", service, "127.0.0.1", port},
          {"-setsecurewebproxy", service, "127.0.0.1", port},
          takeoverBypass(service)};
}

void append(calls& to, const calls& more) { to.insert(to.end(), more.begin(), more.end()); }

// All readings, for every enabled service, come after the listing and before any change. The
// disabled bridge is neither read nor changed.
TEST_F(proxyTest, firstTakeoverReadsSavesThenTakesOver) {
  ASSERT_TRUE(net->setProxy(8080).err.ok());

  calls want{listing,
             {"-getwebproxy", "Ethernet"}, {"-getsecurewebproxy", "Ethernet"}, {"-getproxybypassdomains", "Ethernet"},
             {"-getwebproxy", "Wi-Fi"}, {"-getsecurewebproxy", "Wi-Fi"}, {"-getproxybypassdomains", "Wi-Fi"}};
  append(want, takeover("Ethernet", "8080"));
  append(want, takeover("Wi-Fi", "8080"));
  EXPECT_EQ(invocations(), want);

  // A service with nothing set saves its bypass as null, while Wi-Fi's saved list keeps its
  // entries.
  EXPECT_EQ(readFile(proxyFile()),
            "{\"Ethernet\":{\"web\":{\"enabled\":false,\"server\":\"\",\"port\":0},"
            "\"secure\":{\"enabled\":false,\"server\":\"\",\"port\":0},\"bypass\":null},"
            "\"Wi-Fi\":{\"web\":{\"enabled\":true,\"server\":\"10.0.0.5\",\"port\":3128},"
            "\"secure\":{\"enabled\":false,\"server\":\"\",\"port\":0},"
            "\"bypass\":[\"*.local\",\"169.254/16\"]}}");
  // The backup is written through a ".tmp" file (see unwritableBackupChangesNothing), and none is
  // left behind on success.
  EXPECT_FALSE(fileExists(proxyFile() + ".tmp"));

  const auto now = simServices();
  for (size_t i : {0u, 1u}) {
    EXPECT_EQ(now[i].web, (netsim::proxySetting{true, "127.0.0.1", 8080}));
    EXPECT_EQ(now[i].secure, (netsim::proxySetting{true, "127.0.0.1", 8080}));
    // Seven entries, the list takeoverBypass describes.
    EXPECT_EQ(now[i].bypass.size(), 7u);
  }
  EXPECT_EQ(now[2], homeServices()[2]) << "a disabled service is not touched";
}

// Names as real listings print them, a disabled service among them, and a
// proxy that asks for a password: the takeover names it, since the restore
// can put back only its server and port.
TEST_F(proxyTest, realListingIsTakenOverAndRestoredInOrder) {
  setServices(realServices());
  // Listing order with the disabled "Bluetooth PAN" left out; takeover and restore both follow it.
  const std::vector<std::string> enabled = {"USB 10/100/1000 LAN", "Wi-Fi", "VPN (PPTP)", localisedBridge};
  const proxyTakeover taken = net->setProxy(8080);
  ASSERT_TRUE(taken.err.ok()) << taken.err.message();
  // Only Wi-Fi's proxy asks for a password, so only it is named.
  EXPECT_EQ(taken.withPassword, (std::vector<std::string>{"Wi-Fi"}));

  calls want{listing};
  for (const auto& name : enabled) {
    append(want, {{"-getwebproxy", name}, {"-getsecurewebproxy", name}, {"-getproxybypassdomains", name}});
  }
  for (const auto& name : enabled) append(want, takeover(name, "8080"));
  EXPECT_EQ(invocations(), want);
  const std::string off = "{\"enabled\":false,\"server\":\"\",\"port\":0}";
  const std::string nothing = "{\"web\":" + off + ",\"secure\":" + off + ",\"bypass\":null}";
  EXPECT_EQ(readFile(proxyFile()),
            "{\"USB 10/100/1000 LAN\":" + nothing + ",\"VPN (PPTP)\":" + nothing +
                ",\"Wi-Fi\":{\"web\":{\"enabled\":true,\"server\":\"127.0.0.1\",\"port\":7890},\"secure\":" + off +
                ",\"bypass\":[\"*.local\",\"169.254/16\"]},\"" + localisedBridge + "\":" + nothing + "}");

  // The second takeover finds a backup, reads nothing, and so names no service.
  EXPECT_TRUE(net->setProxy(9090).withPassword.empty()) << "only the takeover that reads names them";
  clearLog();
  ASSERT_TRUE(net->clearProxy().ok());
  // One listing plus three restore invocations for each of the four enabled services: 1 + 3 × 4 =
  // 13.
  EXPECT_EQ(invocations().size(), 1u + 3 * enabled.size());
  EXPECT_FALSE(fileExists(proxyFile()));
  const auto now = simServices();
  for (size_t i = 0; i < now.size(); ++i) {
    EXPECT_TRUE(sameEffectiveSettings(now[i], realServices()[i])) << describe(now[i]);
  }
}

// A takeover over an existing backup skips the readings and leaves the file as it was, so a
// restore still goes back to the settings before the first takeover.
TEST_F(proxyTest, secondTakeoverKeepsTheFirstBackupByteForByte) {
  ASSERT_TRUE(net->setProxy(8080).err.ok());
  const std::string first = readFile(proxyFile());
  clearLog();
  ASSERT_TRUE(net->setProxy(9090).err.ok());
  calls want{listing};
  append(want, takeover("Ethernet", "9090"));
  append(want, takeover("Wi-Fi", "9090"));
  EXPECT_EQ(invocations(), want);
  EXPECT_EQ(readFile(proxyFile()), first);
  EXPECT_EQ(simServices()[1].web.port, 9090);

  // and the restore brings back what was there before the first one
  ASSERT_TRUE(net->clearProxy().ok());
  EXPECT_FALSE(fileExists(proxyFile()));
  const auto now = simServices();
  for (size_t i = 0; i < now.size(); ++i) {
    EXPECT_TRUE(sameEffectiveSettings(now[i], homeServices()[i])) << describe(now[i]);
  }
}

// Host and port are put back only for a proxy that was on, had a non-empty host and a positive
// port. Every other saved form is switched off with the "state off" verb, so a stale host never
// comes back on.
TEST_F(proxyTest, restoresEachSavedFormOfAProxy) {
  struct c {
    const char* name;
    proxyState saved;
    bool putBack;  // set host and port, rather than switch off
  } cases[] = {
      {"on with host and port", {true, "10.0.0.5", 80}, true},
      {"on without host", {true, "", 80}, false},
      {"on with port 0", {true, "proxy", 0}, false},
      {"on with a negative port", {true, "proxy", -1}, false},
      {"off with host and port", {false, "proxy", 3128}, false},
      {"off", {}, false},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    clearLog();
    // Ethernet saves two bypass entries and Wi-Fi none, which covers both forms of
    // -setproxybypassdomains.
    writeBackup({{"Ethernet", {t.saved, t.saved, {"a.example", "b c"}}}, {"Wi-Fi", {t.saved, t.saved, {}}}});
    ASSERT_TRUE(net->clearProxy().ok());
    calls want{listing};
    for (const std::string svc : {"Ethernet", "Wi-Fi"}) {
      for (const std::string kind : {"webproxy", "securewebproxy"}) {
        if (t.putBack) {
          want.push_back({"-set" + kind, svc, t.saved.Server, std::to_string(t.saved.Port)});
        } else {
          want.push_back({"-set" + kind + "state", svc, "off"});
        }
      }
      if (svc == "Ethernet") {
        // Each saved entry is its own argument; "b c" stays one.
        want.push_back({"-setproxybypassdomains", svc, "a.example", "b c"});
      } else {
        // An empty list is sent as the single word "Empty".
        want.push_back({"-setproxybypassdomains", svc, "Empty"});
      }
    }
    EXPECT_EQ(invocations(), want);
    EXPECT_FALSE(fileExists(proxyFile()));
  }
}

// A listed service missing from the backup is switched off and its bypass emptied. A saved service
// that is no longer listed as enabled gets no invocation.
TEST_F(proxyTest, restoreSwitchesOffNewServicesAndLeavesDisabledOnes) {
  // Ethernet came after the takeover; the bridge was saved but is disabled now.
  writeBackup({{"Wi-Fi", {{true, "10.0.0.5", 3128}, {}, {"*.local"}}},
               {"Thunderbolt Bridge", {{true, "bridge", 1}, {}, {"x"}}}});
  ASSERT_TRUE(net->clearProxy().ok());
  EXPECT_EQ(invocations(), (calls{listing,
                                  {"-setwebproxystate", "Ethernet", "off"},
                                  {"-setsecurewebproxystate", "Ethernet", "off"},
                                  {"-setproxybypassdomains", "Ethernet", "Empty"},
                                  {"-setwebproxy", "Wi-Fi", "10.0.0.5", "3128"},
                                  {"-setsecurewebproxystate", "Wi-Fi", "off"},
                                  {"-setproxybypassdomains", "Wi-Fi", "*.local"}}));
  EXPECT_FALSE(fileExists(proxyFile())) << "the bridge's saved settings go with the file";
}

// "null" decodes as a readable backup with no services. The takeover keeps it rather than reading,
// and the restore then treats every service as unsaved.
TEST_F(proxyTest, backupOfOnlyNull) {
  writeFile(proxyFile(), "null");
  ASSERT_TRUE(net->setProxy(2000).err.ok());
  calls want{listing};
  append(want, takeover("Ethernet", "2000"));
  append(want, takeover("Wi-Fi", "2000"));
  EXPECT_EQ(invocations(), want) << "null is a readable backup: no new one is taken";
  EXPECT_EQ(readFile(proxyFile()), "null");

  clearLog();
  ASSERT_TRUE(net->clearProxy().ok());
  EXPECT_EQ(invocations(), (calls{listing,
                                  {"-setwebproxystate", "Ethernet", "off"},
                                  {"-setsecurewebproxystate", "Ethernet", "off"},
                                  {"-setproxybypassdomains", "Ethernet", "Empty"},
                                  {"-setwebproxystate", "Wi-Fi", "off"},
                                  {"-setsecurewebproxystate", "Wi-Fi", "off"},
                                  {"-setproxybypassdomains", "Wi-Fi", "Empty"}}));
  EXPECT_FALSE(fileExists(proxyFile()));
}

// A backup that fails to decode is left alone: the restore returns success without running the
// tool. The next takeover treats the file as absent, reads the simulator and replaces it.
TEST_F(proxyTest, unreadableBackupIsLeftAloneThenReplaced) {
  for (const char* bad : {"{\"Wi-Fi\":{\"web\":{\"port\":1.5}}}", "{\"Wi-Fi\":", "\x00\x01", "[]"}) {
    SCOPED_TRACE(bad);
    clearLog();
    writeFile(proxyFile(), bad);
    EXPECT_TRUE(net->clearProxy().ok());
    EXPECT_TRUE(invocations().empty()) << "no tool run without a readable backup";
    EXPECT_EQ(readFile(proxyFile()), bad);
  }
  ASSERT_TRUE(net->setProxy(8080).err.ok());
  // The saved value comes from the simulator's Wi-Fi proxy, so the new backup was taken from a
  // reading, not from the bad file.
  auto fresh = loadBackup<proxyBackup>(folder_.file("data"), proxyBackupFile);
  ASSERT_TRUE(fresh.ok());
  EXPECT_EQ(fresh->at("Wi-Fi").Web, (proxyState{true, "10.0.0.5", 3128}));
}

// A failed web change skips that service's other two changes, while a failed secure change does
// not. The reported error is the first failure's message. The table ties the outcome to counts:
// one service with two failures, or one failure among three services, returns success, while one
// failure on one service returns an error.
TEST_F(proxyTest, takeoverCountsErrorsNotServices) {
  struct c {
    const char* name;
    std::vector<netsim::service> services;
    std::vector<std::pair<std::string, std::string>> failing;  // verb, service
    std::string result;                                        // "" for success
    calls changes;                                             // after listing and readings
  } cases[] = {
      {"every service fails its first change",
       {simService("A"), simService("B")},
       {{"-setwebproxy", "A"}, {"-setwebproxy", "B"}},
       "networksetup -setwebproxy: -setwebproxy failed for A",
       {{"-setwebproxy", "A", "127.0.0.1", "1080"}, {"-setwebproxy", "B", "127.0.0.1", "1080"}}},
      {"first of two fails secure and bypass",
       {simService("A"), simService("B")},
       {{"-setsecurewebproxy", "A"}, {"-setproxybypassdomains", "A"}},
       "networksetup -setsecurewebproxy: -setsecurewebproxy failed for A",
       {}},
      {"single service fails secure and bypass", {simService("A")},
       {{"-setsecurewebproxy", "A"}, {"-setproxybypassdomains", "A"}}, "", {}},
      {"single service fails its web proxy",
       {simService("A")},
       {{"-setwebproxy", "A"}},
       "networksetup -setwebproxy: -setwebproxy failed for A",
       {{"-setwebproxy", "A", "127.0.0.1", "1080"}}},
      {"single service fails only secure",
       {simService("A")},
       {{"-setsecurewebproxy", "A"}},
       "networksetup -setsecurewebproxy: -setsecurewebproxy failed for A",
       {}},
      {"one of three fails", {simService("A"), simService("B"), simService("C")}, {{"-setwebproxy", "B"}}, "", {}},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    std::filesystem::remove(proxyFile());
    setServices(t.services);
    netsim::control ctl;
    for (const auto& [verb, svc] : t.failing) {
      netsim::failureRule r;
      r.verb = verb;
      r.service = svc;
      ctl.failures.push_back(r);
    }
    setControl(ctl);
    clearLog();
    EXPECT_EQ(net->setProxy(1080).err.message(), t.result);
    // Takeover failures never remove the backup, so a restore is still possible.
    EXPECT_TRUE(fileExists(proxyFile())) << "the backup stays whatever failed";
    if (!t.changes.empty()) {
      calls got = invocations();
      // Drops the listing and three readings per service, leaving only the changes.
      got.erase(got.begin(), got.begin() + 1 + 3 * static_cast<long>(t.services.size()));
      EXPECT_EQ(got, t.changes);
    }
  }
}

// The bypass list is still set after the secure change fails, so the service ends with the
// seven-entry list.
TEST_F(proxyTest, failedSecureChangeStillSetsTheBypassList) {
  setServices({simService("A")});
  failVerbs({"-setsecurewebproxy"});
  EXPECT_FALSE(net->setProxy(1080).err.ok());
  const calls got = invocations();
  EXPECT_EQ(got.back(), takeoverBypass("A"));
  EXPECT_EQ(simServices()[0].bypass.size(), 7u);
}

// Restore runs every invocation even when some fail and joins all failures in service order.
// Ethernet, with nothing saved, gives 3 state/bypass failures and Wi-Fi gives 3, making 6; the
// backup stays until a clean pass.
TEST_F(proxyTest, restoreJoinsEveryFailureAndRepeatsWhole) {
  ASSERT_TRUE(net->setProxy(8080).err.ok());
  failVerbs({"-setwebproxy", "-setwebproxystate", "-setsecurewebproxystate", "-setproxybypassdomains"});
  clearLog();
  const error e = net->clearProxy();
  ASSERT_EQ(e.members().size(), 6u);
  EXPECT_EQ(e.message(),
            "networksetup -setwebproxystate: -setwebproxystate failed for Ethernet\n"
            "networksetup -setsecurewebproxystate: -setsecurewebproxystate failed for Ethernet\n"
            "networksetup -setproxybypassdomains: -setproxybypassdomains failed for Ethernet\n"
            "networksetup -setwebproxy: -setwebproxy failed for Wi-Fi\n"
            "networksetup -setsecurewebproxystate: -setsecurewebproxystate failed for Wi-Fi\n"
            "networksetup -setproxybypassdomains: -setproxybypassdomains failed for Wi-Fi");
  EXPECT_EQ(invocations().size(), 7u) << "all three invocations per service, failures or not";
  EXPECT_TRUE(fileExists(proxyFile()));

  // Only Wi-Fi's bypass list fails now: Ethernet, restored fine, is restored again next time.
  failVerbs({"-setproxybypassdomains"}, "Wi-Fi");
  EXPECT_EQ(net->clearProxy().message(),
            "networksetup -setproxybypassdomains: -setproxybypassdomains failed for Wi-Fi");
  EXPECT_TRUE(fileExists(proxyFile()));
  // An empty control clears all faults, and the clean pass deletes the backup.
  setControl({});
  clearLog();
  ASSERT_TRUE(net->clearProxy().ok());
  EXPECT_EQ(invocations().size(), 7u);
  EXPECT_FALSE(fileExists(proxyFile()));
  const auto now = simServices();
  for (size_t i = 0; i < now.size(); ++i) {
    EXPECT_TRUE(sameEffectiveSettings(now[i], homeServices()[i])) << describe(now[i]);
  }
}

// The tool's two-line answer with status 0, as some releases give: a
// restore counted clean would delete the only copy of the user's settings.
TEST_F(proxyTest, restoreWhoseErrorComesOnTheSecondLineWithStatus0KeepsTheBackup) {
  // A status of 0 with error text on the second line is still counted as a failure, so the backup
  // stays byte for byte.
  ASSERT_TRUE(net->setProxy(8080).err.ok());
  const std::string saved = readFile(proxyFile());
  netsim::control c;
  netsim::failureRule r;
  r.verb = "-setproxybypassdomains";
  r.service = "Wi-Fi";
  r.mode = "notRecognized";
  r.status = 0;
  c.failures.push_back(r);
  setControl(c);
  clearLog();
  EXPECT_EQ(net->clearProxy().message(),
            "networksetup -setproxybypassdomains: Wi-Fi is not a recognized network service.\n"
            "** Error: The parameters were not valid.");
  EXPECT_EQ(invocations().size(), 7u) << "the whole pass, failure or not";
  EXPECT_EQ(readFile(proxyFile()), saved);

  setControl({});
  ASSERT_TRUE(net->clearProxy().ok());
  EXPECT_FALSE(fileExists(proxyFile()));
  const auto now = simServices();
  for (size_t i = 0; i < now.size(); ++i) {
    EXPECT_TRUE(sameEffectiveSettings(now[i], homeServices()[i])) << describe(now[i]);
  }
}

// With no enabled service in the listing, both operations stop right after it with the same error,
// running nothing else and leaving the backup as written.
TEST_F(proxyTest, noEnabledServiceStopsBothOperations) {
  writeBackup({{"Wi-Fi", {{true, "10.0.0.5", 3128}, {}, {}}}});
  const std::string saved = readFile(proxyFile());
  netsim::control c;
  c.listNoEnabled = true;
  setControl(c);
  EXPECT_EQ(net->setProxy(8080).err.message(), "no network services");
  EXPECT_EQ(net->clearProxy().message(), "no network services");
  EXPECT_EQ(invocations(), (calls{listing, listing}));
  EXPECT_EQ(readFile(proxyFile()), saved);
}

// The tool's text is returned behind the "networksetup <verb>: " prefix, and a takeover that
// cannot list writes no backup.
TEST_F(proxyTest, listingErrorIsReturnedUnchanged) {
  netsim::control c;
  netsim::failureRule r;
  r.verb = "-listallnetworkservices";
  r.mode = "error0";
  r.message = "The operation couldn't be completed.";
  c.failures.push_back(r);
  setControl(c);
  EXPECT_EQ(net->setProxy(8080).err.message(),
            "networksetup -listallnetworkservices: ** Error: The operation couldn't be completed.");
  EXPECT_FALSE(fileExists(proxyFile()));
}

// Deliberately unlike a takeover that saves whatever a failed reading
// printed: such a backup would turn the user's proxy off (or fill the bypass
// list with error text) on restore.
TEST_F(proxyTest, failedReadingStopsTheTakeoverBeforeAnythingChanges) {
  const struct {
    const char* mode;
    std::optional<int> status;
  } faults[] = {{"exit", {}}, {"silent", {}}, {"error0", {}}, {"missing", {}}, {"missing", 0}, {"notRecognized", 0}};
  // For each fault mode, with and without status 0, the takeover stops at Wi-Fi's secure reading.
  // Wi-Fi's bypass reading and all changes never run, and no backup is written.
  for (const auto& [mode, status] : faults) {
    SCOPED_TRACE(std::string(mode) + " " + ::testing::PrintToString(status));
    netsim::control c;
    netsim::failureRule r;
    r.verb = "-getsecurewebproxy";
    r.service = "Wi-Fi";
    r.mode = mode;
    r.status = status;
    c.failures.push_back(r);
    setControl(c);
    clearLog();
    const error e = net->setProxy(8080).err;
    EXPECT_TRUE(e.message().starts_with("networksetup -getsecurewebproxy: ")) << e.message();
    EXPECT_FALSE(fileExists(proxyFile()));
    EXPECT_EQ(invocations().back(), (call{"-getsecurewebproxy", "Wi-Fi"}));
    EXPECT_EQ(simServices(), homeServices());
  }
}

TEST_F(proxyTest, unwritableBackupChangesNothing) {
  // A directory at the ".tmp" path makes the backup write fail with EISDIR. Only the listing and
  // readings may have run, and the simulator is unchanged.
  std::filesystem::create_directory(proxyFile() + ".tmp");
  const error e = net->setProxy(8080).err;
  EXPECT_EQ(e.code(), EISDIR) << e.message();
  for (const call& c : invocations()) EXPECT_TRUE(c[0].starts_with("-get") || c == listing) << c[0];
  EXPECT_EQ(simServices(), homeServices());
}

TEST_F(proxyTest, oddServiceNamesAreAlwaysOneArgument) {
  // Spaces, quotes, slashes, backslashes, non-ASCII bytes and shell syntax in service names.
  const std::vector<std::string> names = {"Wi-Fi 2 (5 GHz)", "\"Quoted\" 'name'", "USB/LAN \\ adapter",
                                          "R\xC3\xA9seau \xE6\x97\xA5\xE6\x9C\xAC", "$(touch x); `y` *z"};
  std::vector<netsim::service> services;
  for (const auto& n : names) {
    netsim::service s = simService(n);
    s.web = {true, "proxy " + n, 81};
    s.bypass = {n};
    services.push_back(s);
  }
  setServices(services);
  ASSERT_TRUE(net->setProxy(8080).err.ok());
  ASSERT_TRUE(net->clearProxy().ok());
  for (const call& c : invocations()) {
    if (c == listing) continue;
    // The name must arrive as one whole argument at position 1, never split or quoted.
    EXPECT_NE(std::find(names.begin(), names.end(), c.at(1)), names.end()) << c.at(1);
  }
  const auto now = simServices();
  ASSERT_EQ(now.size(), services.size());
  // The round trip of takeover then restore leaves each odd-named service with its own proxy and
  // bypass.
  for (size_t i = 0; i < now.size(); ++i) {
    EXPECT_TRUE(sameEffectiveSettings(now[i], services[i])) << describe(now[i]);
  }
}

}  // namespace
}  // namespace orvel::nettest
