// One request line through service::dispatch with in-process fakes of the
// core and the network settings. Every reply must be one compact JSON object
// on one line that reads back as the reply, with a boolean "ok", an "error"
// text exactly when "ok" is false, and no keys but the five of the protocol.
// Beside that, a small model of the command table, written from the protocol
// rather than from dispatch, predicts the exact reply and the one operation
// (if any) the fakes must have been asked for: which command, "no config",
// the policy's verdict, "bad port" for anything but an integer from 1025 to
// 65535, the sysproxy actions, and errors passed on unchanged.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "fuzz_check.h"
#include "fuzz_fakes.h"
#include "guard/policy.h"
#include "service/service.h"

using namespace orvel;

namespace {

struct harness {
  fuzz::fakeNet net;
  fuzz::fakeCore core{net};
  service svc{core, net};
};

void checkWireForm(const reply& r, const std::string& input) {
  const std::string wire = encodeReply(r);
  FUZZ_CHECK(!wire.empty() && wire.back() == '\n', wire);
  const std::string_view body(wire.data(), wire.size() - 1);
  FUZZ_CHECK(body.find('\n') == std::string_view::npos, wire);
  FUZZ_CHECK(body.find('\r') == std::string_view::npos, wire);
  FUZZ_CHECK(fuzz::validUtf8(body), wire);

  // It reads back as the reply itself, with invalid UTF-8 in its texts
  // written as U+FFFD.
  auto back = decodeJsonWhole(body);
  FUZZ_CHECK(back.ok() && back->isObject(), wire);
  FUZZ_CHECK(*back == fuzz::repaired(r), wire);
  if (fuzz::allTextValid(r)) FUZZ_CHECK(encodeJson(*back) == body, wire);

  constexpr std::array<std::string_view, 5> keys = {"error", "log", "ok", "running", "version"};
  for (const jsonMember& m : back->object()) {
    bool known = false;
    for (std::string_view k : keys) known = known || k == m.key;
    FUZZ_CHECK(known, wire);
    FUZZ_CHECK(m.key == "ok" || m.key == "running" ? m.value.isBool() : m.value.isString(), wire);
  }
  const jsonValue* ok = back->get("ok");
  FUZZ_CHECK(ok != nullptr && ok->isBool(), input + " -> " + wire);
  const jsonValue* err = back->get("error");
  FUZZ_CHECK((err != nullptr) == !ok->asBool(), input + " -> " + wire);
}

// A port as the protocol takes it: a JSON number written as an integer (no
// fraction, no exponent) from 1025 to 65535.
std::optional<int64_t> portOf(const jsonValue* v) {
  if (v == nullptr || !v->isNumber()) return std::nullopt;
  std::string_view t = v->text();
  const bool negative = !t.empty() && t[0] == '-';
  if (negative) t.remove_prefix(1);
  if (t.empty() || t.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  if (negative || t.size() > 5) return std::nullopt;  // JSON has no leading zeros
  int64_t n = 0;
  for (char c : t) n = n * 10 + (c - '0');
  if (n < 1025 || n > 65535) return std::nullopt;
  return n;
}

std::string_view textOf(const jsonValue& request, std::string_view key) {
  const jsonValue* v = request.get(key);
  return v != nullptr && v->isString() ? v->text() : std::string_view();
}

struct expectation {
  jsonValue reply = jsonValue::makeObject();
  std::vector<std::string> coreCalls;
  std::vector<std::string> netCalls;
  std::optional<jsonValue> config;  // what start must have been given

  void ok(bool b) { reply.object().set("ok", jsonValue::makeBool(b)); }
  void fail(std::string_view text) {
    ok(false);
    reply.object().set("error", jsonValue::makeString(text));
  }
  // The reply of an operation whose outcome the fake decided.
  void outcome(const std::optional<std::string>& err) {
    if (err) {
      fail(*err);
    } else {
      ok(true);
    }
  }
};

// What dispatch must do with `input`, given the fakes' state before it ran
// (`running`, `backedUp`, `log`) and the outcome the fakes reported (`h`).
expectation model(const std::string& input, bool running, bool backedUp, const std::string& log, harness& h) {
  expectation e;
  auto request = decodeJsonObject(input);
  if (!request) {
    e.fail("bad request");
    return e;
  }
  const std::string_view cmd = textOf(*request, "cmd");
  if (cmd == "hello" || cmd == "status") {
    e.ok(true);
    e.reply.object().set("running", jsonValue::makeBool(running));
    if (cmd == "hello") e.reply.object().set("version", jsonValue::makeString("2.0.4"));
  } else if (cmd == "log") {
    e.ok(true);
    e.reply.object().set("log", jsonValue::makeString(log));
  } else if (cmd == "stop") {
    e.ok(true);
    e.coreCalls = {"stop"};
  } else if (cmd == "start") {
    const jsonValue* config = request->get("config");
    if (config == nullptr || !config->isObject()) {
      e.fail("no config");
      return e;
    }
    result<vettedConfig> checked = checkConfig(config->clone());
    if (!checked) {
      e.fail("config rejected: " + checked.err().message());
      return e;
    }
    e.coreCalls = {"start"};
    e.config = checked->document().clone();
    e.outcome(h.core.lastError);
    if (h.core.lastError) e.reply.object().set("log", jsonValue::makeString(h.core.log));
  } else if (cmd == "sysproxy") {
    const std::string_view action = textOf(*request, "action");
    if (action == "set") {
      const auto port = portOf(request->get("port"));
      if (!port) {
        e.fail("bad port");
        return e;
      }
      e.netCalls = {"setProxy " + std::to_string(*port)};
      if (*port % 3 == 0) {
        e.fail("networksetup -setwebproxy: " + std::string(fuzz::awkwardText) + std::to_string(*port));
      } else {
        e.ok(true);
      }
    } else if (action == "clear" || action == "repair") {
      if (backedUp) e.netCalls = {"clearProxy"};  // a restore pass only when there is a backup
      e.outcome(h.net.lastError());
    } else {
      e.fail("unknown sysproxy action");
    }
  } else {
    e.fail("unknown command");
  }
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One set of fakes for the whole run, like the one service of a process;
  // state carried from input to input (running, the log, call parity) only
  // varies the replies.
  static harness instance;  // destroyed at exit, with its backup folder
  harness* h = &instance;
  const std::string input(reinterpret_cast<const char*>(data), size);

  const bool running = h->core.isRunning;
  const std::string log = h->core.log;
  const bool backedUp = h->net.proxyBackedUp();
  h->core.calls.clear();
  h->net.tool.clearRecords();

  const reply r = h->svc.dispatch(input);
  checkWireForm(r, input);

  const expectation want = model(input, running, backedUp, log, *h);
  const std::string got = encodeJson(r);
  FUZZ_CHECK(got == encodeJson(want.reply), input + " -> " + got + " wanted " + encodeJson(want.reply));
  FUZZ_CHECK(h->core.calls == want.coreCalls, input + " -> " + got);
  FUZZ_CHECK(h->net.calls() == want.netCalls, input + " -> " + got);
  if (want.config) {
    FUZZ_CHECK(h->core.lastConfig == *want.config, input);
    // What the core was given is itself acceptable, unchanged.
    result<vettedConfig> again = checkConfig(h->core.lastConfig.clone());
    FUZZ_CHECK(again.ok(), encodeJson(h->core.lastConfig));
    FUZZ_CHECK(again->document() == h->core.lastConfig, encodeJson(h->core.lastConfig));
  }
  return 0;
}
