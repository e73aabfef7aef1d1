/*
 * Builds the bytes each kind of client request sends and judges the service's replies against the
 * answers the protocol allows. makeRequest draws from fixed pools of malformed lines, refused
 * ports and unread requests using the caller's generator, so one seed repeats one run. Every check
 * first demands exactly one newline-terminated line through oneLine. It then compares that line
 * byte for byte with allowed texts (exactly) or decodes it and checks its keys (errorShape),
 * returning "" or a reason. The proxy checks and toolFailuresIn split an error text into lines and
 * match each against the tool-failure shape.
 */
#include "stress/request_mix.h"

#include <vector>

#include "base/json.h"

namespace orvel::stress {

namespace {

// These are compared as exact text, so the service's key order and spacing must match: "error"
// before "ok", no spaces.
constexpr std::string_view badRequest = R"({"error":"bad request","ok":false})";
constexpr std::string_view unknownCommand = R"({"error":"unknown command","ok":false})";
constexpr std::string_view badPort = R"({"error":"bad port","ok":false})";
constexpr std::string_view okOnly = R"({"ok":true})";

const std::vector<std::string>& badJsonLines() {
  // Built once in a lambda because the deep-nesting line cannot be a literal; as a function-local
  // static it is initialised once even with many client threads calling.
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> v = {
        "\n",
        " \t \n",
        "[1,2,3]\n",
        "\"hello\"\n",
        "42\n",
        "true\n",
        "{\"cmd\":\"hello\"\n",  // cut short
        "{\"cmd\":}\n",
        "{cmd:\"hello\"}\n",
        "{\"cmd\":\"status\",}\n",
        "{\"cmd\":\"hel",  // no newline: taken when the client half-closes
        "\x01\x02\x03\n",
    };
    v.push_back(std::string(20000, '[') + "\n");  // deeper than the reader allows
    return v;
  }();
  return lines;
}

const std::vector<std::string>& unknownCommandLines() {
  // Each of these parses, but none carries a "cmd" string equal to a known command; case and a
  // trailing space count.
  static const std::vector<std::string> lines = {
      "null\n",
      "{}\n",
      "{\"cmd\":5}\n",
      "{\"cmd\":null}\n",
      "{\"cmd\":\"Hello\"}\n",
      "{\"cmd\":\"hello \"}\n",
      "{\"cmd\":\"reboot\"}\n",
      "{\"cmd\":\"status\",\"cmd\":\"nope\"}\n",  // the later value counts
  };
  return lines;
}

const std::vector<std::string>& refusedPorts() {
  // Each text goes unquoted after "port":, so the quoted, array and null forms test the value's
  // type. The proxy threads use 1025 to 65535, and 1024 and 65536 sit just outside that range.
  static const std::vector<std::string> ports = {
      "1024", "65536", "0", "-1", "8080.5", "8e3", "\"8080\"", "null", "99999999999999999999", "[8080]",
  };
  return ports;
}

template <typename T>
const T& pick(const std::vector<T>& v, std::mt19937_64& rng) {
  // `v` must not be empty, or the modulo divides by zero.
  return v[static_cast<size_t>(rng() % v.size())];
}

// The one line of a reply, without its newline, or why the framing is wrong.
bool oneLine(const std::string& raw, std::string& line, std::string& why) {
  if (raw.empty()) {
    why = "no reply";
    return false;
  }
  if (raw.back() != '\n') {
    why = "reply does not end with a newline";
    return false;
  }
  // Only the final '\n' is removed, so "a\nb\n" leaves "a\nb" and is refused as two lines.
  line = raw.substr(0, raw.size() - 1);
  if (line.find('\n') != std::string::npos) {
    why = "reply holds more than one line";
    return false;
  }
  return true;
}

// Framing is checked before content, so an empty `raw` reports "no reply" rather than "unexpected
// reply".
std::string exactly(const std::string& raw, std::initializer_list<std::string_view> allowed) {
  std::string line, why;
  if (!oneLine(raw, line, why)) return why;
  for (std::string_view a : allowed) {
    if (line == a) return "";
  }
  return "unexpected reply";
}

// An error reply with exactly the keys "error", "ok" (false) and, when
// `withLog`, "log"; `error` receives the text.
std::string errorShape(const std::string& line, bool withLog, std::string& text) {
  auto v = decodeJsonWhole(line);
  if (!v || !v->isObject()) return "reply is not a JSON object";
  const jsonValue* err = v->get("error");
  const jsonValue* ok = v->get("ok");
  const jsonValue* log = v->get("log");
  if (!err || !err->isString() || !ok || !ok->isBool() || ok->asBool()) return "not an error reply";
  // A "log" key must be present exactly when `withLog` is set, and it must be a string when
  // present.
  if (withLog != (log != nullptr) || (log && !log->isString())) return withLog ? "no log string" : "unexpected log";
  // The count catches extra keys: {"error":"x","ok":false,"n":1} passes the checks above but has 3
  // keys.
  if (v->object().size() != (withLog ? 3u : 2u)) return "unexpected keys";
  text = std::string(err->text());
  return "";
}

// Always returns at least one element: "" gives {""}, "a\nb" gives {"a","b"}, and "a\n" gives
// {"a",""}, whose empty last line no tool-failure check accepts.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  size_t from = 0;
  for (;;) {
    const size_t nl = text.find('\n', from);
    out.push_back(text.substr(from, nl - from));
    if (nl == std::string::npos) return out;
    from = nl + 1;
  }
}

bool isToolFailure(const std::string& line) {
  // "networksetup <verb>: <message>" with a verb that starts with '-'.
  constexpr std::string_view prefix = "networksetup -";
  // A line shorter than the prefix compares unequal, so "networksetup -setwebproxy: injected exit
  // failure" matches and "networksetup setwebproxy: x" does not.
  return line.compare(0, prefix.size(), prefix) == 0 && line.find(": ", prefix.size()) != std::string::npos;
}

}  // namespace

std::string_view kindName(requestKind k) {
  // Indexed by the enum's value, so the names must stay in requestKind's declaration order.
  static constexpr std::array<std::string_view, requestKinds> names = {
      "hello",      "status", "log",  "badJson",  "unknownCommand", "badPort",    "randomBytes",
      "emptyConnection", "goneClient", "start", "stop", "proxySet", "proxyClear",
  };
  return names[static_cast<size_t>(k)];
}

// Only the client kinds produce bytes; the other kinds reach the default branch and get an empty
// request.
clientRequest makeRequest(requestKind k, std::mt19937_64& rng) {
  switch (k) {
    case requestKind::hello:
      return {k, "{\"cmd\":\"hello\"}\n"};
    case requestKind::status:
      return {k, "{\"cmd\":\"status\"}\n"};
    case requestKind::log:
      return {k, "{\"cmd\":\"log\"}\n"};
    case requestKind::badJson:
      return {k, pick(badJsonLines(), rng)};
    case requestKind::unknownCommand:
      return {k, pick(unknownCommandLines(), rng)};
    case requestKind::badPort: {
      const std::string& port = pick(refusedPorts(), rng);
      // No port at all is refused too.
      if (rng() % 8 == 0) return {k, "{\"cmd\":\"sysproxy\",\"action\":\"set\"}\n"};
      return {k, "{\"cmd\":\"sysproxy\",\"action\":\"set\",\"port\":" + port + "}\n"};
    }
    case requestKind::randomBytes: {
      // A first byte of 0x80-0xFF starts no JSON value, so the line can only
      // be a bad request; no newline inside, so it is one line.
      std::string line(1 + rng() % 2048, '\0');
      line[0] = static_cast<char>(0x80 + rng() % 0x80);
      for (size_t i = 1; i < line.size(); ++i) {
        char c = static_cast<char>(rng() % 256);
        // Newlines become spaces so the request stays one line; NUL and other control bytes stay.
        line[i] = c == '\n' ? ' ' : c;
      }
      return {k, line + "\n"};
    }
    case requestKind::emptyConnection:
      return {k, ""};
    case requestKind::goneClient: {
      // One entry is cut short; the client closes without reading, so checkReply accepts whatever
      // happens.
      static const std::vector<std::string> leaving = {
          "{\"cmd\":\"log\"}\n", "{\"cmd\":\"hello\"}\n", "{\"cmd\":\"sta", "{\"cmd\":\"sysproxy\"}\n"};
      return {k, pick(leaving, rng)};
    }
    default:
      return {k, ""};
  }
}

// Hello and status may report either running state, because a core may or may not be up when they
// arrive.
std::string checkReply(const clientRequest& request, const std::string& raw) {
  switch (request.kind) {
    case requestKind::hello:
      return exactly(raw, {R"({"ok":true,"running":false,"version":"2.0.4"})",
                           R"({"ok":true,"running":true,"version":"2.0.4"})"});
    case requestKind::status:
      return exactly(raw, {R"({"ok":true,"running":false})", R"({"ok":true,"running":true})"});
    case requestKind::log: {
      std::string line, why;
      if (!oneLine(raw, line, why)) return why;
      auto v = decodeJsonWhole(line);
      if (!v || !v->isObject() || v->object().size() != 2) return "not a log reply";
      const jsonValue* log = v->get("log");
      const jsonValue* ok = v->get("ok");
      if (!log || !log->isString() || !ok || !ok->asBool()) return "not a log reply";
      // Decoding does not keep key order, so this prefix is what requires "log" to come first in
      // the text.
      if (line.compare(0, 7, "{\"log\":") != 0) return "keys out of order";
      return "";
    }
    case requestKind::badJson:
    case requestKind::randomBytes:
      return exactly(raw, {badRequest});
    case requestKind::unknownCommand:
      return exactly(raw, {unknownCommand});
    case requestKind::badPort:
      return exactly(raw, {badPort});
    case requestKind::emptyConnection:
      return raw.empty() ? "" : "a reply to an empty connection";
    default:
      // This covers goneClient and the start, stop and proxy kinds, which have their own checks
      // below.
      return "";  // a gone client reads nothing
  }
}

std::string checkStartReply(const std::string& raw) {
  std::string line, why;
  if (!oneLine(raw, line, why)) return why;
  if (line == okOnly) return "";
  std::string text;
  if (auto shape = errorShape(line, true, text); !shape.empty()) return shape;
  // Besides {"ok":true}, a start may fail only with an error whose text begins "core exited" and
  // that carries a log string.
  if (text.compare(0, 11, "core exited") != 0) return "unexpected start error";
  return "";
}

std::string checkStopReply(const std::string& raw) { return exactly(raw, {okOnly}); }

std::string checkProxyReply(const std::string& raw) {
  std::string line, why;
  if (!oneLine(raw, line, why)) return why;
  if (line == okOnly) return "";
  std::string text;
  if (auto shape = errorShape(line, false, text); !shape.empty()) return shape;
  // A single line that is not a tool failure refuses the whole reply.
  for (const std::string& l : splitLines(text)) {
    if (!isToolFailure(l)) return "error line is not a tool failure: " + l;
  }
  return "";
}

// Anything not framed as one line, or lacking a string "error", counts 0. An error text of
// "networksetup -getdnsservers: x\nnetworksetup -setwebproxy: y" counts 2.
int toolFailuresIn(const std::string& raw) {
  std::string line, why;
  if (!oneLine(raw, line, why)) return 0;
  auto v = decodeJsonWhole(line);
  const jsonValue* err = v && v->isObject() ? v->get("error") : nullptr;
  if (!err || !err->isString()) return 0;
  int n = 0;
  for (const std::string& l : splitLines(std::string(err->text()))) n += isToolFailure(l) ? 1 : 0;
  return n;
}

}  // namespace orvel::stress
