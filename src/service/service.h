// The control protocol: one JSON request line and one JSON reply line per
// connection. `serve` owns a connection; `dispatch` turns a request into a
// reply and never fails. The operations they call guard their own state, so
// requests on different connections run side by side; large requests and
// replies with the log are held only under the leases of connectionSlots.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace orvel {

class connectionLease;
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
// A request line grows past this only under a large-request lease (see
// connectionSlots); after such a request the freed memory is handed back to
// the system.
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
  // The connection leaves the readers once its line is read, before the
  // request is carried out; a line past largeRequestBytes is held under a
  // large-request lease until its reply is sent, and a reply with the log is
  // built and sent under a log-reply lease.
  void serve(connectionLease conn);
  // decodeRequest then carryOut, with no lease: for tests and fuzzing.
  reply dispatch(std::string_view line);
  // Step 1 of serve: the request as an object, within its memory budget.
  result<jsonValue> decodeRequest(std::string_view line);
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
};

// A request number as a signed 64-bit integer: "not a number" for anything
// but a number; a fraction, an exponent or an out-of-range value fails.
result<int64_t> intOf(const jsonValue* value);

// The wire form: compact JSON and one newline.
std::string encodeReply(const reply& r);

}  // namespace orvel
