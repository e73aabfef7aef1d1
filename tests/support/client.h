// A control-socket client for tests.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace orvel::testing {

// Connects, writes `request` as it is, half-closes the sending side when
// `halfClose`, and reads until the service closes. nullopt when the
// connection failed; "" when the service closed without replying.
std::optional<std::string> roundTrip(const std::string& socketPath, const std::string& request,
                                     bool halfClose = true,
                                     std::chrono::milliseconds limit = std::chrono::seconds(90));

// Sends `{"cmd":...}`-style JSON text plus a newline and returns the reply
// line without its newline ("" on failure).
std::string ask(const std::string& socketPath, const std::string& requestJson);

// A loopback TCP port that nothing listens on right now.
int freeLoopbackPort();
// `count` distinct such ports (each held until all are found, then all
// released together); empty when the system refused one.
std::vector<int> freeLoopbackPorts(int count);

}  // namespace orvel::testing
