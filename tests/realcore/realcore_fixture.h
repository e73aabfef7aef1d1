// The service binary running Debian's v2ray as its core, through the launch
// adapter installed as "xray" in the data folder, with a local web server to
// fetch pages from through the core's socks and http inbounds.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "realcore/local_web_server.h"
#include "realcore/realcore_support.h"
#include "support/process_table.h"
#include "service/daemon_fixture.h"

namespace orvel::testing {

class realCoreTest : public daemonFixture {
 protected:
  void SetUp() override {
    if (findProgram("v2ray", "/usr/bin/v2ray").empty()) {
      GTEST_SKIP() << "v2ray is not installed (scripts/deps installs it); the real-core tests need it";
    }
    if (findProgram("curl").empty()) {
      GTEST_SKIP() << "curl is not installed (scripts/deps installs it); the real-core tests need it";
    }
    web = std::make_unique<localWebServer>("page " + std::to_string(::getpid()) + " through the core\n");
    ASSERT_GT(web->port(), 0);
    // A real core writes nothing into its data folder: it runs as it would
    // installed.
    ASSERT_NO_FATAL_FAILURE(startService({"-core-user", "nobody"}));
    std::filesystem::copy_file(v2rayAdapter(), dir + "/xray");
    std::filesystem::permissions(dir + "/xray", std::filesystem::perms(0755));
    const auto ports = freeLoopbackPorts(2);
    ASSERT_EQ(ports.size(), 2u);
    socksPort = ports[0];
    httpPort = ports[1];
  }

  // The service would only be killed at the end, and the core, in a process
  // group of its own, would outlive it: end both the way the service is
  // meant to end, and make sure of the cores seen.
  void TearDown() override {
    if (process) {
      for (const pid_t kid : childrenOf(process->pid())) coresSeen.push_back(kid);
      process->signal(SIGTERM);
      (void)process->wait(std::chrono::seconds(30));
    }
    for (const pid_t core : coresSeen) {
      if (!liveMembersOf(core).empty()) ::kill(-core, SIGKILL);
    }
  }

  // The configuration sent with "start": socks and http inbounds on the
  // test's ports, a freedom outbound tagged "direct", and `extra` (more
  // top-level members, each with a trailing comma). With `readyBySocksPort`,
  // api.listen names the socks inbound's port: v2ray opens no API port of its
  // own, and the socks port tells as well that the core is up.
  std::string proxyConfig(bool readyBySocksPort = true, const std::string& extra = "",
                          const std::string& log = R"({"loglevel":"info"})") const {
    std::string c = "{" + extra;
    if (readyBySocksPort) c += R"("api":{"tag":"api","listen":"127.0.0.1:)" + std::to_string(socksPort) + R"("},)";
    c += R"("log":)" + log + ",";
    c += R"("inbounds":[{"tag":"socks-in","protocol":"socks","listen":"127.0.0.1","port":)" +
         std::to_string(socksPort) + R"(,"settings":{"udp":false}},)";
    c += R"({"tag":"http-in","protocol":"http","listen":"127.0.0.1","port":)" + std::to_string(httpPort) + "}],";
    c += R"("outbounds":[{"tag":"direct","protocol":"freedom"}]})";
    return c;
  }

  std::string start(const std::string& configJson) const {
    return ask(socket, R"({"cmd":"start","config":)" + configJson + "}");
  }

  // The page as curl got it through the socks inbound (the name resolved by
  // the core) or through the http inbound. --noproxy "" keeps a NO_PROXY in
  // the environment from sending 127.0.0.1 around the proxy.
  programRun fetchThroughSocks() const {
    return runProgram({"curl", "-sS", "--max-time", "10", "--noproxy", "", "--socks5-hostname",
                       "127.0.0.1:" + std::to_string(socksPort), pageUrl()});
  }
  programRun fetchThroughHttp() const {
    return runProgram({"curl", "-sS", "--max-time", "10", "--noproxy", "", "-x",
                       "http://127.0.0.1:" + std::to_string(httpPort), pageUrl()});
  }
  std::string pageUrl() const { return "http://127.0.0.1:" + std::to_string(web->port()) + "/page"; }

  // A string member of a reply, or "" when the reply or the member is missing.
  static std::string member(const std::string& reply, const std::string& key) {
    auto v = decodeJsonObject(reply);
    if (!v) return "";
    const jsonValue* m = v->get(key);
    return m && m->isString() ? std::string(m->text()) : "";
  }
  std::string logText() const { return member(ask(socket, R"({"cmd":"log"})"), "log"); }
  bool reportsRunning() const { return ask(socket, R"({"cmd":"status"})") == R"({"ok":true,"running":true})"; }

  // The one live child of the service: the core.
  pid_t corePid() const {
    const auto kids = childrenOf(process->pid());
    if (kids.size() != 1) return -1;
    coresSeen.push_back(kids[0]);
    return kids[0];
  }

  std::unique_ptr<localWebServer> web;
  int socksPort = 0;
  int httpPort = 0;
  mutable std::vector<pid_t> coresSeen;
};

}  // namespace orvel::testing
