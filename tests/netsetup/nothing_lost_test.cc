// Whatever mix of takeovers, redirections and restores runs, and whichever
// invocations fail on the way, restoring until a restore passes without
// errors leaves every service as the user had it.
//
// The sequence is drawn from a seed printed at the start; set
// ORVEL_NETSETUP_SEED to replay one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>

#include "net_fixture.h"

namespace orvel::nettest {
namespace {

// Fixture that adds one seeded generator and helpers drawing services, proxy settings and fault
// switches from it, so a whole run follows from the seed alone.
class nothingLost : public simFixture {
 protected:
  // Seeded once in the test from chosenSeed(); every helper draws from it in a fixed order, so the
  // same seed replays the same services, operations and faults.
  std::mt19937_64 rng;

  // Uniform index in [0, n-1]; callers pass n of at least 1.
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng); }

  // Draws up to `most` items and drops repeats, so the result can be shorter than the draw count
  // or empty. For example, with most 3 it may draw three times, hit the same item twice and return
  // two, in first-draw order.
  template <typename T>
  std::vector<T> some(const std::vector<T>& pool, size_t most) {
    std::vector<T> out;
    for (size_t n = pick(most + 1); n > 0; --n) {
      const T& v = pool[pick(pool.size())];
      if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
    }
    return out;
  }

  // Three forms of proxy. 40% are on with a host and a port in 1..65535. Of the rest, 30% are off
  // but keep a host and port 8080 (0.6 × 0.3 = 18% overall). The remainder are the default
  // setting.
  netsim::proxySetting randomProxy() {
    static const std::vector<std::string> hosts = {"10.0.0.5", "proxy.corp.example", "fe80::1"};
    netsim::proxySetting p;
    if (chance(0.4)) return {true, hosts[pick(hosts.size())], static_cast<int64_t>(1 + pick(65535))};
    if (chance(0.3)) p = {false, hosts[pick(hosts.size())], 8080};  // off, but with a host left over
    return p;
  }

  // Up to four distinct names, each enabled 80% of the time, with independent web and secure
  // proxies and up to three bypass entries and three DNS servers.
  std::vector<netsim::service> randomServices() {
    static const std::vector<std::string> names = {
        "Ethernet", "Wi-Fi", "USB 10/100/1000 LAN", "Thunderbolt Bridge", "iPhone USB",
        "R\xC3\xA9seau \"maison\"", "VPN (L2TP) 'work'"};
    static const std::vector<std::string> bypass = {"*.local", "169.254/16", "intranet.example", "10.1.0.0/16"};
    static const std::vector<std::string> dns = {"192.168.1.1", "8.8.8.8", "2001:db8::53", "9.9.9.9"};
    std::vector<netsim::service> out;
    for (const std::string& name : some(names, 4)) {
      netsim::service s = simService(name, chance(0.8));
      s.web = randomProxy();
      s.secure = randomProxy();
      s.bypass = some(bypass, 3);
      s.dns = some(dns, 3);
      out.push_back(s);
    }
    // An empty draw still yields one service, so every round has something to take over.
    if (out.empty()) out.push_back(simService("Wi-Fi"));
    // One service, picked at random, is forced on, so a round never lists no enabled service.
    out[pick(out.size())].enabled = true;
    return out;
  }

  // The total failure chance p lies in [0.04, 0.12] and is split evenly over four modes; p = 0.08
  // gives 0.02 per mode. c.seed hands the simulator its own stream, derived from the test seed.
  netsim::control randomFailures() {
    netsim::control c;
    c.seed = rng();
    const double p = 0.04 + 0.08 * std::uniform_real_distribution<double>(0, 1)(rng);
    for (const char* mode : {"exit", "silent", "error0", "signal"}) {
      netsim::failureRule r;
      r.mode = mode;
      r.probability = p / 4;
      c.failures.push_back(r);
    }
    return c;
  }
};

// The variable is read as a decimal; text that is not a number gives 0 from strtoull. Without it a
// fixed seed keeps ordinary runs repeatable.
uint64_t chosenSeed() {
  if (const char* s = std::getenv("ORVEL_NETSETUP_SEED")) return std::strtoull(s, nullptr, 10);
  return 20250611;
}

TEST_F(nothingLost, randomOperationsWithFailuresEndWithTheOriginals) {
  const uint64_t seed = chosenSeed();
  std::cout << "nothing-lost seed " << seed << " (ORVEL_NETSETUP_SEED replays it)\n";
  rng.seed(seed);
  constexpr int rounds = 20;
  int operations = 0;
  int failedOperations = 0;
  int restorePasses = 0;
  for (int round = 0; round < rounds; ++round) {
    // Removing both backups makes the first takeover of each round save this round's originals,
    // not a previous round's settings.
    std::filesystem::remove(dataFile(proxyBackupFile));
    std::filesystem::remove(dataFile(dnsBackupFile));
    const std::vector<netsim::service> originals = randomServices();
    setServices(originals);
    setControl(randomFailures());

    // Each operation is appended with "!" when it returned an error; the trail feeds the failure
    // trace and the failed count.
    std::string trail;
    // 3 to 10 operations per round; `operations` counts them in the loop step.
    for (size_t n = 3 + pick(8); n > 0; --n, ++operations) {
      switch (pick(4)) {
        case 0: {
          const auto port = static_cast<int64_t>(1025 + pick(64511));
          trail += " setProxy(" + std::to_string(port) + ")";
          trail += net->setProxy(port).err ? "!" : "";
          break;
        }
        case 1: trail += std::string(" clearProxy") + (net->clearProxy() ? "!" : ""); break;
        case 2: trail += std::string(" pointDNSIntoTunnel") + (net->pointDNSIntoTunnel().err ? "!" : ""); break;
        // anyChange undoes whichever DNS change is in force.
        default: trail += std::string(" restoreDNS") + (net->restoreDNS(anyChange) ? "!" : ""); break;
      }
    }
    bool dnsDone = false;
    bool proxyDone = false;
    // A pass calls each restore that has not yet succeeded, and stops once both succeed. The bound
    // of 300 passes keeps random faults from looping forever.
    for (int attempt = 0; attempt < 300 && !(dnsDone && proxyDone); ++attempt) {
      if (!dnsDone) dnsDone = net->restoreDNS(anyChange).ok();
      if (!proxyDone) proxyDone = net->clearProxy().ok();
      ++restorePasses;
    }
    // Seed, round and trail are attached to every failure reported below it in this round.
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round) + ":" + trail);
    ASSERT_TRUE(dnsDone && proxyDone);
    EXPECT_FALSE(fileExists(dataFile(proxyBackupFile)));
    EXPECT_FALSE(fileExists(dataFile(dnsBackupFile)));
    const auto now = simServices();
    // Services are compared by index, so the simulator must keep them in the order setServices
    // gave.
    ASSERT_EQ(now.size(), originals.size());
    for (size_t i = 0; i < now.size(); ++i) {
      EXPECT_TRUE(sameEffectiveSettings(now[i], originals[i]))
          << "now:  " << describe(now[i]) << "\nwas:  " << describe(originals[i]);
    }
    // Counts the "!" marks, one per failed operation.
    failedOperations += static_cast<int>(std::count(trail.begin(), trail.end(), '!'));
  }
  std::cout << "nothing-lost: " << rounds << " rounds, " << operations << " operations (" << failedOperations
            << " returned an error), " << restorePasses << " restore passes\n";
}

}  // namespace
}  // namespace orvel::nettest
