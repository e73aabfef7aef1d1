/*
 * Creates Unix-domain and loopback TCP sockets with close-on-exec set, accepts and connects with
 * EINTR retried, and probes a loopback port. Each descriptor goes into a uniqueFd at once, so an
 * early error return closes it. Accepted and dialed sockets get SO_NOSIGPIPE where that option
 * exists.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/deadline.h"
#include "platform/io.h"

namespace orvel {

namespace {

// Without SOCK_CLOEXEC there is a moment between socket() and setCloseOnExec in which an exec on
// another thread could inherit the descriptor.
result<uniqueFd> newSocket(int domain, int type) {
#if defined(HAVE_SOCK_CLOEXEC)
  const int fd = ::socket(domain, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return error::fromErrno(errno, "socket");
  return uniqueFd(fd);
#else
  const int fd = ::socket(domain, type, 0);
  if (fd < 0) return error::fromErrno(errno, "socket");
  uniqueFd owned(fd);
  if (auto e = setCloseOnExec(fd)) return e;
  return owned;
#endif
}

void noSigpipe([[maybe_unused]] int fd) {
#if defined(SO_NOSIGPIPE)
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
}

result<sockaddr_un> unixAddress(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path must leave room for a terminating NUL in sun_path; addr was zeroed, so the copied
  // path ends up terminated.
  if (path.size() >= sizeof addr.sun_path) return error::fromErrno(ENAMETOOLONG, "bind " + path);
  std::memcpy(addr.sun_path, path.data(), path.size());
  return addr;
}

}  // namespace

result<uniqueFd> unixListen(const std::string& path, int backlog) {
  auto addr = unixAddress(path);
  if (!addr) return addr.err();
  auto sock = newSocket(AF_UNIX, SOCK_STREAM);
  if (!sock) return sock.err();
  if (::bind(sock->get(), reinterpret_cast<const sockaddr*>(&addr.value()), sizeof(sockaddr_un)) < 0) {
    return error::fromErrno(errno, "listen unix " + path);
  }
  if (::listen(sock->get(), backlog) < 0) return error::fromErrno(errno, "listen unix " + path);
  return std::move(sock.value());
}

result<uniqueFd> acceptConnection(int listener) {
  for (;;) {
#if defined(HAVE_ACCEPT4)
    // accept4 sets close-on-exec and non-blocking atomically, while the fallback below sets them
    // after accept.
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
#else
    const int fd = ::accept(listener, nullptr, nullptr);
#endif
    if (fd < 0) {
      // ECONNABORTED means a pending connection was reset before it was taken, which is not a
      // failure of the listener, so the loop takes the next connection.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return error::fromErrno(errno);  // the caller names the operation
    }
    uniqueFd conn(fd);
#if !defined(HAVE_ACCEPT4)
    if (auto e = setCloseOnExec(fd)) return e;
    if (auto e = setNonBlocking(fd, true)) return e;
#endif
    noSigpipe(fd);
    return conn;
  }
}

void shutDownConnection(int fd) { (void)::shutdown(fd, SHUT_RDWR); }

result<uniqueFd> unixConnect(const std::string& path) {
  auto addr = unixAddress(path);
  if (!addr) return addr.err();
  auto sock = newSocket(AF_UNIX, SOCK_STREAM);
  if (!sock) return sock.err();
  noSigpipe(sock->get());
  for (;;) {
    if (::connect(sock->get(), reinterpret_cast<const sockaddr*>(&addr.value()), sizeof(sockaddr_un)) == 0) {
      return std::move(sock.value());
    }
    if (errno != EINTR) return error::fromErrno(errno, "dial unix " + path);
  }
}

result<uniqueFd> tcpListenLoopback(int port, int backlog) {
  // Port 0 is accepted and lets the system choose a port; boundPort then reads the port it chose.
  if (port < 0 || port > 65535) return error::fromErrno(EINVAL, "listen tcp");
  auto sock = newSocket(AF_INET, SOCK_STREAM);
  if (!sock) return sock.err();
  int one = 1;
  ::setsockopt(sock->get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(sock->get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) < 0 ||
      ::listen(sock->get(), backlog) < 0) {
    return error::fromErrno(errno, "listen tcp 127.0.0.1:" + std::to_string(port));
  }
  return std::move(sock.value());
}

int boundPort(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  // Gives 0 when the address cannot be read or the socket is not IPv4.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) < 0 || addr.sin_family != AF_INET) return 0;
  return ntohs(addr.sin_port);
}

bool tcpProbe(int port, std::chrono::milliseconds timeout) {
  if (port <= 0 || port > 65535) return false;
  auto sock = newSocket(AF_INET, SOCK_STREAM);
  if (!sock) return false;
  const int fd = sock->get();
  if (setNonBlocking(fd, true)) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return true;
  // A non-blocking connect normally reports EINPROGRESS, and its outcome is learned by waiting for
  // the socket to become writable.
  if (errno != EINPROGRESS && errno != EINTR) return false;
  const deadline until = deadline::after(timeout);
  for (;;) {
    pollfd p{fd, POLLOUT, 0};
    const int n = ::poll(&p, 1, until.pollTimeoutMs());
    if (n < 0 && errno == EINTR) continue;
    // Zero means the timeout passed before the connect finished; a poll error other than EINTR
    // also counts as not reachable.
    if (n <= 0) return false;
    int soErr = 0;
    socklen_t len = sizeof soErr;
    // Writability only means the attempt has ended; SO_ERROR tells success (0) apart from a
    // refusal such as ECONNREFUSED.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &len) < 0) return false;
    return soErr == 0;
  }
}

}  // namespace orvel
