// A "start" request line of the kind the application sends: a configuration
// with many vless/vmess/trojan/freedom outbounds and routing rules with long
// domain lists, numbers such as 1.50 and 12345678901234567890, names with
// non-ASCII text and characters the writer escapes.
#pragma once

#include <cstddef>
#include <string>

namespace orvel::bench {

// Compact JSON of about `targetBytes` bytes, ending in a line feed; keys in the
// order a client writes them (not sorted). The same size gives the same bytes.
std::string largeRequest(size_t targetBytes);

}  // namespace orvel::bench
