// The ceiling for one connection per request: accepts on a Unix socket and,
// on a thread per connection, reads one line and answers a fixed line.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <pthread.h>

#include "platform/io.h"
#include "platform/socket.h"

namespace {

const char reply[] = "{\"ok\":true,\"running\":false,\"version\":\"2.0.4\"}\n";

void* answer(void* arg) {
  const int c = static_cast<int>(reinterpret_cast<intptr_t>(arg));
  char buf[4096];
  size_t got = 0;
  for (;;) {
    const ssize_t n = ::read(c, buf, sizeof buf);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
    if (std::memchr(buf, '\n', static_cast<size_t>(n))) break;
  }
  if (got > 0) (void)!::send(c, reply, sizeof reply - 1, MSG_NOSIGNAL);
  ::close(c);
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SOCKET\n", argv[0]);
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  ::unlink(argv[1]);
  auto listener = orvel::unixListen(argv[1], 128);
  if (!listener) {
    std::fprintf(stderr, "%s\n", listener.err().message().c_str());
    return 1;
  }
  for (;;) {
    auto accepted = orvel::acceptConnection(listener->get());
    // The answering thread reads with plain blocking reads.
    if (!accepted || orvel::setNonBlocking(accepted->get(), false)) continue;
    const int c = accepted->release();
    // Same thread shape as the service (detached, 512 KiB of stack), so the
    // difference measured is the service's own work.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, 512 * 1024);
    pthread_t t;
    if (pthread_create(&t, &attr, answer, reinterpret_cast<void*>(static_cast<intptr_t>(c))) != 0) ::close(c);
    pthread_attr_destroy(&attr);
  }
}
