#include "core/readiness.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string_view>

#include "base/integer_text.h"
#include "platform/socket.h"

namespace orvel {

int apiPort(const jsonValue& config) {
  const jsonValue* api = config.get("api");
  if (!api || !api->isObject()) return 0;
  const jsonValue* listen = api->get("listen");
  const std::string_view text = listen && listen->isString() ? listen->text() : std::string_view();
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return 0;
  // Held at the int range's ends: the sign decides which end it hits.
  const auto value = readInteger(text.substr(colon + 1), integerRule{.plusSign = true, .saturate = true});
  if (!value) return 0;
  return static_cast<int>(std::clamp<int64_t>(*value, INT_MIN, INT_MAX));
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
