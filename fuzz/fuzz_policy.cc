// The configuration policy on arbitrary documents. Whatever it accepts must
// keep the promises the core launch relies on, checked here with their own
// copy of the vocabulary rather than the policy's: only known sections, a log
// section that is exactly {"loglevel": <level>}, a loopback API endpoint,
// loopback or tun inbounds with a valid tun name and at most one tun, local
// inbounds that are plain TCP listeners, known outbound protocols, and
// nowhere a forbidden file key, a Unix-socket transport or its settings, a
// masquerade, a path in an address member, a transport name beyond ASCII
// letters, digits, "-" and "_", or an external geo file (in a value or a key)
// named by anything but a plain file name; and local inbounds each on one
// port. Strings are read as the core reads list members: split at commas,
// each member trimmed of Unicode white space and leading "!". The facts
// handed to the launch must be the model's: the API port, the tun inbound,
// every port the core may listen on and every geo file it may read. The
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
#include <set>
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

// The port of "127.0.0.1:<port>" (sign and leading zeros allowed), 1025 to
// 65535, or 0.
int loopbackPort(std::string_view s) {
  if (s.substr(0, 10) != "127.0.0.1:") return 0;
  s.remove_prefix(10);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) negative = s[0] == '-', s.remove_prefix(1);
  while (s.size() > 1 && s[0] == '0') s.remove_prefix(1);
  if (s.empty() || s.size() > 5 || negative) return 0;
  int port = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    port = port * 10 + (c - '0');
  }
  return port >= 1025 && port <= 65535 ? port : 0;
}

// The one port of a local inbound's `port` member: all digits, 1 to 65535.
int singlePort(const jsonValue& v) {
  if (!v.isNumber() && !v.isString()) return 0;
  std::string_view s = v.text();
  if (s.empty()) return 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
  }
  while (s.size() > 1 && s[0] == '0') s.remove_prefix(1);
  if (s.size() > 5) return 0;
  int port = 0;
  for (char c : s) port = port * 10 + (c - '0');
  return port <= 65535 ? port : 0;
}

// One code point of `s` at `at` (its length in `n`); a byte that does not
// start a valid one- to three-byte sequence is one byte read as a value no
// character has.
char32_t codePointAt(std::string_view s, size_t at, size_t& n) {
  constexpr char32_t notACharacter = 0x110000;
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[at + i]); };
  const size_t left = s.size() - at;
  const auto cont = [&](size_t i) { return i < left && (b(i) & 0xC0) == 0x80; };
  if (b(0) >= 0xC2 && b(0) < 0xE0 && cont(1)) {
    n = 2;
    return static_cast<char32_t>(((b(0) & 0x1F) << 6) | (b(1) & 0x3F));
  }
  if (b(0) >= 0xE0 && b(0) < 0xF0 && cont(1) && cont(2)) {
    const auto c = static_cast<char32_t>(((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F));
    if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
      n = 3;
      return c;
    }
  }
  n = 1;
  return b(0) < 0x80 ? b(0) : notACharacter;
}

bool whiteSpace(char32_t c) {
  return (c >= 9 && c <= 13) || c == ' ' || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The members the core may read in `s`: split at commas, white space and
// "!" taken from the front, white space from the back.
std::vector<std::string_view> coreMembers(std::string_view s) {
  std::vector<std::string_view> out;
  size_t from = 0;
  for (;;) {
    const size_t comma = s.find(',', from);
    std::string_view m = s.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
    for (size_t n = 0; !m.empty();) {
      const char32_t c = codePointAt(m, 0, n);
      if (c != '!' && !whiteSpace(c)) break;
      m.remove_prefix(n);
    }
    for (bool trimmed = true; trimmed && !m.empty();) {
      trimmed = false;
      for (size_t len = 1; len <= 3 && len <= m.size(); ++len) {
        size_t n = 0;
        if (whiteSpace(codePointAt(m, m.size() - len, n)) && n == len) {
          m.remove_suffix(len);
          trimmed = true;
          break;
        }
      }
    }
    out.push_back(m);
    if (comma == std::string_view::npos) return out;
    from = comma + 1;
  }
}

// How far `m` reads as `prefix` (lower case) when letters are folded as the
// core folds or lowers them: ASCII case, the Kelvin sign, the long s, the
// dotted capital I and the dotless i; 0 when it does not.
size_t foldedPrefixLength(std::string_view m, std::string_view prefix) {
  size_t at = 0;
  for (char want : prefix) {
    if (at >= m.size()) return 0;
    size_t n = 0;
    char32_t c = codePointAt(m, at, n);
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    if (c == 0x212A) c = 'k';
    if (c == 0x17F) c = 's';
    if (c == 0x130 || c == 0x131) c = 'i';
    if (c != static_cast<unsigned char>(want)) return 0;
    at += n;
  }
  return at;
}

// A geo file name the launch can look for in the data folder.
bool plainFileName(std::string_view name) {
  if (name == "." || name == "..") return false;
  for (char c : name) {
    if (c < 0x20 || c > 0x7E || c == '/' || c == '\\') return false;
  }
  return true;
}

// Whether member `m` names an external geo file other than by a plain name;
// otherwise the files it makes the core read go into `files`.
bool badGeoMember(std::string_view m, std::set<std::string>& files) {
  if (foldedPrefixLength(m, "geosite:") != 0) return files.insert("geosite.dat"), false;
  if (foldedPrefixLength(m, "geoip:") != 0) return files.insert("geoip.dat"), false;
  size_t at = foldedPrefixLength(m, "ext:");
  std::string_view rest;
  if (at != 0) {
    rest = m.substr(at);
    if (rest.find_first_of("/\\") != std::string_view::npos || rest.find("..") != std::string_view::npos) return true;
  } else if ((at = foldedPrefixLength(m, "ext-")) != 0) {
    rest = m.substr(at);
    if (rest.find_first_of("/\\") != std::string_view::npos || rest.find("..") != std::string_view::npos) return true;
    const size_t colon = rest.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    for (char c : rest.substr(0, colon)) {
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80)) return false;
    }
    rest.remove_prefix(colon + 1);
  } else {
    return false;
  }
  const std::string_view name = rest.substr(0, rest.find(':'));
  if (name.empty()) return false;
  if (!plainFileName(name)) return true;
  std::string lower(name);
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  files.insert(std::string(name));
  files.insert(lower);
  return false;
}

bool transportName(std::string_view m) {
  for (char c : m) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) {
      return false;
    }
  }
  return true;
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
      for (const jsonMember& m : e.object()) {
        if (coreFold(m.key) == "port") FUZZ_CHECK(singlePort(m.value) != 0, input);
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
// object holding that member (an array's elements share both). The geo files
// named on the way go into `files`.
void checkEverywhere(const jsonValue& document, const std::string& input, std::set<std::string>& files) {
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
        for (std::string_view member : coreMembers(m.key)) FUZZ_CHECK(!badGeoMember(member, files), input);
        todo.push_back({&m.value, m.key, key});
      }
    } else if (v->isArray()) {
      for (const jsonValue& e : v->array()) todo.push_back({&e, key, objectKey});
    } else if (v->isString()) {
      const bool address = inFolded(addressKeys, key);
      const bool namesTransport =
          coreFold(key) == "network" || (coreFold(key) == "type" && coreFold(objectKey) == "realitysettings");
      for (std::string_view s : coreMembers(v->text())) {
        if (address && !s.empty()) {
          FUZZ_CHECK(s[0] != '/' && s[0] != '@' && s[0] != '\\', input);
          FUZZ_CHECK(s.find(":\\") == std::string_view::npos, input);
        }
        FUZZ_CHECK(!namesTransport || (transportName(s) && !in(unixTransports, coreFold(s))), input);
        FUZZ_CHECK(!badGeoMember(s, files), input);
      }
    }
  }
}

// The facts the launch gets, as the model finds them in an accepted document.
coreFacts modelFacts(const jsonValue& doc, const std::set<std::string>& files) {
  coreFacts f;
  std::set<int> ports;
  if (const jsonValue* api = doc.get("api"); api != nullptr && api->isObject()) {
    f.apiPort = loopbackPort(textOf(api->get("listen")));
    ports.insert(f.apiPort);
  }
  if (const jsonValue* ins = doc.get("inbounds"); ins != nullptr && ins->isArray()) {
    for (const jsonValue& e : ins->array()) {
      f.tun = f.tun || textOf(e.get("protocol")) == "tun";
      for (const jsonMember& m : e.object()) {
        if (coreFold(m.key) == "port") ports.insert(singlePort(m.value));
      }
    }
  }
  f.bindPorts.assign(ports.begin(), ports.end());
  f.geoFiles.assign(files.begin(), files.end());
  return f;
}

void checkAccepted(const vettedConfig& vetted, const std::string& input) {
  const jsonValue& doc = vetted.document();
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
        FUZZ_CHECK(e.get("port") != nullptr && singlePort(*e.get("port")) != 0, input);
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
  std::set<std::string> files;
  checkEverywhere(doc, input, files);

  const coreFacts want = modelFacts(doc, files);
  const coreFacts& got = vetted.facts();
  FUZZ_CHECK(got.apiPort == want.apiPort && got.tun == want.tun, input);
  FUZZ_CHECK(got.bindPorts == want.bindPorts, input);
  FUZZ_CHECK(got.geoFiles == want.geoFiles, input);
}

bool knownReason(std::string_view r) {
  constexpr std::array<std::string_view, 13> fixed = {
      "bad log level", "api must listen on 127.0.0.1", "bad inbound", "bad tun name",
      "inbound must listen on 127.0.0.1", "only one tun inbound", "bad outbound",
      "external geo files must be plain names", "api must be an object", "inbounds must be an array",
      "outbounds must be an array", "inbound streamSettings must be an object", "inbound port must be a single port"};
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

  checkAccepted(*vetted, input);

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
  checkAccepted(*again, forCore);
  FUZZ_CHECK(walk(doc, "").empty(), input);
  return 0;
}
