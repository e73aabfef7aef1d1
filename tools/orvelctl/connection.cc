/*
 * Sends one request line to the service over its Unix socket and reads back one reply line. A
 * single deadline covers both the send and the reads. Each failure becomes an error whose text is
 * the whole message for the user and names the socket path; for a failed connect, reachFailure
 * turns the errno into a plain-language reason.
 */
#include "orvelctl/connection.h"

#include <errno.h>

#include "orvelctl/socket_owner.h"
#include "platform/deadline.h"
#include "platform/io.h"
#include "platform/socket.h"

namespace orvel::ctl {

std::string reachFailure(const std::string& socketPath, int code, std::optional<unsigned> owner) {
  std::string why;
  // For example, EACCES with owner 0 gives "cannot reach the service at PATH: permission denied
  // (the socket belongs to uid 0)".
  switch (code) {
    case ENOENT:
      why = "no socket there (is the service running?)";
      break;
    case ECONNREFUSED:
      why = "not accepting connections (is the service running?)";
      break;
    case EACCES:
    case EPERM:
      why = "permission denied";
      if (owner) why += " (the socket belongs to uid " + std::to_string(*owner) + ")";
      break;
    default:
      why = error::fromErrno(code).message();
      break;
  }
  return "cannot reach the service at " + socketPath + ": " + why;
}

result<std::string> requestReply(const std::string& socketPath, std::string_view request,
                             std::chrono::milliseconds limit) {
  auto conn = unixConnect(socketPath);
  if (!conn) {
    const int code = conn.err().code();
    // A code of 0 means the error carries no errno, so its own message is used as is.
    if (code == 0) return error::make("cannot reach the service at " + socketPath + ": " + conn.err().message());
    // The owner is looked up only for permission errors, the one case whose message uses it.
    const auto owner = (code == EACCES || code == EPERM) ? ownerUid(socketPath) : std::nullopt;
    return error::make(reachFailure(socketPath, code, owner));
  }
  const int fd = conn->get();
  if (auto e = setNonBlocking(fd, true)) return error::wrap("cannot use the connection: %w", e);
  // One deadline covers the send and every read, so replies that arrive a few bytes at a time
  // cannot stretch the wait beyond limit.
  const deadline until = deadline::after(limit);
  // Whole seconds for the timeout messages; the default 65 s limit prints as 65.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
  if (auto e = sendAllBefore(fd, request, until)) {
    if (e.code() == ETIMEDOUT) {
      return error::make("the service at " + socketPath + " took no request within " + std::to_string(seconds) +
                         " seconds");
    }
    return error::make("sending the request to " + socketPath + " failed: " + e.message());
  }
  std::string reply;
  char buf[65536];
  for (;;) {
    auto n = readSomeBefore(fd, buf, sizeof buf, until);
    if (!n) {
      if (n.err().code() == ETIMEDOUT) {
        return error::make("no reply from the service at " + socketPath + " within " + std::to_string(seconds) +
                           " seconds");
      }
      return error::make("reading the reply from " + socketPath + " failed: " + n.err().message());
    }
    // If the stream ends before a newline, whatever was read so far is still used.
    if (*n == 0) break;
    reply.append(buf, *n);
    // One reply line per connection; look only at the bytes just read.
    if (std::string_view(buf, *n).find('\n') != std::string_view::npos) break;
  }
  // Anything after the first newline is dropped, and an empty result, from a bare newline or a
  // close with no bytes, is an error.
  if (const auto nl = reply.find('\n'); nl != std::string::npos) reply.resize(nl);
  if (reply.empty()) return error::make("the service at " + socketPath + " closed the connection without replying");
  return reply;
}

}  // namespace orvel::ctl
