// Unix-domain and loopback TCP sockets. Every descriptor is close-on-exec.
#pragma once

#include <chrono>
#include <string>

#include "base/error.h"
#include "platform/unique_fd.h"

namespace orvel {

// socket(AF_UNIX, SOCK_STREAM) bound to `path` and listening. The caller
// controls the file-creation mask around it.
result<uniqueFd> unixListen(const std::string& path, int backlog);

// Waits for one connection. The accepted socket is close-on-exec,
// non-blocking, and never raises SIGPIPE. A failure with code EAGAIN,
// EWOULDBLOCK or ETIMEDOUT counts as a time-out.
result<uniqueFd> acceptConnection(int listener);

// Shuts both directions of a connected socket, leaving the descriptor open:
// a thread blocked reading it wakes to an end of stream, and its writes fail.
void shutDownConnection(int fd);

// A blocking connection to a Unix socket (clients and tests).
result<uniqueFd> unixConnect(const std::string& path);

// A TCP socket listening on 127.0.0.1:port (0: a free port the kernel picks;
// boundPort tells which), with SO_REUSEADDR (simulators and tests).
result<uniqueFd> tcpListenLoopback(int port, int backlog);

// The local port a socket is bound to, or 0.
int boundPort(int fd);

// True when a TCP connection to 127.0.0.1:port is accepted within `timeout`.
// The connection is closed at once.
bool tcpProbe(int port, std::chrono::milliseconds timeout);

}  // namespace orvel
