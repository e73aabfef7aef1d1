#include "platform/privileges_linux.h"

#include <errno.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/linux_security_abi.h"

namespace orvel {

namespace {

namespace ll = linuxabi;

constexpr uint64_t tunCapabilities =
    (1ull << ll::capNetAdmin) | (1ull << ll::capNetBindService) | (1ull << ll::capNetRaw);
constexpr int highestCapability = 63;

error shrinkBoundingSet(uint64_t keep) {
  for (int cap = 0; cap <= highestCapability; ++cap) {
    if (keep & (1ull << cap)) continue;
    if (::prctl(ll::prCapbsetDrop, cap, 0, 0, 0) < 0) {
      if (errno == EINVAL) break;  // beyond the kernel's last capability
      return error::fromErrno(errno, "capability bounding set");
    }
  }
  return {};
}

error setCapabilities(uint64_t caps) {
  ll::capHeader header{ll::capabilityVersion3, 0};
  ll::capData data[2] = {};
  for (int word = 0; word < 2; ++word) {
    const auto bits = static_cast<uint32_t>(caps >> (32 * word));
    data[word].effective = bits;
    data[word].permitted = bits;
  }
  if (::syscall(SYS_capset, &header, data) < 0) return error::fromErrno(errno, "capset");
  return {};
}

}  // namespace

error dropPrivileges(uid_t uid, gid_t gid, bool tun) {
  const uint64_t keep = tun ? tunCapabilities : 0;
  // Kernels before 4.3 have no ambient set; nothing to clear there.
  if (::prctl(ll::prCapAmbient, ll::prCapAmbientClearAll, 0, 0, 0) < 0 && errno != EINVAL) {
    return error::fromErrno(errno, "ambient capabilities");
  }
  // The bounding set keeps the tun capabilities for every core: the kernel
  // refuses to run a program that carries one of them as a file capability
  // once the set lacks it (a packaged core may), and no_new_privs keeps an
  // exec from gaining it anyway.
  if (error e = shrinkBoundingSet(tunCapabilities)) return e;
  if (::syscall(SYS_setgroups, 0, nullptr) < 0) return error::fromErrno(errno, "setgroups");
  if (::syscall(SYS_setresgid, gid, gid, gid) < 0) return error::fromErrno(errno, "setresgid");
  if (::syscall(SYS_setresuid, uid, uid, uid) < 0) return error::fromErrno(errno, "setresuid");
  // A change to another user has emptied the sets already.
  if (uid == 0) return setCapabilities(keep);
  return {};
}

error forbidNewPrivileges() {
  if (::prctl(ll::prSetNoNewPrivs, 1, 0, 0, 0) < 0) return error::fromErrno(errno, "no_new_privs");
  return {};
}

}  // namespace orvel
