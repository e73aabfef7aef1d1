// The service binary under a bounded load: 64 clients send a mix of good and
// malformed requests while two threads start and stop cores (some with a tun
// inbound) and two take over and restore the system proxy, with the network
// settings tool failing at random. Every reply must be one the protocol
// allows; afterwards the service must be back to the descriptors, threads and
// children it started with, and the user's settings back as they were.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "netsetup/e2e_fixture.h"
#include "platform/deadline.h"
#include "platform/io.h"
#include "platform/socket.h"
#include "stress/process_census.h"
#include "stress/request_mix.h"
#include "support/client.h"
#include "support/process_table.h"
#include "support/temp_dir.h"

namespace orvel::stress {
namespace {

using namespace std::chrono_literals;

constexpr int loadClients = 64;
constexpr int coreCyclers = 2;
constexpr int proxyCyclers = 2;
// A request may wait behind a start (a stop of the old core, up to 8 s, then
// a readiness wait of up to 15 s) and the network operations of the others;
// on a crowded machine that adds up. Only a reply this late counts as hung:
// how late replies were is reported, not judged.
constexpr auto requestLimit = 90s;
// How long the service may take to be back to its threads and descriptors
// after the load (it is polled, so a quick return costs nothing).
constexpr auto settleLimit = 30s;

uint64_t envNumber(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

// ORVEL_STRESS_SECONDS shortens the load for slow (sanitizer) builds.
std::chrono::seconds loadDuration() { return std::chrono::seconds(envNumber("ORVEL_STRESS_SECONDS", 20)); }
uint64_t baseSeed() { return envNumber("ORVEL_STRESS_SEED", 20240611); }

// Every verb that reads or changes a setting; the listing is left alone.
const std::array<const char*, 10> faultyVerbs = {
    "-getwebproxy",         "-getsecurewebproxy", "-getproxybypassdomains",   "-getdnsservers",
    "-setwebproxy",         "-setsecurewebproxy", "-setproxybypassdomains",   "-setwebproxystate",
    "-setsecurewebproxystate", "-setdnsservers",
};
const std::array<const char*, 4> faultModes = {"exit", "silent", "error0", "signal"};
constexpr double faultProbability = 0.08;  // per invocation of a faulty verb

// How long the calling thread's last request took, for the failure examples.
thread_local long lastReplyMs = 0;

class counters {
 public:
  void count(requestKind k) { byKind[static_cast<size_t>(k)].fetch_add(1); }
  long of(requestKind k) const { return byKind[static_cast<size_t>(k)].load(); }

  void unexpected(requestKind k, const std::string& request, const std::string& reply, const std::string& why) {
    unexpectedCount.fetch_add(1);
    std::lock_guard hold(examplesMu);
    if (examples.size() < 20) {
      examples.push_back(std::string(kindName(k)) + ": " + why + " (after " + std::to_string(lastReplyMs) +
                         " ms)\n  request: " + request.substr(0, 200) +
                         "\n  reply:   " + reply.substr(0, 500));
    }
  }

  void took(requestKind k, std::chrono::milliseconds t) {
    auto& slowest = slowestMs[static_cast<size_t>(k)];
    long seen = slowest.load();
    while (t.count() > seen && !slowest.compare_exchange_weak(seen, t.count())) {
    }
  }

  std::array<std::atomic<long>, requestKinds> byKind{};
  std::array<std::atomic<long>, requestKinds> slowestMs{};
  std::atomic<long> unexpectedCount{0};
  std::atomic<long> startFailures{0};
  std::atomic<long> tunStarts{0};
  std::atomic<long> coreCycles{0};
  std::atomic<long> proxyCycles{0};
  std::atomic<long> proxyErrors{0};
  std::atomic<long> toolFailuresSeen{0};
  std::mutex examplesMu;
  std::vector<std::string> examples;
};

class serviceStress : public nettest::serviceE2e {
 protected:
  void injectFaults(uint64_t seed) {
    netsim::control c;
    c.seed = seed;
    for (const char* verb : faultyVerbs) {
      for (const char* mode : faultModes) {
        netsim::failureRule r;
        r.verb = verb;
        r.mode = mode;
        r.message = std::string("injected ") + mode + " failure";
        r.probability = faultProbability / static_cast<double>(faultModes.size());
        c.failures.push_back(r);
      }
    }
    setControl(c);
  }

  // Keeps the counters the simulator has kept so far.
  void stopInjectingFaults() {
    netsim::state s = simState();
    ASSERT_TRUE(s.ctl.has_value());
    s.ctl->failures.clear();
    setControl(*s.ctl);
  }

  std::string coreConfig(bool withTun) {
    const std::string api = "\"api\":{\"listen\":\"127.0.0.1:" + std::to_string(orvel::testing::freeLoopbackPort()) + "\"}";
    const std::string tun = withTun ? ",\"inbounds\":[{\"protocol\":\"tun\",\"settings\":{\"name\":\"utun7\"}}]" : "";
    return "{" + api + tun + ",\"remarks\":{\"sim\":{}}}";
  }

  std::string raw(const std::string& bytes) {
    auto got = orvel::testing::roundTrip(socketPath(), bytes, true, requestLimit);
    return got ? *got : std::string("(no connection)");
  }

  std::string timed(counters& n, requestKind k, const std::string& bytes) {
    const auto began = monoClock::now();
    std::string reply = raw(bytes);
    const auto t = std::chrono::duration_cast<std::chrono::milliseconds>(monoClock::now() - began);
    lastReplyMs = t.count();
    n.took(k, t);
    return reply;
  }

  // Sends and closes at once, without reading the reply.
  void sendAndLeave(const std::string& bytes) {
    auto conn = unixConnect(socketPath());
    if (!conn) return;
    (void)sendAllBefore(conn->get(), bytes, deadline::after(requestLimit));
  }

  void clientLoop(int index, monoClock::time_point until, counters& n) {
    std::mt19937_64 rng(baseSeed() * 1000 + static_cast<uint64_t>(index));
    // Weights of the client kinds, in requestKind order.
    static constexpr std::array<int, clientKinds> weights = {3, 3, 2, 2, 2, 2, 1, 1, 1};
    std::discrete_distribution<int> choose(weights.begin(), weights.end());
    while (monoClock::now() < until) {
      const auto kind = static_cast<requestKind>(choose(rng));
      const clientRequest request = makeRequest(kind, rng);
      n.count(kind);
      if (kind == requestKind::goneClient) {
        sendAndLeave(request.bytes);
        continue;
      }
      const std::string reply = timed(n, kind, request.bytes);
      if (auto why = checkReply(request, reply); !why.empty()) n.unexpected(kind, request.bytes, reply, why);
    }
  }

  void coreLoop(int index, monoClock::time_point until, counters& n) {
    std::mt19937_64 rng(baseSeed() * 7 + static_cast<uint64_t>(index));
    while (monoClock::now() < until) {
      const bool withTun = rng() % 3 == 0;
      const std::string start = "{\"cmd\":\"start\",\"config\":" + coreConfig(withTun) + "}\n";
      n.count(requestKind::start);
      n.tunStarts += withTun ? 1 : 0;
      const std::string started = timed(n, requestKind::start, start);
      if (auto why = checkStartReply(started); !why.empty()) n.unexpected(requestKind::start, start, started, why);
      if (started != "{\"ok\":true}\n") ++n.startFailures;
      n.count(requestKind::stop);
      const std::string stopped = timed(n, requestKind::stop, "{\"cmd\":\"stop\"}\n");
      if (auto why = checkStopReply(stopped); !why.empty()) n.unexpected(requestKind::stop, "stop", stopped, why);
      ++n.coreCycles;
    }
  }

  void proxyLoop(int index, monoClock::time_point until, counters& n) {
    std::mt19937_64 rng(baseSeed() * 13 + static_cast<uint64_t>(index));
    const auto checked = [&](requestKind k, const std::string& request) {
      n.count(k);
      const std::string reply = timed(n, k, request);
      if (auto why = checkProxyReply(reply); !why.empty()) n.unexpected(k, request, reply, why);
      if (reply != "{\"ok\":true}\n") ++n.proxyErrors;
      n.toolFailuresSeen += toolFailuresIn(reply);
    };
    while (monoClock::now() < until) {
      const auto port = 1025 + rng() % (65535 - 1025 + 1);
      checked(requestKind::proxySet,
              "{\"cmd\":\"sysproxy\",\"action\":\"set\",\"port\":" + std::to_string(port) + "}\n");
      checked(requestKind::proxyClear, "{\"cmd\":\"sysproxy\",\"action\":\"clear\"}\n");
      ++n.proxyCycles;
    }
  }

  // The service's standard error when it holds a sanitizer report or, with
  // `onlyListening`, any line but the start-up lines (an accept failure under
  // load, say); "" otherwise. Once the listener is closed at shutdown the
  // accept loop may log failed accepts until the process is gone, so those
  // are only looked for while the service runs.
  std::string serviceLogFindings(bool onlyListening) {
    const std::string log = nettest::readFile(folder_.file("service.log"));
    const std::string listening = "orvel-service 2.0.4 listening on " + socketPath();
    std::istringstream lines(orvel::testing::withoutLogStamps(log));
    std::string line;
    bool otherLine = false;
    // Start-up also says once what the kernel gives the cores.
  while (std::getline(lines, line)) otherLine |= line != listening && line.rfind("core confinement: ", 0) != 0;
    if (!(onlyListening && otherLine) && log.find("Sanitizer") == std::string::npos) return "";
    return log.size() > 30000 ? log.substr(0, 30000) + "\n(cut)" : log;
  }
};

std::string summary(const counters& n, std::chrono::seconds load, uint64_t seed, const netsim::control& sim,
                    const census& before, const census& after) {
  std::ostringstream s;
  s << "stress: " << load.count() << " s, " << loadClients << " clients; requests";
  long clientTotal = 0;
  for (size_t k = 0; k < clientKinds; ++k) {
    s << " " << kindName(static_cast<requestKind>(k)) << "=" << n.byKind[k].load();
    clientTotal += n.byKind[k].load();
  }
  s << " (total " << clientTotal << "); unexpected=" << n.unexpectedCount.load()
    << "; start/stop cycles=" << n.coreCycles.load() << " (tun starts " << n.tunStarts.load() << ", failed starts "
    << n.startFailures.load() << "); set/clear cycles=" << n.proxyCycles.load() << " (error replies "
    << n.proxyErrors.load() << "); injected failures seen=" << n.toolFailuresSeen.load() << " (p=" << faultProbability
    << " per set/get invocation, seed " << seed << "); tool invocations=" << sim.invocations
    << ", overlaps=" << sim.overlaps << "; service before: " << before.describe()
    << "; after: " << after.describe() << "; slowest reply (ms):";
  for (size_t k = 0; k < requestKinds; ++k) {
    if (n.slowestMs[k].load() > 0) s << " " << kindName(static_cast<requestKind>(k)) << "=" << n.slowestMs[k].load();
  }
  return s.str();
}

TEST_F(serviceStress, loadWithToolFaultsLeavesNothingBehind) {
  const uint64_t seed = baseSeed();
  const auto load = loadDuration();
  std::cout << "tool faults: p=" << faultProbability << " per invocation of each set/get verb, modes exit, silent, "
            << "error0, signal; seed " << seed << " (ORVEL_STRESS_SEED)\n";
  injectFaults(seed);
  ASSERT_NO_FATAL_FAILURE(startService());
  const pid_t pid = service->pid();
  const census before = settledCensus(pid);
  ASSERT_GE(before.descriptors, 0);
  ASSERT_TRUE(before.children.empty()) << before.describe();

  counters n;
  const auto until = monoClock::now() + load;
  {
    std::vector<std::thread> threads;
    for (int i = 0; i < loadClients; ++i) threads.emplace_back([&, i] { clientLoop(i, until, n); });
    for (int i = 0; i < coreCyclers; ++i) threads.emplace_back([&, i] { coreLoop(i, until, n); });
    for (int i = 0; i < proxyCyclers; ++i) threads.emplace_back([&, i] { proxyLoop(i, until, n); });
    for (auto& t : threads) t.join();
  }
  ASSERT_TRUE(serviceAlive()) << nettest::readFile(folder_.file("service.log"));

  // Back to rest: no core, no faults, the proxy restored.
  EXPECT_EQ(ask("{\"cmd\":\"stop\"}"), "{\"ok\":true}");
  const netsim::control underLoad = *simState().ctl;
  ASSERT_NO_FATAL_FAILURE(stopInjectingFaults());
  bool cleared = false;
  for (int i = 0; i < 5 && !cleared; ++i) cleared = ask("{\"cmd\":\"sysproxy\",\"action\":\"clear\"}") == "{\"ok\":true}";
  EXPECT_TRUE(cleared) << "no clear without errors once the faults were off";
  // A DNS restore that failed during the last stop leaves dns.json; the next
  // stop of a tun core (now without faults) restores from it.
  const bool dnsLeftBehind = nettest::fileExists(dataFile(dnsBackupFile));
  if (dnsLeftBehind) {
    EXPECT_EQ(ask("{\"cmd\":\"start\",\"config\":" + coreConfig(true) + "}"), "{\"ok\":true}");
    EXPECT_EQ(ask("{\"cmd\":\"stop\"}"), "{\"ok\":true}");
  }

  census after = takeCensus(pid);
  for (const auto end = monoClock::now() + settleLimit; !after.sameCounts(before) && monoClock::now() < end;) {
    std::this_thread::sleep_for(50ms);
    after = takeCensus(pid);
  }
  const netsim::state sim = simState();
  std::cout << summary(n, load, seed, underLoad, before, after)
            << (dnsLeftBehind ? "; a DNS backup was left and restored by one more tun start/stop" : "") << "\n";

  EXPECT_EQ(n.unexpectedCount.load(), 0);
  for (const std::string& e : n.examples) ADD_FAILURE() << e;
  EXPECT_GT(n.coreCycles.load(), 0);
  EXPECT_GT(n.proxyCycles.load(), 0);
  EXPECT_EQ(after.descriptors, before.descriptors) << "before: " << before.describe() << "\nafter: " << after.describe();
  EXPECT_EQ(after.threads, before.threads) << "before: " << before.describe() << "\nafter: " << after.describe();
  EXPECT_EQ(after.children.size(), before.children.size()) << after.describe();
  EXPECT_EQ(after.zombies(), 0) << after.describe();
  ASSERT_TRUE(sim.ctl.has_value());
  EXPECT_EQ(sim.ctl->overlaps, 0) << "the tool ran twice at a time";
  EXPECT_TRUE(nettest::settingsAreOriginal(sim.services, nettest::homeServices()));
  EXPECT_FALSE(nettest::fileExists(dataFile(proxyBackupFile)));
  EXPECT_FALSE(nettest::fileExists(dataFile(dnsBackupFile)));
  EXPECT_EQ(ask("{\"cmd\":\"status\"}"), "{\"ok\":true,\"running\":false}");
  EXPECT_EQ(serviceLogFindings(true), "");

  EXPECT_EQ(stopService(), 0);
  EXPECT_EQ(serviceLogFindings(false), "");
}

}  // namespace
}  // namespace orvel::stress
