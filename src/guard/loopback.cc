#include <cstdint>

#include "guard/policy.h"

namespace orvel {

bool loopbackEndpoint(std::string_view text) {
  constexpr std::string_view host = "127.0.0.1:";
  if (text.substr(0, host.size()) != host) return false;
  std::string_view rest = text.substr(host.size());

  bool negative = false;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  if (rest.empty()) return false;

  // Any number of leading zeros is fine, so count the value rather than the
  // digits; once it is past the port range its exact size no longer matters
  // (a value beyond 64 bits is refused as well), so it is held there.
  constexpr uint32_t highest = 65535;
  uint32_t value = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return false;
    if (value <= highest) value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return !negative && value > 1024 && value <= highest;
}

}  // namespace orvel
