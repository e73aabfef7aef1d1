#include "base/integer_text.h"
#include "guard/policy.h"

namespace orvel {

bool loopbackEndpoint(std::string_view text) { return loopbackPort(text) != 0; }

int loopbackPort(std::string_view text) {
  constexpr std::string_view host = "127.0.0.1:";
  if (text.substr(0, host.size()) != host) return 0;
  // Any number of leading zeros is fine, and a sign may lead; a value
  // beyond 64 bits is held at the limit and so refused with the rest.
  const auto port = readInteger(text.substr(host.size()), integerRule{.plusSign = true, .saturate = true});
  return port && *port > 1024 && *port <= 65535 ? static_cast<int>(*port) : 0;
}

}  // namespace orvel
