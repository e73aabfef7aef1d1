// What hostile or merely large requests make the service hold: resident
// memory (RSS) at idle, around a 15 MiB configuration start, for twenty-four
// 6 MiB starts queued at once, for one, eight and sixty-four dense 15 MiB
// requests, for a flood of 1 MiB core lines and
// for sixty-four "log" replies nobody reads, and how long a "hello" waits
// while 300 clients stall and after they are gone. Runs the
// service binary with the core simulator as its core; Linux only (/proc).
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "request.h"
#include "support/client.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using orvel::testing::ask;

constexpr size_t MiB = 1024 * 1024;

// A field of /proc/<pid>/status in KiB ("VmRSS", "VmHWM").
long statusKiB(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  const std::string prefix = std::string(field) + ":";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  }
  return -1;
}

// Starts a new peak: VmHWM is set back to the current RSS.
void resetPeak(pid_t pid) {
  std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

double mib(long kib) { return static_cast<double>(kib) / 1024.0; }

// The generated 15 MiB start request, made acceptable to the policy and
// runnable by the simulator: an allowed api section on a free port, no tun
// inbound (no networksetup here), and what the simulator should do.
std::string startRequest(size_t bytes, const std::string& simJson) {
  auto request = orvel::decodeJson(orvel::bench::largeRequest(bytes));
  if (!request) std::abort();
  orvel::jsonValue& config = *request->get("config");
  const std::string api = R"({"tag":"api","listen":"127.0.0.1:)" +
                          std::to_string(orvel::testing::freeLoopbackPort()) + R"(","services":["StatsService"]})";
  config.object().set("api", std::move(orvel::decodeJson(api).value()));
  orvel::jsonValue& inbounds = *config.get("inbounds");
  inbounds.array().pop_back();  // the tun inbound
  config.object().set("remarks", std::move(orvel::decodeJson(R"({"sim":)" + simJson + "}").value()));
  return orvel::encodeJson(*request) + "\n";
}

// {"cmd":"hello","x":[{},{},...]} of `bytes` bytes: valid, and dense.
std::string denseRequest(size_t bytes) {
  std::string s = R"({"cmd":"hello","x":[{})";
  while (s.size() + 4 < bytes) s += ",{}";
  return s + "]}\n";
}

// A connection that does not wait when the backlog is full: -1 then.
int connectNonBlocking(const std::string& path) {
  // Flags set apart: macOS has no SOCK_NONBLOCK or SOCK_CLOEXEC.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
  (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Seconds until a hello is answered, trying to connect until `limit`; -1 when
// no answer came by then.
double helloWait(const std::string& path, std::chrono::seconds limit) {
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + limit;
  int fd = -1;
  while (fd < 0 && std::chrono::steady_clock::now() < end) {
    fd = connectNonBlocking(path);
    if (fd < 0) std::this_thread::sleep_for(10ms);
  }
  if (fd < 0) return -1;
  const char req[] = "{\"cmd\":\"hello\"}\n";
  (void)!::write(fd, req, sizeof req - 1);
  std::string got;
  while (got.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[256];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (got.find("\"ok\":true") == std::string::npos) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The peak above the RSS before, while `count` clients send `request` at
// once; `answeredOk` counts the replies with "ok":true.
long peakAtOnce(pid_t pid, const std::string& socket, const std::string& request, int count,
                std::atomic<int>* answeredOk = nullptr) {
  const long base = statusKiB(pid, "VmRSS");
  resetPeak(pid);
  std::vector<std::thread> clients;
  for (int i = 0; i < count; ++i) {
    clients.emplace_back([&] {
      const std::string got = orvel::testing::roundTrip(socket, request).value_or("");
      if (answeredOk && got.find("\"ok\":true") != std::string::npos) ++*answeredOk;
    });
  }
  for (auto& t : clients) t.join();
  return statusKiB(pid, "VmHWM") - base;
}

// Waits until `pred` holds, at most `limit`.
template <class Pred>
void waitFor(Pred pred, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
}

}  // namespace

int main() {
  orvel::testing::tempDir root;
  const std::string socket = root.file("s.sock");
  const std::string data = root.file("data");
  std::filesystem::create_directories(data);
  std::filesystem::copy_file(ORVEL_CORE_SIM, data + "/xray");  // the service runs no link
  orvel::testing::serviceProcess service({"-socket", socket, "-dir", data, "-networksetup", root.file("none")},
                                         root.file("service.log"));
  if (!service.waitForSocket(socket)) {
    std::fprintf(stderr, "the service did not start\n");
    return 1;
  }
  const pid_t pid = service.pid();
  (void)ask(socket, R"({"cmd":"hello"})");
  std::this_thread::sleep_for(500ms);
  const long idle = statusKiB(pid, "VmRSS");
  std::printf("idle RSS                                  %7.1f MiB   (target <= 3)\n", mib(idle));

  // A real configuration of 15 MiB, started; afterwards the core runs.
  const std::string start = startRequest(15 * MiB, "{}");
  resetPeak(pid);
  const std::string started = ask(socket, start.substr(0, start.size() - 1));
  const long startPeak = statusKiB(pid, "VmHWM");
  std::this_thread::sleep_for(1s);
  const long afterStart = statusKiB(pid, "VmRSS");
  std::printf("15 MiB start (%.1f MiB): reply %s\n", static_cast<double>(start.size()) / MiB, started.c_str());
  std::printf("  peak above idle                         %7.1f MiB = %.1fx   (target <= 5x)\n",
              mib(startPeak - idle), static_cast<double>(startPeak - idle) * 1024 / static_cast<double>(start.size()));
  std::printf("  RSS after, core running, above idle     %7.1f MiB   (target <= 4)\n", mib(afterStart - idle));
  (void)ask(socket, R"({"cmd":"stop"})");

  // Twenty-four valid 6 MiB starts at once, each core ready after 0.3 s:
  // they queue for the core one after another.
  {
    const std::string queued = startRequest(6 * MiB, R"({"portDelayMs":300})");
    std::this_thread::sleep_for(300ms);
    const auto t0 = std::chrono::steady_clock::now();
    std::atomic<int> startedOk{0};
    const long peak = peakAtOnce(pid, socket, queued, 24, &startedOk);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("24 queued 6 MiB starts at once: %d started, in %.1f s\n", startedOk.load(), took);
    std::printf("  peak above idle                         %7.1f MiB   (target <= 100)\n", mib(peak));
    (void)ask(socket, R"({"cmd":"stop"})");
  }

  // Dense requests: one, then eight at once.
  const std::string dense = denseRequest(15 * MiB);
  std::this_thread::sleep_for(300ms);
  long base = statusKiB(pid, "VmRSS");
  resetPeak(pid);
  const std::string denseReply = ask(socket, dense.substr(0, dense.size() - 1));
  const long onePeak = statusKiB(pid, "VmHWM");
  std::printf("one dense 15 MiB request: reply %s\n", denseReply.c_str());
  std::printf("  peak above idle                         %7.1f MiB = %.1fx   (target <= 5x)\n",
              mib(onePeak - base), static_cast<double>(onePeak - base) * 1024 / static_cast<double>(dense.size()));
  for (const int count : {8, 64}) {
    std::this_thread::sleep_for(300ms);
    const long peak = peakAtOnce(pid, socket, dense, count);
    std::printf("%d dense 15 MiB requests at once\n", count);
    std::printf("  peak above idle                         %7.1f MiB   (target <= 256 for 8)\n", mib(peak));
    std::this_thread::sleep_for(300ms);
    std::printf("  RSS after, above idle                   %7.1f MiB\n", mib(statusKiB(pid, "VmRSS") - idle));
  }

  // The core prints 200 lines of 1 MiB; then the log is asked for.
  base = statusKiB(pid, "VmRSS");
  resetPeak(pid);
  const std::string flood = startRequest(64 * 1024, R"({"flood":{"count":200,"bytes":1048576}})");
  (void)ask(socket, flood.substr(0, flood.size() - 1));
  size_t logBytes = 0;
  waitFor(
      [&] {
        const size_t now = ask(socket, R"({"cmd":"log"})").size();
        const bool settled = now == logBytes && now > 3 * MiB;
        logBytes = now;
        return settled;
      },
      60s);
  const long floodPeak = statusKiB(pid, "VmHWM");
  std::printf("200 core lines of 1 MiB, then \"log\"\n");
  std::printf("  peak above idle                         %7.1f MiB   (target <= 32)\n", mib(floodPeak - base));
  std::printf("  log reply                               %7.1f MiB\n", static_cast<double>(logBytes) / MiB);

  // Sixty-four clients ask for that log and never read the reply.
  base = statusKiB(pid, "VmRSS");
  resetPeak(pid);
  std::vector<int> unread;
  for (int i = 0; i < 64; ++i) {
    const int fd = connectNonBlocking(socket);
    if (fd < 0) continue;
    (void)!::write(fd, "{\"cmd\":\"log\"}\n", 14);
    unread.push_back(fd);
  }
  std::this_thread::sleep_for(2s);
  std::printf("64 unread log replies (%zu sent)\n", unread.size());
  std::printf("  peak above idle                         %7.1f MiB\n", mib(statusKiB(pid, "VmHWM") - base));
  for (int fd : unread) ::close(fd);
  (void)ask(socket, R"({"cmd":"stop"})");

  // 300 clients that send half a request and stall.
  std::vector<int> stalled;
  for (int i = 0; i < 300; ++i) {
    const int fd = connectNonBlocking(socket);
    if (fd < 0) continue;
    (void)!::write(fd, "{\"cmd\":", 7);
    stalled.push_back(fd);
  }
  const double during = helloWait(socket, 10s);
  for (int fd : stalled) ::close(fd);
  const double after = helloWait(socket, 70s);
  std::printf("300 stalled clients (%zu got a connection, the rest found the backlog full)\n", stalled.size());
  if (during < 0) {
    std::printf("  hello while they stall                  no answer within 10 s (waits in the backlog)\n");
  } else {
    std::printf("  hello while they stall                  %7.3f s\n", during);
  }
  std::printf("  hello once they are gone                %7.3f s\n", after);

  service.signal(SIGTERM);
  (void)service.wait(60s);
  return 0;
}
