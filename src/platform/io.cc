/*
 * Implements the descriptor helpers: reads and writes that retry EINTR, deadline-bound I/O on
 * non-blocking sockets, and descriptor flags. The deadline-bound calls try the operation first and
 * only on EAGAIN wait in pollReady, which takes its timeout from deadline::pollTimeoutMs, then
 * loop back to try again. Each turn checks the deadline before any I/O, so once it has passed even
 * a ready socket fails. openFile and makePipe return uniqueFd owners that close their descriptors.
 */
#include "platform/io.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>

namespace orvel {

void uniqueFd::reset(int fd) {
  // A negative fd_ means nothing is held, so nothing is closed.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int deadline::pollTimeoutMs() const {
  // time_point::max() is what deadline::never() holds, and it maps to poll's infinite wait of -1.
  if (at_ == monoClock::time_point::max()) return -1;
  const auto left = at_ - monoClock::now();
  if (left <= monoClock::duration::zero()) return 0;
  // Rounding up keeps poll from waking before the deadline: 1.2 ms left gives 2, not 1; a span
  // beyond INT_MAX ms is clamped to INT_MAX.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

result<size_t> readSome(int fd, char* buf, size_t n) {
  for (;;) {
    const ssize_t got = ::read(fd, buf, n);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return error::fromErrno(errno, "read");
  }
}

error writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t put = ::write(fd, data.data(), data.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return error::fromErrno(errno, "write");
    }
    // A short write drops only what was taken: 10 bytes with 4 written leaves 6 for the next
    // write.
    data.remove_prefix(static_cast<size_t>(put));
  }
  return {};
}

result<size_t> writeSome(int fd, const char* p, size_t n) {
  for (;;) {
    const ssize_t put = ::write(fd, p, n);
    if (put >= 0) return static_cast<size_t>(put);
    if (errno != EINTR) return error::fromErrno(errno, "write");
  }
}

error pollReady(int fd, short events, const deadline& until) {
  for (;;) {
    const int timeout = until.pollTimeoutMs();
    // The timeout is 0 only once the deadline is reached, and passed() confirms it before
    // ETIMEDOUT is returned.
    if (timeout == 0 && until.passed()) return error::fromErrno(ETIMEDOUT, "i/o timeout");
    pollfd p{fd, events, 0};
    // The timeout is recomputed on each turn, so after a signal the wait covers only the time
    // left.
    const int n = ::poll(&p, 1, timeout);
    if (n > 0) return {};
    if (n == 0) continue;  // re-check the deadline
    if (errno != EINTR) return error::fromErrno(errno, "poll");
  }
}

namespace {

ssize_t sendNoSignal(int fd, const char* p, size_t n) {
#if defined(HAVE_MSG_NOSIGNAL)
  // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
  return ::send(fd, p, n, MSG_NOSIGNAL);
#else
  // SO_NOSIGPIPE is set on the socket where it exists, and the service
  // ignores SIGPIPE process-wide, so a plain send cannot kill it.
  return ::send(fd, p, n, 0);
#endif
}

}  // namespace

// Like a network connection's deadline: once it has passed, reads and writes
// fail at once, even when the socket could take them.
result<size_t> readSomeBefore(int fd, char* buf, size_t n, const deadline& until) {
  for (;;) {
    if (until.passed()) return error::fromErrno(ETIMEDOUT, "i/o timeout");
    const ssize_t got = ::read(fd, buf, n);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno == EINTR) continue;
    // EAGAIN or EWOULDBLOCK means the non-blocking socket has no data yet; any other errno ends
    // the read.
    if (errno != EAGAIN && errno != EWOULDBLOCK) return error::fromErrno(errno, "read");
    // After readiness the loop checks the deadline and reads again; a wake-up with nothing to read
    // just gives EAGAIN and another wait.
    if (auto e = pollReady(fd, POLLIN, until)) return e;
  }
}

error sendAllBefore(int fd, std::string_view data, const deadline& until) {
  while (!data.empty()) {
    if (until.passed()) return error::fromErrno(ETIMEDOUT, "i/o timeout");
    const ssize_t put = sendNoSignal(fd, data.data(), data.size());
    if (put >= 0) {
      // A partial send advances the view, and the deadline is checked again before the next send.
      data.remove_prefix(static_cast<size_t>(put));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return error::fromErrno(errno, "write");
    if (auto e = pollReady(fd, POLLOUT, until)) return e;
  }
  return {};
}

error setCloseOnExec(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  // F_GETFD is read first so that other descriptor flags are kept; a failure of either fcntl
  // reports errno.
  if (flags < 0 || ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) < 0) return error::fromErrno(errno, "fcntl");
  return {};
}

error setNonBlocking(int fd, bool on) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return error::fromErrno(errno, "fcntl");
  const int want = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  // F_SETFL is skipped when O_NONBLOCK already has the wanted value.
  if (want != flags && ::fcntl(fd, F_SETFL, want) < 0) return error::fromErrno(errno, "fcntl");
  return {};
}

result<pipeEnds> makePipe() {
  int fds[2];
#if defined(HAVE_PIPE2)
  if (::pipe2(fds, O_CLOEXEC) < 0) return error::fromErrno(errno, "pipe");
  return pipeEnds{uniqueFd(fds[0]), uniqueFd(fds[1])};
#else
  // Another thread may spawn between pipe() and fcntl(); spawns close every
  // descriptor above 2 in the child, so the window cannot leak into a child.
  if (::pipe(fds) < 0) return error::fromErrno(errno, "pipe");
  // The ends are wrapped before the flags are set so that an early return closes both.
  pipeEnds ends{uniqueFd(fds[0]), uniqueFd(fds[1])};
  if (auto e = setCloseOnExec(fds[0])) return e;
  if (auto e = setCloseOnExec(fds[1])) return e;
  return ends;
#endif
}

result<uniqueFd> openFile(const char* path, int flags, unsigned mode) {
  for (;;) {
    // O_CLOEXEC is added to whatever flags the caller gives; mode only matters with O_CREAT.
    const int fd = ::open(path, flags | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd >= 0) return uniqueFd(fd);
    if (errno != EINTR) return error::fromErrno(errno, "open " + std::string(path));
  }
}

}  // namespace orvel
