// The fixed vocabulary of the configuration policy. Membership of the allow
// lists is exact, byte for byte and case-sensitive; the two key lists that
// trigger a refusal are matched the way the core reads keys.
#pragma once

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
// `file`      a key that would let a configuration make the core read or
//             write a file of our choosing with root rights;
// `refused`   a setting that reaches files or local sockets itself (a
//             Unix-socket transport's settings, a transport that serves
//             files), refused wherever it stands;
// `address`   a key whose string values must be network addresses, not paths;
// `network`   a key whose string values name a transport;
// `reality`   REALITY's settings, whose `type` may name a Unix socket;
// `type`      the key that names that kind.
struct keyRole {
  bool file = false;
  bool refused = false;
  bool address = false;
  bool network = false;
  bool reality = false;
  bool type = false;
};
keyRole roleOf(std::string_view key);

// Whether a transport name (a `network` value, a REALITY `type`), read as
// the core reads it (any case, folded letters), names a Unix-socket transport:
// "domainsocket", "ds" or "unix".
bool isUnixTransport(std::string_view name);

// The inbound stream settings a local inbound may hold: members that keep
// it a plain TCP listener ("network", "security", "tcpSettings",
// "rawSettings", "sockopt"), matched as the core reads keys; the network may
// only be "tcp" or "raw", the security only "none" or empty (values read as
// the core reads them).
bool isPlainStreamMember(std::string_view key);
bool isPlainNetwork(std::string_view network);
bool isPlainSecurity(std::string_view security);

// A whole text "utun" followed by one to three ASCII digits (what
// "^utun[0-9]{1,3}$" matches: no trailing line feed, no upper case).
bool isTunName(std::string_view name);

}  // namespace orvel::guard
