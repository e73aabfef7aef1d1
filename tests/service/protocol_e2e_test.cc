// The control protocol through the real binary and a real socket.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/socket.h"
#include "service/daemon_fixture.h"
#include "support/eventually.h"
#include "support/process_table.h"

namespace orvel::testing {
namespace {

class protocolTest : public daemonFixture {
 protected:
  void SetUp() override { startService(); }
};

std::string nested(int depth, const std::string& open, const std::string& close) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += open;
  for (int i = 0; i < depth; ++i) s += close;
  return s;
}

TEST_F(protocolTest, OneRequestOneReplyPerConnection) {
  EXPECT_EQ(roundTrip(socket, "{\"cmd\":\"hello\"}\n", false),
            "{\"ok\":true,\"running\":false,\"version\":\"2.0.4\"}\n");
  // No newline: answered once the client half-closes.
  EXPECT_EQ(roundTrip(socket, "{\"cmd\":\"status\"}", true), "{\"ok\":true,\"running\":false}\n");
  // Trailing text and a second request on the same or a later line are never answered.
  EXPECT_EQ(roundTrip(socket, "{\"cmd\":\"status\"} {\"cmd\":\"hello\"}\n{\"cmd\":\"hello\"}\n", false),
            "{\"ok\":true,\"running\":false}\n");
  // An empty connection gets no reply at all.
  EXPECT_EQ(roundTrip(socket, "", true), "");
  EXPECT_EQ(roundTrip(socket, "\n", true), "{\"error\":\"bad request\",\"ok\":false}\n");
}

TEST_F(protocolTest, DeepNestingFitsTheConnectionStack) {
  // The request object itself is one level, so the member adds 9,999 more.
  const std::string ok = "{\"cmd\":\"hello\",\"x\":" + nested(9999, "[", "]") + "}\n";
  EXPECT_EQ(roundTrip(socket, ok, false), "{\"ok\":true,\"running\":false,\"version\":\"2.0.4\"}\n");
  std::string deepObjects = "{\"cmd\":\"status\",\"x\":";
  for (int i = 0; i < 9999; ++i) deepObjects += "{\"a\":";
  deepObjects += "1";
  for (int i = 0; i < 9999; ++i) deepObjects += "}";
  deepObjects += "}\n";
  EXPECT_EQ(roundTrip(socket, deepObjects, false), "{\"ok\":true,\"running\":false}\n");
  const std::string tooDeep = "{\"cmd\":\"hello\",\"x\":" + nested(10000, "[", "]") + "}\n";
  EXPECT_EQ(roundTrip(socket, tooDeep, false), "{\"error\":\"bad request\",\"ok\":false}\n");
  // A deep start config goes through the policy on the same stack.
  std::string deepConfig = "{\"cmd\":\"start\",\"config\":{\"routing\":";
  for (int i = 0; i < 9997; ++i) deepConfig += "{\"k\":";
  deepConfig += "{\"file\":1}";
  for (int i = 0; i < 9997; ++i) deepConfig += "}";
  deepConfig += "}}\n";
  EXPECT_EQ(roundTrip(socket, deepConfig, false), "{\"error\":\"config rejected: file is not allowed\",\"ok\":false}\n");
  EXPECT_EQ(ask(socket, R"({"cmd":"status"})"), R"({"ok":true,"running":false})");
}

TEST_F(protocolTest, RequestIsCutAtTheReadLimit) {
  // 16 MiB + 100 bytes of a string that never closes, no newline: cut at the
  // limit and dispatched, which makes it a bad request.
  std::string huge = "{\"cmd\":\"hello\",\"pad\":\"";
  huge.append(16 * 1024 * 1024 + 100 - huge.size(), 'a');
  EXPECT_EQ(roundTrip(socket, huge, false), "{\"error\":\"bad request\",\"ok\":false}\n");
  // A complete object inside the first 16 MiB is answered although the line goes on.
  std::string fits = "{\"cmd\":\"hello\"}";
  fits.append(16 * 1024 * 1024 + 100 - fits.size(), ' ');
  EXPECT_EQ(roundTrip(socket, fits, false), "{\"ok\":true,\"running\":false,\"version\":\"2.0.4\"}\n");
}

TEST_F(protocolTest, ClientsThatLeaveEarlyDoNotHurtTheService) {
  for (int i = 0; i < 50; ++i) {
    auto conn = unixConnect(socket);
    ASSERT_TRUE(conn.ok());
    const std::string req = "{\"cmd\":\"log\"}\n";
    ASSERT_EQ(::write(conn->get(), req.data(), req.size()), static_cast<ssize_t>(req.size()));
    // Closing with unread data makes the reply write fail with EPIPE/ECONNRESET.
  }
  for (int i = 0; i < 20; ++i) {
    auto conn = unixConnect(socket);
    ASSERT_TRUE(conn.ok());
  }
  EXPECT_EQ(ask(socket, R"({"cmd":"hello"})"), R"({"ok":true,"running":false,"version":"2.0.4"})");
  EXPECT_FALSE(process->wait(std::chrono::milliseconds(1)).has_value());
}

TEST_F(protocolTest, ManySimultaneousConnectionsAreAllAnsweredWithoutLeaks) {
  // The reply ends when the service closes the connection: its descriptor
  // is gone by the time ask returns.
  ASSERT_EQ(ask(socket, R"({"cmd":"status"})"), R"({"ok":true,"running":false})");
  const int before = openDescriptorCount(process->pid());
  ASSERT_GT(before, 0);
  // Open every connection first: more than the service serves at once, the
  // rest waiting in the listen backlog (as many as it holds everywhere).
  constexpr int clients = 150;
  std::vector<uniqueFd> conns;
  for (int i = 0; i < clients; ++i) {
    auto c = unixConnect(socket);
    ASSERT_TRUE(c.ok()) << i;
    conns.push_back(std::move(c.value()));
  }
  for (auto& c : conns) {
    const std::string req = "{\"cmd\":\"hello\"}\n";
    ASSERT_EQ(::write(c.get(), req.data(), req.size()), static_cast<ssize_t>(req.size()));
  }
  int answered = 0;
  for (auto& c : conns) {
    std::string got;
    char buf[256];
    ssize_t n;
    while ((n = ::read(c.get(), buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    if (got == "{\"ok\":true,\"running\":false,\"version\":\"2.0.4\"}\n") ++answered;
  }
  EXPECT_EQ(answered, clients);
  conns.clear();
  // Connection threads finish right after their write; give them a moment.
  int after = -1;
  EXPECT_TRUE(eventually([&] { return (after = openDescriptorCount(process->pid())) == before; }, std::chrono::seconds(2)))
      << after << " descriptors open, " << before << " before";
}

TEST_F(protocolTest, EveryDescriptorIsCloseOnExec) {
  // Hold a few connections open so their descriptors exist while we look.
  const int idle = openDescriptorCount(process->pid());
  std::vector<uniqueFd> held;
  for (int i = 0; i < 3; ++i) {
    auto c = unixConnect(socket);
    ASSERT_TRUE(c.ok());
    held.push_back(std::move(c.value()));
  }
  ASSERT_TRUE(eventually([&] { return openDescriptorCount(process->pid()) >= idle + 3; }));
  int checked = 0;
  for (const descriptorInfo& d : openDescriptors(process->pid())) {
    if (d.fd <= 2) continue;
    EXPECT_TRUE(d.closeOnExec) << "descriptor " << d.fd << " is not close-on-exec";
    ++checked;
  }
  EXPECT_GE(checked, 4);  // the listener and the held connections
}

}  // namespace
}  // namespace orvel::testing
