/*
 * Runs the service binary as a child process against the networksetup simulator, with the core
 * simulator copied into the data folder as xray. startService launches it and returns only after a
 * status reply, while TearDown stops it, kills any core simulators left in the data folder and
 * checks that none remain. Requests travel over the Unix socket one line at a time, and
 * settingsAreOriginal compares the simulator's services with a reference list, position by
 * position.
 */
#include "e2e_fixture.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "platform/file_lock.h"
#include "platform/io.h"
#include "support/client.h"
#include "support/core_sims.h"

namespace orvel::nettest {

namespace {

int freePort() { return orvel::testing::freeLoopbackPort(); }

}  // namespace

void serviceE2e::SetUp() {
  simFixture::SetUp();
  std::filesystem::copy_file(ORVEL_CORE_SIM, dataFile("xray"));  // the service runs no link
}

void serviceE2e::TearDown() {
  // A service stopped cleanly ends its core first: a core of ours still
  // running after that was leaked. After a killed service they are expected.
  const bool cleanStop = service && serviceAlive() && stopService() == 0;
  service.reset();
  // Cores are killed after every test; only after a clean stop does finding any count as a
  // failure.
  const auto leaked = killOrphanCores();
  if (cleanStop) {
    EXPECT_TRUE(leaked.empty()) << leaked.size() << " core(s) outlived a clean stop";
  }
  // The census: this test leaves no process of its own behind.
  const std::string left = orvel::testing::coreSimsLeftIn(folder_.file("data"));
  EXPECT_EQ(left, "");
  simFixture::TearDown();
}

void serviceE2e::startService(const std::string& tool) {
  service = std::make_unique<orvel::testing::serviceProcess>(
      std::vector<std::string>{"-socket", socketPath(), "-dir", folder_.file("data"), "-networksetup", tool},
      folder_.file("service.log"));
  // Waits up to 60 s for the socket and prints the service log on failure; a failed ASSERT returns
  // from this helper only, so callers check HasFatalFailure.
  ASSERT_TRUE(service->waitForSocket(socketPath(), std::chrono::seconds(60))) << readFile(folder_.file("service.log"));
  // The first reply also means the signal watcher is in place.
  ASSERT_EQ(ask("{\"cmd\":\"status\"}").rfind("{\"ok\":true", 0), 0u);
}

// Locks the state file's .lock companion exclusively before launching, then spins until the
// simulator has logged an invocation. On an open failure it returns an empty descriptor and starts
// no service.
uniqueFd serviceE2e::startServiceHeldInTheStartUpRestore() {
  auto lock = openFile((statePath() + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
  EXPECT_TRUE(lock.ok());
  if (!lock.ok()) return {};
  EXPECT_TRUE(lockExclusive(lock->get()).ok());
  service = std::make_unique<orvel::testing::serviceProcess>(
      std::vector<std::string>{"-socket", socketPath(), "-dir", folder_.file("data"), "-networksetup", simPath()},
      folder_.file("service.log"));
  while (invocations().empty()) std::this_thread::yield();
  return std::move(lock.value());
}

// An empty optional means the service had not exited within 60 s.
std::optional<int> serviceE2e::stopService() {
  service->signal(SIGTERM);
  return service->wait(std::chrono::seconds(60));
}

// A zero-length wait only polls: no exit status yet means the process still runs.
bool serviceE2e::serviceAlive() { return !service->wait(std::chrono::milliseconds(0)).has_value(); }

std::vector<pid_t> serviceE2e::killOrphanCores() {
  return orvel::testing::killCoreSimsIn(folder_.file("data"));
}

std::string serviceE2e::ask(const std::string& request) { return orvel::testing::ask(socketPath(), request); }

// Each call takes a fresh free loopback port for the core's API listener and leaves the sim
// section of remarks empty.
std::string serviceE2e::tunConfig() {
  return "{\"api\":{\"listen\":\"127.0.0.1:" + std::to_string(freePort()) +
         "\"},\"inbounds\":[{\"protocol\":\"tun\",\"settings\":{\"name\":\"utun7\"}}],\"remarks\":{\"sim\":{}}}";
}

::testing::AssertionResult settingsAreOriginal(const std::vector<netsim::service>& now,
                                               const std::vector<netsim::service>& originals) {
  // Compares by position, so the order must match; the first service that differs ends the check,
  // and both of its descriptions are shown.
  if (now.size() != originals.size()) return ::testing::AssertionFailure() << "service count changed";
  for (size_t i = 0; i < now.size(); ++i) {
    if (!sameEffectiveSettings(now[i], originals[i])) {
      return ::testing::AssertionFailure() << "now: " << describe(now[i]) << "\nwas: " << describe(originals[i]);
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace orvel::nettest
