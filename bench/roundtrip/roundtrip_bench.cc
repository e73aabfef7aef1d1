// Control round trips: {"cmd":"hello"} over a fresh connection each time, at
// several concurrencies, against the service and, in the same run, against a
// minimal thread-per-connection server that answers a fixed line.
//
// Usage: roundtrip_bench SERVICE_BIN FIXED_SERVER_BIN [seconds per point]
#include <signal.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "support/temp_dir.h"

namespace {

using clk = std::chrono::steady_clock;

// True when the path exists in any form; main uses it to see each server's socket appear.
bool exists(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

// Starts args[0] by path, since execv does not search PATH, with the child's stderr sent to
// /dev/null. A failed exec exits the child with 127, and the parent gets the pid without waiting.
pid_t launch(const std::vector<std::string>& args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// Sends one request on a new connection, released from the wrapper so it is closed by hand. The
// reply is read until the server closes or 256 bytes are in, and counts only if its last byte is a
// line feed.
bool roundTrip(const std::string& path) {
  auto conn = orvel::unixConnect(path);
  if (!conn) return false;
  const int fd = conn->release();
  static const char req[] = "{\"cmd\":\"hello\"}\n";
  if (::send(fd, req, sizeof req - 1, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof req - 1)) {
    ::close(fd);
    return false;
  }
  char buf[256];
  size_t got = 0;
  ssize_t n;
  while ((n = ::read(fd, buf + got, sizeof buf - got)) > 0) got += static_cast<size_t>(n);
  ::close(fd);
  return got > 0 && buf[got - 1] == '\n';
}

struct point {
  double rps;
  double p50us;
  double p99us;
  long failures;
};

// Each thread writes only its own latency vector, so no lock is needed before the join, and failed
// trips are counted but not timed. The rate divides completed trips by time including the join.
// p99 takes index size * 99 / 100, so 1000 samples give index 990; with no samples both
// percentiles are 0.
point measure(const std::string& path, int concurrency, double seconds) {
  std::atomic<bool> stop{false};
  std::atomic<long> failures{0};
  std::vector<std::vector<double>> lat(static_cast<size_t>(concurrency));
  std::vector<std::thread> ts;
  const auto begin = clk::now();
  for (int i = 0; i < concurrency; ++i) {
    ts.emplace_back([&, i] {
      auto& mine = lat[static_cast<size_t>(i)];
      while (!stop.load(std::memory_order_relaxed)) {
        const auto t0 = clk::now();
        if (!roundTrip(path)) {
          ++failures;
          continue;
        }
        mine.push_back(std::chrono::duration<double, std::micro>(clk::now() - t0).count());
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& t : ts) t.join();
  const double elapsed = std::chrono::duration<double>(clk::now() - begin).count();
  std::vector<double> all;
  for (auto& v : lat) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  point p{};
  p.rps = static_cast<double>(all.size()) / elapsed;
  p.p50us = all.empty() ? 0 : all[all.size() / 2];
  p.p99us = all.empty() ? 0 : all[all.size() * 99 / 100];
  p.failures = failures;
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s SERVICE_BIN FIXED_SERVER_BIN [seconds]\n", argv[0]);
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  const double seconds = argc > 3 ? std::atof(argv[3]) : 3.0;
  const orvel::testing::tempDir folder;
  const std::string& dir = folder.path();
  const std::string svcSock = dir + "/svc.sock";
  const std::string fixedSock = dir + "/fixed.sock";
  const pid_t svc = launch({argv[1], "-socket", svcSock, "-dir", dir, "-networksetup", dir + "/none"});
  const pid_t fixed = launch({argv[2], fixedSock});
  // Waits up to 500 polls of 10 ms, 5 seconds in all, for both sockets. The run goes on even if
  // one never appears, and its trips then show as failures.
  for (int i = 0; i < 500 && !(exists(svcSock) && exists(fixedSock)); ++i) ::usleep(10000);

  std::printf("%-12s %-8s %12s %10s %10s %9s\n", "server", "conc", "req/s", "p50 us", "p99 us", "failures");
  for (int c : {1, 8, 64}) {
    // Warm both up, then alternate so drift hits both alike.
    measure(svcSock, c, 0.3);
    measure(fixedSock, c, 0.3);
    const point s = measure(svcSock, c, seconds);
    const point f = measure(fixedSock, c, seconds);
    std::printf("%-12s %-8d %12.0f %10.1f %10.1f %9ld\n", "service", c, s.rps, s.p50us, s.p99us, s.failures);
    std::printf("%-12s %-8d %12.0f %10.1f %10.1f %9ld\n", "ceiling", c, f.rps, f.p50us, f.p99us, f.failures);
    // Above 1 the service outpaces the fixed-reply server; below 1 it is the share of the ceiling
    // the service reaches.
    std::printf("%-12s %-8d %12.2f\n", "ratio", c, s.rps / f.rps);
  }
  ::kill(svc, SIGTERM);
  ::kill(fixed, SIGKILL);
  ::waitpid(svc, nullptr, 0);
  ::waitpid(fixed, nullptr, 0);
  return 0;
}
