// Runs the service's binary (the core launcher) as a kernel without Landlock
// would: a filter makes its system calls fail with ENOSYS. Tests name this
// program as the launcher to see a confined start refused.
#include <errno.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  (void)argc;
  constexpr unsigned firstLandlockCall = 444;  // create_ruleset, add_rule, restrict_self
  constexpr unsigned lastLandlockCall = 446;
  sock_filter filter[] = {
      {BPF_LD | BPF_W | BPF_ABS, 0, 0, offsetof(seccomp_data, nr)},
      {BPF_JMP | BPF_JGE | BPF_K, 0, 2, firstLandlockCall},
      {BPF_JMP | BPF_JGT | BPF_K, 1, 0, lastLandlockCall},
      {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ERRNO | ENOSYS},
      {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ALLOW},
  };
  sock_fprog program{sizeof filter / sizeof filter[0], filter};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) < 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) < 0) {
    std::perror("without-landlock: seccomp");
    return 126;
  }
  argv[0] = const_cast<char*>(ORVEL_SERVICE_BIN);
  ::execv(ORVEL_SERVICE_BIN, argv);
  std::perror("without-landlock: exec");
  return 127;
}
