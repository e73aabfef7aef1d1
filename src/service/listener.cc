#include "service/listener.h"

#include <poll.h>

#include "platform/deadline.h"
#include "platform/fs.h"
#include "platform/io.h"
#include "platform/proc_poll.h"
#include "platform/socket.h"

namespace orvel {

void listener::close() {
  if (!fd_.valid()) return;
  fd_.reset();
  (void)removePath(path_);
}

void listener::shutDown() {
  if (!fd_.valid()) return;
  (void)removePath(path_);
  if (stop_) stop_->fire();
}

result<bool> listener::waitForConnection() const {
  for (;;) {
    if (!stop_ || stop_->fired()) return false;
    pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {stop_->fd(), POLLIN, 0}};
    auto n = pollFds(fds, 2, deadline::never());
    if (!n) return n.err();
    if (fds[1].revents != 0) return false;
    if (fds[0].revents != 0) return true;
  }
}

error refuseIfServed(const std::string& path) {
  if (!unixConnect(path)) return {};
  return error::make("another service is listening on " + path);
}

result<listener> listen(const std::string& path, int64_t owner) {
  auto stop = cancelEvent::make();
  if (!stop) return stop.err();
  // Removing a live service's socket would leave it running unreachable.
  if (auto e = refuseIfServed(path)) return e;
  (void)removePath(path);  // a socket left by an earlier run, or any stale file
  const mode_t previous = setFileCreationMask(0177);
  auto sock = unixListen(path, listenBacklog);
  setFileCreationMask(previous);
  if (!sock) return sock.err();
  listener l(std::move(sock.value()), path, std::move(stop.value()));
  if (auto e = setNonBlocking(l.fd(), true)) {
    l.close();
    return e;
  }
  if (owner >= 0) {
    if (auto e = changeOwner(path, static_cast<uid_t>(owner))) {
      l.close();
      // The cause is the system's text alone; the prefix names the path.
      return error::wrap("chown " + path + ": %w", error::fromErrno(e.code()));
    }
  }
  if (auto e = changeMode(path, 0600)) {
    l.close();
    return e;
  }
  return l;
}

}  // namespace orvel
