// Kernel interfaces of the core's confinement on Linux, carried here rather
// than taken from the system's headers: those are often older than the kernel
// the service runs on, and the service must use what the kernel offers.
#pragma once

#include <cstdint>

namespace orvel::linuxabi {

// Landlock (the same syscall numbers on every architecture).
inline constexpr long sysLandlockCreateRuleset = 444;
inline constexpr long sysLandlockAddRule = 445;
inline constexpr long sysLandlockRestrictSelf = 446;

inline constexpr uint32_t landlockCreateRulesetVersion = 1u << 0;
inline constexpr int landlockRulePathBeneath = 1;
inline constexpr int landlockRuleNetPort = 2;

struct landlockRulesetAttr {
  uint64_t handledAccessFs;
  uint64_t handledAccessNet;  // ABI 4
  uint64_t scoped;            // ABI 6
};

struct __attribute__((packed)) landlockPathBeneathAttr {
  uint64_t allowedAccess;
  int32_t parentFd;
};

struct landlockNetPortAttr {
  uint64_t allowedAccess;
  uint64_t port;
};

namespace fs {
inline constexpr uint64_t execute = 1ull << 0;
inline constexpr uint64_t writeFile = 1ull << 1;
inline constexpr uint64_t readFile = 1ull << 2;
inline constexpr uint64_t readDir = 1ull << 3;
inline constexpr uint64_t removeDir = 1ull << 4;
inline constexpr uint64_t removeFile = 1ull << 5;
inline constexpr uint64_t makeChar = 1ull << 6;
inline constexpr uint64_t makeDir = 1ull << 7;
inline constexpr uint64_t makeReg = 1ull << 8;
inline constexpr uint64_t makeSock = 1ull << 9;
inline constexpr uint64_t makeFifo = 1ull << 10;
inline constexpr uint64_t makeBlock = 1ull << 11;
inline constexpr uint64_t makeSym = 1ull << 12;
inline constexpr uint64_t refer = 1ull << 13;     // ABI 2
inline constexpr uint64_t truncate = 1ull << 14;  // ABI 3
inline constexpr uint64_t ioctlDev = 1ull << 15;  // ABI 5
// The rights a rule on a file (not a folder) may carry.
inline constexpr uint64_t onFile = execute | writeFile | readFile | truncate | ioctlDev;
}  // namespace fs

namespace net {
inline constexpr uint64_t bindTcp = 1ull << 0;  // ABI 4
}  // namespace net

namespace scope {
inline constexpr uint64_t abstractUnixSocket = 1ull << 0;  // ABI 6
inline constexpr uint64_t signal = 1ull << 1;              // ABI 6
}  // namespace scope

// Capabilities (capset(2) version 3: two 32-bit words per set).
inline constexpr uint32_t capabilityVersion3 = 0x20080522;
struct capHeader {
  uint32_t version;
  int pid;
};
struct capData {
  uint32_t effective;
  uint32_t permitted;
  uint32_t inheritable;
};
inline constexpr int capNetBindService = 10;
inline constexpr int capNetAdmin = 12;
inline constexpr int capNetRaw = 13;

// prctl options.
inline constexpr int prCapbsetDrop = 24;
inline constexpr int prSetNoNewPrivs = 38;
inline constexpr int prCapAmbient = 47;
inline constexpr int prCapAmbientClearAll = 4;

}  // namespace orvel::linuxabi
