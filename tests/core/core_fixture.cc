/*
 * Helpers for the core tests, built around a temporary folder that holds a copy of the simulator
 * as "xray". The simulator writes files into that folder: a JSON report of its latest launch and a
 * list of every pid it launched. The helpers read those files back for the tests. The other
 * functions build test-sized confinement and timings, and config documents from a simulator
 * snippet and a port. They also split a joined log into its entries, checking each entry's time
 * prefix.
 */
#include "support/client.h"
#include "support/process_table.h"
#include "support/service_process.h"
#include "core_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace orvel::coretest {

namespace fs = std::filesystem;

// A copy, not a link: the service refuses to run a core through a link.
simFolder::simFolder() { fs::copy_file(ORVEL_CORE_SIM, file("xray")); }

void simFolder::removeXray() const { fs::remove(file("xray")); }

void simFolder::replaceXrayWithPlainFile() const {
  removeXray();
  // The file is readable and writable but has no execute bit for anyone, so launching it fails.
  std::ofstream(file("xray")) << "#!/bin/sh\nexit 0\n";
  fs::permissions(file("xray"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                    fs::perms::others_read);
}

jsonValue simFolder::report() const {
  std::ifstream in(file("core-sim-report.json"));
  std::stringstream text;
  text << in.rdbuf();
  auto v = decodeJson(text.str());
  // A missing or undecodable report yields a default jsonValue.
  return v ? std::move(v.value()) : jsonValue();
}

std::vector<pid_t> simFolder::launchedPids() const {
  std::ifstream in(file("core-sim-pids.txt"));
  std::vector<pid_t> pids;
  // Reads whitespace-separated numbers until the end of the file or the first thing that is not a
  // number; a missing file gives an empty list.
  long pid = 0;
  while (in >> pid) pids.push_back(static_cast<pid_t>(pid));
  return pids;
}

coreConfinement testConfinement(const std::string& user) {
  coreConfinement c;
  c.launcher = orvel::testing::serviceBinary();
  c.user = user;
  return c;
}

coreTimings quickTimings() {
  coreTimings t;
  t.readyTimeout = 10s;  // healthy simulators open their port at once
  t.readyPollInterval = 20ms;
  t.stopGrace = 400ms;
  t.outputDrainTimeout = 300ms;
  return t;
}

int freePort() { return orvel::testing::freeLoopbackPort(); }

jsonValue parseJson(const std::string& text) {
  auto v = decodeJson(text);
  // A parse failure marks the test as failed but still returns a default value, so the caller goes
  // on.
  EXPECT_TRUE(v.ok()) << v.err().message() << " in " << text;
  return v ? std::move(v.value()) : jsonValue();
}

jsonValue simDocument(const std::string& simJson, int port) {
  std::string text = "{";
  if (port != 0) text += "\"api\":{\"listen\":\"127.0.0.1:" + std::to_string(port) + "\"},";
  text += "\"remarks\":{\"sim\":" + simJson + "}}";
  return parseJson(text);
}

vettedConfig simConfig(const std::string& simJson, int port) {
  return vettedForTests(simDocument(simJson, port), port);
}

bool processGone(pid_t pid) { return orvel::testing::processGone(pid); }

size_t simFolder::runningCores() const {
  // A core runs with this folder as its working directory; an ended one has
  // none any more, whether reaped or not.
  const fs::path here = fs::canonical(path());
  size_t n = 0;
  for (pid_t p : launchedPids()) {
    const std::string cwd = orvel::testing::workingDirectory(p);
    // A pid that has ended, or that now belongs to a process elsewhere, fails one of the two tests
    // and is not counted.
    if (!cwd.empty() && fs::path(cwd) == here) ++n;
  }
  return n;
}

pid_t reportedPid(const jsonValue& report, const char* key) {
  const jsonValue* v = report.get(key);
  // A missing key gives 0, and so does text that atol cannot read as a number.
  return v ? static_cast<pid_t>(std::atol(std::string(v->text()).c_str())) : 0;
}

bool wellFormedPrefix(std::string_view e) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // Two digits, a colon, two digits, a colon, two digits and a space: "12:03:45 started" passes,
  // "2:03:45 x" fails.
  return e.size() >= 9 && digit(e[0]) && digit(e[1]) && e[2] == ':' && digit(e[3]) && digit(e[4]) &&
         e[5] == ':' && digit(e[6]) && digit(e[7]) && e[8] == ' ';
}

std::vector<std::string> entryTexts(const std::string& joined) {
  std::vector<std::string> out;
  // An empty log has no entries, not one empty entry.
  if (joined.empty()) return out;
  size_t start = 0;
  for (;;) {
    const size_t nl = joined.find('\n', start);
    const std::string entry = joined.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    EXPECT_TRUE(wellFormedPrefix(entry)) << "entry: " << entry;
    // The first nine characters are the prefix; an entry shorter than that has already failed the
    // check and is kept whole.
    out.push_back(entry.size() >= 9 ? entry.substr(9) : entry);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

}  // namespace orvel::coretest
