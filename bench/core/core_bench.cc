// core_bench [lines] [runs] [starts]
//
// 1. Output ingestion: orvel-core-sim writes `lines` lines of 100 bytes as fast
//    as the pipe takes them; `core::read` (the reader task's loop) copies them
//    into the log until end of stream. Beside it, in the same run and from the
//    same kind of stream, a reader that splits lines and stores nothing: the
//    ceiling. Runs alternate; the median of `runs` is reported.
// 2. Start overhead: `core::start` with real timings on a simulated core that
//    opens its API port at once, `starts` times confined and as many with
//    -unconfined-core, alternating. The core's own start-up is the time from
//    the call to the moment the simulator's port was open (it logs that
//    moment on the monotonic clock), the launcher's work included when
//    confined; the overhead is the rest.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/json.h"
#include "core/core.h"
#include "guard/policy.h"
#include "platform/io.h"
#include "platform/spawn.h"
#include "support/client.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

namespace {

using namespace orvel;

double nowSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The benchmark's configurations have no tun inbound: the network settings
// tool is never run.
class unusedTool : public toolRunner {
 public:
  toolOutput run(const std::vector<std::string>&) override { std::abort(); }
};

struct nullNet {
  unusedTool tool;
  netSetup net{tool, "/nonexistent"};
};

struct flooder {
  pid_t pid = -1;
  uniqueFd output;
};

// Starts the simulator flooding `lines` lines of 100 bytes, then exiting.
flooder startFlood(const std::string& dir, long lines) {
  auto out = makePipe();
  auto in = makePipe();
  if (!out || !in) std::abort();
  spawnRequest how;
  how.path = ORVEL_CORE_SIM;
  how.argv = {ORVEL_CORE_SIM, "run", "-c", "stdin:"};
  how.cwd = dir;
  how.stdinFd = in->readEnd.get();
  how.stdoutFd = out->writeEnd.get();
  how.stderrFd = out->writeEnd.get();
  auto pid = spawnProcess(how);
  if (!pid) {
    std::fprintf(stderr, "spawn: %s\n", pid.err().message().c_str());
    std::abort();
  }
  in->readEnd.reset();
  out->writeEnd.reset();
  const std::string config = "{\"remarks\":{\"sim\":{\"quiet\":true,\"flood\":{\"count\":" + std::to_string(lines) +
                             ",\"bytes\":100},\"exitCode\":0}}}";
  (void)writeAll(in->writeEnd.get(), config);
  in->writeEnd.reset();
  return flooder{*pid, std::move(out->readEnd)};
}

// Splits the stream into lines with the same buffer size as the reader and
// keeps nothing but a count.
long splitOnly(int fd) {
  std::vector<char> buf(outputBufferBytes);
  long lines = 0;
  for (;;) {
    auto got = readSome(fd, buf.data(), buf.size());
    if (!got || *got == 0) break;
    const char* p = buf.data();
    const char* end = p + *got;
    while (const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p))) {
      ++lines;
      p = static_cast<const char*>(nl) + 1;
    }
  }
  return lines;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

int freePort() { return testing::freeLoopbackPort(); }

void ingestion(const std::string& dir, long lines, int runs) {
  nullNet net;
  std::vector<double> logRates, splitRates;
  for (int run = 0; run < runs; ++run) {
    {
      core c(dir, net.net, coreConfinement{.launcher = testing::serviceBinary()});
      const double t0 = nowSeconds();
      flooder f = startFlood(dir, lines);
      c.read(f.output.get());
      const double took = nowSeconds() - t0;
      (void)waitProcess(f.pid);
      const std::string last = c.tail(1);
      if (last.size() != 9 + 99) std::fprintf(stderr, "unexpected last entry of %zu bytes\n", last.size());
      logRates.push_back(static_cast<double>(lines) / took);
    }
    {
      const double t0 = nowSeconds();
      flooder f = startFlood(dir, lines);
      const long seen = splitOnly(f.output.get());
      const double took = nowSeconds() - t0;
      (void)waitProcess(f.pid);
      if (seen != lines) std::fprintf(stderr, "split saw %ld lines\n", seen);
      splitRates.push_back(static_cast<double>(lines) / took);
    }
  }
  const double logRate = median(logRates), splitRate = median(splitRates);
  std::printf("ingestion of %ld lines of 100 bytes, median of %d runs\n", lines, runs);
  std::printf("  into the log : %10.0f lines/s (best %.0f)\n", logRate,
              *std::max_element(logRates.begin(), logRates.end()));
  std::printf("  split only   : %10.0f lines/s (best %.0f)\n", splitRate,
              *std::max_element(splitRates.begin(), splitRates.end()));
  std::printf("  log / ceiling: %.2f\n", logRate / splitRate);
}

// One mode's figures, in milliseconds.
struct startFigures {
  std::vector<double> total, own, overhead;
};

// One start on `c`, added to `into`; false when it failed.
bool timedStart(core& c, startFigures& into) {
  auto config = decodeJson("{\"api\":{\"listen\":\"127.0.0.1:" + std::to_string(freePort()) +
                           "\"},\"remarks\":{\"sim\":{\"quiet\":true}}}");
  const result<vettedConfig> vetted = checkConfig(std::move(config.value()));
  if (!vetted) {
    std::fprintf(stderr, "config: %s\n", vetted.err().message().c_str());
    return false;
  }
  const double t0 = nowSeconds();
  const error e = c.start(vetted.value());
  const double t1 = nowSeconds();
  if (e) {
    std::fprintf(stderr, "start: %s\n", e.message().c_str());
    return false;
  }
  // The simulator logs when its port was open, right after opening it.
  double portAt = 0;
  for (int wait = 0; wait < 1000 && portAt == 0; ++wait) {
    const std::string log = c.logText();
    const size_t at = log.find("api port open at ");
    if (at != std::string::npos) {
      portAt = std::strtod(log.c_str() + at + 17, nullptr) * 1e-9;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  c.stop();
  into.total.push_back((t1 - t0) * 1e3);
  into.own.push_back((portAt - t0) * 1e3);
  into.overhead.push_back((t1 - portAt) * 1e3);
  return true;
}

// Confined and unconfined starts alternate, so load that drifts during the
// run weighs on both alike.
void startOverhead(const std::string& dir, int starts) {
  std::filesystem::copy_file(ORVEL_CORE_SIM, dir + "/xray");  // the service runs no link
  nullNet net;
  core confined(dir, net.net, coreConfinement{.launcher = testing::serviceBinary()});
  core unconfined(dir, net.net, coreConfinement{.launcher = "", .unconfined = true});
  startFigures withLauncher, direct;
  for (int i = 0; i < starts; ++i) {
    (void)timedStart(confined, withLauncher);
    (void)timedStart(unconfined, direct);
  }
  auto row = [](const char* name, const std::vector<double>& v) {
    if (v.empty()) return;
    std::printf("  %-22s min %6.1f  median %6.1f  p90 %6.1f  max %6.1f\n", name,
                *std::min_element(v.begin(), v.end()), median(v), percentile(v, 0.9),
                *std::max_element(v.begin(), v.end()));
  };
  for (const auto& [name, f] : {std::pair<const char*, const startFigures&>{"confined", withLauncher},
                                std::pair<const char*, const startFigures&>{"-unconfined-core", direct}}) {
    std::printf("start on a core that opens its port at once, %s, %zu starts (ms)\n", name, f.total.size());
    row("start to return", f.total);
    row("core's own start-up", f.own);
    row("overhead", f.overhead);
  }
  if (!withLauncher.own.empty() && !direct.own.empty()) {
    std::printf("confinement adds (median start-up, confined - unconfined): %.2f ms\n",
                median(withLauncher.own) - median(direct.own));
    std::printf("start to return, confined - unconfined (medians): %.2f ms\n",
                median(withLauncher.total) - median(direct.total));
  }
  std::printf("  probe cycle: %lld ms pause + up to %lld ms connect\n",
              static_cast<long long>(readyPollInterval.count()), static_cast<long long>(readyDialTimeout.count()));
}

}  // namespace

int main(int argc, char** argv) {
  const long lines = argc > 1 ? std::atol(argv[1]) : 1000000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  const int starts = argc > 3 ? std::atoi(argv[3]) : 30;
  const testing::tempDir folder;
  ingestion(folder.path(), lines, runs);
  startOverhead(folder.path(), starts);
  return 0;
}
