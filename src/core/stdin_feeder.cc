/*
 * Pushes bytes into a non-blocking pipe, advancing past partial writes and sleeping in poll until
 * the pipe has room or cancel fires.
 */
#include "core/stdin_feeder.h"

#include <cerrno>

#include "platform/io.h"
#include "platform/proc_poll.h"

namespace orvel {

void feedInput(int fd, std::string_view bytes, const cancelEvent& cancel) {
  blockSigpipeOnThisThread();
  while (!bytes.empty() && !cancel.fired()) {
    auto put = writeSome(fd, bytes.data(), bytes.size());
    if (put) {
      bytes.remove_prefix(*put);
      continue;
    }
    const int code = put.err().code();
    if (code != EAGAIN && code != EWOULDBLOCK) return;
    pollfd fds[2] = {{fd, POLLOUT, 0}, {cancel.fd(), POLLIN, 0}};
    auto ready = pollFds(fds, 2, deadline::never());
    // A poll failure or any event on the cancel descriptor ends the feed, even if the pipe is
    // writable too.
    if (!ready || fds[1].revents != 0) return;
  }
}

}  // namespace orvel
