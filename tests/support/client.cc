/*
 * Control-socket helpers for tests: roundTrip runs one connection's exchange under a single
 * deadline, and ask wraps it for one JSON line. The port helpers find free loopback TCP ports by
 * binding to port 0.
 */
#include "support/client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/deadline.h"
#include "platform/io.h"
#include "platform/socket.h"

namespace orvel::testing {

std::optional<std::string> roundTrip(const std::string& socketPath, const std::string& request, bool halfClose,
                                     std::chrono::milliseconds limit) {
  auto conn = unixConnect(socketPath);
  if (!conn) return std::nullopt;
  // Non-blocking mode lets the send and read helpers give up at the deadline instead of blocking.
  if (setNonBlocking(conn->get(), true)) return std::nullopt;
  const deadline until = deadline::after(limit);
  if (sendAllBefore(conn->get(), request, until)) return std::nullopt;
  // Half-closing tells the service no more bytes are coming, which a request without a final
  // newline needs before it is acted on.
  if (halfClose) ::shutdown(conn->get(), SHUT_WR);
  std::string out;
  char buf[65536];
  for (;;) {
    auto n = readSomeBefore(conn->get(), buf, sizeof buf, until);
    // A timeout or read failure ends the loop like a close, so a late reply comes back partial
    // rather than as nullopt.
    if (!n || *n == 0) break;
    out.append(buf, *n);
  }
  return out;
}

std::string ask(const std::string& socketPath, const std::string& requestJson) {
  auto got = roundTrip(socketPath, requestJson + "\n");
  if (!got) return "";
  std::string line = *got;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

int freeLoopbackPort() {
  const auto one = freeLoopbackPorts(1);
  return one.empty() ? 0 : one[0];
}

std::vector<int> freeLoopbackPorts(int count) {
  // Each listener stays open until the loop ends so the same port cannot be handed out twice; all
  // of them close on return.
  std::vector<uniqueFd> held;
  std::vector<int> ports;
  for (int i = 0; i < count; ++i) {
    auto sock = tcpListenLoopback(0, 1);
    const int port = sock ? boundPort(sock->get()) : 0;
    if (port == 0) return {};
    ports.push_back(port);
    held.push_back(std::move(sock.value()));
  }
  return ports;
}

}  // namespace orvel::testing
