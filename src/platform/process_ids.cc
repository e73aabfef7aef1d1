/*
 * Thin wrappers over the process's own ids, plus its canonical program path and a reentrant passwd
 * lookup that grows its buffer until the entry fits.
 */
#include "platform/process_ids.h"

#include <errno.h>
#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "platform/fs.h"

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace orvel {

pid_t currentProcessId() { return ::getpid(); }
pid_t parentProcessId() { return ::getppid(); }
uid_t effectiveUserId() { return ::geteuid(); }

result<std::string> ownExecutable() {
#if defined(__APPLE__)
  uint32_t size = 0;
  (void)_NSGetExecutablePath(nullptr, &size);
  std::string path(size, '\0');
  if (_NSGetExecutablePath(path.data(), &size) != 0) return error::make("own executable: path too long");
  // Trims the string to the first NUL, since the buffer may be longer than the path.
  path.resize(std::char_traits<char>::length(path.c_str()));
  return canonicalPath(path);
#else
  return canonicalPath("/proc/self/exe");
#endif
}

result<userIds> lookUpUser(const std::string& name) {
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(hint > 0 ? static_cast<size_t>(hint) : 4096);
  for (;;) {
    passwd entry {};
    passwd* found = nullptr;
    const int rc = ::getpwnam_r(name.c_str(), &entry, buf.data(), buf.size(), &found);
    // ERANGE means the buffer was too small, so it is doubled (4096 to 8192, and so on) up to 1
    // MiB; past that, the ERANGE is returned as an error.
    if (rc == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (rc != 0) return error::fromErrno(rc, "user " + name);
    if (!found) return error::make("user " + name + " not found");
    return userIds{found->pw_uid, found->pw_gid};
  }
}

}  // namespace orvel
