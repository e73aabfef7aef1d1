/*
 * Shared helpers for the network tests: file reads and writes, a shell-script writer, service
 * builders, and comparisons that ignore a disabled proxy's server and port. simFixture keeps the
 * simulator's whole state in one file named through ORVEL_NETSIM_STATE. Every setter reads that
 * file, changes one part and writes it back, and each control it stores points the simulator's log
 * at sim.log, which invocations reads back as one call per line.
 */
#include "net_fixture.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/json.h"

namespace orvel::nettest {

std::string simPath() { return ORVEL_NETSIM; }

// Adds a sh shebang and a trailing newline, and grants owner read, write and execute only, so the
// script can be run directly.
std::string writeScript(const tempFolder& where, const std::string& name, const std::string& body) {
  const std::string path = where.file(name);
  writeFile(path, "#!/bin/sh\n" + body + "\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

// A missing file reads as empty text rather than raising an error.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Truncates any earlier content; a failure to open goes unreported.
void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

netsim::service simService(const std::string& name, bool enabled) {
  netsim::service s;
  s.name = name;
  s.enabled = enabled;
  return s;
}

namespace {
// Two disabled proxies match whatever server and port they keep; enabled ones must agree on both.
bool sameEffective(const netsim::proxySetting& a, const netsim::proxySetting& b) {
  if (a.enabled != b.enabled) return false;
  return !a.enabled || (a.server == b.server && a.port == b.port);
}
std::string describeProxy(const netsim::proxySetting& p) {
  return p.enabled ? p.server + ":" + std::to_string(p.port) : "off";
}
// out.size() > 1 means an item already follows the bracket, so {a,b} gives [a,b] and an empty list
// gives [].
std::string joined(const std::vector<std::string>& v) {
  std::string out = "[";
  for (const auto& s : v) out += (out.size() > 1 ? "," : "") + s;
  return out + "]";
}
}  // namespace

// Bypass and DNS lists must match in full and in order, even for a disabled service.
bool sameEffectiveSettings(const netsim::service& a, const netsim::service& b) {
  return a.name == b.name && a.enabled == b.enabled && sameEffective(a.web, b.web) &&
         sameEffective(a.secure, b.secure) && a.bypass == b.bypass && a.dns == b.dns;
}

std::string describe(const netsim::service& s) {
  return s.name + (s.enabled ? "" : " (disabled)") + " web=" + describeProxy(s.web) +
         " secure=" + describeProxy(s.secure) + " bypass=" + joined(s.bypass) + " dns=" + joined(s.dns);
}

// The variable is set before simNetwork is built, so every simulator run, including those started
// by child processes that inherit it, finds this test's state file; TearDown removes it again.
void simFixture::SetUp() {
  std::filesystem::create_directory(folder_.file("data"));
  ::setenv("ORVEL_NETSIM_STATE", statePath().c_str(), 1);
  sim_ = std::make_unique<simNetwork>(simPath(), folder_.file("data"));
  simTool = &sim_->runner;
  net = &sim_->net;
  setServices(homeServices());
}

void simFixture::TearDown() { ::unsetenv("ORVEL_NETSIM_STATE"); }

void simFixture::store(const netsim::state& s) { writeFile(statePath(), netsim::encodeState(s)); }

// A state file that fails to decode is reported as a test failure and read as a default state, so
// the caller goes on.
netsim::state simFixture::simState() {
  auto s = netsim::decodeState(readFile(statePath()));
  EXPECT_TRUE(s.has_value()) << "the simulator's state file does not decode";
  return s ? *s : netsim::state{};
}

// Keeps an existing control and creates a default only when none was stored; the services are
// replaced whole.
void simFixture::setServices(const std::vector<netsim::service>& services) {
  netsim::state s;
  if (fileExists(statePath())) s = simState();
  s.services = services;
  if (!s.ctl) s.ctl = netsim::control{};
  s.ctl->log = folder_.file("sim.log");
  store(s);
}

// Replaces the control whole and relies on a state file already written, since simState reads it
// first.
void simFixture::setControl(netsim::control c) {
  netsim::state s = simState();
  c.log = folder_.file("sim.log");
  s.ctl = std::move(c);
  store(s);
}

// Each log line is JSON: an array of argument strings for an invocation, or a single string that
// becomes a one-element call. Lines that do not decode are reported and skipped.
calls simFixture::invocations() {
  calls out;
  std::istringstream lines(readFile(folder_.file("sim.log")));
  std::string line;
  while (std::getline(lines, line)) {
    auto v = decodeJsonWhole(line);
    if (!v) {
      ADD_FAILURE() << "bad log line: " << line;
      continue;
    }
    call c;
    if (v->isString()) {
      c.emplace_back(v->text());  // "overlap"
    } else {
      for (const jsonValue& a : v->array()) c.emplace_back(a.text());
    }
    out.push_back(std::move(c));
  }
  return out;
}

// Removes the log rather than emptying it, so tests can check that no invocation created it.
void simFixture::clearLog() { std::filesystem::remove(folder_.file("sim.log")); }

// The tests index these by position: 0 is Ethernet, 1 is Wi-Fi and 2 is the disabled bridge.
std::vector<netsim::service> homeServices() {
  netsim::service ethernet = simService("Ethernet");
  netsim::service wifi = simService("Wi-Fi");
  wifi.web = {true, "10.0.0.5", 3128};
  wifi.bypass = {"*.local", "169.254/16"};
  wifi.dns = {"192.168.1.1", "8.8.8.8"};
  netsim::service bridge = simService("Thunderbolt Bridge", false);
  bridge.secure = {true, "10.9.9.9", 443};
  bridge.dns = {"10.0.0.1"};
  return {ethernet, wifi, bridge};
}

std::vector<netsim::service> realServices() {
  netsim::service wifi = simService("Wi-Fi");
  wifi.web = {true, "127.0.0.1", 7890, true};
  wifi.bypass = {"*.local", "169.254/16"};
  wifi.dns = {"8.8.8.8", "8.8.4.4"};
  return {simService("USB 10/100/1000 LAN"), wifi, simService("Bluetooth PAN", false), simService("VPN (PPTP)"),
          simService(localisedBridge)};
}

// The bypass call expected from a takeover: the verb, the service name, then each proxyBypass
// entry in order.
call takeoverBypass(const std::string& service) {
  call c{"-setproxybypassdomains", service};
  for (std::string_view e : proxyBypass) c.emplace_back(e);
  return c;
}

}  // namespace orvel::nettest
