#include "platform/seccomp_linux.h"

#include <errno.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/socket.h>

#include <cstdint>
#include <vector>

namespace orvel {

namespace {

// Syscall numbers, per architecture, carried here so that a header older than
// the kernel cannot leave one out.
#if defined(__x86_64__)
constexpr uint32_t nativeArch = 0xC000003E;  // AUDIT_ARCH_X86_64
constexpr uint32_t sysSocket = 41;
// x32 calls reach the same kernel entry points under other numbers.
constexpr bool hasX32 = true;
constexpr uint32_t refused[] = {
    101,            // ptrace
    310, 311,       // process_vm_readv, process_vm_writev
    321,            // bpf
    298,            // perf_event_open
    175, 313, 176,  // init_module, finit_module, delete_module
    246, 320,       // kexec_load, kexec_file_load
    165, 166,       // mount, umount2
    272, 308,       // unshare, setns
    428, 429, 430, 431, 432, 442,  // open_tree, move_mount, fsopen, fsconfig, fsmount, mount_setattr
    248, 249, 250,  // add_key, request_key, keyctl
    304,            // open_by_handle_at
    425, 426, 427,  // io_uring_setup, io_uring_enter, io_uring_register
};
#elif defined(__aarch64__)
constexpr uint32_t nativeArch = 0xC00000B7;  // AUDIT_ARCH_AARCH64
constexpr uint32_t sysSocket = 198;
constexpr bool hasX32 = false;
constexpr uint32_t refused[] = {
    117,            // ptrace
    270, 271,       // process_vm_readv, process_vm_writev
    280,            // bpf
    241,            // perf_event_open
    105, 273, 106,  // init_module, finit_module, delete_module
    104, 294,       // kexec_load, kexec_file_load
    40, 39,         // mount, umount2
    97, 268,        // unshare, setns
    428, 429, 430, 431, 432, 442,  // open_tree, move_mount, fsopen, fsconfig, fsmount, mount_setattr
    217, 218, 219,  // add_key, request_key, keyctl
    265,            // open_by_handle_at
    425, 426, 427,  // io_uring_setup, io_uring_enter, io_uring_register
};
#else
#define ORVEL_NO_SYSCALL_TABLE 1
#endif

#if !defined(ORVEL_NO_SYSCALL_TABLE)
constexpr uint32_t x32Bit = 0x40000000;
constexpr uint32_t killProcess = 0x80000000u;  // SECCOMP_RET_KILL_PROCESS (4.14)

sock_filter statement(uint16_t code, uint32_t k) { return sock_filter{code, 0, 0, k}; }
sock_filter jumpIfEqual(uint32_t k, uint8_t ifTrue, uint8_t ifFalse) {
  return sock_filter{BPF_JMP | BPF_JEQ | BPF_K, ifTrue, ifFalse, k};
}
uint32_t failWith(int err) { return SECCOMP_RET_ERRNO | (static_cast<uint32_t>(err) & SECCOMP_RET_DATA); }

std::vector<sock_filter> coreFilter() {
  std::vector<sock_filter> p;
  // Numbers mean something else under another architecture's calling
  // convention (32-bit calls on a 64-bit kernel): such a call ends the core.
  p.push_back(statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
  p.push_back(jumpIfEqual(nativeArch, 1, 0));
  p.push_back(statement(BPF_RET | BPF_K, killProcess));
  p.push_back(statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
  if (hasX32) {
    p.push_back(sock_filter{BPF_JMP | BPF_JGE | BPF_K, 0, 1, x32Bit});
    p.push_back(statement(BPF_RET | BPF_K, failWith(EPERM)));
  }
  // socket(): the family is the low word of the first argument (both
  // architectures are little-endian; the kernel reads it as an int).
  p.push_back(jumpIfEqual(sysSocket, 0, 6));
  p.push_back(statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args)));
  p.push_back(jumpIfEqual(AF_INET, 3, 0));
  p.push_back(jumpIfEqual(AF_INET6, 2, 0));
  p.push_back(jumpIfEqual(AF_NETLINK, 1, 0));
  p.push_back(statement(BPF_RET | BPF_K, failWith(EACCES)));
  p.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  for (uint32_t nr : refused) {
    p.push_back(jumpIfEqual(nr, 0, 1));
    p.push_back(statement(BPF_RET | BPF_K, failWith(EPERM)));
  }
  p.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  return p;
}
#endif

}  // namespace

error installCoreSyscallFilter() {
#if defined(ORVEL_NO_SYSCALL_TABLE)
  return error::make("seccomp: no system-call table for this architecture");
#else
  std::vector<sock_filter> filter = coreFilter();
  sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) < 0) return error::fromErrno(errno, "seccomp");
  return {};
#endif
}

}  // namespace orvel
