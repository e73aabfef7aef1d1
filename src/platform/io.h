// The only readers and writers of descriptors. Both survive EINTR; writeAll
// survives short writes. Writes to sockets never raise SIGPIPE.
#pragma once

#include <chrono>
#include <string_view>

#include "base/error.h"
#include "platform/deadline.h"
#include "platform/unique_fd.h"

namespace orvel {

// One read of at most `n` bytes. 0 means end of stream.
result<size_t> readSome(int fd, char* buf, size_t n);
// Writes all of `data` (blocking descriptor).
error writeAll(int fd, std::string_view data);

// Deadline-bound I/O on a non-blocking socket: waits for readiness until
// `until`, then reads or writes. A passed deadline gives an error with code
// ETIMEDOUT.
result<size_t> readSomeBefore(int fd, char* buf, size_t n, const deadline& until);
error sendAllBefore(int fd, std::string_view data, const deadline& until);

error setCloseOnExec(int fd);
error setNonBlocking(int fd, bool on);

// A pipe whose two ends are close-on-exec from the start where the system
// allows (pipe2), right after creation otherwise.
result<pipeEnds> makePipe();

// Opens a file close-on-exec.
result<uniqueFd> openFile(const char* path, int flags, unsigned mode = 0);

}  // namespace orvel

namespace orvel {

// One write of at most `n` bytes (EINTR retried). On a non-blocking
// descriptor a full buffer gives an error with code EAGAIN.
result<size_t> writeSome(int fd, const char* p, size_t n);
// Waits until `fd` is ready for `events` (poll flags) or `until` passes
// (error with code ETIMEDOUT).
error pollReady(int fd, short events, const deadline& until);

}  // namespace orvel
