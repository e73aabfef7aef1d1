// A large configuration document of the kind the application sends with
// "start": many outbounds, routing rules with long domain lists, decimal
// numbers that must survive digit for digit. It passes the policy, so a
// check walks all of it.
#pragma once

#include <cstddef>
#include <string>

namespace orvel::bench {

// Returns JSON text of at least `targetBytes` bytes (a little more: the last
// outbound or rule is finished). The same size always gives the same text.
std::string largeConfig(size_t targetBytes);

}  // namespace orvel::bench
