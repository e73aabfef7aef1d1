// The control socket: a Unix-domain stream socket, mode 0600 from the moment
// it exists, optionally handed to one user.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"
#include "platform/cancel_event.h"
#include "platform/unique_fd.h"

namespace orvel {

// Owns the listening socket and the file it is bound to: closing it also
// removes the file.
//
// The accept loop waits in waitForConnection, on the socket and on a stop
// pipe together, rather than in accept itself: shutdown() of a listening
// socket wakes a blocked accept on Linux but fails with ENOTCONN on macOS, and
// closing the descriptor under a blocked accept wakes nothing on either.
class listener {
 public:
  listener() = default;
  listener(uniqueFd fd, std::string path, std::shared_ptr<cancelEvent> stop)
      : fd_(std::move(fd)), path_(std::move(path)), stop_(std::move(stop)) {}
  listener(listener&&) = default;
  listener& operator=(listener&&) = default;
  ~listener() { close(); }

  // Non-blocking: an accept with nothing pending fails as a time-out.
  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }
  // Closes the socket and removes its file; failures are ignored.
  void close();
  // Removes the file and wakes the thread in waitForConnection for good,
  // without freeing the descriptor number (that thread may still be using it).
  void shutDown();
  // Waits until a connection is pending (true) or shutDown was called
  // (false). A failure of the wait itself is an error.
  result<bool> waitForConnection() const;

 private:
  uniqueFd fd_;
  std::string path_;
  std::shared_ptr<cancelEvent> stop_;
};

constexpr int listenBacklog = 128;

// An error "another service is listening on <path>" when a connection to
// `path` succeeds, else none: a socket left by a dead run refuses it, and
// nothing there at all is no service either.
error refuseIfServed(const std::string& path);

// Creates the control socket at `path`: refuses it while another service
// answers there (refuseIfServed), then removes whatever is there, binds under
// the file-creation mask 0177, gives the file to `owner` when it is 0 or more
// ("chown %s: %w" on failure), and sets mode 0600. After a failure no socket
// file is left. Changes the process-wide mask: call while single-threaded.
result<listener> listen(const std::string& path, int64_t owner);

}  // namespace orvel
