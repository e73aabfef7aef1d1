/*
 * Answers fixed questions about configuration keys and values for the policy, using exact,
 * case-sensitive membership in small constant lists and matching that imitates how the core reads
 * keys. foldsOnto is the single matcher behind the role, transport, stream-member and coreReadsAs
 * checks. It walks the name letter by letter, consuming one ASCII byte, or the multi-byte form of
 * the two letters that fold onto k and s. roleOf scans a table of names to flags and returns the
 * first entry the key folds onto, or all-false flags.
 */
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
// Linear search comparing whole views byte for byte, so "info" is a log level but "Info" is not.
template <size_t n>
bool contains(const std::array<std::string_view, n>& set, std::string_view s) {
  return std::find(set.begin(), set.end(), s) != set.end();
}

// Maps only A to Z; every other byte, including those inside multi-byte UTF-8 sequences, passes
// through unchanged.
constexpr char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `key` folds onto `name` (ASCII, any case) the way the core folds
// member names.
bool foldsOnto(std::string_view key, std::string_view name) {
  if (key.size() < name.size()) return false;  // each letter takes at least one byte
  const char* p = key.data();
  const char* const end = p + key.size();
  for (char letter : name) {
    const char want = lowerAscii(letter);
    if (p == end) return false;
    // An ASCII byte must equal the wanted letter ignoring case; a non-ASCII byte can only start
    // one of the two accepted folded letters. For example, "keyFile" matches "KEYFILE", and also a
    // key made of the three Kelvin-sign bytes followed by "eyFile" (nine bytes for seven letters).
    if (static_cast<unsigned char>(*p) < 0x80) {
      if (lowerAscii(*p) != want) return false;
      ++p;
    } else if (want == 'k' && end - p >= 3 && p[0] == '\xE2' && p[1] == '\x84' && p[2] == '\xAA') {
      p += 3;  // U+212A KELVIN SIGN
    } else if (want == 's' && end - p >= 2 && p[0] == '\xC5' && p[1] == '\xBF') {
      p += 2;  // U+017F LATIN SMALL LETTER LONG S
    } else {
      return false;
    }
  }
  // Every letter matched, but bytes may remain: "networks" does not fold onto "network".
  return p == end;
}

struct namedRole {
  std::string_view name;
  keyRole role;
};
constexpr keyRole fileRole{.file = true};
constexpr keyRole refusedRole{.refused = true};
constexpr keyRole addressRole{.address = true};
// This is the scan order of roleOf: a key takes the flags of the first entry it folds onto, so
// "ERROR" gets the file role.
constexpr std::array<namedRole, 19> roleNames{{
    {"certificateFile", fileRole},
    {"keyFile", fileRole},
    {"masterKeyLog", fileRole},
    {"access", fileRole},
    {"error", fileRole},
    {"file", fileRole},
    {"configFile", fileRole},
    {"sessionTicketKey", fileRole},
    {"dsSettings", refusedRole},
    {"domainsocketSettings", refusedRole},
    {"masquerade", refusedRole},
    {"address", addressRole},
    {"listen", addressRole},
    {"dest", addressRole},
    {"target", addressRole},
    {"url", addressRole},
    {"network", {.network = true}},
    {"realitySettings", {.reality = true}},
    {"type", {.type = true}},
}};

constexpr std::array<std::string_view, 3> unixTransports{"domainsocket", "ds", "unix"};
constexpr std::array<std::string_view, 5> plainStreamMembers{"network", "security", "tcpSettings", "rawSettings",
                                                             "sockopt"};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool isAllowedSection(std::string_view key) { return contains(allowedSections, key); }
bool isLogLevel(std::string_view level) { return contains(logLevels, level); }
bool isApiKey(std::string_view key) { return contains(apiKeys, key); }
bool isApiService(std::string_view name) { return contains(apiServices, name); }
bool isInboundProtocol(std::string_view protocol) { return contains(inboundProtocols, protocol); }
bool isOutboundProtocol(std::string_view protocol) { return contains(outboundProtocols, protocol); }

keyRole roleOf(std::string_view key) {
  // The names are distinct however they are folded, so a key has one role.
  for (const namedRole& n : roleNames) {
    if (foldsOnto(key, n.name)) return n.role;
  }
  // No entry matched, so every flag is false and the key has no special role.
  return {};
}

bool isUnixTransport(std::string_view name) {
  return std::any_of(unixTransports.begin(), unixTransports.end(),
                     [name](std::string_view t) { return foldsOnto(name, t); });
}

bool isPlainStreamMember(std::string_view key) {
  return std::any_of(plainStreamMembers.begin(), plainStreamMembers.end(),
                     [key](std::string_view m) { return foldsOnto(key, m); });
}

// Values are folded like keys, so "TCP" and "Raw" pass while "tcp " with a trailing space does
// not.
bool isPlainNetwork(std::string_view network) { return foldsOnto(network, "tcp") || foldsOnto(network, "raw"); }

// An empty string counts as plain without folding; "NONE" also passes.
bool isPlainSecurity(std::string_view security) { return security.empty() || foldsOnto(security, "none"); }

bool coreReadsAs(std::string_view key, std::string_view name) { return foldsOnto(key, name); }

bool isTunName(std::string_view name) {
  constexpr std::string_view prefix = "utun";
  // Accepts only 5 to 7 bytes, the prefix plus one to three more; "utun" alone or "utun1234" fails
  // here.
  if (name.size() <= prefix.size() || name.size() > prefix.size() + 3) return false;
  // The prefix is compared byte for byte, so "UTUN0" fails, unlike the folded checks above.
  if (name.substr(0, prefix.size()) != prefix) return false;
  // Each remaining byte must be an ASCII digit: "utun12" passes, "utun1a" fails.
  return std::all_of(name.begin() + prefix.size(), name.end(), isDigit);
}

}  // namespace orvel::guard
