#include "support/client.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/deadline.h"
#include "platform/io.h"
#include "platform/socket.h"

namespace orvel::testing {

std::optional<std::string> roundTrip(const std::string& socketPath, const std::string& request, bool halfClose,
                                     std::chrono::milliseconds limit) {
  auto conn = unixConnect(socketPath);
  if (!conn) return std::nullopt;
  if (setNonBlocking(conn->get(), true)) return std::nullopt;
  const deadline until = deadline::after(limit);
  if (sendAllBefore(conn->get(), request, until)) return std::nullopt;
  if (halfClose) ::shutdown(conn->get(), SHUT_WR);
  std::string out;
  char buf[65536];
  for (;;) {
    auto n = readSomeBefore(conn->get(), buf, sizeof buf, until);
    if (!n || *n == 0) break;
    out.append(buf, *n);
  }
  return out;
}

std::string ask(const std::string& socketPath, const std::string& requestJson) {
  auto got = roundTrip(socketPath, requestJson + "\n");
  if (!got) return "";
  std::string line = *got;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

int freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

int procEntryCount(int pid, const char* folder) {
  const std::string path = "/proc/" + std::to_string(pid) + "/" + folder;
  DIR* d = ::opendir(path.c_str());
  if (!d) return -1;
  int count = 0;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] != '.') ++count;
  }
  ::closedir(d);
  return count;
}

int openDescriptorCount(int pid) {
  const int count = procEntryCount(pid, "fd");
  return count >= 0 && pid == ::getpid() ? count - 1 : count;  // minus our own directory stream
}

}  // namespace orvel::testing
