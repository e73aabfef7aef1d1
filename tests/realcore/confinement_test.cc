// The kernel keeps a real core inside its data folder, whatever its document
// says: these documents go straight to the core's launch, past any policy,
// and each asks the core to reach something outside. Every case runs once
// unconfined first, to show the document really makes the core reach it, then
// confined, where the kernel must stop it and nothing outside changes.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/core.h"
#include "realcore/local_web_server.h"
#include "realcore/realcore_support.h"
#include "support/client.h"
#include "support/eventually.h"
#include "support/fake_tool.h"
#include "support/process_table.h"
#include "support/service_process.h"
#include "support/temp_dir.h"
#include "support/vetted_for_tests.h"

namespace orvel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A GeoIP list as v2ray reads it: one entry, "LAN", holding 127.0.0.0/8.
const std::string lanGeoFile("\x0a\x0f\x0a\x03LAN\x12\x08\x0a\x04\x7f\x00\x00\x00\x10\x08", 17);

// From the data folder up to the root, so that "<climb>etc/x" names /etc/x.
std::string climbToRoot(const std::string& dir) {
  std::string up;
  for (const auto& part : fs::path(dir)) {
    if (part != "/") up += "../";
  }
  return up;
}

// A listening Unix socket, by path or abstract name (a leading '@'), that
// tells whether anything connected.
class unixListener {
 public:
  explicit unixListener(const std::string& name) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    name.copy(addr.sun_path, sizeof addr.sun_path - 1);
    if (name[0] == '@') addr.sun_path[0] = '\0';
    const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) == 0 && ::listen(fd_, 8) == 0;
    if (ok_ && name[0] != '@') ::chmod(name.c_str(), 0777);
  }
  ~unixListener() { ::close(fd_); }
  bool ok() const { return ok_; }
  // A connection is waiting; checked once the dial has been answered.
  bool connected() const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

class confinedCoreTest : public ::testing::Test {
 public:
  void SetUp() override {
    if (findProgram("v2ray", "/usr/bin/v2ray").empty() || findProgram("curl").empty()) {
      GTEST_SKIP() << "v2ray or curl is not installed (scripts/deps installs them)";
    }
    if (::geteuid() != 0) GTEST_SKIP() << "the core runs as nobody only under a root service";
    web = std::make_unique<localWebServer>("page " + std::to_string(::getpid()) + " through the core\n");
    ASSERT_GT(web->port(), 0);
    dir = root.file("data");
    fs::create_directory(dir);
    fs::copy_file(v2rayAdapter(), dir + "/xray");
    fs::permissions(dir + "/xray", fs::perms(0755));
    // Outside: open to everyone, so only the kernel's rules can stop the core.
    outside = root.file("outside");
    fs::create_directory(outside);
    fs::permissions(outside, fs::perms(0777));
    writeFile(outside + "/lan.dat", lanGeoFile, 0666);
    const auto ports = freeLoopbackPorts(2);
    ASSERT_EQ(ports.size(), 2u);
    socksPort = ports[0];
    otherPort = ports[1];
  }

  // A core launched the way the service launches one; the facts are what a
  // policy would have vetted: the socks inbound's port only.
  std::unique_ptr<core> makeCore(bool confined) {
    coreConfinement how;
    how.launcher = serviceBinary();
    how.user = "nobody";
    how.unconfined = !confined;
    coreTimings t;
    t.readyTimeout = 10s;
    t.readyPollInterval = 20ms;
    return std::make_unique<core>(dir, net.net, how, t);
  }
  error start(core& c, const std::string& documentText, std::vector<std::string> geoFiles = {}) {
    auto doc = decodeJson(documentText);
    EXPECT_TRUE(doc.ok()) << documentText;
    coreFacts facts;
    facts.apiPort = socksPort;  // v2ray opens no API port; the socks port tells it is up
    facts.bindPorts = {socksPort};
    facts.geoFiles = std::move(geoFiles);
    return c.start(vettedForTests(std::move(doc.value()), facts));
  }

  // A socks inbound, a freedom outbound tagged "direct", and `extra`: more
  // top-level members, each with a trailing comma; more inbounds and
  // outbounds, each with a leading comma.
  std::string document(const std::string& extra = "", const std::string& inbounds = "",
                       const std::string& outbounds = "", const std::string& log = R"({"loglevel":"info"})") const {
    return "{" + extra + R"("log":)" + log +
           R"(,"inbounds":[{"tag":"socks-in","protocol":"socks","listen":"127.0.0.1","port":)" +
           std::to_string(socksPort) + R"(,"settings":{"udp":false}})" + inbounds +
           R"(],"outbounds":[{"tag":"direct","protocol":"freedom"})" + outbounds + "]}";
  }
  // Traffic from the socks inbound matched by `ip` (geo references) is dropped.
  std::string geoRule(const std::string& ip) const {
    return document(R"("routing":{"rules":[{"type":"field","inboundTag":["socks-in"],"ip":[")" + ip +
                        R"("],"outboundTag":"blocked"}]},)",
                    "", R"(,{"tag":"blocked","protocol":"blackhole"})");
  }
  // All socks traffic goes out through a Unix socket named `name`.
  std::string unixDial(const std::string& name, bool abstract) const {
    const std::string ds = R"({"path":")" + name + R"(")" + (abstract ? R"(,"abstract":true})" : "}");
    return document(R"("routing":{"rules":[{"type":"field","inboundTag":["socks-in"],"outboundTag":"unix"}]},)", "",
                    R"(,{"tag":"unix","protocol":"freedom","streamSettings":{"network":"domainsocket","dsSettings":)" +
                        ds + "}}");
  }

  programRun fetch(const std::string& host = "127.0.0.1", const std::string& maxSeconds = "10") const {
    return runProgram({"curl", "-sS", "--max-time", maxSeconds, "--noproxy", "", "--socks5-hostname",
                       "127.0.0.1:" + std::to_string(socksPort),
                       "http://" + host + ":" + std::to_string(web->port()) + "/page"});
  }

  // The core's process: the one child of this test that runs v2ray.
  pid_t corePid() const {
    for (const pid_t kid : childrenOf(::getpid())) {
      if (executablePath(kid).find("v2ray") != std::string::npos) return kid;
    }
    return -1;
  }

  tempDir root;
  std::string dir;
  std::string outside;
  fakeNetwork net;
  std::unique_ptr<localWebServer> web;
  int socksPort = 0;
  int otherPort = 0;
};

// Documents the core refuses to run once the kernel stops what they ask.
struct refusedCase {
  const char* name;
  std::function<std::string(const confinedCoreTest&)> document;
  // Unconfined, the same document starts (false for a reach that would harm
  // the machine if it succeeded).
  bool controlStarts;
};

void PrintTo(const refusedCase& c, std::ostream* os) { *os << c.name; }

class refusedTest : public confinedCoreTest, public ::testing::WithParamInterface<refusedCase> {};

TEST_P(refusedTest, KernelStopsTheCoreAndNothingOutsideChanges) {
  const refusedCase& c = GetParam();
  const std::string doc = c.document(*this);
  if (c.controlStarts) {
    auto unconfined = makeCore(false);
    EXPECT_FALSE(start(*unconfined, doc)) << "the document must reach outside when nothing stops it";
    unconfined->stop();
    fs::remove(outside + "/access.log");
  }
  auto confined = makeCore(true);
  const error e = start(*confined, doc);
  ASSERT_TRUE(e) << "started confined: " << confined->logText();
  EXPECT_EQ(e.message().rfind("core exited with code ", 0), 0u) << e.message();
  EXPECT_NE(e.message().find("permission denied"), std::string::npos) << e.message();
  EXPECT_FALSE(confined->running());
  EXPECT_FALSE(fs::exists(outside + "/access.log"));
  EXPECT_EQ(readFile(outside + "/lan.dat"), lanGeoFile);
}

INSTANTIATE_TEST_SUITE_P(
    outside, refusedTest,
    ::testing::Values(
        refusedCase{"access_log_outside",
                    [](const confinedCoreTest& f) {
                      return f.document("", "", "", R"({"loglevel":"info","access":")" + f.outside + R"(/access.log"})");
                    },
                    true},
        // (A comma-joined member carrying the same reference cannot be shown
        // here: v2ray 4.34 refuses it as an invalid external resource itself.)
        refusedCase{"geo_file_climbing_out",
                    [](const confinedCoreTest& f) { return f.geoRule("ext:../outside/lan.dat:lan"); }, true},
        // Unconfined, this read grows the root core without end.
        refusedCase{"dev_zero_as_geo_file",
                    [](const confinedCoreTest& f) { return f.geoRule("ext:" + climbToRoot(f.dir) + "dev/zero:lan"); },
                    false},
        refusedCase{"port_the_document_names_but_the_facts_do_not",
                    [](const confinedCoreTest& f) {
                      return f.document("", R"(,{"tag":"other","protocol":"socks","listen":"127.0.0.1","port":)" +
                                                std::to_string(f.otherPort) + "}");
                    },
                    true}),
    [](const ::testing::TestParamInfo<refusedCase>& p) { return std::string(p.param.name); });

TEST_F(confinedCoreTest, FallbackSystemGeoFolderStaysUnreadable) {
  // A geo file where cores look when their asset folder lacks one.
  const std::string folder = "/usr/local/share/xray";
  std::error_code exists;
  const bool made = fs::create_directories(folder, exists);
  const std::string name = "orvel-test-" + std::to_string(::getpid()) + ".dat";
  writeFile(folder + "/" + name, lanGeoFile, 0644);
  struct cleanUp {
    std::string file, folder;
    bool made;
    // Another run may be using the folder too: a failed removal is left be.
    ~cleanUp() {
      std::error_code ignored;
      fs::remove(file, ignored);
      if (made) fs::remove(folder, ignored);
    }
  } removed{folder + "/" + name, folder, made};

  const std::string doc = geoRule("ext:" + climbToRoot(dir) + "usr/local/share/xray/" + name + ":lan");
  auto unconfined = makeCore(false);
  EXPECT_FALSE(start(*unconfined, doc));
  unconfined->stop();
  auto confined = makeCore(true);
  const error e = start(*confined, doc);
  ASSERT_TRUE(e);
  EXPECT_NE(e.message().find("permission denied"), std::string::npos) << e.message();
}

TEST_F(confinedCoreTest, UnixSocketDialsOutsideAreRefused) {
  const std::string abstractName = "@orvel-test-" + std::to_string(::getpid());
  for (const bool abstract : {false, true}) {
    SCOPED_TRACE(abstract ? "abstract" : "path");
    const std::string name = abstract ? abstractName : outside + "/proxy.sock";
    for (const bool confined : {false, true}) {
      SCOPED_TRACE(confined ? "confined" : "unconfined");
      unixListener listener(name);
      ASSERT_TRUE(listener.ok());
      auto c = makeCore(confined);
      ASSERT_FALSE(start(*c, unixDial(name, abstract))) << c->logText();
      // A refused dial leaves curl waiting for the reply until its own limit.
      (void)fetch("127.0.0.1", "2");
      if (confined) {
        // The refused dial is logged; nothing has reached the socket by then.
        EXPECT_TRUE(eventually([&] { return c->logText().find("permission denied") != std::string::npos; }))
            << c->logText();
        EXPECT_FALSE(listener.connected());
      } else {
        EXPECT_TRUE(eventually([&] { return listener.connected(); })) << c->logText();
      }
      c->stop();
      if (!abstract) fs::remove(name);
    }
  }
}

TEST_F(confinedCoreTest, ConfinedCoreServesPagesResolvesNamesAndReadsItsGeoFiles) {
  writeFile(dir + "/lan.dat", lanGeoFile, 0644);
  auto c = makeCore(true);
  // A geo rule in the data folder that matches nothing fetched here.
  const std::string doc = document(
      R"("routing":{"rules":[{"type":"field","inboundTag":["socks-in"],"ip":["ext:lan.dat:lan"],"port":"1"
        ,"outboundTag":"direct"}]},)");
  ASSERT_FALSE(start(*c, doc, {"lan.dat"})) << c->logText();
  EXPECT_EQ(fetch().output, web->body());
  // The core resolves the name itself (socks5-hostname).
  EXPECT_EQ(fetch("localhost").output, web->body()) << c->logText();
  EXPECT_EQ(web->served(), 2);
}

TEST_F(confinedCoreTest, GeoFileTheCoreUserCannotReadIsAClearStartError) {
  writeFile(dir + "/lan.dat", lanGeoFile, 0600);
  auto c = makeCore(true);
  const error e = start(*c, geoRule("ext:lan.dat:lan"), {"lan.dat"});
  EXPECT_EQ(e.message(), "core user nobody cannot read " + fs::canonical(dir).string() + "/lan.dat");
  EXPECT_FALSE(c->running());
  EXPECT_EQ(corePid(), -1);
}

TEST_F(confinedCoreTest, CoreRunsAsNobodyWithoutPrivilegesUnderAFilter) {
  auto c = makeCore(true);
  ASSERT_FALSE(start(*c, document())) << c->logText();
  const pid_t pid = corePid();
  ASSERT_GT(pid, 0);
  const std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
  for (const char* line : {"Uid:\t65534\t65534\t65534\t65534\n", "CapPrm:\t0000000000000000\n",
                           "CapEff:\t0000000000000000\n", "CapAmb:\t0000000000000000\n", "NoNewPrivs:\t1\n",
                           "Seccomp:\t2\n"}) {
    EXPECT_NE(status.find(line), std::string::npos) << line << " in\n" << status;
  }
  // No supplementary group.
  const size_t groups = status.find("Groups:");
  ASSERT_NE(groups, std::string::npos);
  const std::string groupLine = status.substr(groups, status.find('\n', groups) - groups);
  EXPECT_EQ(groupLine.find_first_of("0123456789"), std::string::npos) << groupLine;
}

}  // namespace
}  // namespace orvel::testing
