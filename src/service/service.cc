#include "service/service.h"

#include <cstring>
#include <functional>
#include <memory>

#include "base/integer_text.h"
#include "base/json_budget.h"
#include "core/core.h"
#include "guard/policy.h"
#include "netsetup/net_setup.h"
#include "platform/deadline.h"
#include "platform/io.h"
#include "platform/logger.h"
#include "platform/resource_limits.h"
#include "service/connection_slots.h"

namespace orvel {

namespace {

reply okReply() {
  reply r = jsonValue::makeObject();
  r.object().set("ok", jsonValue::makeBool(true));
  return r;
}

reply errorReply(std::string_view text) {
  reply r = jsonValue::makeObject();
  r.object().set("ok", jsonValue::makeBool(false));
  r.object().set("error", jsonValue::makeString(text));
  return r;
}

std::string_view textOf(const jsonValue& request, std::string_view key) {
  const jsonValue* v = request.get(key);
  return v && v->isString() ? v->text() : std::string_view();
}

// The request line: up to the first newline, at most maxRequestBytes; what
// arrived when the read fails, passes `until` or meets the end of the stream,
// or when the line outgrows largeRequestBytes and `mayGrowLarge` says no.
std::string readRequestLine(int fd, const deadline& until, const std::function<bool()>& mayGrowLarge) {
  std::string line;
  // Requests are nearly always short: the first read goes to a small buffer
  // on the stack, and the 64 KiB buffer is only made for a longer line.
  char first[4096];
  std::unique_ptr<char[]> chunk;
  char* buf = first;
  size_t bufSize = sizeof first;
  bool gotNewline = false;
  bool large = false;
  while (!gotNewline && line.size() < maxRequestBytes) {
    if (!large && line.size() >= largeRequestBytes) {
      if (!mayGrowLarge()) break;
      large = true;
    }
    const size_t want = std::min(bufSize, maxRequestBytes - line.size());
    auto n = readSomeBefore(fd, buf, want, until);
    if (!n || *n == 0) break;  // failure, deadline, end of stream or the peer half-closed
    const char* nl = static_cast<const char*>(std::memchr(buf, '\n', *n));
    const size_t take = nl ? static_cast<size_t>(nl - buf) + 1 : *n;
    line.append(buf, take);
    gotNewline = nl != nullptr;
    if (!gotNewline && !chunk) {
      chunk.reset(new char[readBufferBytes]);  // uninitialised on purpose: only read into
      buf = chunk.get();
      bufSize = readBufferBytes;
    }
  }
  return line;
}

// A turn taken from the slots, given back when it goes out of scope.
class heldTurn {
 public:
  explicit heldTurn(void (connectionSlots::*end)()) : end_(end) {}
  ~heldTurn() { give(); }
  heldTurn(const heldTurn&) = delete;
  heldTurn& operator=(const heldTurn&) = delete;

  void take(connectionSlots& slots) { slots_ = &slots; }
  void give() {
    if (slots_) (slots_->*end_)();
    slots_ = nullptr;
  }

 private:
  void (connectionSlots::*end_)();
  connectionSlots* slots_ = nullptr;
};

}  // namespace

result<int64_t> intOf(const jsonValue* value) {
  if (!value || !value->isNumber()) return error::make("not a number");
  const std::string_view text = value->text();
  const auto n = readInteger(text, integerRule{});
  if (!n) return error::make("strconv.ParseInt: parsing \"" + std::string(text) + "\": invalid syntax");
  return *n;
}

std::string encodeReply(const reply& r) {
  std::string out = encodeJson(r);
  out.push_back('\n');
  return out;
}

void service::serve(uniqueFd conn, connectionSlots& slots, uint64_t id) {
  const deadline until = deadline::after(connectionDeadline);
  heldTurn lineTurn(&connectionSlots::endLargeLine);
  std::string line;
  {
    // Leaves the readers on every way out of the read, a throw included,
    // and so before `conn` is closed.
    struct readEnds {
      connectionSlots& slots;
      uint64_t id;
      ~readEnds() { slots.doneReading(id); }
    } ends{slots, id};
    line = readRequestLine(conn.get(), until, [&] {
      if (!slots.awaitLargeLine(id, until)) return false;
      lineTurn.take(slots);
      return true;
    });
  }
  if (line.empty()) return;  // nothing arrived: no reply
  const bool large = line.size() >= largeRequestBytes;
  // A reply with the log holds up to the whole log until the peer has read it.
  heldTurn replyTurn(&connectionSlots::endLongReply);
  std::string wire;
  bool refused = false;
  {
    auto request = decodeRequest(line);
    // The line is not needed once decoded: a start runs without it.
    std::string().swap(line);
    lineTurn.give();
    const logPermit mayCarryLog = [&] {
      refused = !slots.awaitLongReply(id, conn.get(), until);
      if (!refused) replyTurn.take(slots);
      return !refused;
    };
    wire = encodeReply(request ? carryOut(*request, mayCarryLog) : errorReply("bad request"));
  }
  if (large) releaseFreeMemory();
  if (refused) return;  // ended, or past its deadline: no reply could go
  (void)sendAllBefore(conn.get(), wire, until);  // a gone peer or a passed deadline loses the reply
}

reply service::dispatch(std::string_view line) {
  auto request = decodeRequest(line);
  if (!request) return errorReply("bad request");
  return carryOut(*request);
}

result<jsonValue> service::decodeRequest(std::string_view line) {
  const jsonBudget budget = jsonBudget::forInput(line.size(), requestBudgetMultiple, requestBudgetFloor);
  if (line.size() < largeRequestBytes) return decodeJsonObject(line, budget);
  lockGuard g(largeDecodeMu);
  return decodeJsonObject(line, budget);
}

reply service::carryOut(jsonValue& request, const logPermit& mayCarryLog) {
  const std::string_view cmd = textOf(request, "cmd");
  if (cmd == "hello") {
    reply r = okReply();
    r.object().set("running", jsonValue::makeBool(proxyCore.running()));
    r.object().set("version", jsonValue::makeString(serviceVersion));
    return r;
  }
  if (cmd == "status") {
    reply r = okReply();
    r.object().set("running", jsonValue::makeBool(proxyCore.running()));
    return r;
  }
  if (cmd == "log") {
    reply r = okReply();
    if (!mayCarryLog || mayCarryLog()) r.object().set("log", jsonValue::makeString(proxyCore.logText()));
    return r;
  }
  if (cmd == "stop") {
    proxyCore.stop();
    return okReply();
  }
  if (cmd == "start") return start(request, mayCarryLog);
  if (cmd == "sysproxy") return sysproxy(request);
  return errorReply("unknown command");
}

reply service::start(jsonValue& request, const logPermit& mayCarryLog) {
  jsonValue* config = request.get("config");
  if (!config || !config->isObject()) return errorReply("no config");
  // The document moves into the vetted configuration; the request is ours to
  // change.
  const result<vettedConfig> vetted = checkConfig(std::move(*config));
  if (!vetted) return errorReply("config rejected: " + vetted.err().message());
  if (auto e = proxyCore.start(vetted.value())) {
    reply r = errorReply(e.message());
    if (!mayCarryLog || mayCarryLog()) r.object().set("log", jsonValue::makeString(proxyCore.logText()));
    return r;
  }
  return okReply();
}

reply service::sysproxy(const jsonValue& request) {
  const std::string_view action = textOf(request, "action");
  if (action == "set") {
    auto port = intOf(request.get("port"));
    if (!port || *port < 1025 || *port > 65535) return errorReply("bad port");
    if (auto e = net.setProxy(*port).err) return errorReply(e.message());
    return okReply();
  }
  if (action == "clear" || action == "repair") {
    if (auto e = net.clearProxy()) return errorReply(e.message());
    return okReply();
  }
  return errorReply("unknown sysproxy action");
}

void service::shutdown() {
  proxyCore.shutdown();
  if (auto e = net.clearProxy()) logLine("proxy restore: " + e.message());
}

}  // namespace orvel
