// The fixed vocabulary of the configuration policy. Membership is exact,
// byte for byte and case-sensitive.
#pragma once

#include <string_view>

namespace orvel::guard {

bool isAllowedSection(std::string_view key);
bool isLogLevel(std::string_view level);
bool isApiKey(std::string_view key);
bool isApiService(std::string_view name);
bool isInboundProtocol(std::string_view protocol);
bool isOutboundProtocol(std::string_view protocol);
// Keys that would let a configuration make the core read or write a file of
// our choosing with root rights.
bool isForbiddenFileKey(std::string_view key);
// Keys whose string values must be network addresses, not paths.
bool isAddressKey(std::string_view key);

// A whole text "utun" followed by one to three ASCII digits (what
// "^utun[0-9]{1,3}$" matches: no trailing line feed, no upper case).
bool isTunName(std::string_view name);

}  // namespace orvel::guard
