/*
 * Converts the simulator's state to and from a JSON document. encodeState writes every service
 * with both proxies, its bypass domains and its DNS servers, and adds the control block only when
 * one is set. decodeState reads the document back leniently: a member that is missing or of the
 * wrong type keeps the default that the structs in sim_state.h give. The document as a whole must
 * be an object with a services array, or decoding gives nullopt. The writer and the readers use
 * the same member names.
 */
#include "sim_state.h"

#include <charconv>
#include <cstdlib>

#include "base/json.h"

namespace orvel::netsim {

namespace {

// Numbers are kept as their decimal text, which intOf below parses back.
jsonValue number(int64_t v) { return jsonValue::makeNumber(std::to_string(v)); }

jsonValue stringList(const std::vector<std::string>& list) {
  jsonValue a = jsonValue::makeArray();
  for (const auto& s : list) a.array().push_back(jsonValue::makeString(s));
  return a;
}

jsonValue proxyJson(const proxySetting& p) {
  jsonValue o = jsonValue::makeObject();
  o.object().set("enabled", jsonValue::makeBool(p.enabled));
  o.object().set("server", jsonValue::makeString(p.server));
  o.object().set("port", number(p.port));
  o.object().set("authenticated", jsonValue::makeBool(p.authenticated));
  return o;
}

jsonValue controlJson(const control& c) {
  jsonValue o = jsonValue::makeObject();
  auto& m = o.object();
  m.set("log", jsonValue::makeString(c.log));
  m.set("slowMs", number(c.slowMs));
  m.set("listNoEnabled", jsonValue::makeBool(c.listNoEnabled));
  m.set("missingStatus", number(c.missingStatus));
  m.set("killAt", number(c.killAt));
  m.set("killWhen", jsonValue::makeString(c.killWhen));
  // The seed is unsigned 64-bit, so it is written straight from its own to_string rather than
  // through number(), whose int64_t parameter would not keep values above INT64_MAX.
  m.set("seed", jsonValue::makeNumber(std::to_string(c.seed)));
  m.set("invocations", number(c.invocations));
  m.set("overlaps", number(c.overlaps));
  jsonValue rules = jsonValue::makeArray();
  for (const failureRule& r : c.failures) {
    jsonValue ro = jsonValue::makeObject();
    ro.object().set("verb", jsonValue::makeString(r.verb));
    // Optional members are written only when set, so decoding leaves them unset (any service)
    // rather than turning them into an empty string.
    if (r.service) ro.object().set("service", jsonValue::makeString(*r.service));
    ro.object().set("mode", jsonValue::makeString(r.mode));
    ro.object().set("message", jsonValue::makeString(r.message));
    if (r.status) ro.object().set("status", number(*r.status));
    ro.object().set("first", number(r.first));
    // std::to_string prints a double with six decimals, e.g. 0.25 as "0.250000", and the reader
    // parses that text with strtod.
    ro.object().set("probability", jsonValue::makeNumber(std::to_string(r.probability)));
    ro.object().set("matched", number(r.matched));
    rules.array().push_back(std::move(ro));
  }
  m.set("failures", std::move(rules));
  return o;
}

// Lenient readers: a missing or mistyped member keeps the default.
std::string textOf(const jsonValue& o, std::string_view key, std::string fallback = {}) {
  const jsonValue* v = o.get(key);
  return v && v->isString() ? std::string(v->text()) : fallback;
}

// The whole text must parse and fit Int, or the fallback is returned: "12.5" stops at the dot, a
// value outside Int's range is out of range, and for the unsigned seed from_chars refuses a minus
// sign.
template <typename Int>
Int intOf(const jsonValue& o, std::string_view key, Int fallback) {
  const jsonValue* v = o.get(key);
  if (!v || !v->isNumber()) return fallback;
  const std::string_view t = v->text();
  Int out{};
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
  return ec == std::errc() && end == t.data() + t.size() ? out : fallback;
}

// A missing member reads as false, which is the default of every bool read this way;
// service.enabled, whose default is true, is handled apart in decodeState.
bool boolOf(const jsonValue& o, std::string_view key) {
  const jsonValue* v = o.get(key);
  return v && v->asBool();
}

std::vector<std::string> listOf(const jsonValue& o, std::string_view key) {
  std::vector<std::string> out;
  const jsonValue* v = o.get(key);
  if (!v || !v->isArray()) return out;
  // Items are not type-checked; each contributes whatever its text() gives.
  for (const jsonValue& item : v->array()) out.emplace_back(item.text());
  return out;
}

// A missing proxy object gives the default setting: off, empty server, port 0, no authentication.
proxySetting proxyOf(const jsonValue* v) {
  proxySetting p;
  if (!v) return p;
  p.enabled = boolOf(*v, "enabled");
  p.server = textOf(*v, "server");
  p.port = intOf<int64_t>(*v, "port", 0);
  p.authenticated = boolOf(*v, "authenticated");
  return p;
}

control controlOf(const jsonValue& o) {
  control c;
  c.log = textOf(o, "log");
  c.slowMs = intOf<int64_t>(o, "slowMs", 0);
  c.listNoEnabled = boolOf(o, "listNoEnabled");
  // These fallbacks repeat the defaults of control, so a control object that sets only some
  // members behaves like a default one for the rest.
  c.missingStatus = intOf<int>(o, "missingStatus", 8);
  c.killAt = intOf<int64_t>(o, "killAt", 0);
  c.killWhen = textOf(o, "killWhen", "before");
  c.seed = intOf<uint64_t>(o, "seed", 0);
  c.invocations = intOf<int64_t>(o, "invocations", 0);
  c.overlaps = intOf<int64_t>(o, "overlaps", 0);
  if (const jsonValue* rules = o.get("failures"); rules && rules->isArray()) {
    for (const jsonValue& ro : rules->array()) {
      failureRule r;
      r.verb = textOf(ro, "verb");
      // A service that is absent or not a string stays unset, so the rule matches any service.
      if (const jsonValue* s = ro.get("service"); s && s->isString()) r.service = std::string(s->text());
      r.mode = textOf(ro, "mode", "exit");
      r.message = textOf(ro, "message");
      // status is set only when it is present as a number; the fallback 1 applies when that number
      // does not parse as an int, e.g. 2.5.
      if (const jsonValue* st = ro.get("status"); st && st->isNumber()) r.status = intOf<int>(ro, "status", 1);
      // With -1 the rule fails every match rather than only the first N.
      r.first = intOf<int64_t>(ro, "first", -1);
      if (const jsonValue* p = ro.get("probability"); p && p->isNumber()) {
        // probability keeps 1.0 unless a number is given.
        r.probability = std::strtod(std::string(p->text()).c_str(), nullptr);
      }
      r.matched = intOf<int64_t>(ro, "matched", 0);
      c.failures.push_back(std::move(r));
    }
  }
  return c;
}

}  // namespace

state defaultState() {
  state s;
  service ethernet;
  ethernet.name = "Ethernet";
  service wifi;
  wifi.name = "Wi-Fi";
  wifi.web = {true, "10.0.0.5", 3128};
  wifi.bypass = {"*.local", "169.254/16"};
  wifi.dns = {"192.168.1.1", "8.8.8.8"};
  service bridge;
  bridge.name = "Thunderbolt Bridge";
  bridge.enabled = false;
  // The order here is the order -listallnetworkservices prints; ctl stays unset, so no control
  // block is written.
  s.services = {ethernet, wifi, bridge};
  return s;
}

std::string encodeState(const state& s) {
  jsonValue doc = jsonValue::makeObject();
  jsonValue list = jsonValue::makeArray();
  for (const service& svc : s.services) {
    jsonValue o = jsonValue::makeObject();
    o.object().set("name", jsonValue::makeString(svc.name));
    o.object().set("enabled", jsonValue::makeBool(svc.enabled));
    o.object().set("web", proxyJson(svc.web));
    o.object().set("secure", proxyJson(svc.secure));
    o.object().set("bypass", stringList(svc.bypass));
    o.object().set("dns", stringList(svc.dns));
    list.array().push_back(std::move(o));
  }
  doc.object().set("services", std::move(list));
  // Without control the document has no control member, and decodeState leaves ctl unset.
  if (s.ctl) doc.object().set("control", controlJson(*s.ctl));
  return encodeJson(doc);
}

std::optional<state> decodeState(std::string_view bytes) {
  auto doc = decodeJsonWhole(bytes);
  // Malformed JSON, a top-level value that is not an object, or a services member that is missing
  // or not an array rejects the whole document; past this point every service entry is accepted,
  // with defaults for whatever it lacks.
  if (!doc || !doc->isObject()) return std::nullopt;
  const jsonValue* list = doc->get("services");
  if (!list || !list->isArray()) return std::nullopt;
  state s;
  for (const jsonValue& o : list->array()) {
    service svc;
    svc.name = textOf(o, "name");
    const jsonValue* enabled = o.get("enabled");
    // Unlike the other flags, enabled defaults to true when absent, matching service's default.
    svc.enabled = !enabled || enabled->asBool();
    svc.web = proxyOf(o.get("web"));
    svc.secure = proxyOf(o.get("secure"));
    svc.bypass = listOf(o, "bypass");
    svc.dns = listOf(o, "dns");
    s.services.push_back(std::move(svc));
  }
  // A control member that is not an object is ignored, leaving ctl unset as if it were absent.
  if (const jsonValue* c = doc->get("control"); c && c->isObject()) s.ctl = controlOf(*c);
  return s;
}

}  // namespace orvel::netsim
