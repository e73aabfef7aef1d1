// The network operations through the service binary: replies, the start-up
// restore, the shutdown restore, and DNS around a tun core.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>

#include "e2e_fixture.h"
#include "platform/file_lock.h"
#include "platform/io.h"
#include "platform/socket.h"
#include "support/temp_dir.h"
#include "platform/wait_status.h"

namespace orvel::nettest {
namespace {

// A tool that fails every invocation of these verbs for Wi-Fi.
netsim::control failingOnWifi(std::initializer_list<const char*> verbs) {
  // Each verb gets its own rule, limited to the service "Wi-Fi"; fields not set here keep their
  // defaults. Other services and other verbs run normally.
  netsim::control c;
  for (const char* verb : verbs) {
    netsim::failureRule r;
    r.verb = verb;
    r.service = "Wi-Fi";
    c.failures.push_back(r);
  }
  return c;
}

// How many times `line` occurs in `text`.
size_t occurrences(const std::string& text, const std::string& line) {
  size_t n = 0;
  // The search restarts one past each match, so overlapping occurrences are counted too.
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
  return n;
}

// Replies are compared as exact strings, so key order matters: "error" comes before "ok".
const std::string setRequest = R"({"cmd":"sysproxy","action":"set","port":8080})";
const std::string clearRequest = R"({"cmd":"sysproxy","action":"clear"})";

TEST_F(serviceE2e, sysproxySetAndClearTakeOverAndRestore) {
  startService();
  EXPECT_EQ(ask(setRequest), "{\"ok\":true}");
  EXPECT_TRUE(fileExists(dataFile(proxyBackupFile)));
  EXPECT_EQ(simServices()[1].web, (netsim::proxySetting{true, "127.0.0.1", 8080}));
  // "repair" undoes the takeover like a clear: the backup is removed and every setting matches the
  // home ones again.
  EXPECT_EQ(ask(R"({"cmd":"sysproxy","action":"repair"})"), "{\"ok\":true}");
  EXPECT_FALSE(fileExists(dataFile(proxyBackupFile)));
  EXPECT_TRUE(settingsAreOriginal(simServices(), homeServices()));
  EXPECT_EQ(ask(clearRequest), "{\"ok\":true}") << "nothing to restore is success";
}

// Its password cannot be put back: the user is told which service to see to.
TEST_F(serviceE2e, sysproxySetLogsEachProxyThatAsksForAPassword) {
  // In these services the Wi-Fi proxy reports "Authenticated Proxy Enabled: 1", which is what
  // makes it ask for a password.
  setServices(realServices());
  startService();
  ASSERT_EQ(ask(setRequest), "{\"ok\":true}");
  // A second set while the first is still in force adds no second log line; the count below covers
  // both requests.
  ASSERT_EQ(ask(R"({"cmd":"sysproxy","action":"set","port":9090})"), "{\"ok\":true}");
  // Timestamps are stripped so that whole log lines can be compared as plain text.
  const std::string log = orvel::testing::withoutLogStamps(readFile(folder_.file("service.log")));
  EXPECT_EQ(occurrences(log, "sysproxy: the proxy of \"Wi-Fi\" asks for a password; a restore puts its server and "
                             "port back, and the password must be entered again\n"),
            1u)
      << log;
  // No other service triggers the password line.
  EXPECT_EQ(occurrences(log, "asks for a password"), 1u) << log;
}

TEST_F(serviceE2e, sysproxyRepliesCarryTheErrorText) {
  startService();
  ASSERT_EQ(ask(setRequest), "{\"ok\":true}");
  // The failures are set only after the set has succeeded, so only the clear hits them. The reply
  // joins both failed invocations' messages with a newline, in this order.
  setControl(failingOnWifi({"-setwebproxy", "-setsecurewebproxystate"}));
  EXPECT_EQ(ask(clearRequest),
            "{\"error\":\"networksetup -setwebproxy: -setwebproxy failed for Wi-Fi\\n"
            "networksetup -setsecurewebproxystate: -setsecurewebproxystate failed for Wi-Fi\",\"ok\":false}");
  netsim::control noneEnabled;
  // With no enabled service listed, a set fails with "no network services".
  noneEnabled.listNoEnabled = true;
  setControl(noneEnabled);
  EXPECT_EQ(ask(setRequest), "{\"error\":\"no network services\",\"ok\":false}");
  // The failed clear above left its backup on disk, so this clear with no failures still has
  // something to restore, and it restores the originals.
  setControl({});
  EXPECT_EQ(ask(clearRequest), "{\"ok\":true}");
  EXPECT_TRUE(settingsAreOriginal(simServices(), homeServices()));
}

TEST_F(serviceE2e, missingToolIsReported) {
  const std::string tool = folder_.file("no/networksetup");
  // The tool lives in a folder that does not exist. The reply carries the listing's start failure,
  // prefixed with the verb.
  startService(tool);
  EXPECT_EQ(ask(setRequest), "{\"error\":\"networksetup -listallnetworkservices: fork/exec " + tool +
                                 ": no such file or directory\",\"ok\":false}");
}

// Backups left by a run that died are restored during start-up, and the socket appears only once
// that restore is done.
TEST_F(serviceE2e, leftoversAreRestoredBeforeTheSocketExists) {
  // A run that died with both takeovers in force.
  {
    // When this scope ends, both backups are on disk and the simulated settings are still taken
    // over.
    simNetwork earlier(simPath(), folder_.file("data"));
    ASSERT_TRUE(earlier.net.setProxy(8080).err.ok());
    ASSERT_TRUE(earlier.net.pointDNSIntoTunnel().err.ok());
  }
  clearLog();
  // The helper starts the service while the simulator's lock is held elsewhere. The first restore
  // invocation therefore blocks, and the simulator records it as "overlap".
  uniqueFd lock = startServiceHeldInTheStartUpRestore();
  ASSERT_TRUE(lock.valid());
  EXPECT_EQ(invocations().front(), (call{"overlap"})) << "the start-up restore is running";
  // While the restore is blocked, there is no socket file and no connection can be made.
  EXPECT_FALSE(fileExists(socketPath()));
  EXPECT_FALSE(unixConnect(socketPath()).ok());
  // Releasing the lock lets the blocked invocation go on; the socket must then appear within 60
  // seconds.
  lock.reset();
  ASSERT_TRUE(service->waitForSocket(socketPath(), std::chrono::seconds(60)));

  calls got = invocations();
  got.erase(got.begin());  // "overlap"
  // Three DNS invocations come first, then seven for the proxy. got[1] and got[4] spot-check that
  // order.
  ASSERT_EQ(got.size(), 3u + 7u) << "DNS restore, then proxy restore, all before the socket";
  EXPECT_EQ(got[1][0], "-setdnsservers");
  EXPECT_EQ(got[4][0], "-setwebproxystate");
  EXPECT_FALSE(fileExists(dataFile(proxyBackupFile)));
  EXPECT_FALSE(fileExists(dataFile(dnsBackupFile)));
  EXPECT_TRUE(settingsAreOriginal(simServices(), homeServices()));
}

TEST_F(serviceE2e, aSignalDuringTheStartUpRestoreEndsTheServiceAtOnce) {
  {
    simNetwork earlier(simPath(), folder_.file("data"));
    ASSERT_TRUE(earlier.net.setProxy(8080).err.ok());
  }
  clearLog();
  uniqueFd lock = startServiceHeldInTheStartUpRestore();
  ASSERT_TRUE(lock.valid());
  // No watcher exists yet: the default action ends the process, no clean-up.
  service->signal(SIGTERM);
  // A death by signal gives -1 here, so the raw status is checked for SIGTERM itself.
  EXPECT_EQ(service->wait(), -1);
  const int status = service->rawStatus();  // the wait macros take an lvalue on macOS
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << describeWaitStatus(status);
  // The lock is released only after the process has died, so the restore never got past its first
  // invocation.
  lock.reset();
  EXPECT_FALSE(fileExists(socketPath()));
  EXPECT_TRUE(fileExists(dataFile(proxyBackupFile))) << "the backup survives for the next start";
}

TEST_F(serviceE2e, shutdownRestoresTheProxy) {
  startService();
  ASSERT_EQ(ask(setRequest), "{\"ok\":true}");
  // The service exits with 0 after the shutdown has put the proxy back and removed its backup.
  EXPECT_EQ(stopService(), 0);
  EXPECT_FALSE(fileExists(dataFile(proxyBackupFile)));
  EXPECT_TRUE(settingsAreOriginal(simServices(), homeServices()));
}

TEST_F(serviceE2e, tunCoreRedirectsDnsUntilItStops) {
  startService();
  ASSERT_EQ(ask("{\"cmd\":\"start\",\"config\":" + tunConfig() + "}"), "{\"ok\":true}");
  EXPECT_EQ(simServices()[1].dns, (std::vector<std::string>{"1.1.1.1"}));
  EXPECT_TRUE(fileExists(dataFile(dnsBackupFile)));
  ASSERT_EQ(ask("{\"cmd\":\"stop\"}"), "{\"ok\":true}");
  EXPECT_FALSE(fileExists(dataFile(dnsBackupFile)));
  EXPECT_TRUE(settingsAreOriginal(simServices(), homeServices()));
}

// Restores that no request waits for (the shutdown's, the start-up's) are
// logged once each with their error; the backups stay for the next one.
TEST_F(serviceE2e, failedRestoresAtShutdownAndStartUpAreLoggedOnce) {
  // These are the exact log lines expected: a "dns restore:" or "proxy restore:" prefix, then the
  // tool's message.
  const std::string dnsFailed = "dns restore: networksetup -setdnsservers: -setdnsservers failed for Wi-Fi";
  const std::string proxyFailed = "proxy restore: networksetup -setwebproxy: -setwebproxy failed for Wi-Fi";
  auto serviceLog = [this] { return orvel::testing::withoutLogStamps(readFile(folder_.file("service.log"))); };
  const netsim::control failing = failingOnWifi({"-setdnsservers", "-setwebproxy"});

  startService();
  ASSERT_EQ(ask(setRequest), "{\"ok\":true}");
  ASSERT_EQ(ask("{\"cmd\":\"start\",\"config\":" + tunConfig() + "}"), "{\"ok\":true}");
  setControl(failing);  // after the takeovers: only their restores fail
  // The service still exits with 0 even though both of its restores failed.
  EXPECT_EQ(stopService(), 0);
  std::string log = serviceLog();
  EXPECT_EQ(occurrences(log, dnsFailed), 1u) << log;
  EXPECT_EQ(occurrences(log, proxyFailed), 1u) << log;
  EXPECT_TRUE(fileExists(dataFile(dnsBackupFile)));
  EXPECT_TRUE(fileExists(dataFile(proxyBackupFile)));

  startService();
  // The counts stay at one, so the log as read holds only this run's start-up failures, not the
  // previous run's as well.
  log = serviceLog();
  EXPECT_EQ(occurrences(log, dnsFailed), 1u) << log;
  EXPECT_EQ(occurrences(log, proxyFailed), 1u) << log;
  // With failures cleared before the stop, the shutdown restore succeeds and logs nothing.
  setControl({});
  EXPECT_EQ(stopService(), 0);
  log = serviceLog();
  EXPECT_EQ(occurrences(log, "restore:"), 2u)
      << "only the start-up's; the shutdown's proxy restore went through\n" << log;

  startService();
  // The previous shutdown left nothing behind, so this start-up has nothing to restore.
  EXPECT_EQ(occurrences(serviceLog(), "restore:"), 0u);
  EXPECT_TRUE(settingsAreOriginal(simServices(), homeServices()));
}

}  // namespace
}  // namespace orvel::nettest
