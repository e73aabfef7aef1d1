// The control socket: a Unix-domain stream socket, mode 0600 from the moment
// it exists, optionally handed to one user.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "platform/unique_fd.h"

namespace orvel {

// Owns the listening socket and the file it is bound to: closing it also
// removes the file.
class listener {
 public:
  listener() = default;
  listener(uniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  listener(listener&&) = default;
  listener& operator=(listener&&) = default;
  ~listener() { close(); }

  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }
  // Closes the socket and removes its file; failures are ignored.
  void close();
  // Wakes a thread blocked in accept and removes the file, without freeing
  // the descriptor number (another thread may still be using it).
  void shutDown();

 private:
  uniqueFd fd_;
  std::string path_;
};

constexpr int listenBacklog = 128;

// Creates the control socket at `path`: removes whatever is there, binds under
// the file-creation mask 0177, gives the file to `owner` when it is 0 or more
// ("chown %s: %w" on failure), and sets mode 0600. After a failure no socket
// file is left. Changes the process-wide mask: call while single-threaded.
result<listener> listen(const std::string& path, int64_t owner);

}  // namespace orvel
