// orvel-core-sim: stands in for the xray core. Started as `xray run -c stdin:`
// it reads its configuration from standard input and does what the object
// "remarks" -> "sim" of that configuration asks (all members optional):
//
//   "quiet": true          no start line
//   "stdout": [..]         lines for standard output
//   "stderr": [..]         lines for standard error
//   "raw": "text"          bytes for standard output, as they are
//   "flood": {"count": N, "bytes": B}
//                          N lines of B bytes (newline included), as fast as
//                          the pipe takes them
//   "port": false          never open the API port (api.listen)
//   "portDelayMs": n       open it after n ms (default at once)
//   "exitCode": c, "exitAfterMs": n
//                          exit with status c after n ms (default 0 ms)
//   "signal": s, "signalAfterMs": n
//                          raise signal s after n ms, default disposition
//   "ignoreTerm": true     SIG_IGN for SIGTERM
//   "onTerm": [..]         on SIGTERM print these lines and exit with 0
//   "grandchild": true     fork a process that keeps standard input, output
//                          and error open; "grandchildMs": its life (30000)
//   "stdin": "hold"        leave standard input unread after the remarks
//                          (only when "remarks" is the first member)
//
// Told nothing, it behaves like a healthy core: prints a start line, opens
// the API port if there is one and runs until SIGTERM.
//
// Before doing any of it, it writes what it was given (arguments, working
// directory, environment, standard input, open descriptors, blocked and
// ignored signals, process group) to "core-sim-report.json" in its working
// directory, and appends its pid to "core-sim-pids.txt".
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "platform/socket.h"
#include "sim_input.h"
#include "sim_probe.h"

namespace {

using orvel::jsonValue;

int termPipe[2] = {-1, -1};

void onTermSignal(int) {
  const int saved = errno;
  const char b = 't';
  ssize_t ignored = ::write(termPipe[1], &b, 1);
  (void)ignored;
  errno = saved;
}

void writeFully(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t put = ::write(fd, data.data(), data.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data.remove_prefix(static_cast<size_t>(put));
  }
}

long long intMember(const jsonValue* obj, std::string_view key, long long fallback) {
  const jsonValue* v = obj ? obj->get(key) : nullptr;
  if (!v || !v->isNumber()) return fallback;
  return std::strtoll(std::string(v->text()).c_str(), nullptr, 10);
}

bool boolMember(const jsonValue* obj, std::string_view key) {
  const jsonValue* v = obj ? obj->get(key) : nullptr;
  return v && v->asBool();
}

void printLines(const jsonValue* obj, std::string_view key, int fd) {
  const jsonValue* v = obj ? obj->get(key) : nullptr;
  if (!v || !v->isArray()) return;
  for (const jsonValue& line : v->array()) writeFully(fd, std::string(line.text()) + "\n");
}

void flood(const jsonValue* order) {
  const long long count = intMember(order, "count", 0);
  const long long bytes = std::max(1LL, intMember(order, "bytes", 100));
  std::string line(static_cast<size_t>(bytes - 1), 'f');
  line.push_back('\n');
  const long long perBlock = std::max(1LL, (1LL << 20) / bytes);
  std::string block;
  for (long long i = 0; i < perBlock; ++i) block += line;
  long long left = count;
  while (left > 0) {
    const long long n = std::min(left, perBlock);
    writeFully(1, std::string_view(block).substr(0, static_cast<size_t>(n * bytes)));
    left -= n;
  }
}

int apiPortOf(const jsonValue& config) {
  const jsonValue* api = config.get("api");
  const jsonValue* listen = api ? api->get("listen") : nullptr;
  if (!listen || !listen->isString()) return 0;
  const std::string text(listen->text());
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return 0;
  return std::atoi(text.c_str() + colon + 1);
}

int openPort(int port) {
  auto sock = orvel::tcpListenLoopback(port, 64);
  return sock ? sock->release() : -1;
}

pid_t startGrandchild(long long lifeMs) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  // Keeps 0, 1 and 2 (the core's standard input and output pipe) open.
  ::usleep(static_cast<useconds_t>(std::min(lifeMs, 3600000LL) * 1000));
  ::_exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  const coresim::processProbe probe = coresim::captureProbe(argc, argv);
  coresim::simInput input = coresim::readInput();
  const jsonValue* remarks = input.config.get("remarks");
  const jsonValue* sim = remarks ? remarks->get("sim") : nullptr;

  if (::pipe(termPipe) == 0) {
    ::fcntl(termPipe[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(termPipe[1], F_SETFD, FD_CLOEXEC);
  }
  const bool printOnTerm = sim && sim->get("onTerm");
  if (boolMember(sim, "ignoreTerm")) {
    ::signal(SIGTERM, SIG_IGN);
  } else if (printOnTerm) {
    struct sigaction sa {};
    sa.sa_handler = onTermSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
  }
  // The report's writes must not die of a closed pipe either.
  ::signal(SIGPIPE, SIG_IGN);

  pid_t grandchild = 0;
  if (boolMember(sim, "grandchild")) grandchild = startGrandchild(intMember(sim, "grandchildMs", 30000));

  jsonValue report = coresim::probeJson(probe);
  auto& r = report.object();
  constexpr size_t stdinCopyLimit = 1 << 20;
  if (input.bytes.size() <= stdinCopyLimit) r.set("stdin", jsonValue::makeString(input.bytes));
  r.set("stdinBytes", jsonValue::makeNumber(std::to_string(input.bytes.size())));
  r.set("stdinEof", jsonValue::makeBool(input.reachedEof));
  r.set("grandchild", jsonValue::makeNumber(std::to_string(grandchild)));
  coresim::writeAtomically("core-sim-report.json", orvel::encodeJson(report));
  {
    const int fd = ::open("core-sim-pids.txt", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      writeFully(fd, std::to_string(probe.pid) + "\n");
      ::close(fd);
    }
  }

  if (!boolMember(sim, "quiet")) writeFully(1, "core-sim: started\n");
  printLines(sim, "stdout", 1);
  printLines(sim, "stderr", 2);
  if (const jsonValue* raw = sim ? sim->get("raw") : nullptr) writeFully(1, raw->text());
  if (const jsonValue* order = sim ? sim->get("flood") : nullptr) flood(order);

  // Timed actions, all measured from here.
  const long long t0 = coresim::monotonicNs();
  const int port = apiPortOf(input.config);
  const bool wantPort = port > 0 && !(sim && sim->get("port") && !boolMember(sim, "port"));
  long long portAt = wantPort ? t0 + intMember(sim, "portDelayMs", 0) * 1000000 : -1;
  const bool wantExit = sim && sim->get("exitCode");
  const long long exitAt = wantExit ? t0 + intMember(sim, "exitAfterMs", 0) * 1000000 : -1;
  const bool wantSignal = sim && sim->get("signal");
  const long long signalAt = wantSignal ? t0 + intMember(sim, "signalAfterMs", 0) * 1000000 : -1;
  int listener = -1;

  for (;;) {
    const long long now = coresim::monotonicNs();
    if (portAt >= 0 && now >= portAt) {
      listener = openPort(port);
      portAt = -1;
      writeFully(1, "core-sim: api port open at " + std::to_string(coresim::monotonicNs()) + "\n");
    }
    if (exitAt >= 0 && now >= exitAt) ::_exit(static_cast<int>(intMember(sim, "exitCode", 0)));
    if (signalAt >= 0 && now >= signalAt) {
      const int sig = static_cast<int>(intMember(sim, "signal", SIGKILL));
      ::signal(sig, SIG_DFL);
      ::raise(sig);
      ::_exit(125);
    }
    long long next = -1;
    for (long long at : {portAt, exitAt, signalAt}) {
      if (at >= 0 && (next < 0 || at < next)) next = at;
    }
    const int timeoutMs = next < 0 ? -1 : static_cast<int>(std::max(0LL, (next - now + 999999) / 1000000));
    pollfd fds[2] = {{listener, POLLIN, 0}, {termPipe[0], POLLIN, 0}};
    const int n = ::poll(fds, 2, timeoutMs);
    if (n < 0 && errno != EINTR) return 3;
    if (n > 0 && (fds[0].revents & POLLIN)) {
      const int conn = ::accept(listener, nullptr, nullptr);
      if (conn >= 0) ::close(conn);
    }
    if (n > 0 && (fds[1].revents & POLLIN)) {
      printLines(sim, "onTerm", 1);
      return 0;
    }
  }
}
