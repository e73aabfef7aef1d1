// The fixed vocabulary of the configuration policy. Membership of the allow
// lists is exact, byte for byte and case-sensitive; the two key lists that
// trigger a refusal are matched the way the core reads keys.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace orvel::guard {

bool isAllowedSection(std::string_view key);
bool isLogLevel(std::string_view level);
bool isApiKey(std::string_view key);
bool isApiService(std::string_view name);
bool isInboundProtocol(std::string_view protocol);
bool isOutboundProtocol(std::string_view protocol);
// True when the core, reading `key` in its configuration, takes it for the
// member `name` (ASCII). Its JSON decoder matches member names without
// regard to case, including the two non-ASCII letters that fold onto ASCII
// ones (U+212A KELVIN SIGN as k, U+017F LONG S as s); and of two members that
// both match, the later one wins.
bool coreReadsAs(std::string_view key, std::string_view name);

// What a member name means to the policy, matched as the core reads keys
// (see coreReadsAs), since "MasterKeyLog" names the same setting as
// "masterKeyLog" there:
// `file`     a key that would let a configuration make the core read or
//            write a file of our choosing with root rights;
// `address`  a key whose string values must be network addresses, not paths.
struct keyRole {
  bool file = false;
  bool address = false;
};
// Asked of every member of a document, so the common case (an ASCII key with
// neither role) is answered inline from a table; see below.
keyRole roleOf(std::string_view key);

// A whole text "utun" followed by one to three ASCII digits (what
// "^utun[0-9]{1,3}$" matches: no trailing line feed, no upper case).
bool isTunName(std::string_view name);

namespace detail {

struct namedRole {
  std::string_view name;
  keyRole role;
};
inline constexpr std::array<namedRole, 12> roleNames{{
    {"certificateFile", {true, false}}, {"keyFile", {true, false}},  {"masterKeyLog", {true, false}},
    {"access", {true, false}},          {"error", {true, false}},    {"file", {true, false}},
    {"configFile", {true, false}},      {"sessionTicketKey", {true, false}},
    {"address", {false, true}},         {"listen", {false, true}},   {"dest", {false, true}},
    {"target", {false, true}},
}};
inline constexpr size_t longestRoleName = 16;

// For each byte length and first letter (its low five bits, which are the
// same in both cases), the names an ASCII key could fold onto, as bits.
inline constexpr std::array<uint16_t, (longestRoleName + 1) * 32> roleCandidates = [] {
  std::array<uint16_t, (longestRoleName + 1) * 32> table{};
  for (size_t i = 0; i < roleNames.size(); ++i) {
    const std::string_view name = roleNames[i].name;
    table[name.size() * 32 + (static_cast<unsigned char>(name[0]) & 31)] |= static_cast<uint16_t>(1u << i);
  }
  return table;
}();

// `name` is all ASCII letters, for which the 0x20 bit is the case; `key` has
// at least as many bytes.
inline bool sameIgnoringAsciiCase(std::string_view key, std::string_view name) {
  for (size_t i = 0; i < name.size(); ++i) {
    if ((static_cast<unsigned char>(key[i]) | 0x20) != (static_cast<unsigned char>(name[i]) | 0x20)) return false;
  }
  return true;
}

// Keys with bytes beyond ASCII: only these can fold onto a name of another
// length (through U+212A and U+017F).
keyRole roleOfWide(std::string_view key);

// Whether any byte of `s` is beyond ASCII, eight bytes at a time (keys are
// short: two overlapping loads cover most of them).
inline bool hasNonAscii(std::string_view s) {
  constexpr uint64_t highBits = 0x8080808080808080ULL;
  auto load8 = [](const char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  const char* p = s.data();
  size_t n = s.size();
  if (n < 8) {
    unsigned char any = 0;
    for (size_t i = 0; i < n; ++i) any |= static_cast<unsigned char>(p[i]);
    return (any & 0x80) != 0;
  }
  uint64_t any = load8(p + n - 8);
  for (; n > 8; n -= 8, p += 8) any |= load8(p);
  return (any & highBits) != 0;
}

}  // namespace detail

inline keyRole roleOf(std::string_view key) {
  const size_t n = key.size();
  if (n > 0 && n <= detail::longestRoleName) {
    unsigned mask = detail::roleCandidates[n * 32 + (static_cast<unsigned char>(key[0]) & 31)];
    keyRole found;
    while (mask != 0) {
      const detail::namedRole& candidate = detail::roleNames[static_cast<size_t>(__builtin_ctz(mask))];
      mask &= mask - 1;
      if (detail::sameIgnoringAsciiCase(key, candidate.name)) {
        found.file |= candidate.role.file;
        found.address |= candidate.role.address;
      }
    }
    if (found.file || found.address) return found;
  }
  return detail::hasNonAscii(key) ? detail::roleOfWide(key) : keyRole{};
}

}  // namespace orvel::guard
