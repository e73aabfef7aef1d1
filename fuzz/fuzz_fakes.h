// In-process stand-ins for the core and the network settings, so the request
// harness runs the whole dispatch path without ever starting a process or
// the settings tool. Each records the operations it was asked for; their
// failures carry awkward text (line feeds, control bytes, HTML characters,
// invalid UTF-8, U+2028) so that replies exercise every escape of the writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "core/core.h"
#include "fuzz_check.h"
#include "netsetup/net_setup.h"
#include "support/fake_tool.h"

namespace orvel::fuzz {

inline constexpr std::string_view awkwardText =
    "networksetup -setwebproxy: ** Error <\"Wi-Fi\"> & co\nline\ttwo\r\x01\x7f\xff\xc3(\xe2\x80\xa8 end\\";

// The real netSetup over the in-memory tool, with one service. Takeovers to
// a port divisible by three fail at the web proxy; every other restore pass
// fails at both proxies, giving a joined error of two lines.
class fakeNet : public testing::fakeNetwork {
 public:
  fakeNet() {
    tool.failWhen([restorePasses = 0](const testing::toolArgs& args) mutable -> std::optional<std::string> {
      if (args[0] == "-setwebproxy" && args.size() == 4 && args[2] == takeoverHost) {
        if (std::stoll(args[3]) % 3 == 0) return std::string(awkwardText) + args[3];
      }
      if (args[0] == "-setwebproxystate" && ++restorePasses % 2 == 0) return "first";
      if (args[0] == "-setsecurewebproxystate" && restorePasses % 2 == 0) return std::string(awkwardText);
      return std::nullopt;
    });
  }

  bool proxyBackedUp() const { return testing::fileExists(folder.file(std::string(proxyBackupFile))); }

  // The operations the tool saw since clearRecords(): "setProxy <port>" for
  // a takeover, "clearProxy" for a restore pass.
  std::vector<std::string> calls() {
    std::vector<std::string> ops;
    for (const testing::toolArgs& a : tool.invocations()) {
      if (a[0] == "-setwebproxy" && a.size() == 4 && a[2] == takeoverHost) ops.push_back("setProxy " + a[3]);
      if (a[0] == "-setwebproxystate") ops.push_back("clearProxy");
    }
    return ops;
  }
  // The failures since clearRecords(), as the joined error's text.
  std::optional<std::string> lastError() {
    const std::vector<std::string> failed = tool.failures();
    if (failed.empty()) return std::nullopt;
    std::string joined;
    for (const std::string& f : failed) joined += (joined.empty() ? "" : "\n") + f;
    return joined;
  }
};

class fakeCore : public core {
 public:
  explicit fakeCore(netSetup& n) : core("/nonexistent", n, coreConfinement{}) {}
  // Fails when the configuration carries a string "remarks", with that text
  // as the error; the log then holds it too.
  error start(const vettedConfig& vetted) override {
    calls.push_back("start");
    lastConfig = vetted.document().clone();
    const jsonValue* remarks = vetted.document().get("remarks");
    if (remarks != nullptr && remarks->isString()) {
      log = std::string(awkwardText) + std::string(remarks->text());
      isRunning = false;
      lastError = std::string(remarks->text());
      return error::make(*lastError);
    }
    isRunning = true;
    lastError.reset();
    return {};
  }
  void stop() override {
    calls.push_back("stop");
    isRunning = false;
  }
  bool running() override { return isRunning; }
  std::string logText() override { return log; }
  void shutdown() override {
    calls.push_back("shutdown");
    isRunning = false;
  }

  std::vector<std::string> calls;
  jsonValue lastConfig;
  std::optional<std::string> lastError;
  bool isRunning = false;
  std::string log;
};

}  // namespace orvel::fuzz
