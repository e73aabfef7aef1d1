// orvelctl as a user runs it: the real binary against the real service, a
// silent stand-in socket that only counts connections, and a scripted fake
// service for the log follower.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "support/client.h"
#include "base/json.h"
#include "platform/io.h"
#include "platform/socket.h"
#include "service/daemon_fixture.h"
#include "support/eventually.h"
#include "tools/ctl_runner.h"

namespace orvel::testing {
namespace {

// A socket that answers each connection with the next of `replies` (the
// last one again once they run out; an empty one closes without a word) and
// records the requests it got.
class fakeService {
 public:
  // The listener is made non-blocking, so an accept without a waiting connection fails and is
  // skipped instead of blocking the loop. The serving thread starts only after the listener is
  // ready.
  fakeService(std::string path, std::vector<std::string> replies) : replies_(std::move(replies)) {
    auto l = unixListen(path, 16);
    if (!l) throw std::runtime_error(l.err().message());
    listener_ = std::move(l.value());
    if (auto e = setNonBlocking(listener_.get(), true)) throw std::runtime_error(e.message());
    thread_ = std::thread([this] { serveAll(); });
  }
  ~fakeService() {
    // serveAll checks stop_ between connections, so join returns after at most one poll wait, or
    // after a connection's own 10 s deadline if one is in progress.
    stop_ = true;
    thread_.join();
  }
  std::vector<std::string> requests() const {
    std::lock_guard<std::mutex> hold(mu_);
    return requests_;
  }

 private:
  void serveAll() {
    for (size_t served = 0; !stop_;) {
      // Short waits, so that the destructor is noticed without a connection.
      if (pollReady(listener_.get(), POLLIN, deadline::after(std::chrono::milliseconds(20)))) continue;
      auto conn = acceptConnection(listener_.get());
      if (!conn) continue;
      // One deadline covers both reading the request and sending the reply.
      const deadline until = deadline::after(std::chrono::seconds(10));
      std::string request;
      char buf[4096];
      // Reads until a newline arrives, or until EOF, an error or the deadline ends it.
      while (request.find('\n') == std::string::npos) {
        auto n = readSomeBefore(conn->get(), buf, sizeof buf, until);
        if (!n || *n == 0) break;
        request.append(buf, *n);
      }
      {
        std::lock_guard<std::mutex> hold(mu_);
        // The request is recorded even if it is partial or empty.
        requests_.push_back(request);
      }
      // The index is clamped to the last reply: with replies {x, y}, the connections get x, y, y,
      // y and so on. replies_ must not be empty.
      const std::string& reply = replies_[std::min(served++, replies_.size() - 1)];
      // An empty reply sends nothing; the connection closes when conn goes out of scope at the end
      // of the iteration.
      if (!reply.empty()) (void)sendAllBefore(conn->get(), reply + "\n", until);
    }
  }

  std::vector<std::string> replies_;
  uniqueFd listener_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// The argument must already be JSON-escaped. Keys are in the sorted order the service's replies
// use.
std::string logReply(const std::string& jsonEscapedLog) { return "{\"log\":\"" + jsonEscapedLog + "\",\"ok\":true}"; }

class orvelctlTest : public daemonFixture {
 protected:
  void SetUp() override { startService(); }
  ctlResult ctl(std::vector<std::string> args, const std::string& stdinText = "") {
    // Every run targets this test's own service through -socket, ahead of the caller's arguments.
    args.insert(args.begin(), {"-socket", socket});
    return runCtl(args, stdinText);
  }
  // The reply the service gives to `request` when asked directly.
  std::string direct(const std::string& request) { return ask(socket, request); }
};

TEST_F(orvelctlTest, QueriesAndStop) {
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"hello"}, "orvel-service 2.0.4, core stopped\n"},
      {{"status"}, "stopped\n"},
      {{"log"}, ""},
      {{"stop"}, "ok\n"},
      {{"-json", "hello"}, "{\"ok\":true,\"running\":false,\"version\":\"2.0.4\"}\n"},
      {{"-json", "status"}, "{\"ok\":true,\"running\":false}\n"},
      {{"-json", "log"}, "{\"log\":\"\",\"ok\":true}\n"},
      {{"-json", "stop"}, "{\"ok\":true}\n"},
  };
  for (const auto& c : cases) {
    // Commands run in table order, so stop comes after the queries, all with the core already
    // stopped.
    const auto r = ctl(c.args);
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(orvelctlTest, StartReportsTheServiceRefusals) {
  // Refused by the policy, from a file and from standard input.
  writeFile(root.file("loud.json"), "{\n  \"log\": {\"loglevel\": \"loud\"}\n}\n");
  auto r = ctl({"start", root.file("loud.json")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // The policy's refusal reaches err unchanged, with only the "orvelctl: " prefix added.
  EXPECT_EQ(r.err, "orvelctl: config rejected: bad log level\n");
  r = ctl({"start", "-"}, "{\"torrent\": {}}");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "orvelctl: config rejected: unexpected section torrent\n");
  r = ctl({"-json", "start", "-"}, "{\"torrent\": {}}");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "{\"error\":\"config rejected: unexpected section torrent\",\"ok\":false}\n");

  // An accepted configuration with no core program in the data folder:
  // whatever the service answers, orvelctl shows its error and the log.
  const std::string raw = direct(R"({"cmd":"start","config":{}})");
  auto reply = decodeJson(raw);
  ASSERT_TRUE(reply.ok()) << raw;
  ASSERT_FALSE(reply->get("ok")->asBool()) << raw;
  const std::string_view error = reply->get("error")->text();
  std::string expected = "orvelctl: " + std::string(error) + "\n";
  // When the reply carries a non-empty log, only the error's first line is shown, followed by
  // "core log:" and the log. For "core exited with code 23\n10:00:00 a" that gives "orvelctl: core
  // exited with code 23\ncore log:\n…".
  if (const jsonValue* log = reply->get("log"); log && !log->text().empty()) {
    expected = "orvelctl: " + std::string(error.substr(0, error.find('\n'))) + "\ncore log:\n" +
               std::string(log->text()) + "\n";
  }
  r = ctl({"start", "-"}, "{}");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, expected);
}

TEST_F(orvelctlTest, SysproxyFollowsTheServiceAnswer) {
  // The tool path given to the service does not exist, so what can fail,
  // fails; orvelctl must agree with the service either way.
  const struct {
    std::vector<std::string> args;
    std::string request;
  } cases[] = {
      {{"sysproxy", "set", "8080"}, R"({"action":"set","cmd":"sysproxy","port":8080})"},
      {{"sysproxy", "set", "1024"}, R"({"action":"set","cmd":"sysproxy","port":1024})"},
      {{"sysproxy", "set", "65536"}, R"({"action":"set","cmd":"sysproxy","port":65536})"},
      {{"sysproxy", "clear"}, R"({"action":"clear","cmd":"sysproxy"})"},
      {{"sysproxy", "repair"}, R"({"action":"repair","cmd":"sysproxy"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    // The same request is sent directly first, so the expectation follows whatever the service
    // decides for this case.
    const std::string raw = direct(c.request);
    auto reply = decodeJson(raw);
    ASSERT_TRUE(reply.ok()) << raw;
    const auto r = ctl(c.args);
    if (reply->get("ok")->asBool()) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, "ok\n");
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      // The service's text first, as it came; a hint line may follow.
      EXPECT_EQ(r.err.rfind("orvelctl: " + std::string(reply->get("error")->text()) + "\n", 0), 0u) << r.err;
    }
  }
  // The service's range check, not orvelctl's, refuses these; the hint says
  // what it allows.
  const std::string badPort = "orvelctl: bad port\nhint: the port must be a whole number from 1025 to 65535\n";
  EXPECT_EQ(ctl({"sysproxy", "set", "1024"}).err, badPort);
  EXPECT_EQ(ctl({"sysproxy", "set", "0"}).err, badPort);
  // The missing tool makes setting the proxy fail.
  const auto r = ctl({"sysproxy", "set", "8080"});
  EXPECT_EQ(r.status, 1);
  // The failure must carry some error text, not an empty one.
  EXPECT_NE(r.err, "orvelctl: \n");
}

TEST(orvelctlInput, BadInputIsRefusedBeforeAnythingIsSent) {
  tempDir root;
  const std::string sock = root.file("recorder.sock");
  auto listener = unixListen(sock, 16);
  ASSERT_TRUE(listener.ok()) << listener.err().message();
  writeFile(root.file("array.json"), "[{\"log\":{}}]");
  writeFile(root.file("broken.json"), "{\"log\": {\"loglevel\": \"info\"}");
  writeFile(root.file("two.json"), "{} {}");
  writeFile(root.file("empty.json"), "");
  // A directory named like a configuration file gives the "is a directory" read error.
  std::filesystem::create_directories(root.file("folder.json"));
  const struct {
    std::vector<std::string> args;
    std::string stdinText;
    int status;
    std::string firstLine;
  } cases[] = {
      // Files: status 1, one plain line.
      {{"start", root.file("missing.json")}, "", 1,
       "orvelctl: cannot read " + root.file("missing.json") + ": no such file or directory"},
      {{"start", root.file("folder.json")}, "", 1, "orvelctl: cannot read " + root.file("folder.json") + ": is a directory"},
      {{"start", root.file("array.json")}, "", 1, "orvelctl: " + root.file("array.json") + " holds a JSON array, not an object"},
      {{"start", root.file("broken.json")}, "", 1, "orvelctl: " + root.file("broken.json") + " is not JSON: json: "},
      {{"start", root.file("two.json")}, "", 1, "orvelctl: " + root.file("two.json") + " is not JSON: json: "},
      {{"start", root.file("empty.json")}, "", 1, "orvelctl: " + root.file("empty.json") + " is not JSON: json: "},
      {{"start", "-"}, "null", 1, "orvelctl: standard input holds a JSON null, not an object"},
      {{"start", "-"}, "", 1, "orvelctl: standard input is not JSON: json: "},
      // Command lines: status 2, a line and the usage.
      {{"sysproxy", "set", "http"}, "", 2, "orvelctl: port \"http\" is not a decimal integer"},
      {{"sysproxy", "set", "80.5"}, "", 2, "orvelctl: port \"80.5\" is not a decimal integer"},
      {{"sysproxy", "set"}, "", 2, "orvelctl: sysproxy set needs exactly one port"},
      {{"sysproxy", "on"}, "", 2, "orvelctl: unknown sysproxy action \"on\" (set PORT, clear or repair)"},
      {{"restart"}, "", 2, "orvelctl: unknown command \"restart\""},
      {{}, "", 2, "orvelctl: no command given"},
      {{"-verbose", "hello"}, "", 2, "orvelctl: flag provided but not defined: -verbose"},
  };
  for (const auto& c : cases) {
    // Every run points at the recorder, so any connection attempt would be queued on its listener.
    std::vector<std::string> args = {"-socket", sock};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = runCtl(args, c.stdinText);
    SCOPED_TRACE(c.firstLine);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(c.firstLine, 0), 0u) << r.err;
    if (c.status == 1) {
      // Status 1 failures are one line: the first newline is the last byte.
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
    if (c.status == 2) {
      // Status 2 failures also print the usage after the error line.
      EXPECT_NE(r.err.find("Usage: orvelctl"), std::string::npos) << r.err;
    }
  }
  // Not one of them connected.
  ASSERT_FALSE(setNonBlocking(listener->get(), true));
  auto conn = acceptConnection(listener->get());
  EXPECT_FALSE(conn.ok());
  EXPECT_TRUE(conn.err().code() == EAGAIN || conn.err().code() == EWOULDBLOCK) << conn.err().message();
}

TEST(orvelctlReach, MissingAndDeadSockets) {
  tempDir root;
  auto r = runCtl({"-socket", root.file("none.sock"), "status"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "orvelctl: cannot reach the service at " + root.file("none.sock") +
                       ": no socket there (is the service running?)\n");
  // A socket file left behind by a service that is gone.
  {
    // The listener is closed at the end of this block while the socket file stays, so connecting
    // is refused rather than finding no file.
    auto l = unixListen(root.file("stale.sock"), 1);
    ASSERT_TRUE(l.ok());
  }
  r = runCtl({"-socket", root.file("stale.sock"), "hello"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "orvelctl: cannot reach the service at " + root.file("stale.sock") +
                       ": not accepting connections (is the service running?)\n");
}

TEST(orvelctlReach, ServiceThatClosesOrBabbles) {
  tempDir root;
  const std::string sock = root.file("fake.sock");
  {
    // An empty reply closes the connection without a word.
    fakeService fake(sock, {""});
    const auto r = runCtl({"-socket", sock, "status"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "orvelctl: the service at " + sock + " closed the connection without replying\n");
  }
  // Removes the first fake's socket file, so the second fake listens at the same path starting
  // from no file.
  std::filesystem::remove(sock);
  {
    fakeService fake(sock, {"<html>"});
    const auto r = runCtl({"-socket", sock, "stop"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "orvelctl: unreadable reply from the service: <html>\n");
    // Checks that orvelctl sent exactly one request, in its one-line form.
    EXPECT_EQ(fake.requests(), std::vector<std::string>{"{\"cmd\":\"stop\"}\n"});
  }
}

TEST_F(orvelctlTest, PermissionDeniedNamesTheSocketOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run orvelctl as another user";
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
  // The socket is the service's (root's, mode 0600); the folder it is in,
  // and the program the other user runs, must be within that user's reach.
  sharedFolder shared;
  // A non-empty string names why the other user can't reach the folder; the test is skipped then.
  if (const std::string why = shared.unreachable(); !why.empty()) GTEST_SKIP() << why;
  // The binary is copied into the shared folder, so that nobody is able to run it.
  const std::string program = shared.copyProgram(orvelctlBinary());
  ASSERT_FALSE(program.empty());
  // The fixture's service is stopped and started again with its socket in the shared folder.
  process->signal(SIGTERM);
  ASSERT_EQ(process->wait(), 0);
  socket = shared.file("orvel.sock");
  process = std::make_unique<serviceProcess>(
      std::vector<std::string>{"-socket", socket, "-dir", dir, "-networksetup", root.file("no-networksetup")},
      root.file("stderr.log"));
  ASSERT_TRUE(process->waitForSocket(socket)) << stderrText();
  // The socket's owner uid is read from the file itself, so the expected message does not assume
  // root.
  struct stat st {};
  ASSERT_EQ(::stat(socket.c_str(), &st), 0);
  // Runs the copied program as nobody, which the socket's mode does not let connect.
  ctlChild child({"-socket", socket, "status"}, "", nobody->pw_uid, nobody->pw_gid, program);
  const auto r = child.finish();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "orvelctl: cannot reach the service at " + socket + ": permission denied (the socket belongs to uid " +
                       std::to_string(st.st_uid) + ")\n");
}

TEST(orvelctlFollow, PrintsEachLineOnceAndEndsOnInterrupt) {
  tempDir root;
  const std::string sock = root.file("fake.sock");
  // Successive polls: lines appended, the oldest dropped by the ring, the
  // log emptied for a new core, the new core's lines, then quiet.
  const std::vector<std::string> polls = {
      logReply("10:00:00 a\\n10:00:01 b"),
      logReply("10:00:00 a\\n10:00:01 b"),
      logReply("10:00:00 a\\n10:00:01 b\\n10:00:02 c"),
      logReply("10:00:01 b\\n10:00:02 c\\n10:00:03 d\\n10:00:03 d"),
      logReply(""),
      logReply("10:05:00 \\u003cnew core\\u003e"),
      logReply("10:05:00 \\u003cnew core\\u003e\\n10:05:01 ready"),
  };
  fakeService fake(sock, polls);
  ctlChild child({"-socket", sock, "log", "-f"});
  // Each poll's output is written before the next poll is made.
  ASSERT_TRUE(eventually([&] { return fake.requests().size() >= polls.size() + 2; })) << child.outSoFar();
  EXPECT_EQ(child.outSoFar(),
            "10:00:00 a\n10:00:01 b\n10:00:02 c\n10:00:03 d\n10:00:03 d\n10:05:00 <new core>\n10:05:01 ready\n");
  // Every poll, scripted or repeated, is the plain log request.
  for (const auto& request : fake.requests()) EXPECT_EQ(request, "{\"cmd\":\"log\"}\n");
  child.signal(SIGINT);
  const auto r = child.finish();
  // SIGINT ends the follower with status 0 and nothing on err.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

TEST(orvelctlFollow, EndsWhenTheServiceGoesAway) {
  tempDir root;
  const std::string sock = root.file("fake.sock");
  auto fake = std::make_unique<fakeService>(sock, std::vector<std::string>{logReply("10:00:00 a")});
  ctlChild child({"-socket", sock, "log", "-f"});
  ASSERT_TRUE(eventually([&] { return !fake->requests().empty(); }));
  // The file is removed before the fake closes, so the next poll finds no socket and gets the "no
  // socket there" message instead of a refusal.
  std::filesystem::remove(sock);
  fake.reset();
  const auto r = child.finish();
  EXPECT_EQ(r.status, 1);
  // The line already printed stays in out.
  EXPECT_EQ(r.out, "10:00:00 a\n");
  EXPECT_EQ(r.err, "orvelctl: cannot reach the service at " + sock + ": no socket there (is the service running?)\n");
}

#if defined(ORVEL_CORE_SIM)
// The same with a core: a stand-in core program in the data folder.
class orvelctlCoreTest : public orvelctlTest {
 protected:
  void SetUp() override {
    orvelctlTest::SetUp();
    std::filesystem::copy_file(ORVEL_CORE_SIM, dir + "/xray");  // the service runs no link
  }
  // The log's lines as the service holds them now.
  std::vector<std::string> logLines() {
    auto reply = decodeJson(direct(R"({"cmd":"log"})"));
    if (!reply.ok() || reply->get("log") == nullptr) return {};
    std::vector<std::string> lines;
    std::string_view text = reply->get("log")->text();
    while (!text.empty()) {
      const auto nl = text.find('\n');
      lines.emplace_back(text.substr(0, nl));
      if (nl == std::string_view::npos) break;
      text.remove_prefix(nl + 1);
    }
    return lines;
  }
};

// A loopback port that nothing listens on right now.
int freePort() { return orvel::testing::freeLoopbackPort(); }

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

TEST_F(orvelctlCoreTest, StartStatusAndStop) {
  const int port = freePort();
  // Ports above 1024 are the only ones the service accepts.
  ASSERT_GT(port, 1024);
  writeFile(root.file("core.json"), "{\"api\": {\"listen\": \"127.0.0.1:" + std::to_string(port) +
                                        "\", \"services\": [\"StatsService\"]},\n"
                                        " \"remarks\": {\"sim\": {\"stdout\": [\"up & running\"]}}}\n");
  auto r = ctl({"start", root.file("core.json")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ok\n");
  EXPECT_EQ(ctl({"status"}).out, "running\n");
  EXPECT_EQ(ctl({"hello"}).out, "orvel-service 2.0.4, core running\n");
  // Waits until the core has written at least two log lines, so log has something to show.
  ASSERT_TRUE(eventually([&] { return logLines().size() >= 2; }));
  r = ctl({"log"});
  EXPECT_EQ(r.status, 0);
  // orvelctl's log output must be exactly the service's lines, each ending in a newline.
  EXPECT_EQ(r.out, joined(logLines()));
  EXPECT_NE(r.out.find(" up & running\n"), std::string::npos) << r.out;
  r = ctl({"stop"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "ok\n");
  EXPECT_EQ(ctl({"status"}).out, "stopped\n");
}

TEST_F(orvelctlCoreTest, ExamplesStart) {
  for (const char* name : {"local-socks-http.json", "local-socks-http-v2ray.json", "vless-ws-tls.json"}) {
    SCOPED_TRACE(name);
    // As shipped, but for the API port, which another test may hold.
    auto example = decodeJsonWhole(readFile(std::string(ORVEL_EXAMPLES) + "/" + name));
    ASSERT_TRUE(example.ok());
    jsonValue* api = example->get("api");
    ASSERT_TRUE(api != nullptr && api->isObject());
    // Only api.listen is replaced, with a free port; the rest of the example is sent as shipped.
    api->object().set("listen", jsonValue::makeString("127.0.0.1:" + std::to_string(freePort())));
    writeFile(root.file(name), encodeJson(example.value()));
    auto r = ctl({"start", root.file(name)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ctl({"status"}).out, "running\n");
    EXPECT_EQ(ctl({"stop"}).status, 0);
  }
}

TEST_F(orvelctlCoreTest, FailedStartShowsTheCoreLog) {
  const auto r = ctl({"start", "-"}, R"({"remarks":{"sim":{"stdout":["cannot load geoip.dat"],"exitCode":23}}})");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("orvelctl: core exited with code 23\n", 0), 0u) << r.err;
  const auto log = logLines();
  ASSERT_FALSE(log.empty());
  // The error's first line, then the log once: the newest lines the error
  // quotes are not shown a second time.
  EXPECT_EQ(r.err, "orvelctl: core exited with code 23\ncore log:\n" + joined(log)) << r.err;
  EXPECT_NE(r.err.find(" cannot load geoip.dat\n"), std::string::npos) << r.err;
}

TEST_F(orvelctlCoreTest, FollowShowsEachCoresLinesOnce) {
  // Each started core exits with code 23, so start reports failure, but its two lines stay in the
  // log. The helper waits until the last line is "<name> two" and returns the log as it is then.
  const auto startCore = [&](const std::string& name) {
    const auto r = ctl({"start", "-"}, R"({"remarks":{"sim":{"stdout":[")" + name + R"( one",")" + name +
                                           R"( two"],"exitCode":23}}})");
    EXPECT_EQ(r.status, 1) << r.err;
    std::vector<std::string> lines;
    EXPECT_TRUE(eventually([&] {
      lines = logLines();
      return !lines.empty() && lines.back().find(name + " two") != std::string::npos;
    }));
    return lines;
  };
  const auto first = startCore("first");
  ctlChild child({"-socket", socket, "log", "-f"});
  // The follower started after the first core prints that core's lines once.
  ASSERT_TRUE(eventually([&] { return child.outSoFar() == joined(first); })) << child.outSoFar();
  // A new core empties the log and fills it again.
  const auto second = startCore("second");
  // Waits on size first, then compares exactly, so lines printed twice or lost across the log
  // being emptied for the second core both fail.
  ASSERT_TRUE(eventually([&] { return child.outSoFar().size() >= joined(first).size() + joined(second).size(); }))
      << child.outSoFar();
  EXPECT_EQ(child.outSoFar(), joined(first) + joined(second));
  child.signal(SIGINT);
  const auto r = child.finish();
  EXPECT_EQ(r.status, 0);
  // The final output read after exit matches what was seen while running, with nothing printed at
  // SIGINT.
  EXPECT_EQ(r.out, joined(first) + joined(second));
  EXPECT_EQ(r.err, "");
}
#endif

}  // namespace
}  // namespace orvel::testing
