// The network operations against orvel-networksetup-sim:
//  1. tool invocations per operation against the least the operation needs,
//     for 1, 5 and 20 enabled services;
//  2. the time of one `run` of the tool against a plain posix_spawn and
//     waitpid of the same simulator invocation (output to /dev/null), the two
//     interleaved in the same run.
//
// Usage: netsetup_bench [pairs]   (default 400 timed pairs)
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "netsetup/net_setup.h"
#include "sim_state.h"

// Used by plainSpawn to hand each simulator child the current environment, including
// ORVEL_NETSIM_STATE.
extern char** environ;

namespace orvel {
namespace {

using clk = std::chrono::steady_clock;

// Truncates and rewrites the whole state file, so each run starts from the given state alone.
void writeState(const std::string& path, const netsim::state& s) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << netsim::encodeState(s);
}

// Text that does not decode gives a default state rather than an error.
netsim::state readState(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return netsim::decodeState(bytes).value_or(netsim::state{});
}

// Builds n enabled services, "Service 1" to "Service n", whose web setting's first field is true
// for even i, plus one disabled service. With counting, ctl is present so its invocations field
// can be read back.
netsim::state servicesState(int n, bool counting) {
  netsim::state s;
  for (int i = 0; i < n; ++i) {
    netsim::service svc;
    svc.name = "Service " + std::to_string(i + 1);
    svc.web = {i % 2 == 0, "10.0.0.5", 3128};
    svc.bypass = {"*.local"};
    svc.dns = {"192.168.1.1"};
    s.services.push_back(svc);
  }
  netsim::service off;
  off.name = "Disabled";
  off.enabled = false;
  s.services.push_back(off);
  if (counting) s.ctl = netsim::control{};
  return s;
}

// The operations run in the listed order on one netSetup per size, so each starts from what the
// earlier ones left. The least column is a formula in the enabled count: setProxy first at 5
// services is 1 + 6 * 5 = 31.
void invocationCounts(const std::string& folder) {
  const std::string state = folder + "/state.json";
  std::printf("Invocations per operation (measured / least possible), and wall time:\n\n");
  std::printf("| operation | 1 service | 5 services | 20 services |\n|---|---|---|---|\n");
  struct op {
    const char* name;
    std::function<error(netSetup&)> call;
    std::function<int64_t(int64_t)> least;
  };
  const std::vector<op> ops = {
      {"setProxy, first", [](netSetup& n) { return n.setProxy(8080).err; }, [](int64_t s) { return 1 + 6 * s; }},
      {"setProxy, again", [](netSetup& n) { return n.setProxy(9090).err; }, [](int64_t s) { return 1 + 3 * s; }},
      {"clearProxy", [](netSetup& n) { return n.clearProxy(); }, [](int64_t s) { return 1 + 3 * s; }},
      {"pointDNSIntoTunnel, first", [](netSetup& n) { return n.pointDNSIntoTunnel().err; },
       [](int64_t s) { return 1 + 2 * s; }},
      {"pointDNSIntoTunnel, again", [](netSetup& n) { return n.pointDNSIntoTunnel().err; },
       [](int64_t s) { return 1 + s; }},
      {"restoreDNS", [](netSetup& n) { return n.restoreDNS(anyChange); }, [](int64_t s) { return 1 + s; }},
  };
  const int sizes[] = {1, 5, 20};
  std::vector<std::vector<std::string>> cells(ops.size());
  // A separate data folder and a rewritten state per size keep one size's changes and counts out
  // of the next.
  for (int n : sizes) {
    const std::string data = folder + "/data" + std::to_string(n);
    std::filesystem::create_directories(data);
    writeState(state, servicesState(n, true));
    processToolRunner tool(ORVEL_NETSIM);
    netSetup net(tool, data);
    for (size_t i = 0; i < ops.size(); ++i) {
      // Counting the difference around the call charges the operation only with the tool calls it
      // made itself.
      const int64_t before = readState(state).ctl->invocations;
      const auto t0 = clk::now();
      const error e = ops[i].call(net);
      const double ms = std::chrono::duration<double, std::milli>(clk::now() - t0).count();
      const int64_t used = readState(state).ctl->invocations - before;
      char cell[96];
      std::snprintf(cell, sizeof cell, "%lld / %lld, %.0f ms%s", static_cast<long long>(used),
                    static_cast<long long>(ops[i].least(n)), ms, e ? " (error)" : "");
      cells[i].push_back(cell);
    }
  }
  for (size_t i = 0; i < ops.size(); ++i) {
    std::printf("| %s | %s | %s | %s |\n", ops[i].name, cells[i][0].c_str(), cells[i][1].c_str(),
                cells[i][2].c_str());
  }
}

// Times spawning and reaping the simulator directly, with stdin and stdout on /dev/null and stderr
// duplicated from stdout. argv[0] must be a path, as posix_spawn does not search PATH. The clock
// starts after the file actions are built.
double plainSpawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const auto t0 = clk::now();
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::abort();
  int status = 0;
  // Repeats the wait until it succeeds, as after an interrupting signal.
  while (waitpid(pid, &status, 0) < 0) {
  }
  const double us = std::chrono::duration<double, std::micro>(clk::now() - t0).count();
  posix_spawn_file_actions_destroy(&actions);
  return us;
}

// Sorts a copy; for an even count it returns the upper middle value, index 2 of four.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void runCost(const std::string& folder, int pairs) {
  const std::string state = folder + "/state-plain.json";
  writeState(state, servicesState(5, false));  // no control: the simulator only reads
  ::setenv("ORVEL_NETSIM_STATE", state.c_str(), 1);
  processToolRunner tool(ORVEL_NETSIM);
  const std::vector<std::string> args = {"-getwebproxy", "Service 1"};
  const std::vector<std::string> plainArgs = {ORVEL_NETSIM, "-getwebproxy", "Service 1"};
  // Twenty untimed pairs first keep start-up effects out of the timed ones.
  for (int i = 0; i < 20; ++i) {
    (void)tool.run(args);
    (void)plainSpawn(plainArgs);
  }
  std::vector<double> viaRun;
  std::vector<double> plain;
  // Alternating within each pair lets load changes fall on both ways alike.
  for (int i = 0; i < pairs; ++i) {
    const auto t0 = clk::now();
    const toolOutput r = tool.run(args);
    viaRun.push_back(std::chrono::duration<double, std::micro>(clk::now() - t0).count());
    if (r.err) {
      std::fprintf(stderr, "run failed: %s\n", r.err.message().c_str());
      std::exit(1);
    }
    plain.push_back(plainSpawn(plainArgs));
  }
  const double mr = median(viaRun);
  const double mp = median(plain);
  double sr = 0;
  double sp = 0;
  for (double v : viaRun) sr += v;
  for (double v : plain) sp += v;
  std::printf("\nOne invocation (-getwebproxy), %d interleaved pairs:\n\n", pairs);
  std::printf("| | median us | mean us |\n|---|---|---|\n");
  std::printf("| run (pipe, drain, trim, outcome) | %.0f | %.0f |\n", mr, sr / pairs);
  std::printf("| posix_spawn + waitpid, output to /dev/null | %.0f | %.0f |\n", mp, sp / pairs);
  // A ratio of 1 means run costs no more than the bare spawn; 0.9 allows run to take about 11%
  // longer. The mean ratio uses the sums, since both lists hold pairs samples.
  std::printf("\nplain / run: %.2f (median), %.2f (mean); target >= 0.9\n", mp / mr, sp / sr);
}

}  // namespace
}  // namespace orvel

int main(int argc, char** argv) {
  // A given count is raised to at least 10; without one it is 400.
  const int pairs = argc > 1 ? std::max(10, std::atoi(argv[1])) : 400;
  std::string folder = (std::filesystem::temp_directory_path() / "orvel-netbench-XXXXXX").string();
  // mkdtemp fills in the trailing XXXXXX in the string's own buffer, so folder then names the
  // created directory.
  if (!::mkdtemp(folder.data())) return 1;
  ::setenv("ORVEL_NETSIM_STATE", (folder + "/state.json").c_str(), 1);
  orvel::invocationCounts(folder);
  orvel::runCost(folder, pairs);
  std::filesystem::remove_all(folder);
  return 0;
}
