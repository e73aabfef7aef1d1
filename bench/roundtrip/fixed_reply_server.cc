// The ceiling for one connection per request: accepts on a Unix socket and,
// on a thread per connection, reads one line and answers a fixed line.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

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
  static const char reply[] = "{\"ok\":true,\"running\":false,\"version\":\"2.0.4\"}\n";
  for (;;) {
    const int c = ::accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    std::thread([c] {
      char buf[65536];
      std::string line;
      for (;;) {
        const ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
        if (line.find('\n') != std::string::npos) break;
      }
      if (!line.empty()) (void)!::send(c, reply, sizeof reply - 1, MSG_NOSIGNAL);
      ::close(c);
    }).detach();
  }
}
