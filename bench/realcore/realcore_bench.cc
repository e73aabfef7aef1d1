// realcore_bench [starts] [fetches]
//
// The service running Debian's v2ray through the launch adapter, on this
// machine's loopback only.
// 1. Start to ready: the time from writing a "start" request to reading its
//    reply, with api.listen naming the core's socks port, so readiness comes
//    from the first probe the core accepts. Measured `starts` times after a
//    "stop" (nothing to stop first) and `starts` times over a running core
//    (the start stops it first). Median, minimum and maximum. After a stop,
//    also when the core's socks port first accepted a connection.
// 2. Page round trip: a fresh connection, one GET, and the whole reply read,
//    directly from a local web server and through the core's socks and http
//    inbounds, for a 1 KiB and a 1 MiB page. The three ways take turns, so
//    they share the machine's load; `fetches` of each, median and 90th
//    percentile.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/deadline.h"
#include "platform/io.h"
#include "platform/unique_fd.h"
#include "realcore/local_web_server.h"
#include "support/client.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

namespace {

using namespace orvel;
using namespace orvel::testing;
using clk = std::chrono::steady_clock;

constexpr auto ioLimit = std::chrono::seconds(10);

double msSince(clk::time_point t0) {
  return std::chrono::duration<double, std::milli>(clk::now() - t0).count();
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const auto i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[i];
}

int freePort() { return freeLoopbackPort(); }

uniqueFd connectLoopback(int port) {
  uniqueFd s(::socket(AF_INET, SOCK_STREAM, 0));
  if (!s || setCloseOnExec(s.get())) return {};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return {};
  if (setNonBlocking(s.get(), true)) return {};
  return s;
}

// Reads exactly `n` bytes.
bool readExactly(int fd, size_t n, const deadline& until, std::string& into) {
  char buf[65536];
  while (n > 0) {
    auto got = readSomeBefore(fd, buf, std::min(n, sizeof buf), until);
    if (!got || *got == 0) return false;
    into.append(buf, *got);
    n -= *got;
  }
  return true;
}

// Sends a GET (absolute form for a proxy) and reads the reply head and a body
// of `bodySize` bytes. True when all of it arrived.
bool getPage(int fd, int webPort, bool absolute, size_t bodySize, const deadline& until) {
  const std::string host = "127.0.0.1:" + std::to_string(webPort);
  const std::string target = absolute ? "http://" + host + "/page" : "/page";
  const std::string req = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
  if (sendAllBefore(fd, req, until)) return false;
  std::string in;
  char buf[65536];
  size_t headEnd;
  while ((headEnd = in.find("\r\n\r\n")) == std::string::npos) {
    auto got = readSomeBefore(fd, buf, sizeof buf, until);
    if (!got || *got == 0) return false;
    in.append(buf, *got);
  }
  const size_t have = in.size() - headEnd - 4;
  if (in.compare(0, 12, "HTTP/1.1 200") != 0 || have > bodySize) return false;
  return readExactly(fd, bodySize - have, until, in);
}

bool fetchDirect(int webPort, size_t bodySize) {
  const deadline until = deadline::after(ioLimit);
  auto s = connectLoopback(webPort);
  return s && getPage(s.get(), webPort, false, bodySize, until);
}

bool fetchHttpProxy(int proxyPort, int webPort, size_t bodySize) {
  const deadline until = deadline::after(ioLimit);
  auto s = connectLoopback(proxyPort);
  return s && getPage(s.get(), webPort, true, bodySize, until);
}

// SOCKS5 without authentication, CONNECT to 127.0.0.1:webPort.
bool fetchSocks(int proxyPort, int webPort, size_t bodySize) {
  const deadline until = deadline::after(ioLimit);
  auto s = connectLoopback(proxyPort);
  if (!s) return false;
  std::string in;
  if (sendAllBefore(s.get(), std::string("\x05\x01\x00", 3), until) || !readExactly(s.get(), 2, until, in) ||
      in != std::string("\x05\x00", 2)) {
    return false;
  }
  const std::string connect = std::string("\x05\x01\x00\x01\x7f\x00\x00\x01", 8) +
                              static_cast<char>(webPort >> 8) + static_cast<char>(webPort & 0xff);
  in.clear();
  if (sendAllBefore(s.get(), connect, until) || !readExactly(s.get(), 4, until, in) || in[1] != 0) return false;
  const size_t addrLen = in[3] == 1 ? 4 : in[3] == 4 ? 16 : 0;
  if (addrLen == 0 || !readExactly(s.get(), addrLen + 2, until, in)) return false;
  return getPage(s.get(), webPort, false, bodySize, until);
}

std::string configFor(int socksPort, int httpPort) {
  const std::string sp = std::to_string(socksPort);
  return R"({"api":{"tag":"api","listen":"127.0.0.1:)" + sp + R"("},"log":{"loglevel":"warning"},)"
         R"("inbounds":[{"tag":"socks-in","protocol":"socks","listen":"127.0.0.1","port":)" + sp +
         R"(,"settings":{"udp":false}},{"tag":"http-in","protocol":"http","listen":"127.0.0.1","port":)" +
         std::to_string(httpPort) + R"(}],"outbounds":[{"tag":"direct","protocol":"freedom"}]})";
}

void report(const char* what, const std::vector<double>& ms, bool withMinMax) {
  if (withMinMax) {
    std::printf("| %s | %zu | %.1f | %.1f | %.1f |\n", what, ms.size(), percentile(ms, 0.5),
                *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()));
  } else {
    std::printf("| %s | %zu | %.3f | %.3f |\n", what, ms.size(), percentile(ms, 0.5), percentile(ms, 0.9));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int starts = argc > 1 ? std::atoi(argv[1]) : 15;
  const int fetches = argc > 2 ? std::atoi(argv[2]) : 200;
  if (starts < 1 || fetches < 1) {
    std::fprintf(stderr, "usage: realcore_bench [starts] [fetches]\n");
    return 2;
  }

  tempDir root;
  const std::string dir = root.file("data");
  const std::string sock = root.file("orvel.sock");
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(ORVEL_V2RAY_ADAPTER, dir + "/xray");
  std::filesystem::permissions(dir + "/xray", std::filesystem::perms(0755));
  serviceProcess service({"-socket", sock, "-dir", dir, "-networksetup", root.file("no-networksetup")},
                         root.file("stderr.log"));
  if (!service.waitForSocket(sock)) {
    std::fprintf(stderr, "the service did not come up: %s\n", readFile(root.file("stderr.log")).c_str());
    return 1;
  }
  const int socksPort = freePort();
  int httpPort = freePort();
  while (httpPort == socksPort) httpPort = freePort();
  const std::string startRequest = R"({"cmd":"start","config":)" + configFor(socksPort, httpPort) + "}";

  // With `listening`, a second thread tries the socks port every millisecond
  // and records when the new core first accepted: the core's own start-up,
  // the rest being the service's launch and its probe cycle.
  auto timedStart = [&](std::vector<double>& into, std::vector<double>* listening) {
    const auto t0 = clk::now();
    std::thread watcher;
    if (listening) {
      watcher = std::thread([&, t0] {
        while (!connectLoopback(socksPort) && msSince(t0) < 5000) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        listening->push_back(msSince(t0));
      });
    }
    const std::string reply = ask(sock, startRequest);
    into.push_back(msSince(t0));
    if (watcher.joinable()) watcher.join();
    if (reply != R"({"ok":true})") {
      std::fprintf(stderr, "start failed: %s\n", reply.c_str());
      std::exit(1);
    }
  };
  std::vector<double> cold, listening, over;
  for (int i = 0; i < starts; ++i) {
    (void)ask(sock, R"({"cmd":"stop"})");
    timedStart(cold, &listening);
  }
  for (int i = 0; i < starts; ++i) timedStart(over, nullptr);

  std::printf("| start to ready | runs | median ms | min ms | max ms |\n|---|---|---|---|---|\n");
  report("after stop: reply", cold, true);
  report("after stop: socks port first open", listening, true);
  report("over a running core: reply", over, true);

  std::printf("\n| page round trip | fetches | median ms | p90 ms |\n|---|---|---|---|\n");
  for (const size_t size : {size_t{1024}, size_t{1} << 20}) {
    localWebServer web(std::string(size, 'x'));
    std::vector<double> direct, socks, http;
    for (int i = 0; i < fetches; ++i) {
      auto t0 = clk::now();
      bool ok = fetchDirect(web.port(), size);
      direct.push_back(msSince(t0));
      t0 = clk::now();
      ok = fetchSocks(socksPort, web.port(), size) && ok;
      socks.push_back(msSince(t0));
      t0 = clk::now();
      ok = fetchHttpProxy(httpPort, web.port(), size) && ok;
      http.push_back(msSince(t0));
      if (!ok) {
        std::fprintf(stderr, "fetch %d of the %zu-byte page failed\n", i, size);
        return 1;
      }
    }
    const std::string label = size == 1024 ? "1 KiB" : "1 MiB";
    report((label + ", direct").c_str(), direct, false);
    report((label + ", socks inbound").c_str(), socks, false);
    report((label + ", http inbound").c_str(), http, false);
  }
  (void)ask(sock, R"({"cmd":"stop"})");
  service.signal(SIGTERM);
  (void)service.wait(std::chrono::seconds(30));
  return 0;
}
