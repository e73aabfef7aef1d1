// The client side of the stress load: the kinds of request a connection can
// carry, the bytes sent for each, and which replies the service may give.
// A check returns "" for an expected reply and otherwise says what is wrong.
#pragma once

#include <array>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>

namespace orvel::stress {

enum class requestKind {
  hello,
  status,
  log,
  badJson,          // not one JSON object: "bad request"
  unknownCommand,   // an object without a known "cmd"
  badPort,          // "sysproxy" "set" with a port that is refused
  randomBytes,      // a line of random bytes: "bad request"
  emptyConnection,  // connects and closes without a byte: no reply
  goneClient,       // sends a request and closes without reading
  start,
  stop,
  proxySet,
  proxyClear,
};
inline constexpr size_t requestKinds = 13;
// The kinds the 64 load clients pick from (start/stop and set/clear have
// threads of their own).
inline constexpr size_t clientKinds = 9;

std::string_view kindName(requestKind k);

struct clientRequest {
  requestKind kind;
  std::string bytes;  // sent as they are; the sending side is then closed
};

// A request of kind `k` (one of the client kinds), varied by `rng`.
clientRequest makeRequest(requestKind k, std::mt19937_64& rng);

// `raw` is everything the service sent before closing.
std::string checkReply(const clientRequest& request, const std::string& raw);

// Replies to the operations that run under injected tool failures.
std::string checkStartReply(const std::string& raw);
std::string checkStopReply(const std::string& raw);
// "set" and "clear": {"ok":true}, or an error each of whose lines is a failed
// tool invocation ("networksetup <verb>: <message>").
std::string checkProxyReply(const std::string& raw);

// Number of failed tool invocations that a proxy reply reports.
int toolFailuresIn(const std::string& raw);

}  // namespace orvel::stress
