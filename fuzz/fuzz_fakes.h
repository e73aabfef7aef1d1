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

namespace orvel::fuzz {

inline constexpr std::string_view awkwardText =
    "networksetup -setwebproxy: ** Error <\"Wi-Fi\"> & co\nline\ttwo\r\x01\x7f\xff\xc3(\xe2\x80\xa8 end\\";

class fakeNet : public netSetup {
 public:
  fakeNet() : netSetup("/nonexistent/networksetup", "/nonexistent") {}
  // Fails for ports divisible by three.
  error setProxy(int64_t port) override {
    calls.push_back("setProxy " + std::to_string(port));
    return remember(port % 3 == 0 ? error::make(std::string(awkwardText) + std::to_string(port)) : error());
  }
  // Fails every other time, with a joined error of two lines.
  error clearProxy() override {
    calls.push_back("clearProxy");
    return remember(++clears % 2 == 0 ? error::join({error::make("first"), error::make(std::string(awkwardText))})
                                      : error());
  }
  error pointDNSIntoTunnel() override {
    calls.push_back("pointDNSIntoTunnel");
    return {};
  }
  error restoreDNS() override {
    calls.push_back("restoreDNS");
    return {};
  }

  std::vector<std::string> calls;
  std::optional<std::string> lastError;  // the last operation's error text, if it failed

 private:
  error remember(error e) {
    lastError = e ? std::optional<std::string>(e.message()) : std::nullopt;
    return e;
  }
  int clears = 0;
};

class fakeCore : public core {
 public:
  explicit fakeCore(netSetup& n) : core("/nonexistent", n) {}
  // Fails when the configuration carries a string "remarks", with that text
  // as the error; the log then holds it too.
  error start(const jsonValue& config) override {
    calls.push_back("start");
    lastConfig = config.clone();
    const jsonValue* remarks = config.get("remarks");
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
