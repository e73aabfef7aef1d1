/*
 * Wraps flock(2) for exclusive locks and retries a call that a signal interrupted; the non-waiting
 * form reports a held lock as false rather than as an error.
 */
#include "platform/file_lock.h"

#include <errno.h>
#include <sys/file.h>

namespace orvel {

result<bool> tryLockExclusive(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) return error::fromErrno(errno, "flock");
  }
}

error lockExclusive(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX) == 0) return {};
    if (errno != EINTR) return error::fromErrno(errno, "flock");
  }
}

}  // namespace orvel
