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
  const int l = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, argv[1], sizeof addr.sun_path - 1);
  if (::bind(l, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 || ::listen(l, 128) < 0) {
    std::perror("listen");
    return 1;
  }
  for (;;) {
    const int c = ::accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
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
