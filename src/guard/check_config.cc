#include <algorithm>
#include <optional>

#include "base/integer_text.h"
#include "guard/policy.h"
#include "guard/vocabulary.h"

namespace orvel {
namespace {

// The text of member `key` of `object`: "" when absent or not a string, so a
// missing or mistyped member simply fails the rule's own test.
std::string_view textOf(const jsonValue& object, std::string_view key) {
  const jsonValue* v = object.get(key);
  return (v != nullptr && v->isString()) ? v->text() : std::string_view();
}

std::string_view textOf(const jsonValue& v) {
  return v.isString() ? v.text() : std::string_view();
}

std::string checkSections(const jsonValue& document) {
  for (const jsonMember& m : document.object()) {
    if (!guard::isAllowedSection(m.key)) return "unexpected section " + m.key;
  }
  return {};
}

std::string checkApi(const jsonValue& api, coreFacts& facts) {
  for (const jsonMember& m : api.object()) {
    if (!guard::isApiKey(m.key)) return "api." + m.key + " is not allowed";
  }
  // The keys are exact, so this is the only listen member the core reads.
  facts.apiPort = loopbackPort(textOf(api, "listen"));
  if (facts.apiPort == 0) return "api must listen on 127.0.0.1";
  const jsonValue* services = api.get("services");
  if (services != nullptr && services->isArray()) {
    for (const jsonValue& s : services->array()) {
      std::string_view name = textOf(s);
      if (!guard::isApiService(name)) return "api service " + std::string(name) + " is not allowed";
    }
  }
  return {};
}

// The core reads any member spelt like `name` in another case as `name`,
// and of two such members the later wins. The encoder sorts keys by byte, so
// a spelling with the Kelvin sign or the long s ("liſten") comes after the
// plain one and would override it; every such spelling must pass the rule
// too. (The plain member is still required: its absence reads as "".)
template <typename F>
bool allSpellingsPass(const jsonValue& object, std::string_view name, F passes) {
  for (const jsonMember& m : object.object()) {
    if (m.key != name && guard::coreReadsAs(m.key, name) && !passes(&m.value)) return false;
  }
  return passes(object.get(name));
}

// A missing or non-object `settings` reads as an empty one, so the name is ""
// and fails the pattern.
bool goodTunSettings(const jsonValue* settings) {
  return guard::isTunName(settings != nullptr ? textOf(*settings, "name") : std::string_view());
}

bool listensOnLoopback(const jsonValue* listen) {
  return listen != nullptr && listen->isString() && listen->text() == "127.0.0.1";
}

// A local inbound is a plain TCP listener: its stream settings (every
// spelling the core reads as such) hold only members that keep it one. A
// null reads as absent in the core; any other kind is refused rather than
// left to the core to make sense of.
std::string checkInboundStream(const jsonValue& in) {
  for (const jsonMember& m : in.object()) {
    if (!guard::coreReadsAs(m.key, "streamSettings") || m.value.isNull()) continue;
    if (!m.value.isObject()) return "inbound streamSettings must be an object";
    for (const jsonMember& s : m.value.object()) {
      if (!guard::isPlainStreamMember(s.key)) return "inbound " + s.key + " is not allowed";
      const std::string_view text = textOf(s.value);
      if (guard::coreReadsAs(s.key, "network") && !guard::isPlainNetwork(text)) {
        return "inbound transport " + std::string(text) + " is not allowed";
      }
      if (guard::coreReadsAs(s.key, "security") && !(s.value.isString() && guard::isPlainSecurity(text))) {
        return "inbound security " + std::string(text) + " is not allowed";
      }
    }
  }
  return {};
}

// The one port of a `port` value: a number or a decimal text from 1 to
// 65535. The core also reads ranges ("1025-65535") and comma lists, which
// would let one inbound hold every loopback port; nothing but one port is
// taken.
std::optional<int> singlePort(const jsonValue& v) {
  if (!v.isNumber() && !v.isString()) return std::nullopt;
  const std::string_view text = v.text();
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const auto port = readInteger(text, integerRule{});
  if (!port || *port < 1 || *port > 65535) return std::nullopt;
  return static_cast<int>(*port);
}

// Every spelling of `port` the core may read must be one port, each of which
// the core may listen on. A local inbound must have the plain one; on a tun
// inbound it may be absent.
std::string checkPorts(const jsonValue& in, bool required, std::vector<int>& ports) {
  constexpr std::string_view reason = "inbound port must be a single port";
  if (required && in.get("port") == nullptr) return std::string(reason);
  for (const jsonMember& m : in.object()) {
    if (!guard::coreReadsAs(m.key, "port")) continue;
    const std::optional<int> port = singlePort(m.value);
    if (!port) return std::string(reason);
    ports.push_back(*port);
  }
  return {};
}

std::string checkInbounds(const jsonArray& inbounds, coreFacts& facts) {
  int tuns = 0;
  for (const jsonValue& in : inbounds) {
    if (!in.isObject()) return "bad inbound";
    std::string_view protocol = textOf(in, "protocol");
    if (!guard::isInboundProtocol(protocol)) {
      return "inbound protocol " + std::string(protocol) + " is not allowed";
    }
    const bool tun = protocol == "tun";
    if (tun) {
      if (!allSpellingsPass(in, "settings", goodTunSettings)) return "bad tun name";
      ++tuns;
    } else if (!allSpellingsPass(in, "listen", listensOnLoopback)) {
      return "inbound must listen on 127.0.0.1";
    }
    if (std::string reason = checkInboundStream(in); !reason.empty()) return reason;
    if (std::string reason = checkPorts(in, !tun, facts.bindPorts); !reason.empty()) return reason;
  }
  // Only after every inbound has passed, so a later inbound's own fault wins.
  if (tuns > 1) return "only one tun inbound";
  facts.tun = tuns == 1;
  return {};
}

std::string checkOutbound(const jsonValue& out) {
  if (!out.isObject()) return "bad outbound";
  std::string_view protocol = textOf(out, "protocol");
  if (!guard::isOutboundProtocol(protocol)) return "outbound protocol " + std::string(protocol) + " is not allowed";
  return {};
}

// The outbound rule, then the rules of the walk. Large configurations are
// mostly outbounds, so both are made in one pass over them while they are in
// the cache: the first outbound refused by its own rule wins over anything
// the walk finds, and otherwise the walk's first reason in document order.
// The document's own keys are sections, never tested by the walk, so walking
// each section under its key is walking the document under "".
std::string checkOutboundsAndWalk(const jsonValue& document, geoFileNames& geoFiles) {
  std::string walkReason;
  for (const jsonMember& section : document.object()) {
    if (section.key == "outbounds" && section.value.isArray()) {
      for (const jsonValue& out : section.value.array()) {
        if (std::string reason = checkOutbound(out); !reason.empty()) return reason;
        if (walkReason.empty()) walkReason = walk(out, section.key, &geoFiles);
      }
    } else if (walkReason.empty()) {
      walkReason = walk(section.value, section.key, &geoFiles);
    }
  }
  return walkReason;
}

// The rules in order; `facts` is complete only when it returns "". The `log`
// member is rewritten once the level has passed.
std::string checkDocument(jsonValue& document, coreFacts& facts) {
  if (std::string reason = checkSections(document); !reason.empty()) return reason;

  // The level defaults to "warning" unless `log` is an object with a string
  // `loglevel`; a wrong spelling is refused rather than defaulted.
  std::string level = "warning";
  if (const jsonValue* log = document.get("log"); log != nullptr && log->isObject()) {
    if (const jsonValue* v = log->get("loglevel"); v != nullptr && v->isString()) {
      level = std::string(v->text());
    }
  }
  if (!guard::isLogLevel(level)) return "bad log level";

  // The core gets a log section holding the level only: access and error log
  // paths would let a configuration have a root process write any file.
  jsonValue log = jsonValue::makeObject();
  log.object().set("loglevel", jsonValue::makeString(level));
  document.object().set("log", std::move(log));

  // A section of another kind would leave its rule nothing to check; the
  // core reads null as absent.
  if (const jsonValue* api = document.get("api"); api != nullptr && !api->isNull()) {
    if (!api->isObject()) return "api must be an object";
    if (std::string reason = checkApi(*api, facts); !reason.empty()) return reason;
  }
  if (const jsonValue* in = document.get("inbounds"); in != nullptr && !in->isNull()) {
    if (!in->isArray()) return "inbounds must be an array";
    if (std::string reason = checkInbounds(in->array(), facts); !reason.empty()) return reason;
  }
  if (const jsonValue* out = document.get("outbounds"); out != nullptr && !out->isNull() && !out->isArray()) {
    return "outbounds must be an array";
  }
  geoFileNames geoFiles;
  if (std::string reason = checkOutboundsAndWalk(document, geoFiles); !reason.empty()) return reason;
  facts.geoFiles.assign(geoFiles.begin(), geoFiles.end());
  if (facts.apiPort != 0) facts.bindPorts.push_back(facts.apiPort);
  std::sort(facts.bindPorts.begin(), facts.bindPorts.end());
  facts.bindPorts.erase(std::unique(facts.bindPorts.begin(), facts.bindPorts.end()), facts.bindPorts.end());
  return {};
}

}  // namespace

result<vettedConfig> checkConfig(jsonValue document) {
  coreFacts facts;
  if (std::string reason = checkDocument(document, facts); !reason.empty()) return error::make(std::move(reason));
  return vettedConfig(std::move(document), std::move(facts));
}

}  // namespace orvel
