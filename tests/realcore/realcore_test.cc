// The service with a real proxy core (Debian's v2ray behind the launch
// adapter): pages fetched through its inbounds, the core's output in the log,
// stop and restart, a refused configuration, geo files from the data folder,
// and no core left behind when the service is told to end.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>

#include "platform/socket.h"
#include "realcore/realcore_fixture.h"

namespace orvel::testing {
namespace {

constexpr auto probeTimeout = std::chrono::milliseconds(500);

// True when `line` begins with the log's "HH:MM:SS " prefix.
bool hasTimePrefix(const std::string& line) {
  if (line.size() < 9 || line[2] != ':' || line[5] != ':' || line[8] != ' ') return false;
  for (const size_t i : {0u, 1u, 3u, 4u, 6u, 7u}) {
    if (line[i] < '0' || line[i] > '9') return false;
  }
  return true;
}

TEST_F(realCoreTest, pagesPassThroughBothInboundsAndTheCoreOutputIsLogged) {
  // The application's log section names files; the core must never get them
  // (v2ray would write its lines there instead of to the service).
  const std::string log = R"({"loglevel":"info","access":")" + root.file("access.log") + R"(","error":")" +
                          root.file("error.log") + R"("})";
  ASSERT_EQ(start(proxyConfig(true, "", log)), R"({"ok":true})") << logText();
  EXPECT_TRUE(reportsRunning());

  // The core is v2ray itself (the adapter replaced itself), leading a process
  // group of its own.
  const pid_t core = corePid();
  ASSERT_GT(core, 0);
  EXPECT_EQ(executablePath(core), std::filesystem::canonical(findProgram("v2ray", "/usr/bin/v2ray")).string());
  auto st = inspectProcess(core);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->pgid, core);

  const auto bySocks = fetchThroughSocks();
  EXPECT_EQ(bySocks.code, 0) << bySocks.output;
  EXPECT_EQ(bySocks.output, web->body());
  const auto byHttp = fetchThroughHttp();
  EXPECT_EQ(byHttp.code, 0) << byHttp.output;
  EXPECT_EQ(byHttp.output, web->body());
  EXPECT_EQ(web->served(), 2);

  // Both requests show in the core's own lines, each behind the service's
  // time prefix.
  const std::string target = "127.0.0.1:" + std::to_string(web->port());
  const std::string text = logText();
  std::istringstream lines(text);
  std::string line;
  bool socksSeen = false, httpSeen = false;
  while (std::getline(lines, line)) {
    EXPECT_TRUE(hasTimePrefix(line)) << line;
    if (line.find(target) == std::string::npos) continue;
    socksSeen = socksSeen || line.find("proxy/socks") != std::string::npos;
    httpSeen = httpSeen || line.find("proxy/http") != std::string::npos;
  }
  EXPECT_TRUE(socksSeen) << text;
  EXPECT_TRUE(httpSeen) << text;
  EXPECT_FALSE(fileExists(root.file("access.log")));
  EXPECT_FALSE(fileExists(root.file("error.log")));
  // The core's output goes to the core log only, never to the service's.
  EXPECT_EQ(stderrText().find("V2Ray"), std::string::npos) << stderrText();
}

TEST_F(realCoreTest, stopEndsTheCoreAndASecondStartServesAgain) {
  ASSERT_EQ(start(proxyConfig()), R"({"ok":true})") << logText();
  const pid_t first = corePid();
  ASSERT_GT(first, 0);

  EXPECT_EQ(ask(socket, R"({"cmd":"stop"})"), R"({"ok":true})");
  EXPECT_FALSE(reportsRunning());
  EXPECT_EQ(childrenOf(process->pid()), std::vector<pid_t>{});
  EXPECT_EQ(liveMembersOf(first), std::vector<pid_t>{});
  EXPECT_FALSE(tcpProbe(socksPort, probeTimeout));

  ASSERT_EQ(start(proxyConfig()), R"({"ok":true})") << logText();
  EXPECT_TRUE(reportsRunning());
  const pid_t second = corePid();
  EXPECT_GT(second, 0);
  EXPECT_NE(second, first);
  const auto bySocks = fetchThroughSocks();
  EXPECT_EQ(bySocks.output, web->body());
  const auto byHttp = fetchThroughHttp();
  EXPECT_EQ(byHttp.output, web->body());
}

TEST_F(realCoreTest, aConfigurationTheCoreRefusesFailsWithItsExitCodeAndError) {
  // "mixed" passes the service's policy; this core does not know it.
  const std::string config = R"({"log":{"loglevel":"info"},"inbounds":[{"protocol":"mixed","listen":"127.0.0.1",)"
                             R"("port":)" + std::to_string(socksPort) +
                             R"(}],"outbounds":[{"protocol":"freedom"}]})";
  const std::string reply = start(config);
  const std::string error = member(reply, "error");
  EXPECT_EQ(error.rfind("core exited with code 23\n", 0), 0u) << reply;
  EXPECT_NE(error.find("unknown config id: mixed"), std::string::npos) << reply;
  EXPECT_NE(member(reply, "log").find("unknown config id: mixed"), std::string::npos) << reply;
  EXPECT_NE(reply.find(R"("ok":false)"), std::string::npos) << reply;
  EXPECT_FALSE(reportsRunning());
  EXPECT_EQ(childrenOf(process->pid()), std::vector<pid_t>{});
}

// A GeoIP list as v2ray reads it (protocol buffers): one entry, "LAN",
// holding 127.0.0.0/8.
const std::string lanGeoFile("\x0a\x0f\x0a\x03LAN\x12\x08\x0a\x04\x7f\x00\x00\x00\x10\x08", 17);

TEST_F(realCoreTest, geoFilesAreReadFromTheDataFolder) {
  // Traffic that enters by socks and goes to 127.0.0.0/8 is dropped, by a
  // rule that needs a geo file: an external one, then geoip.dat for a
  // "geoip:" rule.
  const struct {
    std::string rule;
    std::string file;
  } cases[] = {{"ext:lan.dat:lan", "lan.dat"}, {"geoip:lan", "geoip.dat"}};
  const auto withBlackhole = [](std::string c) {
    const std::string last = R"({"tag":"direct","protocol":"freedom"})";
    return c.replace(c.find(last), last.size(), last + R"(,{"tag":"blocked","protocol":"blackhole"})");
  };

  pid_t running = -1;
  for (const auto& c : cases) {
    const std::string config = withBlackhole(proxyConfig(
        true, R"("routing":{"rules":[{"type":"field","inboundTag":["socks-in"],"ip":[")" + c.rule +
                  R"("],"outboundTag":"blocked"}]},)"));
    // Missing there, the start is refused before anything is stopped or
    // launched: the core would look for it in system folders.
    const std::string reply = start(config);
    EXPECT_EQ(member(reply, "error"), "config rejected: geo file " + c.file + " is not in " + dir) << reply;
    EXPECT_EQ(childrenOf(process->pid()), running < 0 ? std::vector<pid_t>{} : std::vector<pid_t>{running});

    writeFile(dir + "/" + c.file, lanGeoFile);
    ASSERT_EQ(start(config), R"({"ok":true})") << logText();
    running = corePid();
    const int served = web->served();
    EXPECT_NE(fetchThroughSocks().output, web->body()) << c.rule;
    EXPECT_EQ(web->served(), served);
    EXPECT_EQ(fetchThroughHttp().output, web->body());
    EXPECT_EQ(web->served(), served + 1);
  }
}

// Whether some process has the FIFO at `path` open for reading, or is
// waiting in open() to read it: only then does a writer's non-blocking open
// succeed.
bool fifoHasReader(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Every file below `folder`: its name (relative), kind and content.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = std::filesystem::relative(e.path(), folder).string();
    if (e.is_symlink()) {
      files[name] = "link to " + std::filesystem::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      files[name] = "file " + readFile(e.path().string());
    } else {
      files[name] = e.is_socket() ? "socket" : e.is_fifo() ? "fifo" : "other";
    }
  }
  return files;
}

// What a program of the user (or another local user) would send to make the
// root core reach outside the data folder: a Unix-socket inbound whose lock
// file is a planted link to a file to truncate, the same as an outbound, a
// geo file named by a dns.hosts key, and a FIFO (which a reading core would
// wait on for ever) named through members of comma-joined and reversed rule
// lists. The policy refuses each, so the core never runs: nothing outside
// changes, no socket appears and nobody opens the FIFO.
TEST_F(realCoreTest, documentsReachingOutsideTheDataFolderAreRefusedByThePolicy) {
  const std::string outside = root.file("outside");
  std::filesystem::create_directories(outside);
  writeFile(outside + "/precious", "root's data\n");
  std::filesystem::create_symlink(outside + "/precious", outside + "/x.lock");
  writeFile(outside + "/geo.dat", lanGeoFile);
  ASSERT_EQ(::mkfifo((outside + "/geo.fifo").c_str(), 0644), 0);
  const auto before = snapshot(outside);

  const std::string inboundSocket =
      R"({"inbounds":[{"protocol":"socks","listen":"127.0.0.1","port":)" + std::to_string(socksPort) +
      R"(,"streamSettings":{"network":"domainsocket","dsSettings":{"path":")" + outside + R"(/x"}}}],)"
      R"("outbounds":[{"protocol":"freedom"}]})";
  const std::string outboundSocket =
      R"({"outbounds":[{"protocol":"freedom","streamSettings":{"network":"domainsocket"}},)"
      R"({"protocol":"freedom","streamSettings":{"DsSettings":{"path":")" + outside + R"(/x"}}}]})";
  const std::string hostsKey =
      proxyConfig(true, R"("dns":{"hosts":{"ext:../outside/geo.dat:lan":"127.0.0.1"}},)");
  const auto fifoRule = [this](const std::string& rule) {
    return proxyConfig(true, R"("routing":{"rules":[{"type":"field","outboundTag":"direct",)" + rule + "}]},");
  };
  const struct {
    std::string config;
    std::string reason;
  } cases[] = {
      {inboundSocket, "inbound dsSettings is not allowed"},
      {outboundSocket, "transport domainsocket is not allowed"},
      {hostsKey, "external geo files must be plain names"},
      {fifoRule(R"("domain":"example.com,ext:../outside/geo.fifo:tag")"), "external geo files must be plain names"},
      {fifoRule(R"("ip":["10.0.0.0/8, !ext-ip:../outside/geo.fifo:tag"])"), "external geo files must be plain names"},
      {fifoRule(R"("ip":"!geoip:private,!!ext:../outside/geo.fifo:t")"), "external geo files must be plain names"},
      {proxyConfig(true,
                   R"("dns":{"servers":[{"address":"1.1.1.1","expectIPs":"1.2.3.4,ext:../outside/geo.fifo:t"}]},)"),
       "external geo files must be plain names"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(start(c.config), R"({"error":"config rejected: )" + c.reason + R"(","ok":false})") << c.config;
    EXPECT_EQ(childrenOf(process->pid()), std::vector<pid_t>{});
    EXPECT_EQ(snapshot(outside), before) << c.config;
    EXPECT_FALSE(fifoHasReader(outside + "/geo.fifo")) << c.config;
  }
  EXPECT_EQ(readFile(outside + "/precious"), "root's data\n");
  EXPECT_FALSE(reportsRunning());
  EXPECT_EQ(logText(), "") << "the core never ran";
}

// A geo file missing from the data folder is looked up by the core in its
// system folders (v2ray's include /usr/share/v2ray). One planted there, as a
// FIFO the core would wait on, is never opened: the start is refused first.
TEST_F(realCoreTest, aMissingGeoFileIsNeverReadFromSystemFolders) {
  const std::string name = "orvel-test-" + std::to_string(::getpid()) + ".dat";
  const std::string planted = "/usr/share/v2ray/" + name;
  if (::mkfifo(planted.c_str(), 0644) != 0) GTEST_SKIP() << "cannot plant a file in /usr/share/v2ray here";
  struct removeAtEnd {
    std::string path;
    ~removeAtEnd() { ::unlink(path.c_str()); }
  } cleanup{planted};

  const std::string config = proxyConfig(
      true, R"("routing":{"rules":[{"type":"field","outboundTag":"direct","ip":["ext:)" + name + R"(:lan"]}]},)");
  EXPECT_EQ(start(config),
            R"({"error":"config rejected: geo file )" + name + " is not in " + dir + R"(","log":"","ok":false})");
  EXPECT_EQ(childrenOf(process->pid()), std::vector<pid_t>{});
  EXPECT_FALSE(fifoHasReader(planted));
  EXPECT_FALSE(reportsRunning());
}

TEST_F(realCoreTest, terminatingTheServiceLeavesNoCoreBehind) {
  ASSERT_EQ(start(proxyConfig()), R"({"ok":true})") << logText();
  const pid_t core = corePid();
  ASSERT_GT(core, 0);

  process->signal(SIGTERM);
  EXPECT_EQ(process->wait(std::chrono::seconds(30)), 0) << stderrText();
  EXPECT_EQ(liveMembersOf(core), std::vector<pid_t>{});
  // Reaped by the service before it exited, not left to whoever adopts it.
  const auto after = inspectProcess(core);
  EXPECT_FALSE(after) << (after && after->zombie ? "a zombie" : "still running");
  EXPECT_FALSE(tcpProbe(socksPort, probeTimeout));
}

}  // namespace
}  // namespace orvel::testing
