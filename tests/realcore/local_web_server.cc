/*
 * Serves a fixed HTTP reply on loopback from a background thread. The constructor binds an
 * ephemeral port and starts serve, which polls, accepts and hands one connection at a time to
 * answer. answer reads up to the blank line, then sends the reply. The destructor sets stopping_
 * and joins the thread.
 */
#include "realcore/local_web_server.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>

#include "platform/deadline.h"
#include "platform/io.h"

namespace orvel::testing {

namespace {

constexpr auto requestReadLimit = std::chrono::seconds(5);
// The poll timeout bounds how long the destructor's join waits after stopping_ is set.
constexpr int acceptPollMs = 50;

}  // namespace

localWebServer::localWebServer(std::string body) : body_(std::move(body)) {
  listener_ = uniqueFd(::socket(AF_INET, SOCK_STREAM, 0));
  if (!listener_ || setCloseOnExec(listener_.get())) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The zeroed port asks the kernel for one, and getsockname reads it back. On any failure port_
  // stays 0 and no thread starts, so the destructor skips the join.
  if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0) return;
  if (::listen(listener_.get(), 16) != 0) return;
  if (::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return;
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

localWebServer::~localWebServer() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

void localWebServer::serve() {
  while (!stopping_) {
    pollfd p{listener_.get(), POLLIN, 0};
    if (::poll(&p, 1, acceptPollMs) <= 0) continue;
    uniqueFd conn(::accept(listener_.get(), nullptr, nullptr));
    if (!conn || setCloseOnExec(conn.get()) || setNonBlocking(conn.get(), true)) continue;
    answer(conn.get());
  }
}

// Reads the request head (a proxy core forwards it as the client sent it)
// and replies; the body is not looked at.
void localWebServer::answer(int fd) {
  // One deadline covers both reading the head and sending the reply.
  const deadline until = deadline::after(requestReadLimit);
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    auto n = readSomeBefore(fd, buf, sizeof buf, until);
    // A read error, a timeout or an early close (0 bytes) before a complete head ends the
    // connection unanswered and uncounted.
    if (!n || *n == 0) return;
    head.append(buf, *n);
  }
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                            std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
  // Only a reply sent in full before the deadline counts toward served().
  if (!sendAllBefore(fd, reply, until)) ++served_;
}

}  // namespace orvel::testing
