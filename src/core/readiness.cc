#include "core/readiness.h"

#include <climits>
#include <cstdint>
#include <string_view>

#include "platform/socket.h"

namespace orvel {

int apiPort(const jsonValue& config) {
  const jsonValue* api = config.get("api");
  if (!api || !api->isObject()) return 0;
  const jsonValue* listen = api->get("listen");
  const std::string_view text = listen && listen->isString() ? listen->text() : std::string_view();
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return 0;
  std::string_view digits = text.substr(colon + 1);
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return 0;
  int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    // Saturate just past the int range; the sign decides which end it hits.
    value = value * 10 + (c - '0');
    if (value > static_cast<int64_t>(INT_MAX) + 1) value = static_cast<int64_t>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

bool hasTunInbound(const jsonValue& config) {
  const jsonValue* inbounds = config.get("inbounds");
  if (!inbounds || !inbounds->isArray()) return false;
  for (const jsonValue& in : inbounds->array()) {
    const jsonValue* protocol = in.get("protocol");
    if (protocol && protocol->isString() && protocol->text() == "tun") return true;
  }
  return false;
}

bool waitPort(int port, const endMarker& done, std::chrono::steady_clock::duration timeout,
              const readyProbe& probe) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  auto givenUp = [&probe] { return probe.giveUp && probe.giveUp->load(std::memory_order_acquire); };
  while (std::chrono::steady_clock::now() < until) {
    if (done.isSet() || givenUp()) return false;
    if (port > 0 && tcpProbe(port, probe.dialTimeout)) return true;
    done.waitFor(probe.pollInterval);
  }
  if (port != 0 || givenUp()) return false;
  return !done.isSet();
}

}  // namespace orvel
