// The configuration policy on arbitrary documents. Whatever it accepts must
// keep the promises the core launch relies on, checked here with their own
// copy of the vocabulary rather than the policy's: only known sections, a log
// section that is exactly {"loglevel": <level>}, a loopback API endpoint,
// loopback or tun inbounds with a valid tun name and at most one tun, local
// inbounds that are plain TCP listeners, known outbound protocols, and
// nowhere a forbidden file key, a Unix-socket transport or its settings, a
// masquerade, a path in an address member or an external geo file (in a
// value or a key) that climbs out of the data folder. The
// accepted document, as encoded for the core, must decode to the same value
// and be accepted again unchanged.
//
// The promises are checked twice: once by exact key, and once the way the
// core reads the encoded document. Its decoder matches member names without
// regard to case, folding U+212A (Kelvin sign) onto k and U+017F (long s)
// onto s as well, and of several matching members the last one written (keys
// are written in byte order) wins; so "liſten" after "listen" is the listen
// address the core uses.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "fuzz_check.h"
#include "guard/policy.h"

using namespace orvel;

namespace {

template <size_t N>
bool in(const std::array<std::string_view, N>& set, std::string_view s) {
  for (std::string_view m : set) {
    if (m == s) return true;
  }
  return false;
}

constexpr std::array<std::string_view, 12> sections = {
    "log", "api", "dns", "routing", "policy", "inbounds", "outbounds", "stats",
    "observatory", "burstObservatory", "fakedns", "remarks"};
constexpr std::array<std::string_view, 5> levels = {"debug", "info", "warning", "error", "none"};
constexpr std::array<std::string_view, 3> apiKeys = {"tag", "listen", "services"};
constexpr std::array<std::string_view, 4> apiServices = {"RoutingService", "StatsService", "ObservatoryService",
                                                         "LoggerService"};
constexpr std::array<std::string_view, 4> inboundProtocols = {"tun", "socks", "http", "mixed"};
constexpr std::array<std::string_view, 11> outboundProtocols = {
    "vless", "vmess", "trojan", "shadowsocks", "hysteria", "freedom", "blackhole", "dns", "socks", "http", "loopback"};
constexpr std::array<std::string_view, 8> fileKeys = {"certificateFile", "keyFile", "masterKeyLog", "access",
                                                      "error", "file", "configFile", "sessionTicketKey"};
constexpr std::array<std::string_view, 3> refusedKeys = {"dsSettings", "domainsocketSettings", "masquerade"};
constexpr std::array<std::string_view, 5> addressKeys = {"address", "listen", "dest", "target", "url"};
constexpr std::array<std::string_view, 3> unixTransports = {"domainsocket", "ds", "unix"};
constexpr std::array<std::string_view, 5> plainStreamKeys = {"network", "security", "tcpSettings", "rawSettings",
                                                             "sockopt"};

std::string_view textOf(const jsonValue* v) { return v != nullptr && v->isString() ? v->text() : std::string_view(); }

bool tunName(std::string_view s) {
  if (s.size() < 5 || s.size() > 7 || s.substr(0, 4) != "utun") return false;
  for (char c : s.substr(4)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool loopbackPort(std::string_view s) {
  if (s.substr(0, 10) != "127.0.0.1:") return false;
  s.remove_prefix(10);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) negative = s[0] == '-', s.remove_prefix(1);
  while (s.size() > 1 && s[0] == '0') s.remove_prefix(1);
  if (s.empty() || s.size() > 5 || negative) return false;
  long port = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    port = port * 10 + (c - '0');
  }
  return port >= 1025 && port <= 65535;
}

bool hasPrefixIgnoringCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool climbingGeoReference(std::string_view s) {
  if (!hasPrefixIgnoringCase(s, "ext:") && !hasPrefixIgnoringCase(s, "ext-")) return false;
  const std::string_view rest = s.substr(4);
  return rest.find_first_of("/\\") != std::string_view::npos || rest.find("..") != std::string_view::npos;
}

// `key` as the core compares member names: ASCII letters in lower case, the
// Kelvin sign as k and the long s as s; other bytes unchanged.
std::string coreFold(std::string_view key) {
  std::string out;
  for (size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    if (key.substr(i, 3) == "\xE2\x84\xAA") {
      out.push_back('k');
      i += 2;
    } else if (key.substr(i, 2) == "\xC5\xBF") {
      out.push_back('s');
      i += 1;
    } else {
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
  }
  return out;
}

// The member the core takes for `name` (lower case): the last in byte order
// whose folded key equals it; nullptr when there is none or `object` is not
// an object.
const jsonValue* coreGet(const jsonValue* object, std::string_view name) {
  if (object == nullptr || !object->isObject()) return nullptr;
  const jsonValue* found = nullptr;
  for (const jsonMember& m : object->object()) {
    if (coreFold(m.key) == name) found = &m.value;
  }
  return found;
}

template <size_t N>
bool inFolded(const std::array<std::string_view, N>& set, std::string_view key) {
  const std::string folded = coreFold(key);
  for (std::string_view m : set) {
    if (coreFold(m) == folded) return true;
  }
  return false;
}

// An inbound's stream settings as read by `get` (exactly or as the core
// does): absent, or only the members of a plain TCP listener.
template <typename Get>
void checkPlainStream(const jsonValue* stream, Get get, const std::string& input) {
  if (stream == nullptr || stream->isNull()) return;
  FUZZ_CHECK(stream->isObject(), input);
  for (const jsonMember& m : stream->object()) FUZZ_CHECK(inFolded(plainStreamKeys, m.key), input);
  if (const jsonValue* network = get(stream, "network"); network != nullptr) {
    const std::string folded = coreFold(textOf(network));
    FUZZ_CHECK(network->isString() && (folded == "tcp" || folded == "raw"), input);
  }
  if (const jsonValue* security = get(stream, "security"); security != nullptr) {
    FUZZ_CHECK(security->isString() && (security->text().empty() || coreFold(security->text()) == "none"), input);
  }
}

// The inbounds, outbounds and API endpoint as the core reads them.
void checkCoreView(const jsonValue& doc, const std::string& input) {
  if (const jsonValue* api = doc.get("api"); api != nullptr && api->isObject()) {
    FUZZ_CHECK(loopbackPort(textOf(coreGet(api, "listen"))), input);
    if (const jsonValue* s = coreGet(api, "services"); s != nullptr && s->isArray()) {
      for (const jsonValue& e : s->array()) FUZZ_CHECK(in(apiServices, textOf(&e)), input);
    }
  }
  if (const jsonValue* ins = doc.get("inbounds"); ins != nullptr && ins->isArray()) {
    int tuns = 0;
    for (const jsonValue& e : ins->array()) {
      const std::string_view protocol = textOf(coreGet(&e, "protocol"));
      FUZZ_CHECK(in(inboundProtocols, protocol), input);
      if (protocol == "tun") {
        FUZZ_CHECK(tunName(textOf(coreGet(coreGet(&e, "settings"), "name"))), input);
        ++tuns;
      } else {
        FUZZ_CHECK(textOf(coreGet(&e, "listen")) == "127.0.0.1", input);
      }
      checkPlainStream(coreGet(&e, "streamsettings"), coreGet, input);
    }
    FUZZ_CHECK(tuns <= 1, input);
  }
  if (const jsonValue* outs = doc.get("outbounds"); outs != nullptr && outs->isArray()) {
    for (const jsonValue& e : outs->array()) {
      FUZZ_CHECK(in(outboundProtocols, textOf(coreGet(&e, "protocol"))), input);
    }
  }
}

// The rules that hold anywhere in an accepted document, with an explicit
// stack; keys are compared as the core reads them, which includes the exact
// spelling. Each value is held with the key it sits under and the key of the
// object holding that member (an array's elements share both).
void checkEverywhere(const jsonValue& document, const std::string& input) {
  struct item {
    const jsonValue* v;
    std::string_view key;
    std::string_view objectKey;
  };
  std::vector<item> todo{{&document, "", ""}};
  while (!todo.empty()) {
    auto [v, key, objectKey] = todo.back();
    todo.pop_back();
    if (v->isObject()) {
      for (const jsonMember& m : v->object()) {
        FUZZ_CHECK(key.empty() || !inFolded(fileKeys, m.key), input);
        FUZZ_CHECK(!inFolded(refusedKeys, m.key), input);
        FUZZ_CHECK(!climbingGeoReference(m.key), input);
        todo.push_back({&m.value, m.key, key});
      }
    } else if (v->isArray()) {
      for (const jsonValue& e : v->array()) todo.push_back({&e, key, objectKey});
    } else if (v->isString()) {
      const std::string_view s = v->text();
      if (inFolded(addressKeys, key) && !s.empty()) {
        FUZZ_CHECK(s[0] != '/' && s[0] != '@' && s[0] != '\\', input);
        FUZZ_CHECK(s.find(":\\") == std::string_view::npos, input);
      }
      const bool namesTransport =
          coreFold(key) == "network" || (coreFold(key) == "type" && coreFold(objectKey) == "realitysettings");
      FUZZ_CHECK(!namesTransport || !in(unixTransports, coreFold(s)), input);
      FUZZ_CHECK(!climbingGeoReference(s), input);
    }
  }
}

void checkAccepted(const jsonValue& doc, const std::string& input) {
  FUZZ_CHECK(doc.isObject(), input);
  for (const jsonMember& m : doc.object()) FUZZ_CHECK(in(sections, m.key), input);

  const jsonValue* log = doc.get("log");
  FUZZ_CHECK(log != nullptr && log->isObject() && log->object().size() == 1, input);
  FUZZ_CHECK(in(levels, textOf(log->get("loglevel"))), input);

  for (const char* section : {"api", "inbounds", "outbounds"}) {
    const jsonValue* v = doc.get(section);
    FUZZ_CHECK(v == nullptr || v->isNull() || (section[0] == 'a' ? v->isObject() : v->isArray()), input);
  }
  if (const jsonValue* api = doc.get("api"); api != nullptr && api->isObject()) {
    for (const jsonMember& m : api->object()) FUZZ_CHECK(in(apiKeys, m.key), input);
    FUZZ_CHECK(loopbackPort(textOf(api->get("listen"))), input);
    if (const jsonValue* s = api->get("services"); s != nullptr && s->isArray()) {
      for (const jsonValue& e : s->array()) FUZZ_CHECK(in(apiServices, textOf(&e)), input);
    }
  }
  if (const jsonValue* ins = doc.get("inbounds"); ins != nullptr && ins->isArray()) {
    int tuns = 0;
    for (const jsonValue& e : ins->array()) {
      FUZZ_CHECK(e.isObject(), input);
      const std::string_view protocol = textOf(e.get("protocol"));
      FUZZ_CHECK(in(inboundProtocols, protocol), input);
      if (protocol == "tun") {
        const jsonValue* settings = e.get("settings");
        FUZZ_CHECK(tunName(textOf(settings != nullptr ? settings->get("name") : nullptr)), input);
        ++tuns;
      } else {
        FUZZ_CHECK(textOf(e.get("listen")) == "127.0.0.1", input);
      }
      checkPlainStream(e.get("streamSettings"), [](const jsonValue* o, std::string_view k) { return o->get(k); },
                       input);
    }
    FUZZ_CHECK(tuns <= 1, input);
  }
  if (const jsonValue* outs = doc.get("outbounds"); outs != nullptr && outs->isArray()) {
    for (const jsonValue& e : outs->array()) {
      FUZZ_CHECK(e.isObject() && in(outboundProtocols, textOf(e.get("protocol"))), input);
    }
  }
  checkCoreView(doc, input);
  checkEverywhere(doc, input);
}

bool knownReason(std::string_view r) {
  constexpr std::array<std::string_view, 12> fixed = {
      "bad log level", "api must listen on 127.0.0.1", "bad inbound", "bad tun name",
      "inbound must listen on 127.0.0.1", "only one tun inbound", "bad outbound",
      "external geo files must be plain names", "api must be an object", "inbounds must be an array",
      "outbounds must be an array", "inbound streamSettings must be an object"};
  return in(fixed, r) || r.starts_with("unexpected section ") || r.ends_with(" is not allowed") ||
         r.ends_with(" must be a network address");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  auto decoded = decodeJsonObject(input);
  if (!decoded) return 0;
  const jsonValue original = decoded->clone();

  result<vettedConfig> vetted = checkConfig(std::move(*decoded));
  if (!vetted) {
    FUZZ_CHECK(knownReason(vetted.err().message()), vetted.err().message());
    return 0;
  }
  const jsonValue& doc = vetted->document();
  // Only the log member is rewritten.
  {
    jsonValue withoutLog = doc.clone();
    jsonValue originalWithoutLog = original.clone();
    withoutLog.object().erase("log");
    originalWithoutLog.object().erase("log");
    FUZZ_CHECK(withoutLog == originalWithoutLog, input);
  }

  checkAccepted(doc, input);

  // The core reads the encoded document: it must say what was checked.
  const std::string forCore = encodeJson(doc);
  auto reread = decodeJsonWhole(forCore);
  FUZZ_CHECK(reread.ok(), forCore);
  if (fuzz::allTextValid(doc)) {
    FUZZ_CHECK(*reread == doc, forCore);
  } else {
    FUZZ_CHECK(*reread == fuzz::repaired(doc), forCore);
  }
  // What the core gets is itself acceptable and a fixed point of the rewrite.
  result<vettedConfig> again = checkConfig(reread->clone());
  FUZZ_CHECK(again.ok(), forCore);
  FUZZ_CHECK(again->document() == *reread, forCore);
  checkAccepted(again->document(), forCore);
  FUZZ_CHECK(walk(doc, "").empty(), input);
  return 0;
}
