// The control protocol: one JSON request line and one JSON reply line per
// connection. `serve` owns a connection; `dispatch` turns a request into a
// reply and never fails. The operations they call guard their own state, so
// requests on different connections run side by side; only the decoding of
// large requests takes turns (see decodeRequest).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "base/mutex.h"
#include "platform/unique_fd.h"

namespace orvel {

class connectionSlots;
class core;
class netSetup;

inline constexpr const char* serviceVersion = "2.0.4";

inline constexpr std::chrono::seconds connectionDeadline{60};
inline constexpr size_t maxRequestBytes = 16 * 1024 * 1024;
inline constexpr size_t readBufferBytes = 64 * 1024;

// A request's tree may take this many times the request's bytes (counted as
// the decoder makes it; a generated 15 MiB configuration needs 2.9), and never
// less than requestBudgetFloor, which a request nested the full 10,000 levels
// deep needs (about 150 bytes a level). More is "bad request".
inline constexpr size_t requestBudgetMultiple = 4;
inline constexpr size_t requestBudgetFloor = 4 * 1024 * 1024;
// Requests from this size on are decoded one at a time, so clients sending
// many at once hold their lines but only one tree in the making; afterwards
// the freed memory is handed back to the system.
inline constexpr size_t largeRequestBytes = 1024 * 1024;

// A reply: a JSON object with "ok" and, as the command needs, "error", "log",
// "running", "version".
using reply = jsonValue;

class service {
 public:
  service(core& c, netSetup& n) : proxyCore(c), net(n) {}

  // Reads one request (up to the first newline, at most maxRequestBytes, all
  // within connectionDeadline), dispatches it and writes one reply line.
  // Nothing is written when the connection ends before its first byte.
  // `conn` was admitted to `slots` as `id`: it leaves the readers once the
  // read ends, on every way out, before the request is dispatched and before
  // the connection is closed; a line past largeRequestBytes and a reply with
  // the log are held only in one of the slots' turns.
  void serve(uniqueFd conn, connectionSlots& slots, uint64_t id);
  reply dispatch(std::string_view line);
  // Step 1 of dispatch: the request as an object, within its memory budget.
  result<jsonValue> decodeRequest(std::string_view line) ORVEL_EXCLUDES(largeDecodeMu);
  // The rest: carries out a decoded request. A reply that carries the log (a
  // `log`, a failed `start`) first asks `mayCarryLog`, which may wait; when
  // it says no, the reply goes without the log.
  using logPermit = std::function<bool()>;
  reply carryOut(jsonValue& request, const logPermit& mayCarryLog = nullptr);
  // Stops the core for good, then restores the system proxy.
  void shutdown();

  // The supervisor of the proxy core process.
  core& proxyCore;
  netSetup& net;

 private:
  reply start(jsonValue& request, const logPermit& mayCarryLog);
  reply sysproxy(const jsonValue& request);

  mutex largeDecodeMu;
};

// A request number as a signed 64-bit integer: "not a number" for anything
// but a number; a fraction, an exponent or an out-of-range value fails.
result<int64_t> intOf(const jsonValue* value);

// The wire form: compact JSON and one newline.
std::string encodeReply(const reply& r);

}  // namespace orvel
