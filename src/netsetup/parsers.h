// Readers of the tool's output. Pure functions: no shared state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "netsetup/settings_types.h"

namespace orvel {

// A proxy reading: "Enabled", "Server" and "Port" lines of the form
// key ":" value (exact keys, case included). Anything else is ignored; a
// later line with the same key wins.
proxyState parseProxy(std::string_view text);

// Whether a proxy reading's "Authenticated Proxy Enabled" line (the last
// one) says 1: the proxy asks for a password, which the tool never prints.
bool asksForPassword(std::string_view proxyReading);

// A list reading (bypass domains, DNS servers): the trimmed non-empty lines,
// or nothing when the text begins "There aren't any".
std::vector<std::string> parseList(std::string_view text);

// The service listing: trimmed lines, minus a first line that is the note
// about asterisks, blank lines and disabled ("*"-prefixed) services.
std::vector<std::string> parseServiceListing(std::string_view text);

// Whether any line, trimmed, begins "** Error" (exact case). The tool often
// explains first and reports the error on a later line, and may exit 0.
bool reportsError(std::string_view text);

// A base-10 integer with an optional sign, saturated at the 64-bit limits;
// 0 for anything that is not such an integer.
int64_t parsePortText(std::string_view text);

}  // namespace orvel
