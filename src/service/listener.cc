#include "service/listener.h"

#include <sys/socket.h>

#include "platform/fs.h"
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
  ::shutdown(fd_.get(), SHUT_RDWR);
}

result<listener> listen(const std::string& path, int64_t owner) {
  (void)removePath(path);  // a socket left by an earlier run, or any stale file
  const mode_t previous = setFileCreationMask(0177);
  auto sock = unixListen(path, listenBacklog);
  setFileCreationMask(previous);
  if (!sock) return sock.err();
  listener l(std::move(sock.value()), path);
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
