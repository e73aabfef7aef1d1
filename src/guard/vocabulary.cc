#include "guard/vocabulary.h"

#include <algorithm>
#include <array>

namespace orvel::guard {
namespace {

// Constant tables: built by the compiler, never written, so concurrent
// readers need no lock. They are small enough that a linear scan beats
// anything cleverer.
constexpr std::array<std::string_view, 12> allowedSections{
    "log",    "api",   "dns",         "routing",          "policy",  "inbounds",
    "outbounds", "stats", "observatory", "burstObservatory", "fakedns", "remarks"};
constexpr std::array<std::string_view, 5> logLevels{"debug", "info", "warning", "error", "none"};
constexpr std::array<std::string_view, 3> apiKeys{"tag", "listen", "services"};
constexpr std::array<std::string_view, 4> apiServices{"RoutingService", "StatsService",
                                                      "ObservatoryService", "LoggerService"};
constexpr std::array<std::string_view, 4> inboundProtocols{"tun", "socks", "http", "mixed"};
constexpr std::array<std::string_view, 11> outboundProtocols{
    "vless", "vmess", "trojan", "shadowsocks", "hysteria", "freedom",
    "blackhole", "dns", "socks", "http", "loopback"};
constexpr std::array<std::string_view, 8> forbiddenFileKeys{
    "certificateFile", "keyFile", "masterKeyLog", "access",
    "error",           "file",    "configFile",   "sessionTicketKey"};
constexpr std::array<std::string_view, 4> addressKeys{"address", "listen", "dest", "target"};

template <size_t n>
bool contains(const std::array<std::string_view, n>& set, std::string_view s) {
  return std::find(set.begin(), set.end(), s) != set.end();
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool isAllowedSection(std::string_view key) { return contains(allowedSections, key); }
bool isLogLevel(std::string_view level) { return contains(logLevels, level); }
bool isApiKey(std::string_view key) { return contains(apiKeys, key); }
bool isApiService(std::string_view name) { return contains(apiServices, name); }
bool isInboundProtocol(std::string_view protocol) { return contains(inboundProtocols, protocol); }
bool isOutboundProtocol(std::string_view protocol) { return contains(outboundProtocols, protocol); }
bool isForbiddenFileKey(std::string_view key) { return contains(forbiddenFileKeys, key); }
bool isAddressKey(std::string_view key) { return contains(addressKeys, key); }

bool isTunName(std::string_view name) {
  constexpr std::string_view prefix = "utun";
  if (name.size() <= prefix.size() || name.size() > prefix.size() + 3) return false;
  if (name.substr(0, prefix.size()) != prefix) return false;
  return std::all_of(name.begin() + prefix.size(), name.end(), isDigit);
}

}  // namespace orvel::guard
