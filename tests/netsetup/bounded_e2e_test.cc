// The service under more clients than it may hold: with a low descriptor
// limit, clients that connect and stall fill its connection slots. A tun core
// that dies meanwhile still has its DNS redirection undone (which runs the
// tool, through pipes); the stalled clients longest in their slots make room
// for a new one well within the connection deadline; a command that is
// running keeps its slot; clients stalled halfway through large lines do not
// keep a large request from being read.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "e2e_fixture.h"
#include "core/core_record.h"
#include "platform/io.h"
#include "platform/sigpipe.h"
#include "platform/socket.h"
#include "support/client.h"

namespace orvel::nettest {
namespace {

// Lowers this process's descriptor limit, soft and hard, for good (raising a
// hard limit again needs a privilege a container may not grant): the service
// started afterwards inherits it and cannot raise its soft limit past it.
// Only the tests of this binary run under it, all with the same limit.
void lowerDescriptorLimit(rlim_t n) {
  const rlimit low{n, n};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
}

template <class Pred>
bool within(std::chrono::seconds limit, Pred pred) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// `count` connections that each send half a request and stall.
std::vector<uniqueFd> stalledClients(const std::string& socket, int count) {
  std::vector<uniqueFd> stalled;
  for (int i = 0; i < count; ++i) {
    auto conn = unixConnect(socket);
    EXPECT_TRUE(conn.ok()) << i << ": " << conn.err().message();
    if (!conn.ok()) break;
    EXPECT_FALSE(writeAll(conn->get(), "{\"cmd\":")) << i;
    stalled.push_back(std::move(conn.value()));
  }
  return stalled;
}

class boundedE2e : public serviceE2e {
 protected:
  // Well within the 60 s connection deadline, which is how long a stalled
  // client would otherwise keep its slot.
  std::string promptHello() {
    const auto asked = std::chrono::steady_clock::now();
    std::string reply = ask("{\"cmd\":\"hello\"}");
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10));
    return reply;
  }
};

TEST_F(boundedE2e, stalledClientsLeaveDescriptorsForTheDnsRestore) {
  // 48 descriptors: 16 for clients once the service's reserve is kept.
  lowerDescriptorLimit(48);
  startService();
  const std::string config =
      "{\"api\":{\"listen\":\"127.0.0.1:" + std::to_string(orvel::testing::freeLoopbackPort()) +
      "\"},\"inbounds\":[{\"protocol\":\"tun\",\"settings\":{\"name\":\"utun7\"}}],"
      "\"remarks\":{\"sim\":{\"exitCode\":3,\"exitAfterMs\":4000}}}";
  ASSERT_EQ(ask("{\"cmd\":\"start\",\"config\":" + config + "}"), "{\"ok\":true}");
  ASSERT_EQ(simServices()[1].dns, (std::vector<std::string>{"1.1.1.1"}));

  // More half-sent requests than the service has descriptors left (as many
  // as this process can open under the same limit).
  std::vector<uniqueFd> stalled = stalledClients(socketPath(), 40);

  // The core dies; its DNS redirection is undone all the same.
  EXPECT_TRUE(within(std::chrono::seconds(30), [&] { return !fileExists(dataFile(dnsBackupFile)); }))
      << readFile(folder_.file("service.log"));
  EXPECT_TRUE(settingsAreOriginal(simServices(), homeServices()));

  // While they stall, the ones longest in their slots make room.
  EXPECT_EQ(promptHello(), "{\"ok\":true,\"running\":false,\"version\":\"2.0.4\"}");

  // The stalled clients leave; the next one is answered at once.
  stalled.clear();
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(ask("{\"cmd\":\"status\"}"), "{\"ok\":true,\"running\":false}");
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10));
  // The slots were full, never the descriptors: accept never failed.
  EXPECT_EQ(readFile(folder_.file("service.log")).find("accept:"), std::string::npos);
}

TEST_F(boundedE2e, aRunningCommandKeepsItsSlotWhileStalledClientsMakeRoom) {
  lowerDescriptorLimit(48);  // 16 slots
  startService();
  // A start whose core takes 5 s to be ready.
  const std::string config =
      "{\"api\":{\"listen\":\"127.0.0.1:" + std::to_string(orvel::testing::freeLoopbackPort()) +
      "\"},\"remarks\":{\"sim\":{\"portDelayMs\":5000}}}";
  auto started = std::async(std::launch::async, [&] { return ask("{\"cmd\":\"start\",\"config\":" + config + "}"); });
  // Running: its core has been launched.
  ASSERT_TRUE(within(std::chrono::seconds(10), [&] { return fileExists(dataFile(coreRecordName)); }));

  // The other 15 slots and the backlog fill with stalled clients; they are
  // past the time a new client is given to send its line.
  std::vector<uniqueFd> stalled = stalledClients(socketPath(), 24);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));

  EXPECT_NE(promptHello().find("\"version\":\"2.0.4\""), std::string::npos);
  // The start, the oldest connection by far, was not the one ended.
  EXPECT_EQ(started.get(), "{\"ok\":true}");
  EXPECT_EQ(ask("{\"cmd\":\"stop\"}"), "{\"ok\":true}");
}

TEST_F(boundedE2e, clientsStalledInLargeLinesMakeWayForALargeRequest) {
  lowerDescriptorLimit(48);
  // The service shuts some of the senders' sockets down while they write;
  // where send() cannot be told to leave SIGPIPE out, it must not end this
  // process.
  ignoreSigpipe();
  startService();
  // More clients than there are large-request leases each send 1.5 MiB of
  // an unfinished request and stall; the first get a lease, the rest wait.
  const std::string unfinished = "{\"cmd\":\"hello\",\"x\":\"" + std::string(1536 * 1024, 'a');
  std::vector<uniqueFd> stalled;
  std::vector<std::thread> senders;
  for (int i = 0; i < 6; ++i) {
    auto conn = unixConnect(socketPath());
    ASSERT_TRUE(conn.ok()) << conn.err().message();
    ASSERT_FALSE(setNonBlocking(conn->get(), true));
    stalled.push_back(std::move(conn.value()));
    senders.emplace_back([fd = stalled.back().get(), &unfinished] {
      (void)sendAllBefore(fd, unfinished, deadline::after(std::chrono::seconds(60)));
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));

  // A large request is read all the same, well within its deadline.
  const std::string large = "{\"cmd\":\"hello\",\"x\":\"" + std::string(2 * 1024 * 1024, 'b') + "\"}\n";
  const auto asked = std::chrono::steady_clock::now();
  const auto answered = orvel::testing::roundTrip(socketPath(), large, true, std::chrono::seconds(30));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10));
  ASSERT_TRUE(answered);
  EXPECT_EQ(*answered, "{\"ok\":true,\"running\":false,\"version\":\"2.0.4\"}\n");

  // The senders of the ended ones return; the rest when their sockets close.
  for (auto& conn : stalled) ::shutdown(conn.get(), SHUT_RDWR);
  for (auto& t : senders) t.join();
}

}  // namespace
}  // namespace orvel::nettest
