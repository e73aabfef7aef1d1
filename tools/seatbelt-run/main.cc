// orvel-seatbelt-run: runs a program under the core's Seatbelt profile, the
// way the launcher applies it, so a Mac can try the profile against a real
// core with any configuration (scripts/check-confinement-on-mac):
//
//   orvel-seatbelt-run [-core PATH] DATA_DIR PROGRAM [ARG...]
//
// The data folder and the core program (PROGRAM unless -core names another,
// to show that nothing else may be run) are made canonical and passed to the
// profile; then PROGRAM is executed with its arguments, keeping this process.
// Exit 125 when the profile could not be applied, 126 when the exec failed.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/seatbelt.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: orvel-seatbelt-run [-core PATH] DATA_DIR PROGRAM [ARG...]\n");
  return 2;
}

bool canonical(const char* path, std::string& out) {
  char resolved[PATH_MAX];
  if (::realpath(path, resolved) == nullptr) {
    std::fprintf(stderr, "orvel-seatbelt-run: %s: %s\n", path, std::strerror(errno));
    return false;
  }
  out = resolved;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int next = 1;
  const char* core = nullptr;
  if (next + 1 < argc && std::strcmp(argv[next], "-core") == 0) {
    core = argv[next + 1];
    next += 2;
  }
  if (argc - next < 2) return usage();
  const char* program = argv[next + 1];
  orvel::coreSandboxPaths paths;
  if (!canonical(argv[next], paths.dataFolder) || !canonical(core ? core : program, paths.coreProgram)) {
    return 125;
  }
  // Descriptors open before the profile stay usable after it.
  const long limit = ::sysconf(_SC_OPEN_MAX);
  for (int fd = 3; fd < (limit > 0 && limit < 65536 ? limit : 65536); ++fd) ::close(fd);
  if (orvel::error e = orvel::applySeatbelt(paths)) {
    std::fprintf(stderr, "orvel-seatbelt-run: %s\n", e.message().c_str());
    return 125;
  }
  std::vector<char*> args(argv + next + 1, argv + argc);
  args.push_back(nullptr);
  ::execv(program, args.data());
  std::fprintf(stderr, "orvel-seatbelt-run: exec %s: %s\n", program, std::strerror(errno));
  return 126;
}
